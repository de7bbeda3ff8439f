#include "forms/ChildForm.h"

#include <algorithm>
#include <cmath>

#include "Diagnostics.h"
#include "content/ContentStore.h"
#include "content/MimeHelper.h"
#include "content/ResourceServer.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

namespace {

// The client size the child window is designed with, before any rule sizes it.
constexpr int DesignWidth = 624;
constexpr int DesignHeight = 441;
constexpr int MinimumSide = 100;

TWindowRect CentredOn(const TWindowRect& Area, int Width, int Height) {
  return {Area.Left + (Area.Width - Width) / 2, Area.Top + (Area.Height - Height) / 2, Width, Height};
}

} // namespace

TPopupAction MainWindowPopupAction(const std::string& PopupAction) {
  if (PopupAction == "1") return TPopupAction::Refuse;
  if (PopupAction == "2") return TPopupAction::SameWindow;
  if (PopupAction == "3") return TPopupAction::NewBrowserWindow;
  if (PopupAction == "5") return TPopupAction::ChildForm;
  return TPopupAction::DefaultBrowser; // "4" and every unlisted value
}

TPopupAction ChildWindowPopupAction(const std::string& PopupAction) {
  if (PopupAction == "2") return TPopupAction::SameWindow;
  if (PopupAction == "5") return TPopupAction::ChildForm;
  return TPopupAction::Refuse;
}

TChildPlacement PlaceChildForm(const TWindowFeatures& Features, const std::optional<TWindowRect>& Owner,
                               const TWindowRect& Desktop, TWindowRect Current) {
  TChildPlacement Placement{Current, false};
  TWindowRect& R = Placement.Bounds;
  if (Features.HasPosition) {
    R.Left = std::min(std::max(Features.Left, std::max(0, Desktop.Left)), Desktop.Width - R.Width);
    R.Top = std::min(std::max(Features.Top, std::max(0, Desktop.Top)), Desktop.Height - R.Height);
  }
  if (Features.HasSize) {
    R.Width = std::max(Features.Width, MinimumSide);
    R.Height = std::max(Features.Height, MinimumSide);
    Placement.ClientSize = true;
    Trace("Child form using WindowFeatures size: ", Features.Width, "x", Features.Height);
  } else if (Owner) {
    const int Width = static_cast<int>(std::lround(Owner->Width * 0.8));
    const int Height = static_cast<int>(std::lround(Owner->Height * 0.8));
    Trace("Child form using default size (80% of parent): ", Width, "x", Height);
    R = CentredOn(*Owner, Width, Height);
  }
  return Placement;
}

std::optional<std::string> ChildCaptionForTitle(const std::string& TitleType, const std::string& AppTitle,
                                                const std::string& WindowTitle, const std::string& PageTitle) {
  if (TitleType == "0") return AppTitle;
  if (TitleType == "1") return PageTitle;
  if (TitleType == "2") return WindowTitle + " : " + PageTitle;
  return std::nullopt;
}

TWebResourceResponse ServeChildResource(const std::string& Uri, const TContentStore* Store) {
  TWebResourceResponse Answer;
  const std::optional<std::string> Path = ResourcePathFromUri(Uri, false);
  if (!Path) {
    Answer.Status = 0;
    Answer.Reason.clear();
    return Answer;
  }
  if (!Store) {
    Answer.Status = 500;
    Answer.Reason = "Internal Server Error";
    return Answer;
  }
  const TVfsFile File = Store->GetMemoryFileContent(*Path);
  if (!File) {
    Answer.Status = 404;
    Answer.Reason = "Not Found";
    return Answer;
  }
  // The store's bytes are what the entry holds (binary entries are kept decoded); the response views them
  // while the store is unchanged, as the main window's answers do.
  const auto Bytes = File.Bytes();
  Answer.Status = 200;
  Answer.Reason = "OK";
  Answer.ContentType = std::string(GetContentType(*Path));
  Answer.BodyData = Bytes.data();
  Answer.BodySize = Bytes.size();
  return Answer;
}

// ------------------------------------------------------------------------------------------------ TChildForms

TChildForms::~TChildForms() {
  FAlive.reset();
  // Newest first: a child made later may be owned by the window of one made earlier only through that one's own
  // list, so plain reverse order is enough.
  while (!FItems.empty()) FItems.pop_back();
}

TChildForm& TChildForms::Add(std::unique_ptr<TChildForm> Child) {
  FItems.push_back(std::move(Child));
  return *FItems.back();
}

