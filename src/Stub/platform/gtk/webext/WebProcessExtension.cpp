// The module loaded into every web process of the browser. It does two things the UI process cannot do itself:
//
// 1. It rewrites request addresses: "file:///..." to the packaged-content scheme and "https://<mapped host>/..."
//    to the folder scheme, so subresources, frames and page-made navigations reach the host's answers. Only pages
//    whose top-level document is one of the application's own get this; a foreign site keeps its addresses.
// 2. It is the page's end of the bridge. The entry points (window.chrome.webview) are defined only in the
//    top-level document of the application's own origins, at the moment its window object is made, so no other
//    document and no frame can see or reach them. What a document posts travels to the host over a stream
//    socket of this page (handed over by the host) tagged with the document's number; the host's answers come
//    back the same way and run only in the document they name. Nothing a page does can change which document
//    a message is counted to, and nothing the page supplies is ever evaluated here.
//
// The rules (rewrite prefixes and trusted origins) come with the process's initialisation data and again in a
// "lanternfold.rules" message whenever the UI process changes them.
#include <webkit2/webkit-web-extension.h>

#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../BridgeWire.h"

namespace {

using namespace Lanternfold;

struct TRewriteRule {
  std::string From, To;
};

std::vector<TRewriteRule> GRules;
std::vector<std::string> GTrusted; // "scheme://host[:port]/", lower case
// Pages the host made for pop-ups: their documents never get the bridge, whatever their origin.
std::set<guint64> GPopupPages;

void LoadRules(GVariant* Rules) {
  if (!Rules || !g_variant_is_of_type(Rules, G_VARIANT_TYPE("(a(ss)as)"))) return;
  GRules.clear();
  GTrusted.clear();
  GVariantIter* RuleIter = nullptr;
  GVariantIter* TrustIter = nullptr;
  g_variant_get(Rules, "(a(ss)as)", &RuleIter, &TrustIter);
  const char *From = nullptr, *To = nullptr;
  while (g_variant_iter_next(RuleIter, "(&s&s)", &From, &To)) GRules.push_back({From, To});
  const char* Prefix = nullptr;
  while (g_variant_iter_next(TrustIter, "&s", &Prefix)) GTrusted.emplace_back(Prefix);
  g_variant_iter_free(RuleIter);
  g_variant_iter_free(TrustIter);
}

// The origin of an address as "scheme://host[:port]/" in lower case, as the host computes it.
std::string OriginPrefix(const char* Uri) {
  if (!Uri) return {};
  GUri* Parsed = g_uri_parse(Uri, G_URI_FLAGS_NONE, nullptr);
  if (!Parsed) return {};
  std::string Out;
  const char* Scheme = g_uri_get_scheme(Parsed);
  const char* Host = g_uri_get_host(Parsed);
  if (Scheme && Host && *Host) {
    gchar* LowerScheme = g_ascii_strdown(Scheme, -1);
    gchar* LowerHost = g_ascii_strdown(Host, -1);
    Out = std::string(LowerScheme) + "://" + LowerHost;
    const int Port = g_uri_get_port(Parsed);
    const bool DefaultPort = (Out.rfind("https://", 0) == 0 && Port == 443) || (Out.rfind("http://", 0) == 0 && Port == 80);
    if (Port > 0 && !DefaultPort) Out += ":" + std::to_string(Port);
    Out += "/";
    g_free(LowerScheme);
    g_free(LowerHost);
  }
  g_uri_unref(Parsed);
  return Out;
}

bool IsTrusted(const char* Uri) {
  const std::string Origin = OriginPrefix(Uri);
  return !Origin.empty() && std::find(GTrusted.begin(), GTrusted.end(), Origin) != GTrusted.end();
}

// The document side of the bridge, run in each trusted top-level document as its window object is made, before
// any of the document's own scripts. It receives the native functions that send a batch and that report the
// document shown again (back from the back-forward cache), and returns the function that runs the host's answers.
//
// Messages a page posts in one turn of its event loop travel together, as one array, when the turn's
// synchronous work is done. An answer of the common form window.ID(arguments); whose arguments read as JSON is
// made without compiling a script. run() answers the index of the first script the page's content security
// policy kept it from evaluating (this module evaluates the rest itself), or -1.
constexpr const char* BootstrapScript = R"JS((function (send, shown) {
  'use strict';
  var globalEval = eval, stringify = JSON.stringify, parse = JSON.parse, later = setTimeout;
  var queued = [], scheduled = false;
  var answerForm = /^window\.([A-Za-z_$][A-Za-z0-9_$]*)\(([^]*)\);$/;
  function call(script) {
    var m = answerForm.exec(script), target = m && window[m[1]];
    if (typeof target === 'function') {
      var args;
      try { args = parse('[' + m[2] + ']'); } catch (e) { args = null; }
      if (args) { target.apply(window, args); return true; }
    }
    try {
      globalEval(script);
    } catch (e) {
      if (e instanceof EvalError) return false;
      throw e;
    }
    return true;
  }
  function flush() {
    var batch = queued;
    queued = [];
    scheduled = false;
    send(stringify(batch));
  }
  var chrome = window.chrome || (window.chrome = {});
  chrome.webview = {
    postMessage: function (message) {
      // Lone surrogates would make the batch's JSON text unreadable for the host.
      queued.push(typeof message !== 'string' ? '' : message.toWellFormed ? message.toWellFormed() : message);
      if (!scheduled) { scheduled = true; queueMicrotask(flush); }
    },
    addEventListener: function () {},
    removeEventListener: function () {}
  };
  window.addEventListener('pageshow', function (event) { if (event.persisted) shown(); });
  return function run(text) {
    var scripts = parse(text);
    for (var i = 0; i < scripts.length; i++) {
      try {
        if (!call(scripts[i])) return i;
      } catch (e) {
        later(function () { throw e; });
      }
    }
    return -1;
  };
}))JS";

