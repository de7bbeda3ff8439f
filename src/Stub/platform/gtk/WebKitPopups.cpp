// Pop-ups on WebKitGTK: a page's request for a new window ("create"), the new window's features
// ("ready-to-show") and window.close ("close").
//
// WebKit wants the new window's view back from "create" itself, made with the opener as its related view, so the
// host's whole decision runs inside that signal: the handler refuses, acts otherwise, or has a child window make
// its browser for the request (CreateBrowserForRequest), whose view is returned here. The features come only with
// "ready-to-show", which WebKit raises on the new view once it has them.
#include <cstring>

#include "Diagnostics.h"
#include "WebKitEngine.h"
#include "WebKitEngineSupport.h"
#include "WebKitEnvironment.h"

namespace Lanternfold {

using namespace EngineSupport;

struct TWebKitEngine::TPopupCallbacks {
  static GtkWidget* Create(WebKitWebView* View, WebKitNavigationAction* Action, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (!Engine->FEvents) return nullptr;
    const char* Uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(Action));
    TNewWindowRequest Request;
    Request.Uri = ToHostAddress(Uri ? Uri : "");
    Request.EngineRequest = View;
    Engine->FEvents->WVBrowser1NewWindowRequested(Request);
    auto* Child = static_cast<TWebKitEngine*>(Request.NewWindow);
    if (!Child || !Child->FView) return nullptr; // refused, or acted on without a new window
    return GTK_WIDGET(Child->FView);
  }

  static void ReadyToShow(WebKitWebView* View, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    TWindowFeatures Features;
    GdkRectangle Geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(View), &Geometry);
    // WebKit leaves what the page did not ask for at 0.
    Features.HasPosition = Geometry.x != 0 || Geometry.y != 0;
    Features.Left = Geometry.x;
    Features.Top = Geometry.y;
    Features.HasSize = Geometry.width > 0 && Geometry.height > 0;
    Features.Width = Geometry.width;
    Features.Height = Geometry.height;
    if (Engine->FEvents) Engine->FEvents->WVBrowser1ReadyToShow(Features);
  }

  static void Close(WebKitWebView*, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (Engine->FEvents) Engine->FEvents->WVBrowser1WindowCloseRequested();
  }
};

void TWebKitEngine::ConnectPopupSignals() {
  g_signal_connect(FView, "create", G_CALLBACK(TPopupCallbacks::Create), this);
  if (!FPopup) return;
  g_signal_connect(FView, "ready-to-show", G_CALLBACK(TPopupCallbacks::ReadyToShow), this);
  g_signal_connect(FView, "close", G_CALLBACK(TPopupCallbacks::Close), this);
}

void TWebKitEngine::CreateBrowserForRequest(IBrowserEvents& Events, TNewWindowRequest& Request) {
  auto* OpenerView = static_cast<WebKitWebView*>(Request.EngineRequest);
  auto* Opener = OpenerView ? static_cast<TWebKitEngine*>(g_object_get_data(G_OBJECT(OpenerView), EngineKey)) : nullptr;
  if (FView || !Opener || !Opener->FEnvironment) {
    Trace("WebKitEngine: a pop-up browser needs a live opener");
    return;
  }
  FPopup = true;
  FEnvironment = Opener->FEnvironment;
  FEvents = &Events;
  FHostFolders = Opener->FHostFolders;
  FTrustedPrefixes = Opener->FTrustedPrefixes;
  FDeveloperTools = Opener->FDeveloperTools;
  FUserAgent = Opener->FUserAgent;
  FStatusBar = Opener->FStatusBar;
  FId = FEnvironment->Register(this);
  for (const auto& Mapping : FHostFolders) FEnvironment->AddMappedHost(Mapping.first);

  // A content manager of its own with the document script. WebKitGTK 2.50 still builds a pop-up's page from the
  // opener's configuration, user content included (see docs/ARCHITECTURE.md, pop-ups); the module keeps the
  // page's entry points out either way.
  FContent = webkit_user_content_manager_new();
  InstallSupportScripts();
  FView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", OpenerView, "user-content-manager",
                                       FContent, "settings", webkit_web_view_get_settings(OpenerView), nullptr));
  // The web-process module gives a pop-up's documents no bridge; it learns which pages are pop-ups before their
  // first document (messages to the web process keep their order).
  webkit_web_context_send_message_to_all_extensions(
      FEnvironment->Context(),
      webkit_user_message_new("lanternfold.popup", g_variant_new_uint64(webkit_web_view_get_page_id(FView))));
  AttachView();
  Request.NewWindow = this;
}

} // namespace Lanternfold
