#include "WebKitEngine.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "Diagnostics.h"
#include "WebKitEngineSupport.h"
#include "WebKitPageScripts.h"
#include "WebKitEnvironment.h"
#include "WebKitServing.h"


namespace Lanternfold {

using namespace EngineSupport;

namespace {




std::string Lowercase(std::string Text) {
  for (char& C : Text)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Text;
}


// GTK's dark preference as the desktop had it before the host chose a scheme.
std::optional<bool> GDesktopPrefersDark;

} // namespace


// ------------------------------------------------------------------------------------------------ engine

struct TWebKitEngine::TCallbacks {
  static void LoadChanged(WebKitWebView* View, WebKitLoadEvent Event, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    Engine->RevealView(); // the web process has its page: it answers paints now
    const char* Uri = webkit_web_view_get_uri(View);
    const std::string EngineUri = Uri ? Uri : "";
    // A navigation the page starts shows its address in the view only when it commits; the policy decision
    // just before knew it already.
    const std::string Decided = Event == WEBKIT_LOAD_COMMITTED || Event == WEBKIT_LOAD_FINISHED
                                    ? std::string()
                                    : std::exchange(Engine->FDecidedUri, std::string());
    // After a failure WebKit loads its error page for the failed address, without a policy decision for it:
    // that load is not a navigation of the host's.
    if (Event == WEBKIT_LOAD_STARTED && Engine->FErrorPage == TErrorPage::Expected) {
      const bool IsErrorPage = EngineUri == Engine->FNavigationUri && Decided != EngineUri;
      Engine->FErrorPage = IsErrorPage ? TErrorPage::Loading : TErrorPage::None;
    }
    if (Engine->FErrorPage == TErrorPage::Loading) {
      // The error page's document is shown until the next navigation starts: its DOM-ready report may come over
      // the page channel after this load has finished, and is not the host's either.
      if (Event == WEBKIT_LOAD_COMMITTED) Engine->FShowingErrorPage = true;
      if (Event == WEBKIT_LOAD_FINISHED) Engine->FErrorPage = TErrorPage::None;
      return;
    }
    switch (Event) {
    case WEBKIT_LOAD_STARTED:
      Engine->NavigationStarted(Decided.empty() ? EngineUri : Decided);
      break;
    case WEBKIT_LOAD_REDIRECTED:
      Engine->NavigationRedirected(Decided.empty() ? EngineUri : Decided);
      break;
    case WEBKIT_LOAD_COMMITTED:
      Engine->FAwaitingDocument = false;
      if (Engine->FEvents) Engine->FEvents->WVBrowser1ContentLoading();
      break;
    case WEBKIT_LOAD_FINISHED:
      if (Engine->FNavigationOpen) Engine->CompleteNavigation(!Engine->FNavigationFailed);
      break;
    }
  }