struct TPage;

// One top-level document's bridge: the page it belongs to and its number. Kept by the send function, so a
// message always counts to the document whose function sent it.
struct TDocument {
  std::weak_ptr<bool> Alive; // the page's state
  TPage* Page;
  uint64_t Number;
};

struct TPage {
  WebKitWebPage* Page = nullptr;
  int Fd = -1;
  guint ReadSource = 0, WriteSource = 0;
  BridgeWire::TFrameReader Reader;
  BridgeWire::TFrameWriter Writer;
  // Frames made before the host handed over the socket.
  std::vector<std::string> Early;
  uint64_t LastDocument = 0;
  // Whether a document other than the initial empty one has been shown.
  bool HasDocument = false;
  // The current top-level document's number, and its answer runner when it is one of the application's own.
  uint64_t Document = 0;
  JSCValue* Run = nullptr;
  // Answer runners of the application's recent documents, which the back-forward cache may show again.
  std::map<uint64_t, JSCValue*> Kept;
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);

  ~TPage() {
    *Alive = false;
    if (ReadSource) g_source_remove(ReadSource);
    if (WriteSource) g_source_remove(WriteSource);
    if (Fd >= 0) close(Fd);
    if (Run) g_object_unref(Run);
    for (auto& [Number, Runner] : Kept) g_object_unref(Runner);
  }

  // Makes Number the shown document with Runner (a new reference, or null for a foreign document).
  void Show(uint64_t Number, JSCValue* Runner) {
    if (Run) g_object_unref(Run);
    Run = Runner;
    Document = Number;
    if (!Runner) return;
    if (!Kept.count(Number)) Kept[Number] = static_cast<JSCValue*>(g_object_ref(Runner));
    while (Kept.size() > 4) { // the engine keeps few pages for going back; older ones are gone
      g_object_unref(Kept.begin()->second);
      Kept.erase(Kept.begin());
    }
  }

  void Send(BridgeWire::TKind Kind, uint64_t Number, std::string_view Payload) {
    std::string Frame = BridgeWire::EncodeFrame(Kind, Number, Payload);
    if (Fd < 0) {
      Early.push_back(std::move(Frame));
      return;
    }
    Writer.Push(std::move(Frame));
    Flush();
  }

  void Flush() {
    if (WriteSource) return;
    if (!Writer.Flush(Fd)) return; // the host has gone; reading notices
    if (Writer.Pending()) WriteSource = g_unix_fd_add(Fd, G_IO_OUT, OnWritable, this);
  }

  static gboolean OnWritable(gint, GIOCondition, gpointer Data) {
    auto* Self = static_cast<TPage*>(Data);
    Self->WriteSource = 0;
    Self->Flush();
    return G_SOURCE_REMOVE;
  }

  void Connect(int SocketFd) {
    Fd = SocketFd;
    g_unix_set_fd_nonblocking(Fd, TRUE, nullptr);
    ReadSource = g_unix_fd_add(Fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnReadable, this);
    for (std::string& Frame : Early) Writer.Push(std::move(Frame));
    Early.clear();
    Flush();
  }

  static gboolean OnReadable(gint ReadFd, GIOCondition, gpointer Data) {
    auto* Self = static_cast<TPage*>(Data);
    char Buffer[65536];
    for (;;) {
      const ssize_t N = read(ReadFd, Buffer, sizeof Buffer);
      if (N > 0) {
        Self->Reader.Append(Buffer, static_cast<size_t>(N));
        if (static_cast<size_t>(N) < sizeof Buffer) break;
        continue;
      }
      if (N < 0 && errno == EINTR) continue;
      if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      Self->ReadSource = 0;
      return G_SOURCE_REMOVE; // the host closed its end
    }
    const std::weak_ptr<bool> Alive = Self->Alive;
    BridgeWire::TFrame Frame;
    while (!Alive.expired() && Self->Reader.Next(Frame))
      if (Frame.Kind == BridgeWire::TKind::Answers) Self->RunAnswers(Frame.Document, Frame.Payload);
    if (Alive.expired()) return G_SOURCE_REMOVE;
    if (Self->Reader.Broken()) {
      Self->ReadSource = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // Runs answers addressed to Number (0: whatever document is shown) in the current document, and only there.
  void RunAnswers(uint64_t Number, const std::string& Scripts) {
    if (!Run || (Number != 0 && Number != Document)) return;
    JSCContext* Context = jsc_value_get_context(Run);
    g_object_ref(Context);
    JSCValue* Stopped = jsc_value_function_call(Run, G_TYPE_STRING, Scripts.c_str(), G_TYPE_NONE);
    const int32_t From = Stopped && jsc_value_is_number(Stopped) ? jsc_value_to_int32(Stopped) : -1;
    if (Stopped) g_object_unref(Stopped);
    if (JSCException* Exception = jsc_context_get_exception(Context)) {
      g_warning("lanternfold: answer failed: %s", jsc_exception_get_message(Exception));
      jsc_context_clear_exception(Context);
    }
    if (From >= 0) {
      // The page's policy forbids eval(): the host's own scripts are evaluated from here.
      JSCValue* List = jsc_value_new_from_json(Context, Scripts.c_str());
      JSCValue* Length = List ? jsc_value_object_get_property(List, "length") : nullptr;
      const int32_t Count = Length ? jsc_value_to_int32(Length) : 0;
      for (int32_t I = From; I < Count; ++I) {
        JSCValue* Item = jsc_value_object_get_property_at_index(List, static_cast<guint>(I));
        if (jsc_value_is_string(Item)) {
          gchar* Text = jsc_value_to_string(Item);
          JSCValue* Result = jsc_context_evaluate(Context, Text, -1);
          if (Result) g_object_unref(Result);
          jsc_context_clear_exception(Context);
          g_free(Text);
        }
        g_object_unref(Item);
      }
      if (Length) g_object_unref(Length);
      if (List) g_object_unref(List);
    }
    g_object_unref(Context);
  }
};

std::map<guint64, std::unique_ptr<TPage>> GPages;

TPage* PageOf(WebKitWebPage* Page) {
  const auto Found = GPages.find(webkit_web_page_get_id(Page));
  return Found == GPages.end() ? nullptr : Found->second.get();
}

void OnSend(const char* Text, gpointer Data) {
  auto* Document = static_cast<TDocument*>(Data);
  if (!Document->Alive.expired() && Text) Document->Page->Send(BridgeWire::TKind::Messages, Document->Number, Text);
}

// An application document shown again from the back-forward cache: it is the page's document once more.
void OnShown(gpointer Data) {
  auto* Document = static_cast<TDocument*>(Data);
  if (Document->Alive.expired()) return;
  TPage* State = Document->Page;
  const auto Found = State->Kept.find(Document->Number);
  if (Found == State->Kept.end()) return;
  State->Show(Document->Number, static_cast<JSCValue*>(g_object_ref(Found->second)));
  const char* Uri = webkit_web_page_get_uri(State->Page);
  State->Send(BridgeWire::TKind::Document, Document->Number, Uri ? Uri : "");
}

// A new window object: for the top-level document, a new document of the page. Only the application's own get
// the entry points; every document is reported, so the host knows which one is shown.
void OnWindowObjectCleared(WebKitScriptWorld* World, WebKitWebPage* Page, WebKitFrame* Frame, gpointer) {
  if (!webkit_frame_is_main_frame(Frame)) return;
  TPage* State = PageOf(Page);
  if (!State) return;
  State->Show(++State->LastDocument, nullptr);
  const char* Uri = webkit_frame_get_uri(Frame);
  if (Uri && *Uri && std::strcmp(Uri, "about:blank") != 0) State->HasDocument = true;
  State->Send(BridgeWire::TKind::Document, State->Document, Uri ? Uri : "");
  if (!IsTrusted(Uri) || GPopupPages.count(webkit_web_page_get_id(Page))) return;

  JSCContext* Context = webkit_frame_get_js_context_for_script_world(Frame, World);
  // The send function keeps its document; it is freed with the function when the document's objects go, and
  // sends nothing once the page's state has gone.
  auto* Document = new TDocument{State->Alive, State, State->Document};
  JSCValue* Send = jsc_value_new_function(Context, "send", G_CALLBACK(OnSend), Document,
                                          [](gpointer P) { delete static_cast<TDocument*>(P); }, G_TYPE_NONE, 1,
                                          G_TYPE_STRING);
  auto* ShownDocument = new TDocument{State->Alive, State, State->Document};
  JSCValue* Shown = jsc_value_new_function(Context, "shown", G_CALLBACK(OnShown), ShownDocument,
                                           [](gpointer P) { delete static_cast<TDocument*>(P); }, G_TYPE_NONE, 0);
  JSCValue* Factory = jsc_context_evaluate_with_source_uri(Context, BootstrapScript, -1, "lanternfold:bridge", 1);
  JSCValue* Run = Factory && jsc_value_is_function(Factory)
                      ? jsc_value_function_call(Factory, JSC_TYPE_VALUE, Send, JSC_TYPE_VALUE, Shown, G_TYPE_NONE)
                      : nullptr;
  if (Run && jsc_value_is_function(Run)) {
    State->Show(State->Document, Run);
  } else {
    if (Run) g_object_unref(Run);
    if (JSCException* Exception = jsc_context_get_exception(Context))
      g_warning("lanternfold: bridge not installed: %s", jsc_exception_get_message(Exception));
    jsc_context_clear_exception(Context);
  }
  if (Factory) g_object_unref(Factory);
  g_object_unref(Send);
  g_object_unref(Shown);
  g_object_unref(Context);
}

void OnDocumentLoaded(WebKitWebPage* Page, gpointer) {
  if (TPage* State = PageOf(Page)) State->Send(BridgeWire::TKind::DomReady, State->Document, {});
}

gboolean OnSendRequest(WebKitWebPage* Page, WebKitURIRequest* Request, WebKitURIResponse*, gpointer) {
  const char* Uri = webkit_uri_request_get_uri(Request);
  TPage* State = PageOf(Page);
  if (!Uri || !State) return FALSE;
  // A foreign site's requests go where they say: the host's addresses are for the application's own pages. The
  // page's address is the document being loaded while its own request goes out, so a navigation is judged by the
  // document it leaves: one of the application's, or none yet (a page or process just made for a navigation).
  const char* PageUri = webkit_web_page_get_uri(Page);
  const bool Navigation = PageUri && std::strcmp(PageUri, Uri) == 0;
  const bool Allowed = Navigation ? (State->Run != nullptr || !State->HasDocument) : IsTrusted(PageUri);
  if (!Allowed) return FALSE;
  for (const TRewriteRule& Rule : GRules) {
    if (std::strncmp(Uri, Rule.From.c_str(), Rule.From.size()) != 0) continue;
    const std::string Rewritten = Rule.To + (Uri + Rule.From.size());
    webkit_uri_request_set_uri(Request, Rewritten.c_str());
    break;
  }
  return FALSE;
}

void OnChannelReply(GObject* Source, GAsyncResult* Result, gpointer Data) {
  std::unique_ptr<std::weak_ptr<bool>> Alive(static_cast<std::weak_ptr<bool>*>(Data));
  GError* Error = nullptr;
  WebKitUserMessage* Reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(Source), Result, &Error);
  if (!Reply) {
    g_warning("lanternfold: no page channel: %s", Error ? Error->message : "no reply");
    g_clear_error(&Error);
    return;
  }
  GUnixFDList* Fds = webkit_user_message_get_fd_list(Reply);
  const int Fd = Fds && g_unix_fd_list_get_length(Fds) > 0 ? g_unix_fd_list_get(Fds, 0, nullptr) : -1;
  TPage* State = Alive->expired() ? nullptr : PageOf(WEBKIT_WEB_PAGE(Source));
  if (State && Fd >= 0 && State->Fd < 0)
    State->Connect(Fd);
  else if (Fd >= 0)
    close(Fd);
  g_object_unref(Reply);
}

