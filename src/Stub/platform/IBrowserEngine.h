#pragma once
// The embedded browser engine as the host uses it: the operations it calls and the events it handles.
// Above this interface every address of the application's packaged files is a "file:///" address, exactly as
// a page author wrote it; how an engine realises that (a private scheme on WebKitGTK) stays behind it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/MenuModel.h"
#include "platform/WebResourceResponse.h"

namespace Lanternfold {

enum class TColorScheme { Auto = 0, Light = 1, Dark = 2 };

// What the engine environment is created with.
struct TEngineEnvironmentOptions {
  std::string UserDataFolder;   // the engine's profile data and cache
  std::string BrowserArguments; // extra engine switches, blank-separated
};

class IBrowserEngine;

// The window features a page asked for with its new window (window.open's size and position). An engine that
// learns them only once the new window exists reports them with WVBrowser1ReadyToShow.
struct TWindowFeatures {
  bool HasPosition = false;
  int Left = 0, Top = 0;
  bool HasSize = false;
  int Width = 0, Height = 0;
};

// A page's request for a new window (a link with a target, window.open, a form aimed at a new window), alive
// while WVBrowser1NewWindowRequested runs. The handler refuses it (Handled, no browser given), or creates a
// browser for it with IBrowserEngine::CreateBrowserForRequest, which loads the requested address itself.
struct TNewWindowRequest {
  std::string Uri; // host form: packaged files are "file:///" addresses
  TWindowFeatures Features;
  bool Handled = false;
  // Set by CreateBrowserForRequest: the browser that became the new window.
  IBrowserEngine* NewWindow = nullptr;
  // The engine's own state of the request (the opener's view on WebKitGTK); the host never reads it.
  void* EngineRequest = nullptr;
};

// A download the engine is starting, alive while WVBrowser1DownloadStarting runs. The handler names the file to
// save into (ResultPath with Handled), or cancels. Left alone, the engine saves into the user's Downloads folder
// under a name no file there has yet. Either way the data goes to a temporary file beside the target, renamed
// into place only once complete, and WVBrowser1DownloadFinished reports the outcome.
struct TDownloadStart {
  std::string Uri;           // host form
  std::string SuggestedName; // the file name the engine proposes (no folder); empty when it proposes none
  std::string ResultPath;
  bool Handled = false;
  bool Cancel = false;
};

struct TDownloadOutcome {
  std::string Uri;        // host form
  std::string Path;       // the file saved (on success), else the one that was aimed at (may be empty)
  bool Succeeded = false;
  bool Cancelled = false; // by the handler, the user or the page; not a failure to report
  bool ChosenByHost = false; // the handler chose the path (save-as)
  std::string ErrorText;
};

// One entry of the engine's own context menu.
struct TContextMenuItem {
  std::string Name; // the caption as shown ("Inspect Element"); empty for a separator
  bool Remove = false; // set by the handler: the engine leaves this entry out
};

// A context menu about to open, alive while WVBrowser1ContextMenuRequested runs. Left alone the engine shows
// its menu without the entries marked Remove. Handled: no engine menu; with a HostMenu as well, the engine pops
// that menu up at the location instead and calls HostMenuChosen with the id of the entry the user chooses.
struct TContextMenuRequest {
  bool EditableKnown = true; // whether the engine could tell if the target is editable
  bool Editable = false;     // a text field or other editable content
  int X = 0, Y = 0;          // in the browser's coordinates
  std::vector<TContextMenuItem> Items;
  bool Handled = false;
  TMenu HostMenu;
  std::function<void(int Id)> HostMenuChosen;
};

// A key pressed while the browser has the focus, before the page sees it. VirtualKey is the key's Windows
// virtual-key code ('A'..'Z' 65..90, '0'..'9' 48..57, F1..F12 112..123, Escape 27, Delete 46, Home 36, Left 37,
// Right 39); Ctrl, Shift and Alt are the modifiers held. Handled keeps the key from the page and the engine.
struct TAcceleratorKey {
  unsigned VirtualKey = 0;
  bool Ctrl = false, Shift = false, Alt = false;
  bool Handled = false;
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
  // The same for the request of a top-level navigation itself (a document, not a subresource); by default
  // answered as any other request.
  virtual TWebResourceResponse WVBrowser1DocumentRequested(const std::string& Uri) {
    return WVBrowser1WebResourceRequested(Uri);
  }
  // A page asks for a new window. Left alone (not handled, no browser given) nothing opens.
  virtual void WVBrowser1NewWindowRequested(TNewWindowRequest& Request) { (void)Request; }
  // A browser made for a new-window request is ready to be shown; Features are the ones the page asked for.
  virtual void WVBrowser1ReadyToShow(const TWindowFeatures& Features) { (void)Features; }
  // The page called window.close.
  virtual void WVBrowser1WindowCloseRequested() {}
  // A download starts; left alone it goes to the Downloads folder.
  virtual void WVBrowser1DownloadStarting(TDownloadStart& Download) { (void)Download; }
  // A download ended: saved, failed or cancelled.
  virtual void WVBrowser1DownloadFinished(const TDownloadOutcome& Outcome) { (void)Outcome; }
  // A context menu is about to open; left alone the engine shows its own.
  virtual void WVBrowser1ContextMenuRequested(TContextMenuRequest& Request) { (void)Request; }
  // A key reaches the browser; left alone the page gets it.
  virtual void WVBrowser1AcceleratorKeyPressed(TAcceleratorKey& Key) { (void)Key; }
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
  // Creates the browser as the new window of Request (raised by another browser of the same environment) and
  // sets Request.NewWindow; the engine then loads the requested address into it. A browser made this way has no
  // page channel: its documents get no injected scripts of the host's and their messages reach nobody.
  virtual void CreateBrowserForRequest(IBrowserEvents& Events, TNewWindowRequest& Request) = 0;