  static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* Decision, WebKitPolicyDecisionType Type,
                               gpointer Self) {
    if (Type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* Action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(Decision));
      const char* Uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(Action));
      static_cast<TWebKitEngine*>(Self)->FDecidedUri = Uri ? Uri : "";
    }
    return FALSE;
  }

  static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* FailingUri, GError* Error, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    Trace("WebKitEngine: navigation failed: ", FailingUri ? FailingUri : "", ": ", ErrorText(Error));
    Engine->RevealView();
    // WebKit shows its error page (a load of its own) unless the load was merely cancelled or ignored.
    const bool ErrorPage = !g_error_matches(Error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
                           Error->domain != WEBKIT_POLICY_ERROR &&
                           !g_error_matches(Error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD) &&
                           !g_error_matches(Error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION);
    Engine->NavigationFailed(FailingUri ? FailingUri : "", ErrorPage);
    return FALSE;
  }

  static void TitleChanged(GObject*, GParamSpec*, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (Engine->FEvents) Engine->FEvents->WVBrowser1DocumentTitleChanged();
  }

  static void MouseTargetChanged(WebKitWebView*, WebKitHitTestResult* Hit, guint, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    const char* Link = webkit_hit_test_result_context_is_link(Hit) ? webkit_hit_test_result_get_link_uri(Hit) : nullptr;
    Engine->ShowStatus(Link ? ToHostAddress(Link) : std::string());
  }

  static void WebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason Reason, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    Trace("WebKitEngine: the web process ended (reason ", static_cast<int>(Reason), ")");
    Engine->RevealView();
    Engine->FErrorPage = TErrorPage::None;
    if (Engine->FNavigationOpen) Engine->CompleteNavigation(false);
  }

  // The module asks for its page's channel: a socket pair, one end kept here, the other handed over in the reply.
  static gboolean UserMessage(WebKitWebView*, WebKitUserMessage* Message, gpointer Self) {
    if (std::strcmp(webkit_user_message_get_name(Message), "lanternfold.channel") != 0) return FALSE;
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (Engine->FPopup) {
      // A pop-up's page has no channel: the reply carries no socket.
      webkit_user_message_send_reply(Message, webkit_user_message_new("lanternfold.channel", nullptr));
      return TRUE;
    }
    Engine->OpenChannel(Message);
    return TRUE;
  }
};

namespace {
std::string VersionText() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

// Raises the after-created event from the main loop, as an engine that creates its browser asynchronously.
struct TPostedEvent {
  std::weak_ptr<int> Alive;
  std::function<void()> Work;

  static gboolean Run(gpointer Data) {
    std::unique_ptr<TPostedEvent> Event(static_cast<TPostedEvent*>(Data));
    if (!Event->Alive.expired()) Event->Work();
    return G_SOURCE_REMOVE;
  }
};

void Post(const std::shared_ptr<int>& Alive, std::function<void()> Work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, TPostedEvent::Run, new TPostedEvent{Alive, std::move(Work)}, nullptr);
}
} // namespace

TWebKitEngine::TWebKitEngine(GtkContainer* Parent) : FParent(Parent), FId(0) {
  FTrustedPrefixes.emplace_back(PackagedPrefix);
  FCancellable = g_cancellable_new();
}

TWebKitEngine::~TWebKitEngine() {
  FAlive.reset();
  g_cancellable_cancel(FCancellable);
  DestroyView();
  g_object_unref(FCancellable);
}

std::string TWebKitEngine::InstalledRuntimeVersion() { return VersionText(); }

void TWebKitEngine::CreateEnvironment(const TEngineEnvironmentOptions& Options) {
  if (FEnvironment) return;
  FErrorText.clear();
  FEnvironment = TWebKitEnvironment::Acquire(Options, FErrorText);
  if (!FEnvironment) Trace("WebKitEngine: environment failed: ", FErrorText);
}

bool TWebKitEngine::EnvironmentReady() const { return FEnvironment != nullptr; }

std::string TWebKitEngine::InitializationErrorText() const { return FErrorText; }

bool TWebKitEngine::BrowserCreated() const { return FView != nullptr; }

