// getVar on a store of 10,000 variables: the time per call, one call per iteration.
//
//   from_text       the request's JSON text parsed with nlohmann::json::parse (as the dispatcher does), then
//                   GetVar builds the answer script
//   parsed          GetVar alone on requests parsed beforehand: the store's own share
//   escaped values  the same with values that need escaping (quotes, backslashes, line breaks, non-ASCII)
//   missing names   names the store does not hold (answer null)
//
// Run: bench_variables [--benchmark_filter=...].
#include "bridge/VariablesStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

using namespace Lanternfold;

namespace {

constexpr size_t KVariableCount = 10000;

enum TValues { KPlainValues, KEscapedValues };

TVariablesStore& StoreOf(TValues Kind) {
  static auto Make = [](TValues Which) {
    auto* Store = new TVariablesStore("/nonexistent-bench-folder/");
    std::mt19937 Gen(Which == KPlainValues ? 3 : 5);
    std::uniform_int_distribution<int> Length(8, 64), Letter('a', 'z');
    for (size_t I = 0; I < KVariableCount; ++I) {
      std::string Value;
      const int Size = Length(Gen);
      for (int K = 0; K < Size; ++K) Value.push_back(static_cast<char>(Letter(Gen)));
      if (Which == KEscapedValues) Value += "\"quoted\" C:\\dir\r\nnext line \xE2\x82\xAC";
      Store->Set("setting." + std::to_string(I), std::move(Value));
    }
    return Store;
  };
  static TVariablesStore* Plain = Make(KPlainValues);
  static TVariablesStore* Escaped = Make(KEscapedValues);
  return Kind == KPlainValues ? *Plain : *Escaped;
}

// Request texts as the client posts them, for names in random order (or names not in the store).
std::vector<std::string> RequestTexts(bool Missing) {
  std::mt19937 Gen(11);
  std::vector<std::string> Texts;
  for (size_t I = 0; I < KVariableCount; ++I) {
    const std::string Name = (Missing ? "unknown." : "setting.") + std::to_string(Gen() % KVariableCount);
    Texts.push_back(R"({"type":"web.variables.getVar","callbackId":"webVariablesGetVarCallback_1718113385123_)" +
                    std::to_string(Gen() % 1000000000) + R"(","varName":")" + Name + "\"}");
  }
  return Texts;
}

void BM_GetVarFromText(benchmark::State& State, TValues Kind, bool Missing) {
  const TVariablesStore& Store = StoreOf(Kind);
  const std::vector<std::string> Texts = RequestTexts(Missing);
  size_t At = 0, Bytes = 0;
  for (auto _ : State) {
    const nlohmann::json Request = nlohmann::json::parse(Texts[At]);
    const std::string Answer = Store.GetVar(Request);
    Bytes += Answer.size();
    benchmark::DoNotOptimize(Answer.data());
    if (++At == Texts.size()) At = 0;
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
  State.counters["answer_bytes"] = static_cast<double>(Bytes) / static_cast<double>(State.iterations());
}

void BM_GetVarParsed(benchmark::State& State, TValues Kind, bool Missing) {
  const TVariablesStore& Store = StoreOf(Kind);
  std::vector<nlohmann::json> Requests;
  for (const std::string& Text : RequestTexts(Missing)) Requests.push_back(nlohmann::json::parse(Text));
  size_t At = 0;
  for (auto _ : State) {
    const std::string Answer = Store.GetVar(Requests[At]);
    benchmark::DoNotOptimize(Answer.data());
    if (++At == Requests.size()) At = 0;
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()));
}

// Repeated, with the fastest run reported beside the mean: on a busy machine the mean mostly measures the
// neighbours.
#define LANTERNFOLD_BENCH_REPEAT(B)                                                                             \
  B->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(              \
      "min", [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); })

LANTERNFOLD_BENCH_REPEAT(BENCHMARK_CAPTURE(BM_GetVarFromText, plain, KPlainValues, false));
LANTERNFOLD_BENCH_REPEAT(BENCHMARK_CAPTURE(BM_GetVarFromText, escaped_values, KEscapedValues, false));
LANTERNFOLD_BENCH_REPEAT(BENCHMARK_CAPTURE(BM_GetVarFromText, missing_names, KPlainValues, true));
LANTERNFOLD_BENCH_REPEAT(BENCHMARK_CAPTURE(BM_GetVarParsed, plain, KPlainValues, false));
LANTERNFOLD_BENCH_REPEAT(BENCHMARK_CAPTURE(BM_GetVarParsed, escaped_values, KEscapedValues, false));

} // namespace

BENCHMARK_MAIN();
