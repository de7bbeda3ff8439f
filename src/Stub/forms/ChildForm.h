#pragma once
// Pop-up windows of the application's pages: the decision a new-window request gets by advanced.popupAction
// (for the main window and for child windows), and TChildForm, the plain owned window with a browser of its own
// that serves the packaged files from the main window's store. A child window has no bridge: its browser has no
// page channel and none of the host's scripts run in its documents.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/IApplication.h"
#include "platform/IBrowserEngine.h"

namespace Lanternfold {

class TContentStore;
struct TProjectItem;

// What a new-window request gets.
enum class TPopupAction {
  Refuse,           // marked handled, nothing opens
  SameWindow,       // the requesting browser navigates to the address
  NewBrowserWindow, // OpenUrlInNewBrowserWindow
  DefaultBrowser,   // OpenUrlInDefaultBrowser
  ChildForm,        // a new TChildForm
};

// advanced.popupAction ("1".."5", compared exactly) for a request of the main window's browser and of a child
// window's browser; any other value opens the address with the default browser from the main window and is
// refused in a child.
TPopupAction MainWindowPopupAction(const std::string& PopupAction);
TPopupAction ChildWindowPopupAction(const std::string& PopupAction);

// The child window's rectangle when it is shown. Current is its rectangle before (centred on the owner); the
// features' position is kept on the desktop (never left of or above the larger of 0 and the desktop's edge, never
// beyond the desktop's width or height minus the window's); their size is the client size, each at least 100
// (ClientSize is then set); without a size, an owner gives 80 % of its own size, centred on it.
struct TChildPlacement {
  TWindowRect Bounds;
  bool ClientSize = false; // Bounds' width and height are the client area's
};
TChildPlacement PlaceChildForm(const TWindowFeatures& Features, const std::optional<TWindowRect>& Owner,
                               const TWindowRect& Desktop, TWindowRect Current);

// The child's caption after its page title changed, by titleType: "0" appTitle, "1" the title, "2" window.title
// + " : " + the title; nullopt (unchanged) for any other value.
std::optional<std::string> ChildCaptionForTitle(const std::string& TitleType, const std::string& AppTitle,
                                                const std::string& WindowTitle, const std::string& PageTitle);

// A child's answer to a request of its browser: only "file:///" addresses, from Store only (no disk fallback):
// 200 with the entry's bytes, 404 when the store lacks it, 500 when Store is null (the main window is gone).
// Status 0 for any other address (the engine loads it itself).
TWebResourceResponse ServeChildResource(const std::string& Uri, const TContentStore* Store);

// What a child window reaches through the main window while that exists.
class IChildFormHost {
public:
  virtual ~IChildFormHost() = default;
  virtual const TProjectItem& Settings() const = 0;
  virtual const TContentStore& Content() const = 0;
};

class TChildForm;

// The child windows a window owns: they close with it. A child that closes itself is freed from the loop, after
// the event that reported it.
class TChildForms {
public:
  explicit TChildForms(IApplication& Application) : FApplication(Application) {}
  ~TChildForms();
  TChildForms(const TChildForms&) = delete;
  TChildForms& operator=(const TChildForms&) = delete;
  TChildForm& Add(std::unique_ptr<TChildForm> Child);
  // Frees a child that has closed (posted, so the child's own event handler has returned).
  void Closed(TChildForm* Child);
  const std::vector<std::unique_ptr<TChildForm>>& Items() const { return FItems; }

private:
  IApplication& FApplication;
  std::vector<std::unique_ptr<TChildForm>> FItems;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

class TChildForm : public IChildWindowEvents, public IBrowserEvents {
public:
  // Creates the (hidden) window owned by OwnerWindow (null: the main window) and, at once, its browser as the
  // request's new window; the request is then handled. The window shows when the browser is ready to be shown,
  // placed by the features the page asked for. Owners is the list that owns this child.
  TChildForm(std::weak_ptr<IChildFormHost> Host, IApplication& Application, IChildWindow* OwnerWindow,
             std::optional<TWindowRect> OwnerBounds, TChildForms& Owners, TNewWindowRequest& Request,
             const std::string& Caption);
  ~TChildForm() override;
  TChildForm(const TChildForm&) = delete;
  TChildForm& operator=(const TChildForm&) = delete;

  IChildWindow& Window() { return *FWindow; }
  const TChildForms& Children() const { return FChildren; }

  void FormShow(const TWindowFeatures& Features);
  void FormClose() override;

  void WVBrowser1AfterCreated() override;
  void WVBrowser1InitializationError(const std::string&) override {}
  void WVBrowser1NavigationStarting(const std::string&) override {}
  void WVBrowser1ContentLoading() override {}
  void WVBrowser1DOMContentLoaded() override {}
  void WVBrowser1NavigationCompleted(bool) override {}
  void WVBrowser1DocumentTitleChanged() override;
  // A child's browser has no page channel; nothing arrives here.
  void WVBrowser1WebMessageReceived(const std::string&) override {}
  TWebResourceResponse WVBrowser1WebResourceRequested(const std::string& Uri) override;
  void WVBrowser1NewWindowRequested(TNewWindowRequest& Request) override;
  void WVBrowser1ReadyToShow(const TWindowFeatures& Features) override;
  void WVBrowser1WindowCloseRequested() override;

private:
  std::weak_ptr<IChildFormHost> FHost;
  IApplication& FApplication;
  std::optional<TWindowRect> FOwnerBounds;
  TChildForms& FOwners;
  std::unique_ptr<IChildWindow> FWindow;
  TChildForms FChildren;
  bool FShown = false;
  bool FClosed = false;
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
};

} // namespace Lanternfold