void TWebKitEngine::CreateBrowser(IBrowserEvents& Events) {
  if (FView) return;
  if (!FEnvironment) {
    Trace("WebKitEngine: CreateBrowser without an environment");
    return;
  }
  FEvents = &Events;
  FId = FEnvironment->Register(this);
  for (const auto& Mapping : FHostFolders) FEnvironment->AddMappedHost(Mapping.first);
  const TEngineSwitches& Switches = FEnvironment->Switches();

  FContent = webkit_user_content_manager_new();
  InstallSupportScripts();

  WebKitSettings* Settings = webkit_settings_new();
  // Packaged pages have a local origin (so they may name other files by file address); without this, WebKit
  // would give every local page an origin of its own, and pages of the same application could neither fetch
  // each other's files nor reach into each other's frames.
  webkit_settings_set_allow_file_access_from_file_urls(Settings, TRUE);
  // Autoplay as the switch asks; by default sound needs a user gesture and muted media may start by itself.
  WebKitAutoplayPolicy Autoplay = WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND;
  if (Switches.Autoplay == TAutoplayPolicy::NoUserGestureRequired) {
    Autoplay = WEBKIT_AUTOPLAY_ALLOW;
    webkit_settings_set_media_playback_requires_user_gesture(Settings, FALSE);
  } else if (Switches.Autoplay == TAutoplayPolicy::UserGestureRequired) {
    Autoplay = WEBKIT_AUTOPLAY_DENY;
    webkit_settings_set_media_playback_requires_user_gesture(Settings, TRUE);
  }
  if (Switches.DisableWebSecurity) {
    webkit_settings_set_disable_web_security(Settings, TRUE);
    webkit_settings_set_allow_universal_access_from_file_urls(Settings, TRUE);
  }
  // Script-opened windows reach the host's pop-up rule whether or not a click started them; the rule decides.
  webkit_settings_set_javascript_can_open_windows_automatically(Settings, TRUE);
  if (Switches.DisableGpu)
    webkit_settings_set_hardware_acceleration_policy(Settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebsitePolicies* Policies = webkit_website_policies_new_with_policies("autoplay", Autoplay, nullptr);

  FView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", FEnvironment->Context(),
                                       "user-content-manager", FContent, "settings", Settings,
                                       "website-policies", Policies, nullptr));
  g_object_unref(Settings);
  g_object_unref(Policies);
  AttachView();
}

void TWebKitEngine::AttachView() {
  g_object_set_data(G_OBJECT(FView), EngineKey, this);
  if (FEnvironment->Switches().MuteAudio) webkit_web_view_set_is_muted(FView, TRUE);
  ApplySettings();

  g_signal_connect(FView, "load-changed", G_CALLBACK(TCallbacks::LoadChanged), this);
  g_signal_connect(FView, "decide-policy", G_CALLBACK(TCallbacks::DecidePolicy), this);
  g_signal_connect(FView, "load-failed", G_CALLBACK(TCallbacks::LoadFailed), this);
  g_signal_connect(FView, "notify::title", G_CALLBACK(TCallbacks::TitleChanged), this);
  g_signal_connect(FView, "mouse-target-changed", G_CALLBACK(TCallbacks::MouseTargetChanged), this);
  g_signal_connect(FView, "web-process-terminated", G_CALLBACK(TCallbacks::WebProcessTerminated), this);
  g_signal_connect(FView, "user-message-received", G_CALLBACK(TCallbacks::UserMessage), this);
  ConnectPopupSignals();
  ConnectDownloadSignals();
  ConnectInputSignals();

  // The view fills the web area; the status text floats over its lower left corner.
  FOverlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(FOverlay), GTK_WIDGET(FView));
  FStatusLabel = gtk_label_new(nullptr);
  gtk_widget_set_name(FStatusLabel, "BrowserStatus");
  gtk_widget_set_halign(FStatusLabel, GTK_ALIGN_START);
  gtk_widget_set_valign(FStatusLabel, GTK_ALIGN_END);
  gtk_label_set_ellipsize(GTK_LABEL(FStatusLabel), PANGO_ELLIPSIZE_MIDDLE);
  GtkCssProvider* Css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(
      Css, "label { background-color: #f2f2f2; color: #202020; border: 1px solid #b0b0b0; padding: 1px 6px; }", -1,
      nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(FStatusLabel), GTK_STYLE_PROVIDER(Css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(Css);
  gtk_widget_set_no_show_all(FStatusLabel, TRUE);
  gtk_overlay_add_overlay(GTK_OVERLAY(FOverlay), FStatusLabel);
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(FOverlay), FStatusLabel, TRUE);
  if (GTK_IS_BOX(FParent))
    gtk_box_pack_start(GTK_BOX(FParent), FOverlay, TRUE, TRUE, 0);
  else
    gtk_container_add(FParent, FOverlay);
  gtk_widget_show_all(FOverlay);
  // WebKit paints a view synchronously: a draw that comes while the view's web process is still starting
  // blocks this thread for up to half a second, waiting for a frame that process cannot make yet, and the
  // process in turn waits for this thread to answer its start-up messages. The progress animation and the
  // fade-in redraw the window many times a second just then, which would stall start-up for whole seconds.
  // The view is therefore laid out (it has its size, and loads) but not mapped, hence never drawn, until its
  // web process shows that it is up (RevealView).
  gtk_widget_set_child_visible(FOverlay, FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(FView));

  Post(FAlive, [this] {
    if (FView && FEvents) FEvents->WVBrowser1AfterCreated();
  });
}

