#pragma once
// Serving the browser's requests: the answer to one request (status, headers, body as GBytes) made once and sent
// through either transport, a scheme response or the loopback media relay.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/IBrowserEngine.h"

namespace Lanternfold {

// A response body as GBytes without copying: a view is kept alive by its owner, owned bytes move along.
GBytes* BodyBytes(TWebResourceResponse& Response);

// The answer to one request, ready for either transport (scheme response or relay).
struct TAnswer {
  int Status = 404;
  std::string Reason = "Not Found";
  GBytes* Body = nullptr; // owned
  std::vector<std::pair<std::string, std::string>> Headers;

  TAnswer() = default;
  TAnswer(const TAnswer&) = delete;
  TAnswer& operator=(const TAnswer&) = delete;
  TAnswer(TAnswer&& Other) noexcept
      : Status(Other.Status), Reason(std::move(Other.Reason)), Body(std::exchange(Other.Body, nullptr)),
        Headers(std::move(Other.Headers)) {}
  ~TAnswer() {
    if (Body) g_bytes_unref(Body);
  }
};

struct TAnswerOptions {
  const char* Range = nullptr; // the request's Range header
  bool CrossOrigin = false;    // readable from every origin
  bool NoStore = false;        // never kept in a cache
};

// Status, reason, content type and body become an answer; a 200 answer honours a single byte range.
TAnswer MakeAnswer(int Status, std::string Reason, const std::string& ContentType, GBytes* Body,
                   const TAnswerOptions& Options);
TAnswer NotFound(const TAnswerOptions& Options);
void FinishSchemeRequest(WebKitURISchemeRequest* Request, TAnswer Answer);
void FinishRelayMessage(SoupServerMessage* Message, TAnswer Answer);
std::string ContentTypeOfFile(const std::string& Path);
// A file of a mapped folder, mapped into memory (no copy; pages are read as they are sent).
GBytes* MapFile(const std::string& Path, int& Status);

} // namespace Lanternfold
