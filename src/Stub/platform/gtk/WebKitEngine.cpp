#include "WebKitEngine.h"

#include <libsoup/soup.h>
#include <sys/random.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "Diagnostics.h"
#include "WebKitEngineSupport.h"

// The web-process module's bytes (EmbeddedWebExtension.cpp).
extern "C" const unsigned char LanternfoldWebExtensionBegin[];
extern "C" const unsigned char LanternfoldWebExtensionEnd[];

namespace Lanternfold {

using namespace EngineSupport;

namespace {

constexpr const char* WebMessageHandler = "lanternfoldWebMessage";
constexpr const char* DomReadyHandler = "lanternfoldDomReady";
constexpr const char* EvaluateHandler = "lanternfoldEvaluate";
constexpr const char* EngineKey = "lanternfold-engine";
constexpr const char* WebExtensionFileName = "liblanternfold-webext.so";

// Every top-level document: the page-to-host channel and the DOM-ready report.
//
// Messages a page posts in one turn of its event loop travel together, as one array, when the turn's
// synchronous work is done; the host handles them in order and replies with the scripts its handlers ran in
// answer, which run here at once. A call therefore costs one message each way instead of a message and a
// separate script evaluation, and a burst of calls costs one of each. A page whose content security policy
// forbids eval() hands the answers back, and the host then evaluates them itself.
constexpr const char* BridgeScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  if (!handlers || !handlers.lanternfoldWebMessage) return;
  var webMessage = handlers.lanternfoldWebMessage, domReady = handlers.lanternfoldDomReady;
  var evaluate = handlers.lanternfoldEvaluate;
  var globalEval = eval, stringify = JSON.stringify, parse = JSON.parse, queued = [], scheduled = false;
  // An answer of the common form window.ID(arguments); whose arguments read as JSON is made without compiling
  // a script: the same call, much cheaper. Anything else is evaluated.
  var answerForm = /^window\.([A-Za-z_$][A-Za-z0-9_$]*)\(([^]*)\);$/;
  // False when the page's policy forbids evaluating the script.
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
  function run(scripts) {
    if (!Array.isArray(scripts)) return;
    for (var i = 0; i < scripts.length; i++) {
      try {
        if (!call(scripts[i])) { evaluate.postMessage(scripts.slice(i)); return; }
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }
  function send() {
    var batch = queued;
    queued = [];
    scheduled = false;
    webMessage.postMessage(stringify(batch)).then(function (reply) { run(parse(reply)); });
  }
  var chrome = window.chrome || (window.chrome = {});
  if (!chrome.webview) {
    chrome.webview = {
      postMessage: function (message) {
        // Lone surrogates would make the batch's JSON text unreadable for the host.
        queued.push(typeof message !== 'string' ? '' : message.toWellFormed ? message.toWellFormed() : message);
        if (!scheduled) { scheduled = true; queueMicrotask(send); }
      },
      addEventListener: function () {},
      removeEventListener: function () {}
    };
  }
  document.addEventListener('DOMContentLoaded', function () { domReady.postMessage(''); }, { once: true });
})();
)JS";

// Documents of the private schemes. WebKitGTK refuses navigations a page makes to file: addresses before any
// hook sees them, so links, form targets, frames and window.open with a file address are turned into the
// packaged scheme here. Media cannot play from a private scheme at all: sources pointing at packaged files or a
// mapped host go to the loopback relay, whichever way the page sets them (markup, src, setAttribute,
// new Audio()); the src and currentSrc getters keep answering with the page's own address form.
constexpr const char* DocumentScriptTemplate = R"JS((function () {
  'use strict';
  var relay = '@RELAY@', hosts = @HOSTS@;
  function resolve(value) { try { return new URL(value, document.baseURI); } catch (e) { return null; } }
  function isFile(u) { return u.protocol === 'file:' && (u.host === '' || u.host === 'localhost'); }
  function toPackaged(value) {
    var u = resolve(value);
    return u && isFile(u) ? 'lanternfold://app' + u.pathname + u.search + u.hash : value;
  }
  function toRelay(value) {
    var u = resolve(value);
    if (!u || !relay) return toPackaged(value);
    var tail = u.pathname + u.search;
    if ((u.protocol === 'lanternfold:' && u.host === 'app') || isFile(u)) return relay + 'file' + tail;
    if (u.protocol === 'lanternfold-folder:' || (u.protocol === 'https:' && hosts.indexOf(u.hostname) >= 0))
      return relay + 'host/' + u.hostname + tail;
    return value;
  }
  function fromRelay(value) {
    if (!relay || typeof value !== 'string' || value.lastIndexOf(relay, 0) !== 0) return value;
    var rest = value.slice(relay.length);
    if (rest.lastIndexOf('file/', 0) === 0) return 'lanternfold://app/' + rest.slice(5);
    if (rest.lastIndexOf('host/', 0) === 0) return 'lanternfold-folder://' + rest.slice(5);
    return value;
  }
  function isMedia(node) { return node instanceof HTMLMediaElement || node instanceof HTMLSourceElement; }
  function isFrame(node) { return node instanceof HTMLIFrameElement || node instanceof HTMLFrameElement; }
  function convert(node, value) { return isMedia(node) ? toRelay(value) : isFrame(node) ? toPackaged(value) : value; }
  function patch(proto, name, wrapSetter, wrapGetter) {
    var d = Object.getOwnPropertyDescriptor(proto, name);
    if (!d || !d.get) return;
    var desc = { configurable: true, enumerable: d.enumerable, get: wrapGetter ? function () { return fromRelay(d.get.call(this)); } : d.get };
    if (d.set) desc.set = wrapSetter ? function (v) { d.set.call(this, convert(this, String(v))); } : d.set;
    Object.defineProperty(proto, name, desc);
  }
  patch(HTMLMediaElement.prototype, 'src', true, true);
  patch(HTMLSourceElement.prototype, 'src', true, true);
  patch(HTMLMediaElement.prototype, 'currentSrc', false, true);
  patch(HTMLIFrameElement.prototype, 'src', true, false);
  var setAttribute = Element.prototype.setAttribute;
  Element.prototype.setAttribute = function (name, value) {
    if (String(name).toLowerCase() === 'src' && (isMedia(this) || isFrame(this))) value = convert(this, String(value));
    return setAttribute.call(this, name, value);
  };
  var NativeAudio = window.Audio;
  if (NativeAudio) {
    var Audio = function Audio(src) { return arguments.length ? new NativeAudio(toRelay(String(src))) : new NativeAudio(); };
    Audio.prototype = NativeAudio.prototype;
    window.Audio = Audio;
  }
  var nativeOpen = window.open;
  window.open = function (url) {
    var args = Array.prototype.slice.call(arguments);
    if (args.length && url !== undefined && url !== null) args[0] = toPackaged(String(url));
    return nativeOpen.apply(this, args);
  };
  function fix(element) {
    var value = element.getAttribute('src');
    if (!value) return;
    var converted = convert(element, value);
    if (converted !== value) setAttribute.call(element, 'src', converted);
  }
  function scan(node) {
    if (node.nodeType !== 1) return;
    if (isMedia(node) || isFrame(node)) fix(node);
    if (node.firstElementChild) {
      var list = node.querySelectorAll('audio[src],video[src],source[src],iframe[src],frame[src]');
      for (var i = 0; i < list.length; i++) fix(list[i]);
    }
  }
  new MutationObserver(function (records) {
    for (var i = 0; i < records.length; i++) {
      var r = records[i];
      if (r.type === 'attributes') { scan(r.target); continue; }
      for (var j = 0; j < r.addedNodes.length; j++) scan(r.addedNodes[j]);
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['src'] });
  // Links and forms, after the page's own handlers had their say.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || !event.target || !event.target.closest) return;
    var link = event.target.closest('a[href], area[href]');
    var u = link && resolve(link.getAttribute('href'));
    if (!u || !isFile(u) || link.hasAttribute('download')) return;
    event.preventDefault();
    var address = toPackaged(u.href), target = (link.getAttribute('target') || '').toLowerCase();
    if (target === '' || target === '_self') location.href = address;
    else if (target === '_top') top.location.href = address;
    else if (target === '_parent') parent.location.href = address;
    else window.open(address, target);
  });
  window.addEventListener('submit', function (event) {
    if (event.defaultPrevented) return;
    var submitter = event.submitter;
    if (submitter && submitter.hasAttribute('formaction')) {
      var own = toPackaged(submitter.getAttribute('formaction'));
      if (own !== submitter.getAttribute('formaction')) submitter.setAttribute('formaction', own);
    }
    var form = event.target, action = form.getAttribute('action');
    if (action !== null && toPackaged(action) !== action) form.setAttribute('action', toPackaged(action));
  });
})();
)JS";

