#pragma once
// Serving the browser's requests: the answer to one request (status, headers, and a body that is either bytes
// in memory or a range of an open file) made once and sent through either transport, a scheme response or the
// loopback media relay. A file's range is read with positioned reads as it is sent, never mapped (a file that
// another program truncates would fault a mapped read) and never on the UI thread when it is large.
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/DiskFile.h"
#include "platform/IBrowserEngine.h"

namespace Lanternfold {

// A response body as GBytes without copying: a view is kept alive by its owner, owned bytes move along.
GBytes* BodyBytes(TWebResourceResponse& Response);

// The answer to one request, ready for either transport (scheme response or relay).
struct TAnswer {
  int Status = 404;
  std::string Reason = "Not Found";
  GBytes* Body = nullptr; // owned; null when the body is a file's range
  TFileHandle File;       // the body as FileLength bytes of this file from FileOffset
  uint64_t FileOffset = 0;
  uint64_t FileLength = 0;
  std::vector<std::pair<std::string, std::string>> Headers;

  TAnswer() = default;
  TAnswer(const TAnswer&) = delete;
  TAnswer& operator=(const TAnswer&) = delete;
  TAnswer(TAnswer&& Other) noexcept
      : Status(Other.Status), Reason(std::move(Other.Reason)), Body(std::exchange(Other.Body, nullptr)),
        File(std::move(Other.File)), FileOffset(Other.FileOffset), FileLength(Other.FileLength),
        Headers(std::move(Other.Headers)) {}
  ~TAnswer() {
    if (Body) g_bytes_unref(Body);
  }
  uint64_t BodySize() const { return Body ? g_bytes_get_size(Body) : FileLength; }
};

struct TAnswerOptions {
  const char* Range = nullptr; // the request's Range header
  std::string AllowedOrigin;   // an origin that may read the answer from elsewhere (echoed, with Vary: Origin)
  bool NoStore = false;        // never kept in a cache
};

// Status, reason, content type and body become an answer; a 200 answer honours a single byte range.
TAnswer MakeAnswer(int Status, std::string Reason, const std::string& ContentType, GBytes* Body,
                   const TAnswerOptions& Options);
// The same for a body that is the first Size bytes of an open file: only the range sent is ever read.
TAnswer MakeFileAnswer(int Status, std::string Reason, const std::string& ContentType, TFileHandle File,
                       uint64_t Size, const TAnswerOptions& Options);
// The host's answer to a request: its bytes, or the disk file it names (opened here, read when sent).
TAnswer AnswerOf(TWebResourceResponse& Response, const TAnswerOptions& Options);
TAnswer NotFound(const TAnswerOptions& Options);
void FinishSchemeRequest(WebKitURISchemeRequest* Request, TAnswer Answer);
void FinishRelayMessage(SoupServerMessage* Message, TAnswer Answer);
std::string ContentTypeOfFile(const std::string& Path);

} // namespace Lanternfold
