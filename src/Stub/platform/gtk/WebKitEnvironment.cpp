/*
 * Holds the one WebKitWebContext of the process, shared by browsers through a weak pointer, and
 * everything hung on it. Start turns the browser-arguments switches into data-manager, proxy and
 * language settings, registers the two private schemes, opens the cookie jar for the application's
 * own documents, writes the embedded web-process module to disk, enables the sandbox and opens a
 * loopback media relay. Scheme requests go to the engine attached to the requesting view; relay
 * requests go to the engine named in the path, once a per-process secret matches. Mapped hosts and
 * trusted prefixes feed RewriteRules, which every web process receives at start and again whenever
 * either list grows.
 */
#include "WebKitEnvironment.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Diagnostics.h"
#include "WebKitEngine.h"
#include "WebKitServing.h"

// The web-process module's bytes (EmbeddedWebExtension.cpp).
extern "C" const unsigned char LanternfoldWebExtensionBegin[];
// The two symbols bound the embedded module; their difference is the byte count
// InstallWebExtension compares and writes.
extern "C" const unsigned char LanternfoldWebExtensionEnd[];

namespace Lanternfold {

using namespace EngineSupport;

namespace {
// WebKit loads modules from the folder set by webkit_web_context_set_web_extensions_directory;
// this is the name the bytes are written under there.
constexpr const char* WebExtensionFileName = "liblanternfold-webext.so";
} // namespace

// The one WebKitWebContext of the process, its private schemes, the web-process module and the media relay.
// Browsers share it; it lives while one of them holds it.


std::weak_ptr<TWebKitEnvironment> TWebKitEnvironment::GShared;

std::shared_ptr<TWebKitEnvironment> TWebKitEnvironment::Acquire(const TEngineEnvironmentOptions& Options,
                                                                 std::string& Error) {
  // While any browser holds the environment it is handed back as is, so the options of this later
  // call are not applied.
  if (auto Shared = GShared.lock()) return Shared;
  std::shared_ptr<TWebKitEnvironment> Environment(new TWebKitEnvironment());
  if (!Environment->Start(Options, Error)) return nullptr;
  // Stored only after a successful Start, so a failed start leaves no half-built environment for
  // the next caller.
  GShared = Environment;
  return Environment;
}

bool TWebKitEnvironment::Start(const TEngineEnvironmentOptions& Options, std::string& Error) {
  FSwitches = ParseBrowserArguments(Options.BrowserArguments);
  for (const std::string& Ignored : FSwitches.Ignored)
    Trace("WebKitEngine: browser argument without a WebKitGTK equivalent, ignored: ", Ignored);

  WebKitWebsiteDataManager* Manager = nullptr;
  // Without a data folder nothing persists: website data and the application cookie jar both stay
  // in memory.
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
  // Intelligent tracking prevention is turned off for every browser of the context.
  webkit_website_data_manager_set_itp_enabled(Manager, FALSE);
  if (FSwitches.IgnoreCertificateErrors)
    webkit_website_data_manager_set_tls_errors_policy(Manager, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  // No-proxy wins over a proxy server when both are given. The bypass list is passed as a
  // null-terminated array of pointers into FSwitches, which outlives the call.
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
  // The context keeps the manager, so the reference returned by the constructor is released here.
  g_object_unref(Manager);

  if (!FSwitches.Languages.empty()) {
    std::vector<const char*> Languages;
    for (const std::string& Language : FSwitches.Languages) Languages.push_back(Language.c_str());
    // The engine expects a null-terminated list; the pointers stay valid because FSwitches lives
    // as long as the environment.
    Languages.push_back(nullptr);
    webkit_web_context_set_preferred_languages(FContext, Languages.data());
  }

  WebKitSecurityManager* Security = webkit_web_context_get_security_manager(FContext);
  for (std::string_view Scheme : {PackagedScheme, FolderScheme}) {
    const std::string Name(Scheme);
    // Both schemes go to OnSchemeRequest with this environment as data, and both count as secure
    // and CORS-enabled origins.
    webkit_web_context_register_uri_scheme(FContext, Name.c_str(), OnSchemeRequest, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(Security, Name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(Security, Name.c_str());
  }
  // Packaged pages behave like local files: they may load other file addresses (rewritten to the scheme).
  webkit_security_manager_register_uri_scheme_as_local(Security, std::string(PackagedScheme).c_str());

  // Persistent cookies of the application's own documents; session cookies live as long as the process.
  FCookies = Options.UserDataFolder.empty()
                 ? soup_cookie_jar_new()
                 : soup_cookie_jar_text_new((Options.UserDataFolder + "/app-cookies.txt").c_str(), FALSE);
  soup_cookie_jar_set_accept_policy(FCookies, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
  // Must run before StartSandbox: it sets FExtensionFolder, which the sandbox then exposes to web
  // processes.
  InstallWebExtension(Options.UserDataFolder);
  StartSandbox();
  StartRelay();
  // Module, sandbox and relay failures are only traced; the environment still starts.
  return true;
}

namespace {
// Cookies of an application origin are kept under a name of their own that no real site can have.
GUri* CookieAddress(const std::string& Host, const std::string& Path) {
  const std::string Address = "https://" + Host + ".lanternfold.invalid" + (Path.empty() || Path[0] != '/' ? "/" : "") +
                              Path;
  // A host that does not parse yields null, and both callers then do nothing.
  return g_uri_parse(Address.c_str(), G_URI_FLAGS_ENCODED, nullptr);
}
} // namespace

std::string TWebKitEnvironment::DocumentCookies(const std::string& Host, const std::string& Path) {
  GUri* Address = CookieAddress(Host, Path);
  if (!Address) return {};
  // With for_http FALSE the jar answers as for document.cookie, so HttpOnly cookies are left out;
  // no cookies gives an empty string.
  char* Text = soup_cookie_jar_get_cookies(FCookies, Address, FALSE);
  std::string Out = Text ? Text : "";
  g_free(Text);
  g_uri_unref(Address);
  return Out;
}

void TWebKitEnvironment::SetDocumentCookie(const std::string& Host, const std::string& Path,
                                           const std::string& Cookie) {
  GUri* Address = CookieAddress(Host, Path);
  if (!Address) return;
  // As a document.cookie assignment: an HttpOnly cookie cannot be set from script.
  if (SoupCookie* Parsed = soup_cookie_parse(Cookie.c_str(), Address)) {
    if (soup_cookie_get_http_only(Parsed))
      soup_cookie_free(Parsed);
    else
      soup_cookie_jar_add_cookie_full(FCookies, Parsed, Address, Address); // the jar takes the cookie
  }
  g_uri_unref(Address);
}

// The relay is disconnected before its last reference goes, and handlers carrying this pointer are
// removed so the context cannot call into a destroyed environment.
TWebKitEnvironment::~TWebKitEnvironment() {
  if (FCookies) g_object_unref(FCookies);
  if (FRelay) {
    soup_server_disconnect(FRelay);
    g_object_unref(FRelay);
  }
  if (FContext) {
    g_signal_handlers_disconnect_by_data(FContext, this);
    g_object_unref(FContext);
  }
}

// Rewrites the module only when the file on disk differs in size or bytes, and writes it whole
// with mode 0600 so a starting web process never reads a partial file.
void TWebKitEnvironment::InstallWebExtension(const std::string& UserDataFolder) {
  const std::string Folder = UserDataFolder.empty()
                                 ? std::string(g_get_user_runtime_dir()) + "/lanternfold-webext"
                                 : UserDataFolder + "/WebExtension";
  const std::string Path = Folder + "/" + WebExtensionFileName;
  const auto* Data = LanternfoldWebExtensionBegin;
  const auto Size = static_cast<gsize>(LanternfoldWebExtensionEnd - LanternfoldWebExtensionBegin);
  gchar* Existing = nullptr;
  gsize ExistingSize = 0;
  // A missing or unreadable file counts as different and is rewritten.
  const bool Same = g_file_get_contents(Path.c_str(), &Existing, &ExistingSize, nullptr) && ExistingSize == Size &&
                    std::memcmp(Existing, Data, Size) == 0;
  g_free(Existing);
  GError* Error = nullptr;
  // If the folder cannot be created GError stays null, so the trace falls back to errno.
  if (!Same && (g_mkdir_with_parents(Folder.c_str(), 0700) != 0 ||
                !g_file_set_contents_full(Path.c_str(), reinterpret_cast<const gchar*>(Data),
                                          static_cast<gssize>(Size), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                          &Error))) {
    // Without the module, pages still load; only addresses they write themselves stay unrewritten.
    Trace("WebKitEngine: cannot write the web-process module to ", Path, ": ",
          Error ? ErrorText(Error) : std::string(std::strerror(errno)));
    g_clear_error(&Error);
    // Returning here leaves FExtensionFolder empty, which StartSandbox takes as nothing to expose.
    return;
  }
  webkit_web_context_set_web_extensions_directory(FContext, Folder.c_str());
  FExtensionFolder = Folder;
  g_signal_connect(FContext, "initialize-web-extensions", G_CALLBACK(OnInitializeWebExtensions), this);
}

GVariant* TWebKitEnvironment::RewriteRules() const {
  GVariantBuilder Rules, Trusted;
  g_variant_builder_init(&Rules, G_VARIANT_TYPE("a(ss)"));
  const std::string Packaged(PackagedPrefix);
  g_variant_builder_add(&Rules, "(ss)", "file:///", Packaged.c_str());
  g_variant_builder_add(&Rules, "(ss)", "file://localhost/", Packaged.c_str());
  for (const std::string& Host : FMappedHosts) {
    const std::string From = "https://" + Host + "/", To = std::string(FolderPrefix) + Host + "/";
    g_variant_builder_add(&Rules, "(ss)", From.c_str(), To.c_str());
  }
  g_variant_builder_init(&Trusted, G_VARIANT_TYPE("as"));
  for (const std::string& Prefix : FTrustedPrefixes) g_variant_builder_add(&Trusted, "s", Prefix.c_str());
  return g_variant_new("(a(ss)as)", &Rules, &Trusted);
}

// Called as each web process starts, so it receives the rules current at that moment.
void TWebKitEnvironment::OnInitializeWebExtensions(WebKitWebContext* Context, gpointer Self) {
  webkit_web_context_set_web_extensions_initialization_user_data(
      Context, static_cast<TWebKitEnvironment*>(Self)->RewriteRules());
}

void TWebKitEnvironment::SendRules() {
  // Processes already running learn the new rules now; later ones get them when they start.
  webkit_web_context_send_message_to_all_extensions(FContext,
                                                    webkit_user_message_new("lanternfold.rules", RewriteRules()));
}

// A repeated host returns without resending rules. A new host also makes its folder-scheme origin
// trusted, so its pages may use the bridge and the relay.
void TWebKitEnvironment::AddMappedHost(const std::string& Host) {
  if (std::find(FMappedHosts.begin(), FMappedHosts.end(), Host) != FMappedHosts.end()) return;
  FMappedHosts.push_back(Host);
  const std::string Prefix = std::string(FolderPrefix) + Host + "/";
  if (std::find(FTrustedPrefixes.begin(), FTrustedPrefixes.end(), Prefix) == FTrustedPrefixes.end())
    FTrustedPrefixes.push_back(Prefix);
  SendRules();
}

void TWebKitEnvironment::AddTrustedPrefix(const std::string& Prefix) {
  if (std::find(FTrustedPrefixes.begin(), FTrustedPrefixes.end(), Prefix) != FTrustedPrefixes.end()) return;
  FTrustedPrefixes.push_back(Prefix);
  SendRules();
}

void TWebKitEnvironment::StartSandbox() {
  // Web content runs in the engine's sandbox (bubblewrap, with a filtering bus proxy): a page that breaks out of
  // the script engine still cannot read or write the user's files. The web-process module's folder is the one
  // path of the host's own it needs; packaged files, the mapped folder and media reach pages through the host.
  gchar* Wrapper = g_find_program_in_path("bwrap");
  gchar* Proxy = g_find_program_in_path("xdg-dbus-proxy");
  // Both programs must be on PATH; if either is missing the sandbox stays off.
  const bool Available = Wrapper && Proxy;
  g_free(Wrapper);
  g_free(Proxy);
  if (!Available) {
    Trace("WebKitEngine: bwrap or xdg-dbus-proxy is missing; web content runs without the sandbox");
    return;
  }
  webkit_web_context_set_sandbox_enabled(FContext, TRUE);
  // The third argument makes the module folder read-only inside the sandbox.
  if (!FExtensionFolder.empty()) webkit_web_context_add_path_to_sandbox(FContext, FExtensionFolder.c_str(), TRUE);
}

// The secret is 16 random bytes written as 32 lowercase hex digits, high nibble first: byte 0xA7
// gives "a7". A short read leaves FRelay null, so no relay runs.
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
  // Port 0 lets the system choose a free loopback port, read back from the server's first address
  // below.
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

// The engine is found through object data under EngineKey on the requesting view; a request
// without a view or engine is answered as not found.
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
    // Only the application's own documents may read the relay's answers.
    const char* Origin = soup_message_headers_get_one(Request, "Origin");
    const std::string Prefix = Origin ? OriginPrefix(std::string(Origin) + "/") : std::string();
    const auto& Trusted = Environment->FTrustedPrefixes;
    if (Prefix.empty() || std::find(Trusted.begin(), Trusted.end(), Prefix) == Trusted.end()) {
      soup_server_message_set_status(Message, 403, nullptr);
      return;
    }
    // The exact requesting origin is echoed, and Vary keeps caches from reusing the answer for
    // another origin.
    soup_message_headers_replace(Response, "Access-Control-Allow-Origin", Origin);
    soup_message_headers_replace(Response, "Vary", "Origin");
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
  // Takes up to three slash-terminated segments after the leading slash: "/s3cr/7/media/a.mp4"
  // gives {"s3cr", "7", "media"} with At on "a.mp4". Fewer slashes leave fewer parts and a
  // not-found answer.
  for (int Part = 0; Part < 3 && At <= Path.size(); ++Part) {
    const size_t Slash = Path.find('/', At);
    if (Slash == std::string::npos) break;
    Parts.push_back(Path.substr(At, Slash - At));
    At = Slash + 1;
  }
  // Compares the secret without stopping at the first mismatch: a length difference and every
  // differing byte over the shorter length set bits, and no parts at all counts as a mismatch.
  unsigned Difference = Parts.empty() ? 1 : static_cast<unsigned>(Parts[0].size() ^ Environment->FRelaySecret.size());
  if (!Parts.empty())
    for (size_t I = 0; I < std::min(Parts[0].size(), Environment->FRelaySecret.size()); ++I)
      Difference |= static_cast<unsigned>(Parts[0][I] ^ Environment->FRelaySecret[I]);
  if (Parts.size() != 3 || Difference != 0) {
    FinishRelayMessage(Message, NotFound({}));
    return;
  }
  // A non-numeric id parses as 0 and is looked up like any other.
  const auto Found = Environment->FEngines.find(std::strtoull(Parts[1].c_str(), nullptr, 10));
  if (Found == Environment->FEngines.end()) {
    FinishRelayMessage(Message, NotFound({}));
    return;
  }
  std::string Rest = Path.substr(At);
  // The query is dropped from the path, so it is added back before the engine sees the rest.
  if (const char* Query = g_uri_get_query(Uri)) Rest.append("?").append(Query);
  Found->second->ServeRelayRequest(Message, Parts[2], Rest);
}

} // namespace Lanternfold
