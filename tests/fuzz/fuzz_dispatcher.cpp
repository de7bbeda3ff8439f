// Feeds arbitrary message texts to the main window's bridge dispatcher, as a page would post them. Nothing may
// crash, and text that is neither a request object nor a plain command gets no answer. Requests that touch
// files are kept inside a scratch folder (their path members made relative, ".." dropped), so the run never
// reaches the machine's own files; the request path rules themselves are fed the raw paths.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "HostError.h"
#include "bridge/BridgeRequest.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"

using namespace Lanternfold;

namespace {

struct THarness {
  THarness() {
    char Pattern[] = "/tmp/lf-fuzz-dispatch-XXXXXX";
    Folder = mkdtemp(Pattern);
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), Folder + "/app");
    Host.Environment.FExecutablePath = Folder + "/app";
    Host.Environment.FTempFolder = Folder + "/tmp/";
    Host.Environment.FLocalAppData = Folder + "/data/";
    auto Manager = std::make_unique<TProjectManager>();
    Manager->Current().FRequireInternet = false;
    Form = std::make_unique<TfrmMain>(Host.Platform, std::move(Manager), "{APP-fuzz}");
  }
  THeadlessEngine& Engine() { return Host.Application.MainWindow()->Engine(); }
  std::string Folder;
  THeadlessPlatform Host;
  std::unique_ptr<TfrmMain> Form;
};

THarness& Harness() {
  static THarness* Made = [] {
    auto* Made = new THarness();
    // The scratch folder goes when the run ends.
    std::atexit([] {
      std::error_code Ignored;
      std::filesystem::remove_all(Harness().Folder, Ignored);
    });
    return Made;
  }();
  return *Made;
}

// A path member made relative and free of "..", with "/" separators.
std::string Confined(const std::string& Path) {
  std::string Result;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Start;
    while (End < Path.size() && Path[End] != '/' && Path[End] != '\\') ++End;
    const std::string Segment = Path.substr(Start, End - Start);
    if (!Segment.empty() && Segment != "..") Result += (Result.empty() ? "" : "/") + Segment;
    Start = End + 1;
  }
  return Result;
}

bool IsPlainCommand(std::string_view Text) {
  for (std::string_view Command :
       {"web.directory.getUserDesktopDir", "web.directory.getAppExeDir", "web.directory.getAppDataDir",
        "web.directory.getUserDocumentsDir", "web.directory.getTempDir", "web.events.triggerCloseQuery"})
    if (Text == Command) return true;
  return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  auto& H = Harness();
  std::string Text(reinterpret_cast<const char*>(Data), Size);

  nlohmann::json Parsed = nlohmann::json::parse(Text, nullptr, false);
  if (Parsed.is_object()) {
    for (const char* Member : {"dirPath", "filePath", "fileName", "sourceFile", "destinationFile", "oldFileName",
                               "newFileName", "targetFile"}) {
      auto Found = Parsed.find(Member);
      if (Found == Parsed.end() || !Found->is_string()) continue;
      try {
        ResolveRequestPath(Found->get<std::string>(), H.Folder);
      } catch (const EHostError&) {
      }
      *Found = Confined(Found->get<std::string>());
    }
    Text = Parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  H.Engine().FScripts.clear();
  H.Form->WVBrowser1WebMessageReceived(Text);
  const bool MayAnswer = Parsed.is_object() || (Parsed.is_discarded() && IsPlainCommand(Text));
  if (!MayAnswer && !H.Engine().FScripts.empty()) std::abort();
  H.Engine().FCalls.clear();
  H.Host.Shell.FCalls.clear();
  return 0;
}
