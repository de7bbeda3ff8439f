#pragma once
// What the host answers to one resource request of the browser engine.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Lanternfold {

// An answer to a resource request. The body is a view of bytes kept alive by BodyOwner (content store data is
// served without copying), Owned bytes, or a file on disk (FilePath set, FileSize bytes long when the answer was
// made) that the transport reads by the range it sends, off the UI thread when it is large.
struct TWebResourceResponse {
  int Status = 404;
  std::string Reason = "Not Found";
  std::string ContentType;
  std::vector<uint8_t> Owned;
  const uint8_t* BodyData = nullptr;
  size_t BodySize = 0;
  std::shared_ptr<const void> BodyOwner;
  std::string FilePath;
  uint64_t FileSize = 0;

  const uint8_t* Data() const { return BodyData ? BodyData : Owned.data(); }
  size_t Size() const { return BodyData ? BodySize : Owned.size(); }
};

} // namespace Lanternfold
