/*
 * THeadlessEngine stands in for a browser engine. Its setters store their arguments in public
 * fields and append one text line to FCalls, which Called searches by exact text. Browser creation
 * binds one IBrowserEvents; the Raise methods forward events only while a handler is bound, and
 * CloseBrowser unbinds it. FDocument counts navigations so that AnswerDocument can drop answers
 * meant for an earlier document. RaiseWebMessage exposes the sending document through FSender only
 * while the handler runs.
 */
#include "HeadlessEngine.h"

#include <algorithm>

namespace Lanternfold {

std::string THeadlessEngine::InstalledRuntimeVersion() {
  Record("InstalledRuntimeVersion");
  return FRuntimeVersion;
}

void THeadlessEngine::CreateEnvironment(const TEngineEnvironmentOptions& Options) {
  FOptions = Options;
  Record("CreateEnvironment " + Options.UserDataFolder + " [" + Options.BrowserArguments + "]");
  // With FReadyOnCreate false, the environment stays not ready until a test sets FEnvironmentReady
  // itself.
  if (FReadyOnCreate) FEnvironmentReady = true;
}

void THeadlessEngine::CreateBrowser(IBrowserEvents& Events) {
  // A second creation while a handler is bound does nothing and records nothing, so events keep
  // going to the first handler.
  if (FEvents) return;
  FEvents = &Events;
  Record("CreateBrowser");
  Events.WVBrowser1AfterCreated();
}

void THeadlessEngine::CreateBrowserForRequest(IBrowserEvents& Events, TNewWindowRequest& Request) {
  if (FEvents) return;
  FEvents = &Events;
  FRequestedFeatures = Request.Features;
  FSource = Request.Uri;
  // The request names this engine as its new window before AfterCreated fires, so the handler
  // already sees it filled in.
  Request.NewWindow = this;
  Record("CreateBrowserForRequest " + Request.Uri);
  Events.WVBrowser1AfterCreated();
}

TNewWindowRequest THeadlessEngine::RaiseNewWindow(const std::string& Uri, const TWindowFeatures& Features) {
  TNewWindowRequest Request;
  Request.Uri = Uri;
  Request.Features = Features;
  // With no handler bound, the request comes back exactly as built here.
  if (FEvents) FEvents->WVBrowser1NewWindowRequested(Request);
  return Request;
}

TDownloadStart THeadlessEngine::RaiseDownload(const std::string& Uri, const std::string& SuggestedName) {
  TDownloadStart Download;
  Download.Uri = Uri;
  Download.SuggestedName = SuggestedName;
  if (FEvents) FEvents->WVBrowser1DownloadStarting(Download);
  return Download;
}

void THeadlessEngine::RaiseDownloadFinished(const TDownloadOutcome& Outcome) {
  if (FEvents) FEvents->WVBrowser1DownloadFinished(Outcome);
}

TContextMenuRequest THeadlessEngine::RaiseContextMenu(bool Editable, const std::vector<std::string>& EngineItems,
                                                      bool EditableKnown) {
  TContextMenuRequest Request;
  Request.Editable = Editable;
  Request.EditableKnown = EditableKnown;
  // The click position is fixed, so tests can compare menu placement against 10 and 20.
  Request.X = 10;
  Request.Y = 20;
  // Each engine caption becomes one menu item, in the given order.
  for (const auto& Name : EngineItems) Request.Items.push_back({Name});
  if (FEvents) FEvents->WVBrowser1ContextMenuRequested(Request);
  return Request;
}

bool THeadlessEngine::RaiseKey(unsigned VirtualKey, bool Ctrl, bool Shift, bool Alt) {
  TAcceleratorKey Key{VirtualKey, Ctrl, Shift, Alt};
  if (FEvents) FEvents->WVBrowser1AcceleratorKeyPressed(Key);
  // This is the verdict the handler left in Key; with no handler bound, the struct's initial value
  // is returned.
  return Key.Handled;
}

void THeadlessEngine::RaiseReadyToShow() {
  if (FEvents) FEvents->WVBrowser1ReadyToShow(FRequestedFeatures);
}

void THeadlessEngine::SetDeveloperToolsEnabled(bool Enabled) {
  FDevTools = Enabled;
  Record(std::string("SetDeveloperToolsEnabled ") + (Enabled ? "1" : "0"));
}

void THeadlessEngine::SetStatusBarEnabled(bool Enabled) {
  FStatusBar = Enabled;
  Record(std::string("SetStatusBarEnabled ") + (Enabled ? "1" : "0"));
}

void THeadlessEngine::SetUserAgent(const std::string& UserAgent) {
  FUserAgent = UserAgent;
  Record("SetUserAgent " + UserAgent);
}

void THeadlessEngine::SetZoomFactor(double Factor) {
  FZoom = Factor;
  // std::to_string prints six decimals, so a factor of 1.5 is recorded as "SetZoomFactor
  // 1.500000", and Called must be given that exact form.
  Record("SetZoomFactor " + std::to_string(Factor));
}

void THeadlessEngine::SetPreferredColorScheme(TColorScheme Scheme) {
  FColorSchemeSet = true;
  FColorScheme = Scheme;
  Record("SetPreferredColorScheme " + std::to_string(static_cast<int>(Scheme)));
}

void THeadlessEngine::SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) {
  FMappedHost = HostName;
  FMappedFolder = Folder;
  Record("SetVirtualHostNameToFolderMapping " + HostName + " " + Folder);
}

