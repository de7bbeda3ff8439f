// Content store and resource serving at application scale: an archive of 10,000 files and 200 MB (text and
// incompressible binary, fixed seed) appended to an executable image.
//
//   load time           LoadZipFromExe of the whole archive
//   peak memory         measured in a fresh process of this program (VmHWM against the resident size before
//                       loading), for LoadZipFromExe and, for comparison, for loading from the overlay held in
//                       memory
//   direct lookups      10,000 lookups by exact name in stores of 1,000 and 10,000 files
//   serving             10,000 requests of mixed sizes through ServeResourceRequest; misses separately
//   disk range          a 1 KiB range of a 400 MB (sparse) media file beside the program: the request and the
//                       range read the transport makes, against reading the whole file (how every range
//                       request was once answered); bytes read counted by the kernel (/proc/self/io rchar)
//
// Run: bench_content_store [--benchmark_filter=...]. It is not part of the test suite (it takes about a minute
// and writes about 130 MB to the temporary folder).
#include "../unit_support/ZipBuilder.h"

#include "content/ContentStore.h"
#include "content/DiskFile.h"
#include "content/OverlayJar.h"
#include "content/Utilities.h"
#include "content/ResourceServer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Lanternfold;
namespace fs = std::filesystem;

namespace {

constexpr size_t KFileCount = 10000;
constexpr size_t KTotalBytes = 200u * 1024 * 1024;

struct TBenchArchive {
  std::string ExePath;
  std::vector<std::string> Names; // archive order
  std::vector<size_t> Sizes;
  size_t ContentBytes = 0;
  size_t ArchiveBytes = 0;
};

// Words for text files: compressible like real markup and scripts, but not trivially so.
std::string TextOfSize(size_t Size, std::mt19937_64& Gen) {
  static const char* const Words[] = {"<div", "class=", "\"item\"", "function", "return", "const", "let",
                                      "var", "=>", "{", "}", "(", ")", ";", "margin:", "padding:", "0px",
                                      "color:", "#fff", "</div>", "<span>", "</span>", "if", "else", "for",
                                      "document", "window", "querySelector", "addEventListener", "\n", "  "};
  std::string Text;
  Text.reserve(Size + 32);
  std::uniform_int_distribution<size_t> Pick(0, std::size(Words) - 1);
  std::uniform_int_distribution<int> Number(0, 99999);
  while (Text.size() < Size) {
    Text += Words[Pick(Gen)];
    if (Pick(Gen) < 3) Text += std::to_string(Number(Gen));
    Text += ' ';
  }
  Text.resize(Size);
  return Text;
}

std::vector<uint8_t> BinaryOfSize(size_t Size, std::mt19937_64& Gen) {
  std::vector<uint8_t> Bytes(Size);
  size_t At = 0;
  for (; At + 8 <= Size; At += 8) {
    const uint64_t Word = Gen();
    std::memcpy(Bytes.data() + At, &Word, 8);
  }
  for (; At < Size; ++At) Bytes[At] = static_cast<uint8_t>(Gen());
  if (Size > 0) Bytes[0] = 0xFF; // never valid UTF-8
  return Bytes;
}

// Sizes from about 1 KB to about 1 MB, spread evenly on a log scale, scaled to the total.
std::vector<size_t> FileSizes(std::mt19937_64& Gen) {
  std::uniform_real_distribution<double> Exponent(10.0, 20.0);
  std::vector<double> Raw(KFileCount);
  double Sum = 0;
  for (double& Value : Raw) Sum += (Value = std::pow(2.0, Exponent(Gen)));
  std::vector<size_t> Sizes(KFileCount);
  size_t Total = 0;
  for (size_t I = 0; I < KFileCount; ++I) Total += (Sizes[I] = std::max<size_t>(1, static_cast<size_t>(Raw[I] / Sum * KTotalBytes)));
  Sizes.back() += KTotalBytes - Total;
  return Sizes;
}

const TBenchArchive& BenchArchive() {
  static const TBenchArchive Archive = [] {
    TBenchArchive Made;
    std::mt19937_64 Gen(20240611);
    Made.Sizes = FileSizes(Gen);
    Testing::TZipBuilder Builder;
    for (size_t I = 0; I < KFileCount; ++I) {
      const bool Text = I % 2 == 0;
      std::string Name = "folder" + std::to_string(I % 50) + "/file" + std::to_string(I) + (Text ? ".js" : ".png");
      if (Text)
        Builder.Add(Name, TextOfSize(Made.Sizes[I], Gen), true);
      else
        Builder.Add(Name, BinaryOfSize(Made.Sizes[I], Gen), false); // already-compressed media is stored
      Made.Names.push_back(std::move(Name));
      Made.ContentBytes += Made.Sizes[I];
    }
    std::vector<uint8_t> Image = Testing::MinimalElfImage();
    {
      const std::vector<uint8_t> Zip = Builder.Build();
      Made.ArchiveBytes = Zip.size();
      Image.insert(Image.end(), Zip.begin(), Zip.end());
    }
    const fs::path Folder = fs::temp_directory_path() / "lanternfold-bench";
    fs::create_directories(Folder);
    Made.ExePath = (Folder / "app").string();
    std::ofstream Out(Made.ExePath, std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
    if (!Out.good()) std::abort();
    return Made;
  }();
  return Archive;
}

const TContentStore& LoadedStore() {
  static TContentStore* Store = [] {
    auto* Made = new TContentStore();
    Made->SetContentKey("bench key");
    Made->LoadZipFromExe(BenchArchive().ExePath);
    return Made;
  }();
  return *Store;
}

long StatusKb(const char* Field) {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind(Field, 0) == 0) return std::strtol(Line.c_str() + std::strlen(Field), nullptr, 10);
  return -1;
}

// Child mode: loads ExePath once and prints "<resident before> <peak> <content bytes>" in bytes.
int MeasureLoadPeak(const std::string& Mode, const std::string& ExePath) {
  const long Before = StatusKb("VmRSS:");
  TContentStore Store;
  Store.SetContentKey("bench key");
  if (Mode == "exe") {
    Store.LoadZipFromExe(ExePath);
  } else {
    std::vector<uint8_t> Overlay;
    if (!ExtractAppendedZipToStream(ExePath, Overlay)) return 1;
    Store.LoadZipFromMemory(Overlay);
  }
  const long Peak = StatusKb("VmHWM:");
  size_t Content = 0;
  for (const auto& Name : Store.TextFileNames()) Content += Store.FindTextFile(Name).Size();
  for (const auto& Name : Store.BinaryFileNames()) Content += Store.FindBinaryFile(Name).Size();
  std::printf("%ld %ld %zu\n", Before * 1024, Peak * 1024, Content);
  return 0;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// ---------------------------------------------------------------- benchmarks

void BM_LoadZipFromExe(benchmark::State& State) {
  const TBenchArchive& Archive = BenchArchive();
  for (auto _ : State) {
    TContentStore Store;
    Store.SetContentKey("bench key");
    Store.LoadZipFromExe(Archive.ExePath);
    benchmark::DoNotOptimize(Store.TextFileCount());
  }
  State.counters["files"] = static_cast<double>(KFileCount);
  State.counters["content_MB"] = static_cast<double>(Archive.ContentBytes) / (1024 * 1024);
  State.counters["archive_MB"] = static_cast<double>(Archive.ArchiveBytes) / (1024 * 1024);
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Archive.ContentBytes));
}
BENCHMARK(BM_LoadZipFromExe)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peak memory of one load in a fresh process (one child per iteration; the time is not the point).
void BM_LoadPeakMemory(benchmark::State& State, const char* Mode) {
  const TBenchArchive& Archive = BenchArchive();
  double Ratio = 0, PeakMB = 0, GrowthMB = 0;
  for (auto _ : State) {
    std::string Command(1, '\'');
    Command.append(SelfPath()).append("' --load-peak ").append(Mode).append(" '").append(Archive.ExePath).push_back('\'');
    FILE* Child = ::popen(Command.c_str(), "r");
    long long Before = 0, Peak = 0;
    size_t Content = 0;
    if (!Child || std::fscanf(Child, "%lld %lld %zu", &Before, &Peak, &Content) != 3 || ::pclose(Child) != 0 ||
        Content != Archive.ContentBytes) {
      State.SkipWithError("measuring child failed");
      return;
    }
    PeakMB = static_cast<double>(Peak) / (1024 * 1024);
    GrowthMB = static_cast<double>(Peak - Before) / (1024 * 1024);
    Ratio = static_cast<double>(Peak - Before) / static_cast<double>(Content);
  }
  State.counters["peak_MB"] = PeakMB;
  State.counters["growth_MB"] = GrowthMB;
  State.counters["growth_per_content"] = Ratio;
}
BENCHMARK_CAPTURE(BM_LoadPeakMemory, exe, "exe")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_LoadPeakMemory, overlay_in_memory, "memory")->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 direct hits (exact names, then names in other letter case) in a store of N files. 100,000 files
// show the curve past the point where the index stops fitting in the processor caches.
void BM_DirectLookups(benchmark::State& State) {
  const size_t Count = static_cast<size_t>(State.range(0));
  const bool OtherCase = State.range(1) != 0;
  TContentStore Store;
  std::vector<std::string> Names;
  for (size_t I = 0; I < Count; ++I) {
    Names.push_back("folder" + std::to_string(I % 50) + "/file" + std::to_string(I) + (I % 2 ? ".png" : ".js"));
    Store.StoreFile(Names.back(), I % 2 ? std::vector<uint8_t>{0xFF, 0x01} : std::vector<uint8_t>{'x'});
  }
  std::mt19937 Gen(7);
  std::vector<std::string> Requests(10000);
  for (auto& Request : Requests) {
    Request = Names[Gen() % Count];
    if (OtherCase) std::transform(Request.begin(), Request.end(), Request.begin(), ::toupper);
  }
  for (auto _ : State) {
    size_t Found = 0;
    for (const auto& Request : Requests) Found += Store.GetMemoryFileContent(Request).Size();
    benchmark::DoNotOptimize(Found);
  }
  State.counters["lookups"] = 10000;
  State.counters["ns_per_lookup"] =
      benchmark::Counter(static_cast<double>(State.iterations()) * 10000, benchmark::Counter::kIsRate |
                                                                                benchmark::Counter::kInvert);
}
// Repeated, with the fastest run reported beside the mean: on a busy machine the mean mostly measures the
// neighbours.
BENCHMARK(BM_DirectLookups)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Args({1000, 1})->Args({10000, 1})
    ->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", [](const std::vector<double>& V) { return *std::min_element(V.begin(), V.end()); });