std::string Replace(std::string Text, const std::string& What, const std::string& With) {
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + With.size()))
    Text.replace(At, What.size(), With);
  return Text;
}

std::string Lowercase(std::string Text) {
  for (char& C : Text)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return Text;
}

std::string ErrorText(GError* Error) { return Error && Error->message ? Error->message : "unknown error"; }

// A response body as GBytes without copying: a view is kept alive by its owner, owned bytes move along.
GBytes* BodyBytes(TWebResourceResponse& Response) {
  if (Response.BodyData) {
    if (!Response.BodyOwner) return g_bytes_new(Response.BodyData, Response.BodySize);
    auto* Owner = new std::shared_ptr<const void>(std::move(Response.BodyOwner));
    return g_bytes_new_with_free_func(Response.BodyData, Response.BodySize,
                                      [](gpointer P) { delete static_cast<std::shared_ptr<const void>*>(P); },
                                      Owner);
  }
  auto* Owned = new std::vector<uint8_t>(std::move(Response.Owned));
  return g_bytes_new_with_free_func(Owned->data(), Owned->size(),
                                    [](gpointer P) { delete static_cast<std::vector<uint8_t>*>(P); }, Owned);
}

// The answer to one request, ready for either transport (scheme response or relay).
struct TAnswer {
  int Status = 404;
  std::string Reason = "Not Found";
  GBytes* Body = nullptr; // owned
  std::vector<std::pair<std::string, std::string>> Headers;

  TAnswer() = default;
  TAnswer(const TAnswer&) = delete;
  TAnswer& operator=(const TAnswer&) = delete;
  TAnswer(TAnswer&& Other) noexcept
      : Status(Other.Status), Reason(std::move(Other.Reason)), Body(std::exchange(Other.Body, nullptr)),
        Headers(std::move(Other.Headers)) {}
  ~TAnswer() {
    if (Body) g_bytes_unref(Body);
  }
};

struct TAnswerOptions {
  const char* Range = nullptr; // the request's Range header
  bool CrossOrigin = false;    // readable from every origin
  bool NoStore = false;        // never kept in a cache
};

