// The module loaded into every web process of the browser. It rewrites request addresses the UI process cannot
// intercept itself: "file:///..." to the packaged-content scheme and "https://<mapped host>/..." to the folder
// scheme, so subresources, frames and page-made navigations reach the same answers as the host's own loads.
// The rules (prefix -> replacement, tried in order) come with the process's initialisation data and again in
// a "lanternfold.rules" message whenever the UI process changes them.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TRewriteRule {
  std::string From, To;
};

std::vector<TRewriteRule> GRules;

void LoadRules(GVariant* Rules) {
  GRules.clear();
  if (!Rules || !g_variant_is_of_type(Rules, G_VARIANT_TYPE("a(ss)"))) return;
  GVariantIter Iter;
  const char *From = nullptr, *To = nullptr;
  g_variant_iter_init(&Iter, Rules);
  while (g_variant_iter_next(&Iter, "(&s&s)", &From, &To)) GRules.push_back({From, To});
}

gboolean OnSendRequest(WebKitWebPage*, WebKitURIRequest* Request, WebKitURIResponse*, gpointer) {
  const char* Uri = webkit_uri_request_get_uri(Request);
  if (!Uri) return FALSE;
  for (const TRewriteRule& Rule : GRules) {
    if (std::strncmp(Uri, Rule.From.c_str(), Rule.From.size()) != 0) continue;
    const std::string Rewritten = Rule.To + (Uri + Rule.From.size());
    webkit_uri_request_set_uri(Request, Rewritten.c_str());
    break;
  }
  return FALSE;
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* Page, gpointer) {
  g_signal_connect(Page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
}

gboolean OnUserMessage(WebKitWebExtension*, WebKitUserMessage* Message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(Message), "lanternfold.rules") != 0) return FALSE;
  LoadRules(webkit_user_message_get_parameters(Message));
  return TRUE;
}

} // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* Extension,
                                                                                 GVariant* Data) {
  LoadRules(Data);
  g_signal_connect(Extension, "page-created", G_CALLBACK(OnPageCreated), nullptr);
  g_signal_connect(Extension, "user-message-received", G_CALLBACK(OnUserMessage), nullptr);
}