void TWebKitEngine::RevealView() {
  if (!FOverlay || gtk_widget_get_child_visible(FOverlay)) return;
  gtk_widget_set_child_visible(FOverlay, TRUE);
}

void TWebKitEngine::InstallSupportScripts() { UpdateDocumentScript(); }

void TWebKitEngine::UpdateDocumentScript() {
  if (!FContent || !FEnvironment) return;
  if (FDocumentScript) {
    webkit_user_content_manager_remove_script(FContent, FDocumentScript);
    webkit_user_script_unref(FDocumentScript);
    FDocumentScript = nullptr;
  }
  const std::string Source = PageScripts::DocumentScript(FEnvironment->RelayBase(FId), MappedHosts());
  // Only documents of the private schemes get it, so no other page ever sees the relay's address.
  const std::string Packaged = std::string(PackagedScheme) + "://*/*", Folder = std::string(FolderScheme) + "://*/*";
  const char* const Allow[] = {Packaged.c_str(), Folder.c_str(), nullptr};
  FDocumentScript = webkit_user_script_new(Source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, Allow, nullptr);
  webkit_user_content_manager_add_script(FContent, FDocumentScript);
}

void TWebKitEngine::ApplySettings() {
  if (!FView) return;
  WebKitSettings* Settings = webkit_web_view_get_settings(FView);
  webkit_settings_set_enable_developer_extras(Settings, FDeveloperTools);
  ApplyUserAgent();
  webkit_web_view_set_zoom_level(FView, FZoom);
  if (!FStatusBar) ShowStatus("");
}

void TWebKitEngine::SetDeveloperToolsEnabled(bool Enabled) {
  FDeveloperTools = Enabled;
  if (FView) webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(FView), Enabled);
}

void TWebKitEngine::SetStatusBarEnabled(bool Enabled) {
  FStatusBar = Enabled;
  if (!Enabled) ShowStatus("");
}

void TWebKitEngine::ShowStatus(const std::string& Text) {
  if (!Text.empty()) FStatusText = Text;
  if (!FStatusLabel) return;
  if (FStatusBar && !Text.empty()) {
    gtk_label_set_text(GTK_LABEL(FStatusLabel), Text.c_str());
    gtk_widget_show(FStatusLabel);
  } else {
    gtk_widget_hide(FStatusLabel);
  }
}

void TWebKitEngine::SetUserAgent(const std::string& UserAgent) {
  FUserAgent = UserAgent;
  ApplyUserAgent();
}

void TWebKitEngine::ApplyUserAgent() {
  if (!FView) return;
  // An empty text gives the --user-agent switch's text back, or else WebKit's own.
  const std::string& Agent = FUserAgent.empty() ? FEnvironment->Switches().UserAgent : FUserAgent;
  webkit_settings_set_user_agent(webkit_web_view_get_settings(FView), Agent.empty() ? nullptr : Agent.c_str());
}

std::string TWebKitEngine::UserAgent() const {
  if (!FView) return FUserAgent;
  const char* Agent = webkit_settings_get_user_agent(webkit_web_view_get_settings(FView));
  return Agent ? Agent : "";
}