  // Settings.
  virtual void SetDeveloperToolsEnabled(bool Enabled) = 0;
  virtual void SetStatusBarEnabled(bool Enabled) = 0;
  virtual void SetUserAgent(const std::string& UserAgent) = 0;
  virtual void SetZoomFactor(double Factor) = 0;
  // The user agent the browser sends now (its own when none was set) and the zoom factor (1 = 100 %).
  virtual std::string UserAgent() const = 0;
  virtual double ZoomFactor() const = 0;
  virtual void SetPreferredColorScheme(TColorScheme Scheme) = 0;
  virtual void SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) = 0;
  // Requests whose address matches Pattern ("file:///*") raise WVBrowser1WebResourceRequested.
  virtual void AddWebResourceRequestedFilter(const std::string& Pattern) = 0;
  // Makes the origin of a web address (scheme, host and port) one of the application's own, beside its packaged
  // pages and mapped host names. Only the top-level documents of the application's own origins get the
  // injected scripts and have their messages answered; every other document and every frame gets nothing.
  virtual void AddTrustedOrigin(const std::string& Uri) = 0;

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
  // own scripts; run while a page message is handled, it answers the document that sent the message; at any
  // other time it runs in the document shown. Only documents of the application's own origins run it.
  virtual void ExecuteScript(const std::string& Script) = 0;
  // The document whose message is being handled (0 outside WVBrowser1WebMessageReceived). Documents are
  // numbered by the engine and a number is never reused.
  virtual uint64_t MessageSender() const = 0;
  // Runs Script in Document if that document is still the one shown; drops it otherwise, so an answer never
  // runs in the document that came next.
  virtual void AnswerDocument(uint64_t Document, const std::string& Script) = 0;

  // Commands.
  // "Copy", "Cut", "Paste", "Print", "Redo", "Undo".
  virtual void ExecuteEditingCommand(const std::string& Name) = 0;
  // Gives the browser the keyboard focus.
  virtual void SetFocus() = 0;
  virtual void ClearCache() = 0;
  virtual void OpenDevToolsWindow() = 0;
  // PNG bytes of the visible page, delivered on the UI thread (empty on failure).
  virtual void CapturePreview(std::function<void(std::vector<uint8_t>)> Done) = 0;
  // Lets go of the browser (before its data folder is removed at exit).
  virtual void CloseBrowser() = 0;
};

} // namespace Lanternfold