// Status, reason, content type and body become an answer; a 200 answer honours a single byte range.
TAnswer MakeAnswer(int Status, std::string Reason, const std::string& ContentType, GBytes* Body,
                   const TAnswerOptions& Options) {
  TAnswer Out;
  if (Status < 100 || Status > 599) {
    Status = 500;
    Reason = "Internal Server Error";
  }
  if (!Body) Body = g_bytes_new(nullptr, 0);
  const uint64_t Size = g_bytes_get_size(Body);
  Out.Status = Status;
  Out.Reason = Reason.empty() ? soup_status_get_phrase(static_cast<guint>(Status)) : std::move(Reason);
  Out.Body = Body;
  if (Status == 200 && Options.Range) {
    const TByteRange Range = ParseByteRange(Options.Range, Size);
    if (Range.Unsatisfiable) {
      Out.Status = 416;
      Out.Reason = "Range Not Satisfiable";
      Out.Body = g_bytes_new(nullptr, 0);
      Out.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(Size));
      g_bytes_unref(Body);
    } else if (Range.Partial) {
      Out.Status = 206;
      Out.Reason = "Partial Content";
      Out.Body = g_bytes_new_from_bytes(Body, Range.Offset, Range.Length);
      Out.Headers.emplace_back("Content-Range", "bytes " + std::to_string(Range.Offset) + "-" +
                                                   std::to_string(Range.Offset + Range.Length - 1) + "/" +
                                                   std::to_string(Size));
      g_bytes_unref(Body);
    }
  }
  if (!ContentType.empty() && Out.Status != 416) Out.Headers.emplace_back("Content-Type", ContentType);
  Out.Headers.emplace_back("Content-Length", std::to_string(g_bytes_get_size(Out.Body)));
  if (Out.Status == 200 || Out.Status == 206) Out.Headers.emplace_back("Accept-Ranges", "bytes");
  if (Options.CrossOrigin) {
    Out.Headers.emplace_back("Access-Control-Allow-Origin", "*");
    Out.Headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  }
  if (Options.NoStore) Out.Headers.emplace_back("Cache-Control", "no-store");
  return Out;
}

TAnswer NotFound(const TAnswerOptions& Options) { return MakeAnswer(404, "Not Found", "", nullptr, Options); }

void FinishSchemeRequest(WebKitURISchemeRequest* Request, TAnswer Answer) {
  GInputStream* Stream = g_memory_input_stream_new_from_bytes(Answer.Body);
  WebKitURISchemeResponse* Response =
      webkit_uri_scheme_response_new(Stream, static_cast<gint64>(g_bytes_get_size(Answer.Body)));
  webkit_uri_scheme_response_set_status(Response, static_cast<guint>(Answer.Status), Answer.Reason.c_str());
  SoupMessageHeaders* Headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [Name, Value] : Answer.Headers) {
    if (Name == "Content-Type") webkit_uri_scheme_response_set_content_type(Response, Value.c_str());
    soup_message_headers_replace(Headers, Name.c_str(), Value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(Response, Headers);
  webkit_uri_scheme_request_finish_with_response(Request, Response);
  g_object_unref(Response);
  g_object_unref(Stream);
}

void FinishRelayMessage(SoupServerMessage* Message, TAnswer Answer) {
  soup_server_message_set_status(Message, static_cast<guint>(Answer.Status), Answer.Reason.c_str());
  SoupMessageHeaders* Headers = soup_server_message_get_response_headers(Message);
  for (const auto& [Name, Value] : Answer.Headers) {
    if (Name == "Content-Length")
      soup_message_headers_set_content_length(Headers, static_cast<goffset>(g_bytes_get_size(Answer.Body)));
    else
      soup_message_headers_replace(Headers, Name.c_str(), Value.c_str());
  }
  soup_message_body_append_bytes(soup_server_message_get_response_body(Message), Answer.Body);
}

std::string ContentTypeOfFile(const std::string& Path) {
  gboolean Uncertain = FALSE;
  gchar* Type = g_content_type_guess(Path.c_str(), nullptr, 0, &Uncertain);
  gchar* Mime = Type ? g_content_type_get_mime_type(Type) : nullptr;
  std::string Out = Mime ? Mime : "application/octet-stream";
  g_free(Mime);
  g_free(Type);
  return Out;
}

// A file of a mapped folder, mapped into memory (no copy; pages are read as they are sent).
GBytes* MapFile(const std::string& Path, int& Status) {
  GError* Error = nullptr;
  GMappedFile* Mapped = g_mapped_file_new(Path.c_str(), FALSE, &Error);
  if (!Mapped) {
    Status = g_error_matches(Error, G_FILE_ERROR, G_FILE_ERROR_ACCES) ? 403 : 404;
    g_clear_error(&Error);
    return nullptr;
  }
  Status = 200;
  GBytes* Bytes = g_mapped_file_get_bytes(Mapped);
  g_mapped_file_unref(Mapped);
  return Bytes;
}

// GTK's dark preference as the desktop had it before the host chose a scheme.
std::optional<bool> GDesktopPrefersDark;

} // namespace

// ------------------------------------------------------------------------------------------------ environment

// The one WebKitWebContext of the process, its private schemes, the web-process module and the media relay.
// Browsers share it; it lives while one of them holds it.
class TWebKitEnvironment {
public:
  static std::shared_ptr<TWebKitEnvironment> Acquire(const TEngineEnvironmentOptions& Options, std::string& Error);
  ~TWebKitEnvironment();