double TWebKitEngine::ZoomFactor() const { return FView ? webkit_web_view_get_zoom_level(FView) : FZoom; }

void TWebKitEngine::SetZoomFactor(double Factor) {
  if (!(Factor > 0)) return;
  FZoom = Factor;
  if (FView) webkit_web_view_set_zoom_level(FView, Factor);
}

void TWebKitEngine::SetPreferredColorScheme(TColorScheme Scheme) {
  // Pages follow GTK's dark preference; Auto gives the desktop's own choice back.
  GtkSettings* Settings = gtk_settings_get_default();
  if (!Settings) return;
  if (!GDesktopPrefersDark) {
    gboolean Dark = FALSE;
    g_object_get(Settings, "gtk-application-prefer-dark-theme", &Dark, nullptr);
    GDesktopPrefersDark = Dark != FALSE;
  }
  const bool Dark = Scheme == TColorScheme::Dark || (Scheme == TColorScheme::Auto && *GDesktopPrefersDark);
  gboolean Current = FALSE;
  g_object_get(Settings, "gtk-application-prefer-dark-theme", &Current, nullptr);
  // Setting the preference reloads the whole toolkit theme even when the value stays the same, which costs
  // tens of milliseconds right before the first navigation.
  if ((Current != FALSE) != Dark)
    g_object_set(Settings, "gtk-application-prefer-dark-theme", Dark ? TRUE : FALSE, nullptr);
}

