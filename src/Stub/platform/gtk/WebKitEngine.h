#pragma once
// The WebKitGTK realisation of the browser engine: one WebKitWebView per browser, packed into the window's web
// area when the browser is created, every view sharing one WebKitWebContext whose data and cache live in the
// profile's user-data folder.
//
// Packaged files are loaded under the private "lanternfold" scheme and a mapped host name under the
// "lanternfold-folder" scheme; addresses are translated at this boundary, so the host only ever sees the
// "file:///" and "https://<host>/" forms (see WebKitEngineSupport.h). A small web-process module, carried
// inside the executable, rewrites the requests pages make to those forms. Media elements cannot play from a
// private scheme in WebKitGTK, so a document-start script points them at a loopback HTTP relay of this
// process (random port, per-run secret in the path) that answers from the same sources.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WebKitBridgeChannel.h"
#include "platform/IBrowserEngine.h"

namespace Lanternfold {

class TWebKitEnvironment;

class TWebKitEngine : public IBrowserEngine {
public:
  // Parent is the web area; the view is packed into it (filling it) when the browser is created.
  explicit TWebKitEngine(GtkContainer* Parent);
  ~TWebKitEngine() override;
  TWebKitEngine(const TWebKitEngine&) = delete;
  TWebKitEngine& operator=(const TWebKitEngine&) = delete;

  std::string InstalledRuntimeVersion() override;
  void CreateEnvironment(const TEngineEnvironmentOptions& Options) override;
  bool EnvironmentReady() const override;
  std::string InitializationErrorText() const override;
  void CreateBrowser(IBrowserEvents& Events) override;
  bool BrowserCreated() const override;
  void CreateBrowserForRequest(IBrowserEvents& Events, TNewWindowRequest& Request) override;

  void SetDeveloperToolsEnabled(bool Enabled) override;
  void SetStatusBarEnabled(bool Enabled) override;
  void SetUserAgent(const std::string& UserAgent) override;
  void SetZoomFactor(double Factor) override;
  std::string UserAgent() const override;
  double ZoomFactor() const override;
  void SetPreferredColorScheme(TColorScheme Scheme) override;
  void SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) override;
  void AddWebResourceRequestedFilter(const std::string& Pattern) override;
  void AddTrustedOrigin(const std::string& Uri) override;

  void Navigate(const std::string& Uri) override;
  void GoBack() override;
  void GoForward() override;
  bool CanGoBack() const override;
  bool CanGoForward() const override;
  void Reload() override;
  void ReloadIgnoringCache() override;
  void Stop() override;
  std::string Source() const override;
  std::string DocumentTitle() const override;

  void ExecuteScript(const std::string& Script) override;
  uint64_t MessageSender() const override { return FSender; }
  void AnswerDocument(uint64_t Document, const std::string& Script) override;

  void ExecuteEditingCommand(const std::string& Name) override;
  void SetFocus() override;
  void ClearCache() override;
  void OpenDevToolsWindow() override;
  void CapturePreview(std::function<void(std::vector<uint8_t>)> Done) override;
  void CloseBrowser() override;

  // The view while the browser exists, else null.
  WebKitWebView* View() const { return FView; }
  // The application's own origins in the engine's address form ("lanternfold://app/", a mapped host's folder
  // scheme origin, a trusted web origin), each as "scheme://host[:port]/".
  const std::vector<std::string>& TrustedPrefixes() const { return FTrustedPrefixes; }
  // Whether an address (engine form) is of one of the application's own origins.
  bool IsAppAddress(std::string_view EngineUri) const;
  // Whether the view's current document is one of the application's own.
  bool ShowsAppDocument() const;
  // The link text the status bar shows (the last link the pointer rested on; empty when none).
  std::string StatusText() const { return FStatusText; }

private:
  friend class TWebKitEnvironment;
  struct TCallbacks;
  struct TPopupCallbacks;
  struct TDownloadCallbacks;
  struct TInputCallbacks;

  // Answers a request of a private scheme (uri in engine form).
  void ServeSchemeRequest(WebKitURISchemeRequest* Request);
  // The answer to a document.cookie request of the document script, or nullopt for any other address.
  std::optional<std::string> CookieRequest(std::string_view EngineUri);
  // Answers a request the media relay received: Kind "file" (Rest is the path and query of a packaged file)
  // or "host" (Rest is "<host>/<path>").
  void ServeRelayRequest(void* Message, const std::string& Kind, const std::string& Rest);
  bool FilterMatches(const std::string& HostUri) const;
  std::string FolderForHost(const std::string& Host) const;
  std::vector<std::string> MappedHosts() const;

