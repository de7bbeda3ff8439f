#pragma once
// Diagnostics: the trace channel and the development-build switch.
//
// A trace is one line per message, written as the module built it (no level). The channel costs a single
// relaxed atomic load when nobody listens: the message parts are only concatenated when a sink is active.
// LANTERNFOLD_TRACE=1 sends lines to standard error, LANTERNFOLD_TRACE=<file> appends them to a file; with
// LANTERNFOLD_TRACE_TIME=1 as well, each line there starts with the milliseconds since the trace was opened
// ("[   412.3 ms] "), for finding where start-up spends its time. Tests install a capturing sink in process
// (TTraceCapture), which always receives the bare lines.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold {

// Compile-time development switch: gates the debug memo. No run-time setting changes it.
inline constexpr bool DebugMode = LANTERNFOLD_DEBUG_MODE != 0;

namespace Detail {
extern std::atomic<bool> GTraceActive;
void TraceWrite(std::string_view Line);

inline void TraceAppend(std::string& Out, std::string_view Part) { Out.append(Part); }
inline void TraceAppend(std::string& Out, const char* Part) { Out.append(Part); }
inline void TraceAppend(std::string& Out, const std::string& Part) { Out.append(Part); }
inline void TraceAppend(std::string& Out, char Part) { Out.push_back(Part); }
template <typename TNumber>
  requires std::is_arithmetic_v<TNumber>
inline void TraceAppend(std::string& Out, TNumber Part) { Out.append(std::to_string(Part)); }
} // namespace Detail

inline bool TraceEnabled() { return Detail::GTraceActive.load(std::memory_order_relaxed); }

// Trace("GetMemoryFileContent: NOT FOUND: ", Path): the parts are joined only when a sink listens.
template <typename... TParts>
inline void Trace(const TParts&... Parts) {
  if (!TraceEnabled()) return;
  std::string Line;
  (Detail::TraceAppend(Line, Parts), ...);
  Detail::TraceWrite(Line);
}

// Reads LANTERNFOLD_TRACE and LANTERNFOLD_TRACE_TIME once at start-up and opens the matching sink.
void InitTraceFromEnvironment();

// The stamp a timed trace line starts with: "[", the milliseconds right-aligned in 9 places with one decimal,
// " ms] ".
std::string TraceStamp(double Milliseconds);

// Captures trace lines in process while it lives (tests). Sinks nest: the newest capture receives the lines.
class TTraceCapture {
public:
  TTraceCapture();
  ~TTraceCapture();
  TTraceCapture(const TTraceCapture&) = delete;
  TTraceCapture& operator=(const TTraceCapture&) = delete;
  std::vector<std::string> Lines() const;
  bool Contains(std::string_view Fragment) const;
  void Clear();

private:
  friend void Detail::TraceWrite(std::string_view Line);
  mutable std::mutex FLock;
  std::vector<std::string> FLines;
  TTraceCapture* FPrevious;
};

} // namespace Lanternfold
