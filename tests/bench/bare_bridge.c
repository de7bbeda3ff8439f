/* A minimal promise bridge over WebKitGTK's script messages and script evaluation, for comparison with the
 * host's bridge: the page posts {id} for each call, the program answers each with a script that settles the
 * call's promise. The page makes N sequential and N concurrent calls and posts its timings, which are written
 * to the file named by the second argument. Usage: bare_bridge N RESULT-FILE [reply]
 * With "reply", each call is settled by the reply to its message instead (no script evaluation). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* GResultFile;

/* The page: the getVar function of the chosen channel goes in at %s, the number of timed calls at %d. */
static const char* Page =
    "<!DOCTYPE html><html><body><script>\n%s\n"
    "(async function () { const N = %d; const r = { calls: N };\n"
    "  for (let i = 0; i < 200; i++) await getVar('k');\n"
    "  let t = performance.now(); for (let i = 0; i < N; i++) await getVar('k'); r.sequentialMs = performance.now() - t;\n"
    "  t = performance.now(); const all = []; for (let i = 0; i < N; i++) all.push(getVar('k'));\n"
    "  await Promise.all(all); r.concurrentMs = performance.now() - t;\n"
    "  window.webkit.messageHandlers.done.postMessage(JSON.stringify(r)); })();\n"
    "</script></body></html>";

/* Each call's promise waits in a table until the program's answer script settles it. */
static const char* EvaluatedGetVar =
    "const waiting = new Map(); let next = 0;\n"
    "window.__settle = function (id, value) { const r = waiting.get(id); waiting.delete(id); r(value); };\n"
    "function getVar(name) { return new Promise(function (resolve) { const id = ++next; waiting.set(id, resolve);\n"
    "  window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ id: id, name: name })); }); }";

/* Each call's promise is the message's own reply. */
static const char* ReplyGetVar =
    "function getVar(name) { return window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ name: name })); }";

static void OnBridge(WebKitUserContentManager* Manager, WebKitJavascriptResult* Result, gpointer View) {
  (void)Manager;
  char* Text = jsc_value_to_string(webkit_javascript_result_get_js_value(Result));
  const char* Id = strstr(Text, "\"id\":");
  char Script[128];
  snprintf(Script, sizeof Script, "window.__settle(%ld, \"bench value\");", Id ? strtol(Id + 5, NULL, 10) : 0L);
  g_free(Text);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(View), Script, -1, NULL, NULL, NULL, NULL, NULL);
}

/* Reply mode: the call's promise is settled by the message's own reply. */
static gboolean OnBridgeReply(WebKitUserContentManager* Manager, JSCValue* Value, WebKitScriptMessageReply* Reply,
                              gpointer Data) {
  (void)Manager;
  (void)Data;
  char* Text = jsc_value_to_string(Value);
  g_free(Text);
  JSCValue* Answer = jsc_value_new_string(jsc_value_get_context(Value), "bench value");
  webkit_script_message_reply_return_value(Reply, Answer);
  g_object_unref(Answer);
  return TRUE;
}

static void OnDone(WebKitUserContentManager* Manager, WebKitJavascriptResult* Result, gpointer Data) {
  (void)Manager;
  (void)Data;
  char* Text = jsc_value_to_string(webkit_javascript_result_get_js_value(Result));
  FILE* Out = fopen(GResultFile, "w");
  if (Out) {
    fputs(Text, Out);
    fclose(Out);
  }
  g_free(Text);
  gtk_main_quit();
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bare_bridge N RESULT-FILE\n");
    return 2;
  }
  GResultFile = argv[2];
  gtk_init(&argc, &argv);
  GtkWidget* Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(Window), 400, 300);
  WebKitUserContentManager* Manager = webkit_user_content_manager_new();
  GtkWidget* View = webkit_web_view_new_with_user_content_manager(Manager);
  const int ReplyMode = argc > 3 && strcmp(argv[3], "reply") == 0;
  if (ReplyMode)
    g_signal_connect(Manager, "script-message-with-reply-received::bridge", G_CALLBACK(OnBridgeReply), View);
  else
    g_signal_connect(Manager, "script-message-received::bridge", G_CALLBACK(OnBridge), View);
  g_signal_connect(Manager, "script-message-received::done", G_CALLBACK(OnDone), NULL);
  if (ReplyMode)
    webkit_user_content_manager_register_script_message_handler_with_reply(Manager, "bridge", NULL);
  else
    webkit_user_content_manager_register_script_message_handler(Manager, "bridge");
  webkit_user_content_manager_register_script_message_handler(Manager, "done");
  gtk_container_add(GTK_CONTAINER(Window), View);
  g_signal_connect(Window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  char* Html = g_strdup_printf(Page, ReplyMode ? ReplyGetVar : EvaluatedGetVar, atoi(argv[1]));
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(View), Html, "file:///");
  g_free(Html);
  gtk_widget_show_all(Window);
  gtk_main();
  return 0;
}
