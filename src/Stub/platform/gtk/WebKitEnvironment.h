#pragma once
// The one WebKitWebContext of the process with its private schemes, the web-process module and the media relay.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WebKitEngineSupport.h"
#include "platform/IBrowserEngine.h"

namespace Lanternfold {

class TWebKitEngine;

// The key under which a view carries its engine adapter.
inline constexpr const char* EngineKey = "lanternfold-engine";

inline std::string ErrorText(GError* Error) { return Error && Error->message ? Error->message : "unknown error"; }

class TWebKitEnvironment {
public:
  static std::shared_ptr<TWebKitEnvironment> Acquire(const TEngineEnvironmentOptions& Options, std::string& Error);
  ~TWebKitEnvironment();

  WebKitWebContext* Context() const { return FContext; }
  const EngineSupport::TEngineSwitches& Switches() const { return FSwitches; }
  uint64_t Register(TWebKitEngine* Engine) {
    FEngines[++FLastId] = Engine;
    return FLastId;
  }
  void Unregister(uint64_t Id) { FEngines.erase(Id); }
  void AddMappedHost(const std::string& Host);
  // The cookie string of an application document (its origin's host, the document's path), as document.cookie
  // reads it; and a document.cookie assignment. WebKit keeps no cookies for private schemes, so the host keeps
  // the application's own in a jar of its own, persisted in the profile.
  std::string DocumentCookies(const std::string& Host, const std::string& Path);
  void SetDocumentCookie(const std::string& Host, const std::string& Path, const std::string& Cookie);
  // Makes an origin ("scheme://host[:port]/", engine form) one of the application's own for the web-process
  // module: its top-level documents get the bridge and their requests are rewritten.
  void AddTrustedPrefix(const std::string& Prefix);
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
  void SendRules();
  void StartSandbox();
  void StartRelay();
  GVariant* RewriteRules() const;

  static void OnSchemeRequest(WebKitURISchemeRequest* Request, gpointer Self);
  static void OnInitializeWebExtensions(WebKitWebContext* Context, gpointer Self);
  static void OnRelayRequest(SoupServer*, SoupServerMessage* Message, const char*, GHashTable*, gpointer Self);

  static std::weak_ptr<TWebKitEnvironment> GShared;

  WebKitWebContext* FContext = nullptr;
  EngineSupport::TEngineSwitches FSwitches;
  std::map<uint64_t, TWebKitEngine*> FEngines;
  uint64_t FLastId = 0;
  std::string FExtensionFolder;
  SoupCookieJar* FCookies = nullptr;
  std::vector<std::string> FMappedHosts;
  std::vector<std::string> FTrustedPrefixes{std::string(EngineSupport::PackagedPrefix)};
  SoupServer* FRelay = nullptr;
  guint FRelayPort = 0;
  std::string FRelaySecret;
};

} // namespace Lanternfold