  // Connects a new view's signals and packs it into the parent (CreateBrowser, CreateBrowserForRequest).
  void AttachView();
  // Pop-ups (WebKitPopups.cpp): "create" on every view, "ready-to-show" and "close" too.
  void ConnectPopupSignals();
  // Downloads (WebKitDownloads.cpp): the shared context's downloads of this view.
  void ConnectDownloadSignals();
  void DisconnectDownloadSignals();
  // Context menu and keys (WebKitContextMenu.cpp, WebKitKeys.cpp).
  void ConnectInputSignals();
  void ConnectKeySignals();
  // A key pressed in the view, put to the host's handler; true when the handler kept it.
  bool KeyPressed(const GdkEventKey* Event);
  void PopUpHostMenu(const TMenu& Menu, std::function<void(int)> Chosen, const GdkEvent* Trigger);
  void ApplySettings();
  void ApplyUserAgent();
  void InstallSupportScripts();
  void UpdateDocumentScript();
  void ClearNavigationScripts();
  void NavigationStarted(const std::string& EngineUri);
  void NavigationRedirected(const std::string& EngineUri);
  void RaiseNavigationStarting(const std::string& HostUri);
  void NavigationFailed(const std::string& FailingUri, bool ShowsErrorPage);
  void CompleteNavigation(bool Success);
  void ShowStatus(const std::string& Text);
  // Page channel (WebKitEngineBridge.cpp).
  void OpenChannel(WebKitUserMessage* Request);
  void ChannelFrame(TWebKitBridgeChannel& Channel, BridgeWire::TFrame& Frame);
  void DispatchMessages(const std::string& BatchText);
  void CloseChannels();
  // Maps the view, which stays unmapped from its creation until its web process is up (see CreateBrowser).
  void RevealView();
  void DestroyView();

  GtkContainer* FParent;
  std::shared_ptr<TWebKitEnvironment> FEnvironment;
  std::string FErrorText;
  IBrowserEvents* FEvents = nullptr;
  uint64_t FId;
  // Guards callbacks that may arrive after this object is gone.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  GCancellable* FCancellable = nullptr;

  GtkWidget* FOverlay = nullptr;
  WebKitWebView* FView = nullptr;
  GtkWidget* FStatusLabel = nullptr;
  // The application's own context menu while it is up (destroyed with the view).
  GtkWidget* FHostMenu = nullptr;
  WebKitUserContentManager* FContent = nullptr;
  WebKitUserScript* FDocumentScript = nullptr;
  std::vector<WebKitUserScript*> FNavigationScripts;
  // While a batch of page messages is dispatched: the answer scripts that go back with its reply.
  std::vector<std::string>* FReplyScripts = nullptr;
  // One channel per web page of the view (a page kept for going back keeps its own); the one whose document
  // is shown, that document's number for the host and for the module, and whether it is the application's.
  std::vector<std::unique_ptr<TWebKitBridgeChannel>> FChannels;
  TWebKitBridgeChannel* FShownChannel = nullptr;
  uint64_t FDocument = 0;
  uint64_t FDocumentNumber = 0;
  bool FDocumentTrusted = false;
  // Page messages handled and the time this process spent on them (reading, dispatching, replying), traced
  // when the view goes.
  uint64_t FBridgeMessages = 0;
  std::chrono::steady_clock::duration FBridgeTime{};

  // A browser made for a page's new-window request: it shares its opener's web process and has no page channel.
  bool FPopup = false;
  bool FDeveloperTools = false;
  bool FStatusBar = true;
  std::string FUserAgent;
  double FZoom = 1.0;
  std::vector<std::pair<std::string, std::string>> FHostFolders; // lower-case host, folder
  std::vector<std::string> FFilters;
  std::vector<std::string> FTrustedPrefixes;
  // The document whose message is being handled (0 outside a dispatch).
  uint64_t FSender = 0;
  std::string FStatusText;

  // Navigation state: a navigation is open from NavigationStarting until NavigationCompleted; until its
  // document commits, scripts wait as document-start scripts of that navigation.
  bool FNavigationOpen = false;
  bool FAwaitingDocument = false;
  bool FNavigationFailed = false;
  std::string FNavigationUri;     // engine form
  std::string FNavigationHostUri; // host form, as reported
  std::string FDecidedUri;        // the last navigation the view allowed (engine form)
  // WebKit loads its error page as a load of its own after a failure; its events are not the host's.
  enum class TErrorPage { None, Expected, Loading };
  TErrorPage FErrorPage = TErrorPage::None;
  bool FShowingErrorPage = false;
};

} // namespace Lanternfold