void TChildForms::Closed(TChildForm* Child) {
  FApplication.Post([Alive = std::weak_ptr<int>(FAlive), this, Child] {
    if (Alive.expired()) return;
    const auto Found = std::find_if(FItems.begin(), FItems.end(), [Child](const auto& P) { return P.get() == Child; });
    if (Found == FItems.end()) return;
    std::unique_ptr<TChildForm> Gone = std::move(*Found);
    FItems.erase(Found);
  });
}

// ------------------------------------------------------------------------------------------------ TChildForm

TChildForm::TChildForm(std::weak_ptr<IChildFormHost> Host, IApplication& Application, IChildWindow* OwnerWindow,
                       std::optional<TWindowRect> OwnerBounds, TChildForms& Owners, TNewWindowRequest& Request,
                       const std::string& Caption)
    : FHost(std::move(Host)), FApplication(Application), FOwnerBounds(OwnerBounds), FOwners(Owners),
      FWindow(Application.CreateChildWindow(*this, OwnerWindow)), FChildren(Application) {
  FWindow->SetCaption(Caption);
  // Designed client size, centred on the owner (or the desktop) until the rules of FormShow place it.
  FWindow->SetBounds(CentredOn(FOwnerBounds ? *FOwnerBounds : FApplication.WorkArea(), DesignWidth, DesignHeight));
  // The browser becomes the request's new window at once: the engine holds the request until it has one.
  FWindow->Browser().CreateBrowserForRequest(*this, Request);
  Request.Handled = Request.NewWindow != nullptr;
}

TChildForm::~TChildForm() {
  FAlive.reset();
  FClosed = true;
}

void TChildForm::FormShow(const TWindowFeatures& Features) {
  if (FShown || FClosed) return;
  FShown = true;
  const TChildPlacement Placement =
      PlaceChildForm(Features, FOwnerBounds, FApplication.WorkArea(), FWindow->Bounds());
  if (Placement.ClientSize) {
    FWindow->SetBounds({Placement.Bounds.Left, Placement.Bounds.Top, FWindow->Bounds().Width,
                        FWindow->Bounds().Height});
    FWindow->SetClientSize(Placement.Bounds.Width, Placement.Bounds.Height);
  } else {
    FWindow->SetBounds(Placement.Bounds);
  }
  FWindow->Show();
}

void TChildForm::FormClose() {
  if (FClosed) return;
  FClosed = true;
  FOwners.Closed(this);
}

void TChildForm::WVBrowser1AfterCreated() {
  // Every packaged address of the child's documents is answered from the main window's store.
  FWindow->Browser().AddWebResourceRequestedFilter("file:///*");
}

void TChildForm::WVBrowser1ReadyToShow(const TWindowFeatures& Features) { FormShow(Features); }

void TChildForm::WVBrowser1DocumentTitleChanged() {
  const std::shared_ptr<IChildFormHost> Host = FHost.lock();
  if (!Host) return;
  const TProjectItem& S = Host->Settings();
  if (auto Caption = ChildCaptionForTitle(S.FTitleType, S.FAppTitle, S.FWinTitle, FWindow->Browser().DocumentTitle()))
    FWindow->SetCaption(*Caption);
}

TWebResourceResponse TChildForm::WVBrowser1WebResourceRequested(const std::string& Uri) {
  const std::shared_ptr<IChildFormHost> Host = FHost.lock();
  return ServeChildResource(Uri, Host ? &Host->Content() : nullptr);
}

void TChildForm::WVBrowser1NewWindowRequested(TNewWindowRequest& Request) {
  const std::shared_ptr<IChildFormHost> Host = FHost.lock();
  Request.Handled = true; // refused unless a rule below acts
  if (!Host) return;
  const TProjectItem& S = Host->Settings();
  switch (ChildWindowPopupAction(S.FPopupAction)) {
  case TPopupAction::SameWindow:
    FWindow->Browser().Navigate(Request.Uri);
    break;
  case TPopupAction::ChildForm: {
    Request.Handled = false;
    FChildren.Add(std::make_unique<TChildForm>(FHost, FApplication, FWindow.get(), FWindow->Bounds(), FChildren,
                                               Request, S.FAppTitle + " : " + Request.Uri));
    FWindow->Browser().Stop();
    break;
  }
  default:
    break;
  }
}

void TChildForm::WVBrowser1WindowCloseRequested() {
  // Closed from the loop: the page's own call must return before its window goes.
  FApplication.Post([Alive = std::weak_ptr<int>(FAlive), this] {
    if (!Alive.expired() && !FClosed) FWindow->Close();
  });
}

} // namespace Lanternfold