// 10,000 requests of every file of the 200 MB store, in shuffled order, through the serving function.
void BM_Serve10000Requests(benchmark::State& State) {
  const TContentStore& Store = LoadedStore();
  std::vector<std::string> Uris;
  for (const auto& Name : BenchArchive().Names) Uris.push_back("file:///" + Name);
  std::shuffle(Uris.begin(), Uris.end(), std::mt19937(11));
  size_t Bytes = 0;
  for (auto _ : State) {
    Bytes = 0;
    for (const auto& Uri : Uris) {
      const TResourceResponse Response = ServeResourceRequest(Uri, Store, "/nonexistent-bench-folder");
      if (Response.Status != 200) std::abort();
      const auto Body = Response.Body();
      Bytes += Body.size();
      benchmark::DoNotOptimize(Body.data()[Body.size() - 1]);
    }
  }
  State.counters["requests"] = static_cast<double>(Uris.size());
  State.counters["body_MB"] = static_cast<double>(Bytes) / (1024 * 1024);
}
BENCHMARK(BM_Serve10000Requests)->Unit(benchmark::kMillisecond);

// Requests for names the store does not hold: each ends in the partial-name scan of the text files and a
// look on disk before "Not Found".
void BM_Serve1000Misses(benchmark::State& State) {
  const TContentStore& Store = LoadedStore();
  std::vector<std::string> Uris;
  for (int I = 0; I < 1000; ++I) Uris.push_back("file:///missing/asset" + std::to_string(I) + ".css");
  for (auto _ : State) {
    for (const auto& Uri : Uris) {
      const TResourceResponse Response = ServeResourceRequest(Uri, Store, "/nonexistent-bench-folder");
      if (Response.Status != 404) std::abort();
    }
  }
  State.counters["text_files_scanned"] = static_cast<double>(Store.TextFileCount());
}
BENCHMARK(BM_Serve1000Misses)->Unit(benchmark::kMillisecond);

