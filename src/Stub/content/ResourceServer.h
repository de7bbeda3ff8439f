#pragma once
// Answers the browser's requests for "file:///" addresses: from the content store first, then from a file on
// disk, else "Not Found". A pure function of the request address, the store and the folder that relative disk
// paths are taken from; the engine adapter turns the answer into its own response object.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/ContentStore.h"

namespace Lanternfold {

struct TResourceResponse {
  // False when the address is not a "file:///" one: the engine loads it itself and nothing else is set.
  bool Handled = false;
  int Status = 0;
  std::string Reason;
  std::string Headers;     // "Content-Type: ..." or empty
  std::string ContentType; // the type alone, or empty

  // A body that is a file on disk, left for the transport to read by the range it sends.
  struct TDiskBody {
    std::string Path;
    uint64_t Size = 0; // when the answer was made
  };

  // The body: a view of the store's bytes, bytes read from disk that the response owns, or (DiskBody set, Body
  // empty) a file on disk. A response read from the store stays valid while the store is unchanged.
  std::span<const uint8_t> Body() const { return FOwnsBody ? std::span<const uint8_t>(FOwned) : FView; }
  const std::optional<TDiskBody>& DiskBody() const { return FDisk; }
  void SetBody(std::span<const uint8_t> View) {
    FView = View;
    FOwned.clear();
    FOwnsBody = false;
    FDisk.reset();
  }
  void SetBody(std::vector<uint8_t>&& Owned) {
    FOwned = std::move(Owned);
    FView = {};
    FOwnsBody = true;
    FDisk.reset();
  }
  void SetBody(TDiskBody Disk) {
    SetBody(std::span<const uint8_t>());
    FDisk = std::move(Disk);
  }

private:
  std::span<const uint8_t> FView;
  std::vector<uint8_t> FOwned;
  bool FOwnsBody = false;
  std::optional<TDiskBody> FDisk;
};

// The store path a "file:///" address asks for: the address after "file:///" without one trailing "/", cut
// before the first "?", and without a leading "index.html/" (relative links of a page addressed as
// "index.html/"). Percent-escapes stay as they are. nullopt for any other address. With Traced set, the steps
// are traced as the main window's request handler traces them.
std::optional<std::string> ResourcePathFromUri(std::string_view Uri, bool Traced);

// Serves one request. Not in the store: the disk path FileUrlToPath gives for the whole address; a path that
// names no file there is also tried below DiskFolder (where packaged pages expect files beside the program).
// Text types are read from disk as text (a byte-order mark selects UTF-8, UTF-16 LE or BE) and answered as
// UTF-8; other files are not read here but answered as a disk body (path and size), which the transport reads
// by the range it sends (media files can be large and are asked for in ranges). A file that exists but cannot be read, and an address that names no valid
// path, are answered 500 "Internal Server Error". Lines marked for the memo also go to Memo when it is set.
TResourceResponse ServeResourceRequest(std::string_view Uri, const TContentStore& Store,
                                       const std::string& DiskFolder, const TMemoSink& Memo = {});

// Debug-memo lines for a response the engine received.
std::vector<std::string> ResponseReceivedMemoLines(std::string_view Uri, int Status);

} // namespace Lanternfold
