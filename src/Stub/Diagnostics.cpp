/*
 * Holds the trace sinks behind one mutex: an optional stdio file chosen from the environment, and
 * a stack of in-process captures linked through FPrevious. Each change to either sink recomputes
 * GTraceActive, the flag Trace checks before building a line. TraceWrite then hands every line to
 * the innermost capture and to the file.
 */
#include "Diagnostics.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Lanternfold {

namespace {
// Guards GTraceFile, GCapture, GTraceTimed and GTraceStart. A capture's FLock is only ever taken
// while this is held, never the other way round.
std::mutex GSinkLock;
FILE* GTraceFile = nullptr;      // stderr or an appended file, when the environment asks for it
TTraceCapture* GCapture = nullptr; // innermost in-process capture
bool GTraceTimed = false;          // file and standard-error lines carry a time stamp
std::chrono::steady_clock::time_point GTraceStart;
void UpdateActive() { Detail::GTraceActive.store(GTraceFile != nullptr || GCapture != nullptr); }
} // namespace

std::atomic<bool> Detail::GTraceActive{false};

void Detail::TraceWrite(std::string_view Line) {
  std::lock_guard Guard(GSinkLock);
  if (GCapture) {
    // FLock is needed as well, because Lines, Contains and Clear read FLines holding only FLock.
    std::lock_guard CaptureGuard(GCapture->FLock);
    GCapture->FLines.emplace_back(Line);
  }
  if (GTraceFile) {
    // One write per line so concurrent processes appending to one file do not interleave inside a line.
    std::string Out;
    if (GTraceTimed) {
      const std::chrono::duration<double, std::milli> Since = std::chrono::steady_clock::now() - GTraceStart;
      Out = TraceStamp(Since.count());
    }
    Out.append(Line);
    Out.push_back('\n');
    std::fwrite(Out.data(), 1, Out.size(), GTraceFile);
    std::fflush(GTraceFile);
  }
}

void InitTraceFromEnvironment() {
  const char* Value = std::getenv("LANTERNFOLD_TRACE");
  const char* Timed = std::getenv("LANTERNFOLD_TRACE_TIME");
  std::lock_guard Guard(GSinkLock);
  GTraceStart = std::chrono::steady_clock::now();
  GTraceTimed = Timed && std::strcmp(Timed, "1") == 0;
  // The time base and the timed flag are set even when no sink opens; an unset, empty or "0" value
  // opens none.
  if (!Value || !*Value || std::strcmp(Value, "0") == 0) return;
  if (std::strcmp(Value, "1") == 0)
    GTraceFile = stderr;
  else
    GTraceFile = std::fopen(Value, "a");
  UpdateActive();
}

std::string TraceStamp(double Milliseconds) {
  char Buffer[48];
  std::snprintf(Buffer, sizeof Buffer, "[%9.1f ms] ", Milliseconds);
  return Buffer;
}

TTraceCapture::TTraceCapture() {
  std::lock_guard Guard(GSinkLock);
  // A new capture hides the previous one until it is destroyed. Captures must therefore end in
  // reverse order of creation, or GCapture is restored to the wrong one.
  FPrevious = GCapture;
  GCapture = this;
  UpdateActive();
}

TTraceCapture::~TTraceCapture() {
  std::lock_guard Guard(GSinkLock);
  GCapture = FPrevious;
  UpdateActive();
}

std::vector<std::string> TTraceCapture::Lines() const {
  std::lock_guard Guard(FLock);
  return FLines;
}

bool TTraceCapture::Contains(std::string_view Fragment) const {
  std::lock_guard Guard(FLock);
  for (const auto& Line : FLines)
    if (Line.find(Fragment) != std::string::npos) return true;
  return false;
}

void TTraceCapture::Clear() {
  std::lock_guard Guard(FLock);
  FLines.clear();
}

} // namespace Lanternfold
