#pragma once
// The headless browser engine: records every call, lets tests raise every event and set what the engine
// reports (runtime version, readiness, errors, title).
#include <string>
#include <vector>

#include "platform/IBrowserEngine.h"

namespace Lanternfold {

class THeadlessEngine : public IBrowserEngine {
public:
  // What the engine reports; tests set these.
  std::string FRuntimeVersion = "2.50.0";
  bool FReadyOnCreate = true;    // the environment is ready as soon as it is created
  bool FEnvironmentReady = false;
  std::string FErrorText;
  std::string FDocumentTitle;
  std::string FSource;
  bool FCanGoBack = false, FCanGoForward = false;

  // What the host did.
  std::vector<std::string> FCalls;
  std::vector<std::string> FScripts;
  std::vector<std::string> FTrustedOrigins;
  // The document shown (a new number at every navigation) and the one whose message is being handled.
  uint64_t FDocument = 1;
  uint64_t FSender = 0;
  // Answers addressed to a document that was no longer shown.
  std::vector<std::string> FDroppedAnswers;
  TEngineEnvironmentOptions FOptions;
  IBrowserEvents* FEvents = nullptr;
  double FZoom = 1.0;
  std::string FUserAgent;
  bool FStatusBar = false, FDevTools = false;
  std::vector<std::string> FFilters;
  std::string FMappedHost, FMappedFolder;
  bool FColorSchemeSet = false;
  TColorScheme FColorScheme = TColorScheme::Auto;

  std::string InstalledRuntimeVersion() override;
  void CreateEnvironment(const TEngineEnvironmentOptions& Options) override;
  bool EnvironmentReady() const override { return FEnvironmentReady; }
  std::string InitializationErrorText() const override { return FErrorText; }
  void CreateBrowser(IBrowserEvents& Events) override;
  bool BrowserCreated() const override { return FEvents != nullptr; }
  void CreateBrowserForRequest(IBrowserEvents& Events, TNewWindowRequest& Request) override;
  void SetDeveloperToolsEnabled(bool Enabled) override;
  void SetStatusBarEnabled(bool Enabled) override;
  void SetUserAgent(const std::string& UserAgent) override;
  void SetZoomFactor(double Factor) override;
  std::string UserAgent() const override { return FUserAgent; }
  double ZoomFactor() const override { return FZoom; }
  void SetPreferredColorScheme(TColorScheme Scheme) override;
  void SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) override;
  void AddWebResourceRequestedFilter(const std::string& Pattern) override;
  void AddTrustedOrigin(const std::string& Uri) override { FTrustedOrigins.push_back(Uri); }
  void Navigate(const std::string& Uri) override;
  void GoBack() override { Record("GoBack"); }
  void GoForward() override { Record("GoForward"); }
  bool CanGoBack() const override { return FCanGoBack; }
  bool CanGoForward() const override { return FCanGoForward; }
  void Reload() override { Record("Reload"); }
  void ReloadIgnoringCache() override { Record("ReloadIgnoringCache"); }
  void Stop() override { Record("Stop"); }
  std::string Source() const override { return FSource; }
  std::string DocumentTitle() const override { return FDocumentTitle; }
  void ExecuteScript(const std::string& Script) override;
  uint64_t MessageSender() const override { return FSender; }
  void AnswerDocument(uint64_t Document, const std::string& Script) override;
  void ExecuteEditingCommand(const std::string& Name) override { Record("EditingCommand " + Name); }
  void SetFocus() override { Record("SetFocus"); }
  void ClearCache() override { Record("ClearCache"); }
  void OpenDevToolsWindow() override { Record("OpenDevToolsWindow"); }
  void CapturePreview(std::function<void(std::vector<uint8_t>)> Done) override;
  void CloseBrowser() override;

  // Test side: raise a whole navigation as the engine would (starting, content, DOM ready, completed).
  void RaiseNavigation(const std::string& Uri, bool Success = true);
  bool Called(const std::string& Call) const;
  // Test side: the shown document posts a message, as a page's postMessage does.
  void RaiseWebMessage(const std::string& Text);
  // Test side: a page of this browser asks for a new window; answers the request as the handler left it.
  TNewWindowRequest RaiseNewWindow(const std::string& Uri, const TWindowFeatures& Features = {});
  // Test side: a browser made for a request is ready to show, with the request's features.
  void RaiseReadyToShow();
  // Test side: a download starts with the engine's proposed name; answers it as the handler left it.
  TDownloadStart RaiseDownload(const std::string& Uri, const std::string& SuggestedName);
  // Test side: a download ends.
  void RaiseDownloadFinished(const TDownloadOutcome& Outcome);
  // Test side: a right click on a target that is editable (or not), over an engine menu of these captions.
  TContextMenuRequest RaiseContextMenu(bool Editable, const std::vector<std::string>& EngineItems,
                                       bool EditableKnown = true);
  // Test side: a key with its modifiers reaches the browser; answers whether the handler kept it.
  bool RaiseKey(unsigned VirtualKey, bool Ctrl = false, bool Shift = false, bool Alt = false);
  // What the next capture delivers (empty: the capture fails).
  std::vector<uint8_t> FCaptureBytes{0x89, 'P', 'N', 'G'};
  // The features of the request this browser was made for.
  TWindowFeatures FRequestedFeatures;

private:
  void Record(std::string Call) { FCalls.push_back(std::move(Call)); }
};

} // namespace Lanternfold