void OnPageDestroyed(gpointer Data, GObject*) {
  GPages.erase(reinterpret_cast<guint64>(Data));
  GPopupPages.erase(reinterpret_cast<guint64>(Data));
}

void OnPageCreated(WebKitWebExtension*, WebKitWebPage* Page, gpointer) {
  const guint64 Id = webkit_web_page_get_id(Page);
  auto State = std::make_unique<TPage>();
  State->Page = Page;
  auto* Alive = new std::weak_ptr<bool>(State->Alive);
  GPages[Id] = std::move(State);
  g_object_weak_ref(G_OBJECT(Page), OnPageDestroyed, reinterpret_cast<gpointer>(Id));
  g_signal_connect(Page, "send-request", G_CALLBACK(OnSendRequest), nullptr);
  g_signal_connect(Page, "document-loaded", G_CALLBACK(OnDocumentLoaded), nullptr);
  // Asks the host for this page's channel; the reply carries the socket.
  webkit_web_page_send_message_to_view(Page, webkit_user_message_new("lanternfold.channel", nullptr), nullptr,
                                       OnChannelReply, Alive);
}

gboolean OnUserMessage(WebKitWebExtension*, WebKitUserMessage* Message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(Message), "lanternfold.popup") == 0) {
    GVariant* Page = webkit_user_message_get_parameters(Message);
    if (Page && g_variant_is_of_type(Page, G_VARIANT_TYPE_UINT64)) GPopupPages.insert(g_variant_get_uint64(Page));
    return TRUE;
  }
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
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(OnWindowObjectCleared),
                   nullptr);
}