void TWebKitEngine::SetVirtualHostNameToFolderMapping(const std::string& HostName, const std::string& Folder) {
  const std::string Host = Lowercase(HostName);
  // A plain host name only: it becomes part of addresses and of the document script.
  const bool Plain = !Host.empty() && std::all_of(Host.begin(), Host.end(), [](char C) {
    return (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' || C == '.' || C == '_';
  });
  if (!Plain) {
    Trace("WebKitEngine: host name not mapped: ", HostName);
    return;
  }
  gchar* Absolute = g_canonicalize_filename(Folder.c_str(), nullptr);
  std::string Root = Absolute;
  g_free(Absolute);
  auto Found = std::find_if(FHostFolders.begin(), FHostFolders.end(), [&](const auto& M) { return M.first == Host; });
  if (Found != FHostFolders.end())
    Found->second = Root;
  else
    FHostFolders.emplace_back(Host, Root);
  const std::string Prefix = std::string(FolderPrefix) + Host + "/";
  if (std::find(FTrustedPrefixes.begin(), FTrustedPrefixes.end(), Prefix) == FTrustedPrefixes.end())
    FTrustedPrefixes.push_back(Prefix);
  if (FEnvironment) FEnvironment->AddMappedHost(Host);
  UpdateDocumentScript();
}

void TWebKitEngine::AddTrustedOrigin(const std::string& Uri) {
  const std::string Prefix = OriginPrefix(ToEngineAddress(Uri, MappedHosts()));
  if (Prefix.empty()) {
    Trace("WebKitEngine: no origin in ", Uri, "; nothing trusted");
    return;
  }
  if (std::find(FTrustedPrefixes.begin(), FTrustedPrefixes.end(), Prefix) == FTrustedPrefixes.end())
    FTrustedPrefixes.push_back(Prefix);
  if (FEnvironment) FEnvironment->AddTrustedPrefix(Prefix);
}

bool TWebKitEngine::IsAppAddress(std::string_view EngineUri) const {
  return IsTrustedAddress(EngineUri, FTrustedPrefixes);
}

bool TWebKitEngine::ShowsAppDocument() const {
  const char* Uri = FView ? webkit_web_view_get_uri(FView) : nullptr;
  return Uri && IsAppAddress(Uri);
}

void TWebKitEngine::AddWebResourceRequestedFilter(const std::string& Pattern) {
  if (std::find(FFilters.begin(), FFilters.end(), Pattern) == FFilters.end()) FFilters.push_back(Pattern);
}

bool TWebKitEngine::FilterMatches(const std::string& HostUri) const {
  return std::any_of(FFilters.begin(), FFilters.end(), [&](const std::string& P) { return MatchesFilter(P, HostUri); });
}

std::string TWebKitEngine::FolderForHost(const std::string& Host) const {
  const std::string Lower = Lowercase(Host);
  for (const auto& [Mapped, Folder] : FHostFolders)
    if (Mapped == Lower) return Folder;
  return {};
}

std::vector<std::string> TWebKitEngine::MappedHosts() const {
  std::vector<std::string> Out;
  for (const auto& Mapping : FHostFolders) Out.push_back(Mapping.first);
  return Out;
}


// ------------------------------------------------------------------------------------------------ navigation

void TWebKitEngine::ClearNavigationScripts() {
  for (WebKitUserScript* Script : FNavigationScripts) {
    if (FContent) webkit_user_content_manager_remove_script(FContent, Script);
    webkit_user_script_unref(Script);
  }
  FNavigationScripts.clear();
}

void TWebKitEngine::NavigationStarted(const std::string& EngineUri) {
  // A navigation that never finished was replaced by this one.
  if (FNavigationOpen) CompleteNavigation(false);
  ClearNavigationScripts();
  FShowingErrorPage = false;
  FNavigationOpen = true;
  FAwaitingDocument = true;
  FNavigationFailed = false;
  FNavigationUri = EngineUri;
  FNavigationHostUri = ToHostAddress(EngineUri);
  RaiseNavigationStarting(FNavigationHostUri);
}

void TWebKitEngine::RaiseNavigationStarting(const std::string& HostUri) {
  // Scripts the host runs for a starting navigation belong to the new document, never to the reply of a
  // message being handled.
  std::vector<std::string>* Reply = std::exchange(FReplyScripts, nullptr);
  if (FEvents) FEvents->WVBrowser1NavigationStarting(HostUri);
  FReplyScripts = Reply;
}

void TWebKitEngine::NavigationRedirected(const std::string& EngineUri) {
  FNavigationUri = EngineUri;
  const std::string HostUri = ToHostAddress(EngineUri);
  // The module's own rewrite (file:/// to the packaged scheme) is the same address for the host.
  if (!FNavigationOpen || HostUri == FNavigationHostUri) return;
  ClearNavigationScripts();
  FAwaitingDocument = true;
  FNavigationHostUri = HostUri;
  RaiseNavigationStarting(HostUri);
}

void TWebKitEngine::NavigationFailed(const std::string& FailingUri, bool ShowsErrorPage) {
  if (!FNavigationOpen) return;
  // A failure report of a navigation already replaced by the open one.
  if (!FailingUri.empty() && FailingUri != FNavigationUri && ToHostAddress(FailingUri) != FNavigationHostUri) return;
  FNavigationFailed = true;
  FAwaitingDocument = false;
  FDecidedUri.clear();
  CompleteNavigation(false);
  FErrorPage = ShowsErrorPage ? TErrorPage::Expected : TErrorPage::None;
}

void TWebKitEngine::CompleteNavigation(bool Success) {
  FNavigationOpen = false;
  FAwaitingDocument = false;
  if (FEvents) FEvents->WVBrowser1NavigationCompleted(Success);
}

void TWebKitEngine::Navigate(const std::string& Uri) {
  if (!FView) return;
  FErrorPage = TErrorPage::None;
  const std::string EngineUri = ToEngineAddress(Uri, MappedHosts());
  webkit_web_view_load_uri(FView, EngineUri.c_str());
}

void TWebKitEngine::GoBack() {
  if (FView) webkit_web_view_go_back(FView);
}

void TWebKitEngine::GoForward() {
  if (FView) webkit_web_view_go_forward(FView);
}

bool TWebKitEngine::CanGoBack() const { return FView && webkit_web_view_can_go_back(FView); }

bool TWebKitEngine::CanGoForward() const { return FView && webkit_web_view_can_go_forward(FView); }

void TWebKitEngine::Reload() {
  if (FView) webkit_web_view_reload(FView);
}

void TWebKitEngine::ReloadIgnoringCache() {
  if (FView) webkit_web_view_reload_bypass_cache(FView);
}

void TWebKitEngine::Stop() {
  if (FView) webkit_web_view_stop_loading(FView);
}

std::string TWebKitEngine::Source() const {
  const char* Uri = FView ? webkit_web_view_get_uri(FView) : nullptr;
  return Uri ? ToHostAddress(Uri) : std::string();
}

std::string TWebKitEngine::DocumentTitle() const {
  const char* Title = FView ? webkit_web_view_get_title(FView) : nullptr;
  return Title ? Title : "";
}

// ------------------------------------------------------------------------------------------------ commands

void TWebKitEngine::ExecuteEditingCommand(const std::string& Name) {
  if (!FView) return;
  if (Name == "Print") {
    WebKitPrintOperation* Print = webkit_print_operation_new(FView);
    GtkWidget* Top = gtk_widget_get_toplevel(GTK_WIDGET(FView));
    webkit_print_operation_run_dialog(Print, GTK_IS_WINDOW(Top) ? GTK_WINDOW(Top) : nullptr);
    g_object_unref(Print);
    return;
  }
  static const char* const Commands[] = {WEBKIT_EDITING_COMMAND_COPY, WEBKIT_EDITING_COMMAND_CUT,
                                         WEBKIT_EDITING_COMMAND_PASTE, WEBKIT_EDITING_COMMAND_REDO,
                                         WEBKIT_EDITING_COMMAND_UNDO, WEBKIT_EDITING_COMMAND_SELECT_ALL};
  for (const char* Command : Commands)
    if (Name == Command) {
      webkit_web_view_execute_editing_command(FView, Command);
      return;
    }
  Trace("WebKitEngine: unknown editing command ignored: ", Name);
}

void TWebKitEngine::SetFocus() {
  if (FView) gtk_widget_grab_focus(GTK_WIDGET(FView));
}

void TWebKitEngine::ClearCache() {
  if (!FEnvironment) return;
  WebKitWebsiteDataManager* Manager = webkit_web_context_get_website_data_manager(FEnvironment->Context());
  webkit_website_data_manager_clear(
      Manager, static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
      0, nullptr,
      [](GObject* Source, GAsyncResult* Result, gpointer) {
        GError* Error = nullptr;
        if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(Source), Result, &Error))
          Trace("WebKitEngine: clearing the cache failed: ", ErrorText(Error));
        g_clear_error(&Error);
      },
      nullptr);
}

