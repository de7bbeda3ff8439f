// The host's HTTP client over libcurl.
#include "system/HttpClient.h"

#include <curl/curl.h>

#include <chrono>
#include <exception>
#include <mutex>

#include "HostError.h"

namespace Lanternfold {

namespace {

using TClock = std::chrono::steady_clock;

// Passed to CURLOPT_MAXREDIRS; a chain longer than this ends the transfer with libcurl's error
// text, raised as EHostError.
constexpr long KMaxRedirects = 20;
constexpr long KReceiveBuffer = 256 * 1024; // fewer, larger writes to the file; memory stays this small

void InitialiseCurl() {
  static std::once_flag Once;
  // curl_global_init runs once per process, even when clients are made on several threads; if it
  // throws, the flag stays unset and the next client tries again.
  std::call_once(Once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw EHostError("The HTTP client cannot start");
  });
}

// What the callbacks of one transfer share.
struct TTransferState {
  CURL* Handle;
  // Points at Get's argument, so it is valid only while curl_easy_perform runs.
  const std::function<void(std::string_view)>* Sink;
  // An exception cannot cross libcurl's C frames, so OnBody stores it here and Get rethrows it
  // after the transfer.
  std::exception_ptr SinkError;
  std::string Reason;
  int64_t TimeoutMs;
  const std::atomic<bool>* Cancel;
  // Starts at Get's start, so a server that never sends anything also times out.
  TClock::time_point LastActivity;
  curl_off_t LastReceived = 0, LastSent = 0;
  bool TimedOut = false, Cancelled = false;
};

// Keeps the reason phrase of each response's status line ("HTTP/1.1 404 Not Found"); after redirects the last
// one is the final response's.
size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto& State = *static_cast<TTransferState*>(User);
  const size_t Length = Size * Count;
  std::string_view Line(Data, Length);
  if (Line.starts_with("HTTP/")) {
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n')) Line.remove_suffix(1);
    // Cleared first so a redirect's phrase does not outlive a final status line that has none.
    State.Reason.clear();
    const size_t Code = Line.find(' ');
    // "HTTP/1.1 404 Not Found": Code is 8, Phrase is 12, Reason "Not Found"; "HTTP/2 200" has no
    // second space and leaves Reason empty.
    const size_t Phrase = Code == std::string_view::npos ? Code : Line.find(' ', Code + 1);
    if (Phrase != std::string_view::npos) State.Reason = Line.substr(Phrase + 1);
  }
  // Any other return value makes libcurl abort the transfer.
  return Length;
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  auto& State = *static_cast<TTransferState*>(User);
  const size_t Length = Size * Count;
  long Status = 0;
  curl_easy_getinfo(State.Handle, CURLINFO_RESPONSE_CODE, &Status);
  // Checked on every piece, so redirect and error bodies are dropped but reported as consumed and
  // the transfer goes on.
  if (Status != 200) return Length; // the body of a failure is not kept
  try {
    (*State.Sink)(std::string_view(Data, Length));
    return Length;
  } catch (...) {
    State.SinkError = std::current_exception();
    // Aborts curl_easy_perform with a write error; Get then raises SinkError instead.
    return CURL_WRITEFUNC_ERROR;
  }
}

// Called often while data flows and about once a second while it does not: ends the transfer when it is
// cancelled, or when no byte has moved for longer than the time-out.
int OnProgress(void* User, curl_off_t, curl_off_t Received, curl_off_t, curl_off_t Sent) {
  auto& State = *static_cast<TTransferState*>(User);
  if (State.Cancel && State.Cancel->load(std::memory_order_relaxed)) {
    State.Cancelled = true;
    return 1;
  }
  const TClock::time_point Now = TClock::now();
  // Any change in either counter restarts the idle clock.
  if (Received != State.LastReceived || Sent != State.LastSent) {
    State.LastReceived = Received;
    State.LastSent = Sent;
    State.LastActivity = Now;
    return 0;
  }
  // With TimeoutMs 5000, a check 4 s after the last change returns 0, and one 5.1 s after it ends
  // the transfer; 0 or less never times out.
  if (State.TimeoutMs > 0 && Now - State.LastActivity > std::chrono::milliseconds(State.TimeoutMs)) {
    State.TimedOut = true;
    return 1;
  }
  return 0;
}

} // namespace

THttpClient::THttpClient(int64_t TimeoutMs, const std::atomic<bool>* Cancel)
    : FHandle(nullptr), FTimeoutMs(TimeoutMs), FCancel(Cancel) {
  InitialiseCurl();
  FHandle = curl_easy_init();
  if (!FHandle) throw EHostError("The HTTP client cannot start");
}

THttpClient::~THttpClient() { curl_easy_cleanup(static_cast<CURL*>(FHandle)); }

THttpResponse THttpClient::Get(const std::string& Url, const std::function<void(std::string_view)>& Sink) {
  CURL* Handle = static_cast<CURL*>(FHandle);
  TTransferState State{Handle, &Sink, nullptr, {}, FTimeoutMs, FCancel, TClock::now()};
  // libcurl writes its message here during the transfer, so it must outlive curl_easy_perform.
  char ErrorText[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(Handle, CURLOPT_URL, Url.c_str());
  curl_easy_setopt(Handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(Handle, CURLOPT_NOSIGNAL, 1L); // transfers run on worker threads
  curl_easy_setopt(Handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(Handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(Handle, CURLOPT_MAXREDIRS, KMaxRedirects);
  curl_easy_setopt(Handle, CURLOPT_BUFFERSIZE, KReceiveBuffer);
  if (FTimeoutMs > 0) curl_easy_setopt(Handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(FTimeoutMs));
  curl_easy_setopt(Handle, CURLOPT_ERRORBUFFER, ErrorText);
  curl_easy_setopt(Handle, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(Handle, CURLOPT_HEADERDATA, &State);
  curl_easy_setopt(Handle, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(Handle, CURLOPT_WRITEDATA, &State);
  curl_easy_setopt(Handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(Handle, CURLOPT_XFERINFODATA, &State);
  // Without this libcurl never calls OnProgress, and neither cancelling nor the idle time-out
  // would work.
  curl_easy_setopt(Handle, CURLOPT_NOPROGRESS, 0L);

  const CURLcode Result = curl_easy_perform(Handle);
  curl_easy_setopt(Handle, CURLOPT_ERRORBUFFER, nullptr); // ErrorText ends with this call
  // A Sink failure also fails the transfer, so it is checked before Result.
  if (State.SinkError) std::rethrow_exception(State.SinkError);
  if (Result != CURLE_OK) {
    // Both flags are set only when OnProgress returned 1, which is why they are tested before the
    // generic message.
    if (State.TimedOut)
      throw EHostError("Operation timed out after " + std::to_string(FTimeoutMs) +
                       " milliseconds with no data received");
    if (State.Cancelled) throw EHostError("The transfer was cancelled");
    throw EHostError(ErrorText[0] ? std::string(ErrorText) : std::string(curl_easy_strerror(Result)));
  }
  THttpResponse Response;
  curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &Response.Status);
  Response.Reason = std::move(State.Reason);
  const char* ContentType = nullptr;
  // The text belongs to the handle, so it is copied into the response before the handle is reused
  // or freed.
  if (curl_easy_getinfo(Handle, CURLINFO_CONTENT_TYPE, &ContentType) == CURLE_OK && ContentType)
    Response.ContentType = ContentType;
  return Response;
}

} // namespace Lanternfold