void THeadlessEngine::AddWebResourceRequestedFilter(const std::string& Pattern) {
  FFilters.push_back(Pattern);
  Record("AddWebResourceRequestedFilter " + Pattern);
}

void THeadlessEngine::Navigate(const std::string& Uri) {
  FSource = Uri;
  Record("Navigate " + Uri);
}

void THeadlessEngine::ExecuteScript(const std::string& Script) {
  FScripts.push_back(Script);
  Record("ExecuteScript");
}

void THeadlessEngine::AnswerDocument(uint64_t Document, const std::string& Script) {
  // For example, after RaiseNavigation moves FDocument from 1 to 2, an answer for document 1 goes
  // to FDroppedAnswers and is neither run nor recorded.
  if (Document != FDocument) {
    FDroppedAnswers.push_back(Script);
    return;
  }
  FScripts.push_back(Script);
  Record("AnswerDocument");
}

void THeadlessEngine::RaiseWebMessage(const std::string& Text) {
  if (!FEvents) return;
  // The sender is set only for the duration of the handler; afterwards MessageSender reports 0.
  FSender = FDocument;
  FEvents->WVBrowser1WebMessageReceived(Text);
  FSender = 0;
}

void THeadlessEngine::CapturePreview(std::function<void(std::vector<uint8_t>)> Done) {
  Record("CapturePreview");
  // Done runs before this returns, with a copy of FCaptureBytes; an empty vector stands for a
  // failed capture.
  Done(FCaptureBytes);
}

void THeadlessEngine::CloseBrowser() {
  Record("CloseBrowser");
  // Afterwards every Raise method is silent, and CreateBrowser can bind a new handler.
  FEvents = nullptr;
}

void THeadlessEngine::RaiseNavigation(const std::string& Uri, bool Success) {
  if (!FEvents) return;
  FSource = Uri;
  // The document number changes before NavigationStarting, so handlers that answer the page
  // already address the new document.
  ++FDocument;
  FEvents->WVBrowser1NavigationStarting(Uri);
  FEvents->WVBrowser1ContentLoading();
  // DOMContentLoaded fires only on success, while NavigationCompleted always fires and carries the
  // flag.
  if (Success) FEvents->WVBrowser1DOMContentLoaded();
  FEvents->WVBrowser1NavigationCompleted(Success);
}

bool THeadlessEngine::Called(const std::string& Call) const {
  return std::find(FCalls.begin(), FCalls.end(), Call) != FCalls.end();
}

} // namespace Lanternfold