void TWebKitEngine::OpenDevToolsWindow() {
  if (!FView) return;
  if (!FDeveloperTools) {
    Trace("WebKitEngine: developer tools are not enabled");
    return;
  }
  webkit_web_inspector_show(webkit_web_view_get_inspector(FView));
}

namespace {
struct TCapture {
  std::weak_ptr<int> Alive;
  std::function<void(std::vector<uint8_t>)> Done;

  static cairo_status_t Write(void* Closure, const unsigned char* Data, unsigned int Length) {
    auto* Out = static_cast<std::vector<uint8_t>*>(Closure);
    Out->insert(Out->end(), Data, Data + Length);
    return CAIRO_STATUS_SUCCESS;
  }

  // PNG encoding is work for a worker thread; the result comes back on the UI thread.
  static void Encode(GTask* Task, gpointer, gpointer Surface, GCancellable*) {
    auto* Png = new std::vector<uint8_t>();
    if (cairo_surface_write_to_png_stream(static_cast<cairo_surface_t*>(Surface), Write, Png) != CAIRO_STATUS_SUCCESS)
      Png->clear();
    g_task_return_pointer(Task, Png, [](gpointer P) { delete static_cast<std::vector<uint8_t>*>(P); });
  }

  static void Encoded(GObject*, GAsyncResult* Result, gpointer Data) {
    std::unique_ptr<TCapture> Capture(static_cast<TCapture*>(Data));
    std::unique_ptr<std::vector<uint8_t>> Png(
        static_cast<std::vector<uint8_t>*>(g_task_propagate_pointer(G_TASK(Result), nullptr)));
    if (Capture->Alive.expired()) return;
    Capture->Done(Png ? std::move(*Png) : std::vector<uint8_t>());
  }