  WebKitWebContext* Context() const { return FContext; }
  const TEngineSwitches& Switches() const { return FSwitches; }
  uint64_t Register(TWebKitEngine* Engine) {
    FEngines[++FLastId] = Engine;
    return FLastId;
  }
  void Unregister(uint64_t Id) { FEngines.erase(Id); }
  void AddMappedHost(const std::string& Host);
  // "http://127.0.0.1:<port>/<secret>/<id>/", or empty when the relay could not start.
  std::string RelayBase(uint64_t EngineId) const {
    return FRelayPort ? "http://127.0.0.1:" + std::to_string(FRelayPort) + "/" + FRelaySecret + "/" +
                            std::to_string(EngineId) + "/"
                      : std::string();
  }

private:
  TWebKitEnvironment() = default;
  bool Start(const TEngineEnvironmentOptions& Options, std::string& Error);
  void InstallWebExtension(const std::string& UserDataFolder);
  void StartRelay();
  GVariant* RewriteRules() const;

  static void OnSchemeRequest(WebKitURISchemeRequest* Request, gpointer Self);
  static void OnInitializeWebExtensions(WebKitWebContext* Context, gpointer Self);
  static void OnRelayRequest(SoupServer*, SoupServerMessage* Message, const char*, GHashTable*, gpointer Self);

  static std::weak_ptr<TWebKitEnvironment> GShared;

  WebKitWebContext* FContext = nullptr;
  TEngineSwitches FSwitches;
  std::map<uint64_t, TWebKitEngine*> FEngines;
  uint64_t FLastId = 0;
  std::vector<std::string> FMappedHosts;
  SoupServer* FRelay = nullptr;
  guint FRelayPort = 0;
  std::string FRelaySecret;
};

std::weak_ptr<TWebKitEnvironment> TWebKitEnvironment::GShared;

std::shared_ptr<TWebKitEnvironment> TWebKitEnvironment::Acquire(const TEngineEnvironmentOptions& Options,
                                                                 std::string& Error) {
  if (auto Shared = GShared.lock()) return Shared;
  std::shared_ptr<TWebKitEnvironment> Environment(new TWebKitEnvironment());
  if (!Environment->Start(Options, Error)) return nullptr;
  GShared = Environment;
  return Environment;
}

bool TWebKitEnvironment::Start(const TEngineEnvironmentOptions& Options, std::string& Error) {
  FSwitches = ParseBrowserArguments(Options.BrowserArguments);
  for (const std::string& Ignored : FSwitches.Ignored)
    Trace("WebKitEngine: browser argument without a WebKitGTK equivalent, ignored: ", Ignored);

  WebKitWebsiteDataManager* Manager = nullptr;
  if (Options.UserDataFolder.empty()) {
    Manager = webkit_website_data_manager_new_ephemeral();
  } else {
    if (g_mkdir_with_parents(Options.UserDataFolder.c_str(), 0700) != 0) {
      Error = "Cannot create the browser data folder " + Options.UserDataFolder + ": " + std::strerror(errno);
      return false;
    }
    const std::string Data = Options.UserDataFolder + "/data", Cache = Options.UserDataFolder + "/cache";
    Manager = webkit_website_data_manager_new("base-data-directory", Data.c_str(), "base-cache-directory",
                                              Cache.c_str(), nullptr);
  }
  webkit_website_data_manager_set_itp_enabled(Manager, FALSE);
  if (FSwitches.IgnoreCertificateErrors)
    webkit_website_data_manager_set_tls_errors_policy(Manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  if (FSwitches.NoProxy || !FSwitches.ProxyServer.empty()) {
    std::vector<const char*> Bypass;
    for (const std::string& Host : FSwitches.ProxyBypass) Bypass.push_back(Host.c_str());
    Bypass.push_back(nullptr);
    WebKitNetworkProxySettings* Proxy =
        FSwitches.NoProxy ? nullptr : webkit_network_proxy_settings_new(FSwitches.ProxyServer.c_str(), Bypass.data());
    webkit_website_data_manager_set_network_proxy_settings(
        Manager, FSwitches.NoProxy ? WEBKIT_NETWORK_PROXY_MODE_NO_PROXY : WEBKIT_NETWORK_PROXY_MODE_CUSTOM, Proxy);
    if (Proxy) webkit_network_proxy_settings_free(Proxy);
  }
  FContext = webkit_web_context_new_with_website_data_manager(Manager);
  g_object_unref(Manager);

  if (!FSwitches.Languages.empty()) {
    std::vector<const char*> Languages;
    for (const std::string& Language : FSwitches.Languages) Languages.push_back(Language.c_str());
    Languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(FContext, Languages.data());
  }

  WebKitSecurityManager* Security = webkit_web_context_get_security_manager(FContext);
  for (std::string_view Scheme : {PackagedScheme, FolderScheme}) {
    const std::string Name(Scheme);
    webkit_web_context_register_uri_scheme(FContext, Name.c_str(), OnSchemeRequest, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(Security, Name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(Security, Name.c_str());
  }
  // Packaged pages behave like local files: they may load other file addresses (rewritten to the scheme).
  webkit_security_manager_register_uri_scheme_as_local(Security, std::string(PackagedScheme).c_str());

  InstallWebExtension(Options.UserDataFolder);
  StartRelay();
  return true;
}

TWebKitEnvironment::~TWebKitEnvironment() {
  if (FRelay) {
    soup_server_disconnect(FRelay);
    g_object_unref(FRelay);
  }
  if (FContext) {
    g_signal_handlers_disconnect_by_data(FContext, this);
    g_object_unref(FContext);
  }
}

void TWebKitEnvironment::InstallWebExtension(const std::string& UserDataFolder) {
  const std::string Folder = UserDataFolder.empty()
                                 ? std::string(g_get_user_runtime_dir()) + "/lanternfold-webext"
                                 : UserDataFolder + "/WebExtension";
  const std::string Path = Folder + "/" + WebExtensionFileName;
  const auto* Data = LanternfoldWebExtensionBegin;
  const auto Size = static_cast<gsize>(LanternfoldWebExtensionEnd - LanternfoldWebExtensionBegin);
  gchar* Existing = nullptr;
  gsize ExistingSize = 0;
  const bool Same = g_file_get_contents(Path.c_str(), &Existing, &ExistingSize, nullptr) && ExistingSize == Size &&
                    std::memcmp(Existing, Data, Size) == 0;
  g_free(Existing);
  GError* Error = nullptr;
  if (!Same && (g_mkdir_with_parents(Folder.c_str(), 0700) != 0 ||
                !g_file_set_contents_full(Path.c_str(), reinterpret_cast<const gchar*>(Data),
                                          static_cast<gssize>(Size), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                          &Error))) {
    // Without the module, pages still load; only addresses they write themselves stay unrewritten.
    Trace("WebKitEngine: cannot write the web-process module to ", Path, ": ",
          Error ? ErrorText(Error) : std::string(std::strerror(errno)));
    g_clear_error(&Error);
    return;
  }
  webkit_web_context_set_web_extensions_directory(FContext, Folder.c_str());
  g_signal_connect(FContext, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions), this);
}

GVariant* TWebKitEnvironment::RewriteRules() const {
  GVariantBuilder Builder;
  g_variant_builder_init(&Builder, G_VARIANT_TYPE("a(ss)"));
  const std::string Packaged(PackagedPrefix);
  g_variant_builder_add(&Builder, "(ss)", "file:///", Packaged.c_str());
  g_variant_builder_add(&Builder, "(ss)", "file://localhost/", Packaged.c_str());
  for (const std::string& Host : FMappedHosts) {
    const std::string From = "https://" + Host + "/", To = std::string(FolderPrefix) + Host + "/";
    g_variant_builder_add(&Builder, "(ss)", From.c_str(), To.c_str());
  }
  return g_variant_builder_end(&Builder);
}

void TWebKitEnvironment::OnInitializeWebExtensions(WebKitWebContext* Context, gpointer Self) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      Context, static_cast<TWebKitEnvironment*>(Self)->RewriteRules());
}

