// The main window's pop-ups: a page's request for a new window, acted on by advanced.popupAction.
#include "Diagnostics.h"
#include "content/Utilities.h"
#include "frmMain_unit.h"

namespace Lanternfold {

namespace {

// The settings and store a child window reads, through the main window.
class TChildFormHost : public IChildFormHost {
public:
  explicit TChildFormHost(const TfrmMain& Main) : FMain(Main) {}
  const TProjectItem& Settings() const override { return FMain.Settings(); }
  const TContentStore& Content() const override { return FMain.Content(); }

private:
  const TfrmMain& FMain;
};

} // namespace

std::shared_ptr<IChildFormHost> TfrmMain::MakeChildFormHost() { return std::make_shared<TChildFormHost>(*this); }

void TfrmMain::WVBrowser1NewWindowRequested(TNewWindowRequest& Request) {
  const TProjectItem& S = Settings();
  switch (MainWindowPopupAction(S.FPopupAction)) {
  case TPopupAction::Refuse:
    Request.Handled = true;
    break;
  case TPopupAction::SameWindow:
    Browser().Navigate(Request.Uri);
    Request.Handled = true;
    break;
  case TPopupAction::NewBrowserWindow:
    OpenUrlInNewBrowserWindow(FPlatform.Shell, Request.Uri);
    Request.Handled = true;
    break;
  case TPopupAction::DefaultBrowser:
    OpenUrlInDefaultBrowser(FPlatform.Shell, FPlatform.Application, Request.Uri);
    Request.Handled = true;
    break;
  case TPopupAction::ChildForm:
    // The child completes the request with its own browser; the main page stays where it is.
    FChildForms->Add(std::make_unique<TChildForm>(FChildHost, FPlatform.Application, nullptr, FWindow->Bounds(),
                                                  *FChildForms, Request, S.FAppTitle));
    Browser().Stop();
    break;
  }
}

} // namespace Lanternfold
