#pragma once
// The embedded browser engine as the host uses it: the operations it calls and the events it handles.
// Above this interface every address of the application's packaged files is a "file:///" address, exactly as
// a page author wrote it; how an engine realises that (a private scheme on WebKitGTK) stays behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Lanternfold {

enum class TColorScheme { Auto = 0, Light = 1, Dark = 2 };

// What the engine environment is created with.
struct TEngineEnvironmentOptions {
  std::string UserDataFolder;   // the engine's profile data and cache
  std::string BrowserArguments; // extra engine switches, blank-separated
};

// An answer to a resource request. The body is either a view of bytes kept alive by BodyOwner (content store
// data is served without copying) or Owned bytes.
struct TWebResourceResponse {
  int Status = 404;
  std::string Reason = "Not Found";
  std::string ContentType;
  std::vector<uint8_t> Owned;
  const uint8_t* BodyData = nullptr;
  size_t BodySize = 0;
  std::shared_ptr<const void> BodyOwner;

  const uint8_t* Data() const { return BodyData ? BodyData : Owned.data(); }
  size_t Size() const { return BodyData ? BodySize : Owned.size(); }
};

// Events the engine raises on the UI thread.
class IBrowserEvents {
public:
  virtual ~IBrowserEvents() = default;
  virtual void WVBrowser1AfterCreated() = 0;
  virtual void WVBrowser1InitializationError(const std::string& ErrorText) = 0;
  virtual void WVBrowser1NavigationStarting(const std::string& Uri) = 0;
  virtual void WVBrowser1ContentLoading() = 0;
  virtual void WVBrowser1DOMContentLoaded() = 0;
  virtual void WVBrowser1NavigationCompleted(bool Success) = 0;
  virtual void WVBrowser1DocumentTitleChanged() = 0;
  // A page's window.chrome.webview.postMessage; a message that is not a string arrives as empty text.
  virtual void WVBrowser1WebMessageReceived(const std::string& Text) = 0;
  // A request matching a registered filter; the answer goes back to the page.
  virtual TWebResourceResponse WVBrowser1WebResourceRequested(const std::string& Uri) = 0;
};

class IBrowserEngine {
public:
  virtual ~IBrowserEngine() = default;

  // Runtime and environment.
  // The installed engine runtime's version text; empty when there is none.
  virtual std::string InstalledRuntimeVersion() = 0;
  // Starts creating the environment; readiness is polled with EnvironmentReady.
  virtual void CreateEnvironment(const TEngineEnvironmentOptions& Options) = 0;
  virtual bool EnvironmentReady() const = 0;
  // The loader's error text, empty when there is none.
  virtual std::string InitializationErrorText() const = 0;
  // Creates the browser in the main window's web area; events go to Events. Doing it twice does nothing.
  virtual void CreateBrowser(IBrowserEvents& Events) = 0;
  virtual bool BrowserCreated() const = 0;

  // Settings.
  virtual void SetDeveloperToolsEnabled(bool Enabled) = 0;
  virtual void SetStatusBarEnabled(bool Enabled) = 0;
  virtual void SetUserAgent(const std::string& UserAgent) = 0;
  virtual void SetZoomFactor(double Factor) = 0;
  virtual void SetPreferredColorScheme(TColorScheme Scheme) = 0;
  virtual void SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) = 0;
  // Requests whose address matches Pattern ("file:///*") raise WVBrowser1WebResourceRequested.
  virtual void AddWebResourceRequestedFilter(const std::string& Pattern) = 0;

  // Navigation.
  virtual void Navigate(const std::string& Uri) = 0;
  virtual void GoBack() = 0;
  virtual void GoForward() = 0;
  virtual bool CanGoBack() const = 0;
  virtual bool CanGoForward() const = 0;
  virtual void Reload() = 0;
  virtual void ReloadIgnoringCache() = 0;
  virtual void Stop() = 0;
  virtual std::string Source() const = 0;
  virtual std::string DocumentTitle() const = 0;

  // Scripts: fire and forget. A script run after NavigationStarting lands in the new document before its
  // own scripts.
  virtual void ExecuteScript(const std::string& Script) = 0;

  // Commands.
  // "Copy", "Cut", "Paste", "Print", "Redo", "Undo".
  virtual void ExecuteEditingCommand(const std::string& Name) = 0;
  virtual void ClearCache() = 0;
  virtual void OpenDevToolsWindow() = 0;
  // PNG bytes of the visible page, delivered on the UI thread (empty on failure).
  virtual void CapturePreview(std::function<void(std::vector<uint8_t>)> Done) = 0;
  // Lets go of the browser (before its data folder is removed at exit).
  virtual void CloseBrowser() = 0;
};

} // namespace Lanternfold
