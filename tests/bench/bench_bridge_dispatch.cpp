// The host's own time per bridge call: a page message as the engine delivers it, through the main window's
// dispatcher (JSON parse, routing, handler, answer script) to the engine's script call, without the engine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bridge/VariablesStore.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"

using namespace Lanternfold;

namespace {

// Builds a headless host around the main form and fills its variable store through the dispatcher
// itself, so the stored state matches what page calls would leave.
struct TBench {
  TBench(size_t Variables) {
    Host.Environment.FExecutablePath = std::filesystem::read_symlink("/proc/self/exe").string();
    auto Manager = std::make_unique<TProjectManager>();
    Manager->Current().FRequireInternet = false;
    Form = std::make_unique<TfrmMain>(Host.Platform, std::move(Manager), "{APP-bench}");
    // Each setVar goes through the same entry point as the timed calls: with Variables = 10 the
    // store holds name0 to name9 with values "value 0" to "value 9".
    for (size_t I = 0; I < Variables; ++I)
      Form->WVBrowser1WebMessageReceived(R"({"type":"web.variables.setVar","callbackId":"cb","varName":"name)" +
                                         std::to_string(I) + R"(","varValue":"value )" + std::to_string(I) + "\"}");
  }
  THeadlessEngine& Engine() { return Host.Application.MainWindow()->Engine(); }
  THeadlessPlatform Host;
  std::unique_ptr<TfrmMain> Form;
};

void GetVarThroughDispatcher(benchmark::State& State) {
  TBench Bench(static_cast<size_t>(State.range(0)));
  // name7 exists for both arguments, 10 and 10000, so every timed call is a hit.
  const std::string Message = R"({"type":"web.variables.getVar","callbackId":"webVariablesGetVarCallback_)"
                              R"(1765550000000_k3j9x2m1q","varName":"name7"})";
  auto& Engine = Bench.Engine();
  for (auto _ : State) {
    Bench.Form->WVBrowser1WebMessageReceived(Message);
    benchmark::DoNotOptimize(Engine.FScripts.back());
    // Clearing both recorded lists each iteration keeps them from growing over the run, which
    // would add allocation to the measured time.
    Engine.FScripts.clear();
    Engine.FCalls.clear();
  }
  State.SetItemsProcessed(State.iterations());
}
// The two sizes show whether the number of stored variables changes the cost per call.
BENCHMARK(GetVarThroughDispatcher)->Arg(10)->Arg(10000);

void PlainDirectoryGetter(benchmark::State& State) {
  TBench Bench(0);
  auto& Engine = Bench.Engine();
  for (auto _ : State) {
    // A bare call name rather than JSON text, timing the plain getter path.
    Bench.Form->WVBrowser1WebMessageReceived("web.directory.getAppExeDir");
    benchmark::DoNotOptimize(Engine.FScripts.back());
    Engine.FScripts.clear();
    Engine.FCalls.clear();
  }
}
BENCHMARK(PlainDirectoryGetter);

} // namespace

BENCHMARK_MAIN();
