#pragma once
// The host's HTTP client for transfers a page asks for, over libcurl. One THttpClient is one transfer's client:
// made for it, used for one GET, and freed after it.
//
// What every transfer does: a plain GET with no headers of the host's own, redirects followed, the proxy taken
// from the environment (http_proxy, https_proxy, all_proxy, no_proxy, as libcurl reads them), http and https
// only (also for redirects, so a page cannot reach local files through an address). The time-out limits the
// connection and every wait for response data; a body keeps arriving for as long as data keeps coming, so a
// large download is not cut off by a total time limit.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Lanternfold {

struct THttpResponse {
  long Status = 0;         // of the last response, after redirects
  std::string Reason;      // its reason phrase ("Not Found"); empty when the server sent none
  std::string ContentType; // its Content-Type header as sent; empty when absent
};

class THttpClient {
public:
  // TimeoutMs: the limit for connecting and for each wait for response data; 0 or less leaves libcurl's own
  // connection limit and no limit on waits. Cancel, when given, ends the transfer soon after it becomes true.
  explicit THttpClient(int64_t TimeoutMs, const std::atomic<bool>* Cancel = nullptr);
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  // GETs Url. The body of a 200 response is handed to Sink piece by piece as it arrives (the body of any other
  // status is discarded). Raises EHostError with the client's message when no response was had (no connection,
  // name not resolved, time-out, cancelled), and passes on what Sink raises.
  THttpResponse Get(const std::string& Url, const std::function<void(std::string_view)>& Sink);

private:
  void* FHandle; // the CURL easy handle
  int64_t FTimeoutMs;
  const std::atomic<bool>* FCancel;
};

} // namespace Lanternfold