// Bytes this process has read through read-like calls so far.
uint64_t BytesReadSoFar() {
  std::ifstream In("/proc/self/io");
  std::string Name;
  uint64_t Value = 0;
  while (In >> Name >> Value)
    if (Name == "rchar:") return Value;
  return 0;
}

// A 400 MB media file beside the program, sparse so that it costs no disk space.
const std::string& LargeDiskFolder() {
  static const std::string Folder = [] {
    const fs::path Path = fs::temp_directory_path() / ("lanternfold-bench-range-" + std::to_string(::getpid()));
    fs::create_directories(Path);
    std::ofstream Out(Path / "film.mp4", std::ios::binary);
    Out.seekp(400ll * 1024 * 1024 - 4);
    Out.write("tail", 4);
    std::atexit([] { fs::remove_all(LargeDiskFolder()); });
    return Path.string();
  }();
  return Folder;
}

// Kind "range": the request answered as a disk body, then the 1 KiB range read as a transport reads it.
// Kind "whole": the baseline, the whole file read as once happened for every request.
void BM_DiskRange(benchmark::State& State, const char* Kind) {
  const std::string& Folder = LargeDiskFolder();
  const TContentStore Store;
  const bool Whole = std::strcmp(Kind, "whole") == 0;
  uint64_t Read = 0;
  for (auto _ : State) {
    const uint64_t Before = BytesReadSoFar();
    if (Whole) {
      const std::vector<uint8_t> Bytes = ReadWholeFile(Folder + "/film.mp4");
      benchmark::DoNotOptimize(Bytes.data()[Bytes.size() - 1024]);
    } else {
      const TResourceResponse Response = ServeResourceRequest("file:///film.mp4", Store, Folder);
      if (!Response.DiskBody()) std::abort();
      const TOpenedFile Opened = OpenRegularFile(Response.DiskBody()->Path);
      std::vector<uint8_t> Range(1024);
      std::string Failure;
      if (!ReadRange(Opened.Handle.Get(), Response.DiskBody()->Size - 1024, Range, Failure)) std::abort();
      benchmark::DoNotOptimize(Range.data());
    }
    Read = BytesReadSoFar() - Before;
  }
  State.counters["bytes_read"] = static_cast<double>(Read);
}
BENCHMARK_CAPTURE(BM_DiskRange, whole, "whole")->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_DiskRange, range, "range")->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

} // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--load-peak") == 0) return MeasureLoadPeak(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
