// Download throughput and memory of web.files.downloadFromUrl against the curl program, both fetching the same
// body from one loopback server in the same run (interleaved runs, medians).
//
// Usage: transfer_download [MEGABYTES=1024] [RUNS=3] [FOLDER=$TMPDIR]
// Prints the median seconds and MB/s of each, their ratio (host / curl, higher is better), and the host's peak
// resident memory during a download above its resident memory just before it (peak reset through
// /proc/self/clear_refs, read from VmHWM).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bridge/NetworkTransfers.h"
#include "platform/headless/Headless.h"

#include "../unit_support/LoopbackHttpServer.h"

using namespace Lanternfold;

namespace {

// A status line of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const std::string& Name) {
  // Reads the file line by line and parses the number after "Name:". For "VmRSS:   12345 kB",
  // std::stol skips the leading blanks and stops at the space before "kB", giving 12345. A name
  // that is absent gives -1.
  std::ifstream In("/proc/self/status");
  for (std::string Line; std::getline(In, Line);)
    if (Line.starts_with(Name + ":")) return std::stol(Line.substr(Name.size() + 1));
  return -1;
}

// Writing "5" to clear_refs resets the kernel's peak resident size (VmHWM) to the current size, so
// the later VmHWM reading covers only the download. If the file cannot be opened, nothing is reset
// and the peak may include earlier use.
void ResetPeak() {
  const int Fd = ::open("/proc/self/clear_refs", O_WRONLY);
  if (Fd >= 0) {
    if (::write(Fd, "5", 1) != 1) std::perror("clear_refs");
    ::close(Fd);
  }
}

// Takes a copy so the caller's run order is kept. For an even count this is the upper middle
// value: with 4 values it returns index 2. The vector must not be empty.
double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

// Lets the bench act as the page that issued a request: every asking channel it hands out delivers
// through the same shared callback.
class TAsker : public IAskingDocument {
public:
  TAsker(THeadlessApplication& Application, std::shared_ptr<const TAnswerChannel::TDeliver> Deliver)
      : FApplication(Application), FDeliver(std::move(Deliver)) {}
  TAnswerChannel AskingDocument() override { return TAnswerChannel(FApplication, FDeliver, 1); }

private:
  THeadlessApplication& FApplication;
  std::shared_ptr<const TAnswerChannel::TDeliver> FDeliver;
};

} // namespace

int main(int argc, char** argv) {
  const unsigned long long Megabytes = argc > 1 ? std::stoull(argv[1]) : 1024;
  const int Runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* Tmp = std::getenv("TMPDIR");
  const std::filesystem::path Folder = argc > 3 ? argv[3] : (Tmp ? Tmp : "/tmp");
  // Converts megabytes to bytes. For the default 1024 that is 1024 << 20 = 1073741824.
  const unsigned long long Size = Megabytes << 20;

  Testing::TLoopbackHttpServer Server;
  const std::string Url = Server.Url("/big/" + std::to_string(Size));
  const std::filesystem::path CurlFile = Folder / "transfer-bench-curl.bin";
  const std::filesystem::path HostFile = Folder / "transfer-bench-host.bin";

  THeadlessApplication Application;
  THeadlessDialogs Dialogs;
  std::string Answer;
  // The callback stores the answer script in Answer, which is captured by reference; the wait loop
  // below ends once it becomes non-empty.
  auto Deliver = std::make_shared<const TAnswerChannel::TDeliver>(
      [&](uint64_t, const std::string& Script) { Answer = Script; });
  TAsker Asker(Application, Deliver);
  TNetworkTransfers Transfers(Folder.string() + "/", Dialogs);

  std::vector<double> CurlSeconds, HostSeconds;
  long PeakAboveIdleKb = 0;
  // Each run times curl and then the host one after the other, so both see similar machine
  // conditions; medians then damp outliers.
  for (int Run = 0; Run < Runs; ++Run) {
    // Removes the previous run's file so curl writes a fresh file.
    std::filesystem::remove(CurlFile);
    auto Start = std::chrono::steady_clock::now();
    // Single quotes keep the path and URL as single shell words.
    const std::string Command = "curl -s -o '" + CurlFile.string() + "' '" + Url + "'";
    if (std::system(Command.c_str()) != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    CurlSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());

    // Removing the old file means the size check below can only pass on bytes written in this run.
    std::filesystem::remove(HostFile);
    Answer.clear();
    // Idle size is taken before the peak reset, so the peak minus idle is the memory added by the
    // download.
    const long IdleKb = StatusKb("VmRSS");
    ResetPeak();
    Start = std::chrono::steady_clock::now();
    const nlohmann::json Request = {{"callbackId", "cb"}, {"url", Url}, {"filePath", HostFile.string()}};
    Transfers.DownloadFromUrl(TBridgeCall{Request, Asker});
    while (Answer.empty()) Application.PumpWait(5);
    HostSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count());
    // Keeps the worst peak over all runs, not the median.
    PeakAboveIdleKb = std::max(PeakAboveIdleKb, StatusKb("VmHWM") - IdleKb);
    // The download counts only if the answer reports success and the file has exactly the
    // requested byte count.
    if (Answer.find("success: true") == std::string::npos || std::filesystem::file_size(HostFile) != Size) {
      std::fprintf(stderr, "download failed: %s\n", Answer.c_str());
      return 1;
    }
  }
  std::filesystem::remove(CurlFile);
  std::filesystem::remove(HostFile);

  const double Curl = Median(CurlSeconds), Host = Median(HostSeconds);
  std::printf("body %llu MB, %d runs (medians)\n", Megabytes, Runs);
  // MB/s is megabytes divided by median seconds: 1024 MB in 2 s gives 512.
  std::printf("curl: %.2f s, %.0f MB/s\n", Curl, Megabytes / Curl);
  std::printf("host: %.2f s, %.0f MB/s\n", Host, Megabytes / Host);
  // Curl/Host equals host throughput over curl throughput: curl 2 s and host 4 s give 0.50.
  std::printf("throughput ratio host/curl: %.2f\n", Curl / Host);
  std::printf("host peak memory above idle during a download: %.1f MB\n", PeakAboveIdleKb / 1024.0);
  return 0;
}