void TWebKitEnvironment::AddMappedHost(const std::string& Host) {
  if (std::find(FMappedHosts.begin(), FMappedHosts.end(), Host) != FMappedHosts.end()) return;
  FMappedHosts.push_back(Host);
  // Processes already running learn the new rules now; later ones get them when they start.
  webkit_web_context_send_message_to_all_extensions(FContext,
                                                    webkit_user_message_new("lanternfold.rules", RewriteRules()));
}

void TWebKitEnvironment::StartRelay() {
  unsigned char Random[16];
  if (getrandom(Random, sizeof Random, 0) != static_cast<ssize_t>(sizeof Random)) {
    Trace("WebKitEngine: no random source for the media relay; packaged media will not play");
    return;
  }
  static const char Hex[] = "0123456789abcdef";
  for (unsigned char Byte : Random) {
    FRelaySecret.push_back(Hex[Byte >> 4]);
    FRelaySecret.push_back(Hex[Byte & 15]);
  }
  FRelay = soup_server_new("server-header", "", nullptr);
  soup_server_add_handler(FRelay, nullptr, OnRelayRequest, this, nullptr);
  GError* Error = nullptr;
  if (!soup_server_listen_local(FRelay, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &Error)) {
    Trace("WebKitEngine: the media relay cannot listen: ", ErrorText(Error));
    g_clear_error(&Error);
    g_object_unref(FRelay);
    FRelay = nullptr;
    return;
  }
  GSList* Uris = soup_server_get_uris(FRelay);
  if (Uris) FRelayPort = static_cast<guint>(g_uri_get_port(static_cast<GUri*>(Uris->data)));
  g_slist_free_full(Uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

void TWebKitEnvironment::OnSchemeRequest(WebKitURISchemeRequest* Request, gpointer) {
  WebKitWebView* View = webkit_uri_scheme_request_get_web_view(Request);
  auto* Engine = View ? static_cast<TWebKitEngine*>(g_object_get_data(G_OBJECT(View), EngineKey)) : nullptr;
  if (!Engine) {
    FinishSchemeRequest(Request, NotFound({}));
    return;
  }
  Engine->ServeSchemeRequest(Request);
}

void TWebKitEnvironment::OnRelayRequest(SoupServer*, SoupServerMessage* Message, const char*, GHashTable*,
                                        gpointer Self) {
  auto* Environment = static_cast<TWebKitEnvironment*>(Self);
  const char* Method = soup_server_message_get_method(Message);
  if (std::strcmp(Method, "OPTIONS") == 0) {
    // The preflight of a cross-origin request with a Range header (media with "crossorigin", fetch()).
    SoupMessageHeaders* Request = soup_server_message_get_request_headers(Message);
    SoupMessageHeaders* Response = soup_server_message_get_response_headers(Message);
    const char* Asked = soup_message_headers_get_one(Request, "Access-Control-Request-Headers");
    soup_message_headers_replace(Response, "Access-Control-Allow-Origin", "*");
    soup_message_headers_replace(Response, "Access-Control-Allow-Methods", "GET, HEAD");
    if (Asked) soup_message_headers_replace(Response, "Access-Control-Allow-Headers", Asked);
    soup_server_message_set_status(Message, 204, nullptr);
    return;
  }
  if (std::strcmp(Method, "GET") != 0 && std::strcmp(Method, "HEAD") != 0) {
    soup_server_message_set_status(Message, 405, nullptr);
    return;
  }
  // "/<secret>/<engine id>/<kind>/<rest>"
  GUri* Uri = soup_server_message_get_uri(Message);
  std::string Path = g_uri_get_path(Uri) ? g_uri_get_path(Uri) : "";
  std::vector<std::string> Parts;
  size_t At = 1;
  for (int Part = 0; Part < 3 && At <= Path.size(); ++Part) {
    const size_t Slash = Path.find('/', At);
    if (Slash == std::string::npos) break;
    Parts.push_back(Path.substr(At, Slash - At));
    At = Slash + 1;
  }
  unsigned Difference = Parts.empty() ? 1 : static_cast<unsigned>(Parts[0].size() ^ Environment->FRelaySecret.size());
  if (!Parts.empty())
    for (size_t I = 0; I < std::min(Parts[0].size(), Environment->FRelaySecret.size()); ++I)
      Difference |= static_cast<unsigned>(Parts[0][I] ^ Environment->FRelaySecret[I]);
  if (Parts.size() != 3 || Difference != 0) {
    FinishRelayMessage(Message, NotFound({}));
    return;
  }
  const auto Found = Environment->FEngines.find(std::strtoull(Parts[1].c_str(), nullptr, 10));
  if (Found == Environment->FEngines.end()) {
    FinishRelayMessage(Message, NotFound({}));
    return;
  }
  std::string Rest = Path.substr(At);
  if (const char* Query = g_uri_get_query(Uri)) Rest.append("?").append(Query);
  Found->second->ServeRelayRequest(Message, Parts[2], Rest);
}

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

  // One batch of page messages: the JSON text of an array whose strings are the messages (anything else reads
  // as empty text). The scripts the handlers run while it is dispatched go back as the reply, the JSON text of
  // an array of scripts. Text travels as text both ways: it is much cheaper for the engine to carry than
  // structured values.
  static gboolean WebMessage(WebKitUserContentManager*, JSCValue* Value, WebKitScriptMessageReply* Reply,
                             gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    const auto Started = std::chrono::steady_clock::now();
    std::vector<std::string> Messages;
    {
      gchar* Chars = jsc_value_is_string(Value) ? jsc_value_to_string(Value) : nullptr;
      nlohmann::json Batch = nlohmann::json::parse(Chars ? Chars : "", nullptr, false);
      g_free(Chars);
      if (Batch.is_array())
        for (auto& Item : Batch) Messages.push_back(Item.is_string() ? std::move(Item.get_ref<std::string&>()) : "");
    }

    std::vector<std::string> Answers;
    const std::weak_ptr<int> Alive = Engine->FAlive;
    std::vector<std::string>* Outer = Engine->FReplyScripts;
    Engine->FReplyScripts = &Answers;
    for (const auto& Text : Messages) {
      if (Alive.expired() || !Engine->FEvents) break;
      Engine->FEvents->WVBrowser1WebMessageReceived(Text);
    }

    nlohmann::json Scripts(std::move(Answers));
    const std::string ReplyText = Scripts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    JSCValue* ReplyValue = jsc_value_new_string(jsc_value_get_context(Value), ReplyText.c_str());
    if (!Alive.expired()) {
      Engine->FReplyScripts = Outer;
      Engine->FBridgeMessages += Messages.size();
      Engine->FBridgeTime += std::chrono::steady_clock::now() - Started;
    }
    webkit_script_message_reply_return_value(Reply, ReplyValue);
    g_object_unref(ReplyValue);
    return TRUE;
  }

  // Answers a page could not run itself (its policy forbids eval): evaluated from here instead.
  static void Evaluate(WebKitUserContentManager*, WebKitJavascriptResult* Result, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    ForEachString(webkit_javascript_result_get_js_value(Result), [&](std::string Script) {
      if (Engine->FView)
        webkit_web_view_evaluate_javascript(Engine->FView, Script.c_str(), static_cast<gssize>(Script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    });
  }

  // Calls Each with every element of an array value (a string element as its text, anything else as empty
  // text), or with the value itself when it is no array.
  template <typename TEach> static void ForEachString(JSCValue* Value, TEach&& Each) {
    const auto TextOf = [](JSCValue* Item) {
      std::string Text;
      if (Item && jsc_value_is_string(Item)) {
        gchar* Chars = jsc_value_to_string(Item);
        Text = Chars ? Chars : "";
        g_free(Chars);
      }
      return Text;
    };
    if (!Value || !jsc_value_is_array(Value)) {
      Each(TextOf(Value));
      return;
    }
    JSCValue* Length = jsc_value_object_get_property(Value, "length");
    const int32_t Count = jsc_value_to_int32(Length);
    g_object_unref(Length);
    for (int32_t I = 0; I < Count; ++I) {
      JSCValue* Item = jsc_value_object_get_property_at_index(Value, static_cast<guint>(I));
      Each(TextOf(Item));
      g_object_unref(Item);
    }
  }

  static void DomReady(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (Engine->FEvents && Engine->FErrorPage != TErrorPage::Loading) Engine->FEvents->WVBrowser1DOMContentLoaded();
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
  g_signal_connect(FContent, (std::string("script-message-with-reply-received::") + WebMessageHandler).c_str(),
                   G_CALLBACK(TCallbacks::WebMessage), this);
  g_signal_connect(FContent, (std::string("script-message-received::") + DomReadyHandler).c_str(),
                   G_CALLBACK(TCallbacks::DomReady), this);
  g_signal_connect(FContent, (std::string("script-message-received::") + EvaluateHandler).c_str(),
                   G_CALLBACK(TCallbacks::Evaluate), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(FContent, WebMessageHandler, nullptr);
  webkit_user_content_manager_register_script_message_handler(FContent, DomReadyHandler);
  webkit_user_content_manager_register_script_message_handler(FContent, EvaluateHandler);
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
  if (Switches.DisableGpu)
    webkit_settings_set_hardware_acceleration_policy(Settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  WebKitWebsitePolicies* Policies = webkit_website_policies_new_with_policies("autoplay", Autoplay, nullptr);

  FView = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", FEnvironment->Context(),
                                       "user-content-manager", FContent, "settings", Settings,
                                       "website-policies", Policies, nullptr));
  g_object_unref(Settings);
  g_object_unref(Policies);
  g_object_set_data(G_OBJECT(FView), EngineKey, this);
  if (Switches.MuteAudio) webkit_web_view_set_is_muted(FView, TRUE);
  ApplySettings();

  g_signal_connect(FView, "load-changed", G_CALLBACK(TCallbacks::LoadChanged), this);
  g_signal_connect(FView, "decide-policy", G_CALLBACK(TCallbacks::DecidePolicy), this);
  g_signal_connect(FView, "load-failed", G_CALLBACK(TCallbacks::LoadFailed), this);
  g_signal_connect(FView, "notify::title", G_CALLBACK(TCallbacks::TitleChanged), this);
  g_signal_connect(FView, "mouse-target-changed", G_CALLBACK(TCallbacks::MouseTargetChanged), this);
  g_signal_connect(FView, "web-process-terminated", G_CALLBACK(TCallbacks::WebProcessTerminated), this);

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

void TWebKitEngine::InstallSupportScripts() {
  WebKitUserScript* Bridge = webkit_user_script_new(BridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(FContent, Bridge);
  webkit_user_script_unref(Bridge);
  UpdateDocumentScript();
}

void TWebKitEngine::UpdateDocumentScript() {
  if (!FContent || !FEnvironment) return;
  if (FDocumentScript) {
    webkit_user_content_manager_remove_script(FContent, FDocumentScript);
    webkit_user_script_unref(FDocumentScript);
    FDocumentScript = nullptr;
  }
  const std::string Relay = FEnvironment->RelayBase(FId);
  std::string Hosts = "[";
  for (const std::string& Host : MappedHosts()) {
    if (Hosts.size() > 1) Hosts += ",";
    Hosts += "'" + Host + "'";
  }
  Hosts += "]";
  const std::string Source = Replace(Replace(DocumentScriptTemplate, "@RELAY@", Relay), "@HOSTS@", Hosts);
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
  if (FEnvironment) FEnvironment->AddMappedHost(Host);
  UpdateDocumentScript();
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

// ------------------------------------------------------------------------------------------------ serving

namespace {
// Reads a mapped folder's file without blocking the UI thread and answers the scheme request with it.
struct TFolderRead {
  WebKitURISchemeRequest* Request;
  std::string ContentType;

  static void Opened(GObject* Source, GAsyncResult* Result, gpointer Data) {
    std::unique_ptr<TFolderRead> Read(static_cast<TFolderRead*>(Data));
    GError* Error = nullptr;
    GFileInputStream* Stream = g_file_read_finish(G_FILE(Source), Result, &Error);
    GFileInfo* Info = Stream ? g_file_input_stream_query_info(Stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &Error)
                             : nullptr;
    const TAnswerOptions Options{nullptr, true, false};
    if (!Info) {
      const bool Denied = g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
      FinishSchemeRequest(Read->Request, Denied ? MakeAnswer(403, "Forbidden", "", nullptr, Options) : NotFound(Options));
    } else {
      const goffset Size = g_file_info_get_size(Info);
      WebKitURISchemeResponse* Response = webkit_uri_scheme_response_new(G_INPUT_STREAM(Stream), Size);
      webkit_uri_scheme_response_set_status(Response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(Response, Read->ContentType.c_str());
      SoupMessageHeaders* Headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_replace(Headers, "Content-Type", Read->ContentType.c_str());
      soup_message_headers_set_content_length(Headers, Size);
      soup_message_headers_replace(Headers, "Access-Control-Allow-Origin", "*");
      webkit_uri_scheme_response_set_http_headers(Response, Headers);
      webkit_uri_scheme_request_finish_with_response(Read->Request, Response);
      g_object_unref(Response);
      g_object_unref(Info);
    }
    g_clear_error(&Error);
    if (Stream) g_object_unref(Stream);
    g_object_unref(Read->Request);
  }
};
} // namespace

void TWebKitEngine::ServeSchemeRequest(WebKitURISchemeRequest* Request) {
  const char* EngineUri = webkit_uri_scheme_request_get_uri(Request);
  const std::string HostUri = ToHostAddress(EngineUri ? EngineUri : "");
  SoupMessageHeaders* RequestHeaders = webkit_uri_scheme_request_get_http_headers(Request);
  TAnswerOptions Options;
  Options.Range = RequestHeaders ? soup_message_headers_get_one(RequestHeaders, "Range") : nullptr;
  const bool FolderRequest = std::string_view(EngineUri ? EngineUri : "").substr(0, FolderPrefix.size()) == FolderPrefix;
  Options.CrossOrigin = FolderRequest;

  if (FEvents && FilterMatches(HostUri)) {
    TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
    GBytes* Body = BodyBytes(Response);
    FinishSchemeRequest(Request, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
    return;
  }
  if (FolderRequest) {
    const std::string_view Rest = std::string_view(EngineUri).substr(FolderPrefix.size());
    const size_t Slash = Rest.find('/');
    const std::string Folder = FolderForHost(std::string(Rest.substr(0, Slash)));
    const std::optional<std::string> Relative =
        Slash == std::string_view::npos ? std::nullopt : ResolveInsideFolder(Rest.substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishSchemeRequest(Request, NotFound(Options));
      return;
    }
    const std::string Path = Folder + "/" + *Relative;
    GFile* File = g_file_new_for_path(Path.c_str());
    g_file_read_async(File, G_PRIORITY_DEFAULT, FCancellable, TFolderRead::Opened,
                      new TFolderRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(Request)), ContentTypeOfFile(Path)});
    g_object_unref(File);
    return;
  }
  FinishSchemeRequest(Request, NotFound(Options));
}

void TWebKitEngine::ServeRelayRequest(void* MessagePointer, const std::string& Kind, const std::string& Rest) {
  auto* Message = static_cast<SoupServerMessage*>(MessagePointer);
  TAnswerOptions Options;
  Options.Range = soup_message_headers_get_one(soup_server_message_get_request_headers(Message), "Range");
  Options.CrossOrigin = true;
  Options.NoStore = true;
  if (Kind == "file") {
    const std::string HostUri = "file:///" + Rest;
    if (!FEvents || !FilterMatches(HostUri)) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
    GBytes* Body = BodyBytes(Response);
    FinishRelayMessage(Message, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
    return;
  }
  if (Kind == "host") {
    const size_t Slash = Rest.find('/');
    const std::string Host = Rest.substr(0, Slash);
    const std::string HostUri = "https://" + Rest;
    if (FEvents && FilterMatches(HostUri)) {
      TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
      GBytes* Body = BodyBytes(Response);
      FinishRelayMessage(Message, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
      return;
    }
    const std::string Folder = FolderForHost(Host);
    const std::optional<std::string> Relative =
        Slash == std::string::npos ? std::nullopt : ResolveInsideFolder(std::string_view(Rest).substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    const std::string Path = Folder + "/" + *Relative;
    int Status = 404;
    GBytes* Body = MapFile(Path, Status);
    if (!Body) {
      FinishRelayMessage(Message, Status == 403 ? MakeAnswer(403, "Forbidden", "", nullptr, Options) : NotFound(Options));
      return;
    }
    FinishRelayMessage(Message, MakeAnswer(200, "OK", ContentTypeOfFile(Path), Body, Options));
    return;
  }
  FinishRelayMessage(Message, NotFound(Options));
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
  FNavigationOpen = true;
  FAwaitingDocument = true;
  FNavigationFailed = false;
  FNavigationUri = EngineUri;
  FNavigationHostUri = ToHostAddress(EngineUri);
  if (FEvents) FEvents->WVBrowser1NavigationStarting(FNavigationHostUri);
}

void TWebKitEngine::NavigationRedirected(const std::string& EngineUri) {
  FNavigationUri = EngineUri;
  const std::string HostUri = ToHostAddress(EngineUri);
  // The module's own rewrite (file:/// to the packaged scheme) is the same address for the host.
  if (!FNavigationOpen || HostUri == FNavigationHostUri) return;
  ClearNavigationScripts();
  FAwaitingDocument = true;
  FNavigationHostUri = HostUri;
  if (FEvents) FEvents->WVBrowser1NavigationStarting(HostUri);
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

void TWebKitEngine::ExecuteScript(const std::string& Script) {
  if (!FView) return;
  if (FAwaitingDocument) {
    // The new document does not exist yet: the script waits for it and runs before the page's own scripts.
    WebKitUserScript* Held = webkit_user_script_new(Script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(FContent, Held);
    FNavigationScripts.push_back(Held);
    return;
  }
  if (FReplyScripts) {
    // Run while the page waits for the reply to its messages: the script goes back with the reply.
    FReplyScripts->push_back(Script);
    return;
  }
  webkit_web_view_evaluate_javascript(FView, Script.c_str(), static_cast<gssize>(Script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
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
  FNavigationOpen = FAwaitingDocument = false;
  FErrorPage = TErrorPage::None;
  if (FView) {
    g_signal_handlers_disconnect_by_data(FView, this);
    g_object_set_data(G_OBJECT(FView), EngineKey, nullptr);
    // An open developer tools window goes first: destroying a view whose inspector is still attached (or whose
    // web process is already gone under it) crashes inside the engine.
    WebKitWebInspector* Inspector = webkit_web_view_get_inspector(FView);
    if (Inspector && webkit_web_inspector_get_web_view(Inspector)) webkit_web_inspector_close(Inspector);
    // The web process goes at once, so nothing of it keeps the profile folder busy.
    webkit_web_view_terminate_web_process(FView);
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