  static void Snapshot(GObject* Source, GAsyncResult* Result, gpointer Data) {
    std::unique_ptr<TCapture> Capture(static_cast<TCapture*>(Data));
    GError* Error = nullptr;
    cairo_surface_t* Surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(Source), Result, &Error);
    const bool Cancelled = g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    if (Error) Trace("WebKitEngine: capture failed: ", ErrorText(Error));
    g_clear_error(&Error);
    if (Cancelled || Capture->Alive.expired()) {
      if (Surface) cairo_surface_destroy(Surface);
      return;
    }
    if (!Surface) {
      Capture->Done({});
      return;
    }
    GTask* Task = g_task_new(nullptr, nullptr, Encoded, Capture.release());
    g_task_set_task_data(Task, Surface, reinterpret_cast<GDestroyNotify>(cairo_surface_destroy));
    g_task_run_in_thread(Task, Encode);
    g_object_unref(Task);
  }
};
} // namespace

void TWebKitEngine::CapturePreview(std::function<void(std::vector<uint8_t>)> Done) {
  if (!FView) {
    Post(FAlive, [Done = std::move(Done)] { Done({}); });
    return;
  }
  webkit_web_view_get_snapshot(FView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, FCancellable,
                               TCapture::Snapshot, new TCapture{FAlive, std::move(Done)});
}

void TWebKitEngine::CloseBrowser() { DestroyView(); }

void TWebKitEngine::DestroyView() {
  if (FBridgeMessages > 0) {
    const auto Micros = std::chrono::duration<double, std::micro>(FBridgeTime).count();
    Trace("WebKitEngine: bridge: ", FBridgeMessages, " messages, ", Micros / static_cast<double>(FBridgeMessages),
          " us host time per message");
    FBridgeMessages = 0;
    FBridgeTime = {};
  }
  ClearNavigationScripts();
  CloseChannels();
  DisconnectDownloadSignals();
  if (FHostMenu) gtk_widget_destroy(FHostMenu);
  FHostMenu = nullptr;
  FNavigationOpen = FAwaitingDocument = false;
  FErrorPage = TErrorPage::None;
  if (FView) {
    g_signal_handlers_disconnect_by_data(FView, this);
    g_object_set_data(G_OBJECT(FView), EngineKey, nullptr);
    // An open developer tools window goes first: destroying a view whose inspector is still attached (or whose
    // web process is already gone under it) crashes inside the engine.
    WebKitWebInspector* Inspector = webkit_web_view_get_inspector(FView);
    if (Inspector && webkit_web_inspector_get_web_view(Inspector)) webkit_web_inspector_close(Inspector);
    // The web process goes at once, so nothing of it keeps the profile folder busy. A pop-up shares its
    // opener's process, which stays.
    if (!FPopup) webkit_web_view_terminate_web_process(FView);
    gtk_widget_destroy(FOverlay);
    FOverlay = nullptr;
    FView = nullptr;
    FStatusLabel = nullptr;
  }
  if (FContent) {
    g_signal_handlers_disconnect_by_data(FContent, this);
    if (FDocumentScript) webkit_user_script_unref(FDocumentScript);
    FDocumentScript = nullptr;
    g_object_unref(FContent);
    FContent = nullptr;
  }
  if (FEnvironment) {
    if (FId) FEnvironment->Unregister(FId);
    FId = 0;
    FEnvironment.reset();
  }
  FEvents = nullptr;
}

} // namespace Lanternfold
