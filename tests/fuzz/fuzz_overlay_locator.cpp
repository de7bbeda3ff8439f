// Feeds arbitrary bytes, as an executable file, to the appended archive locator. The bytes live in an
// anonymous in-memory file reached through /proc/self/fd, so the real file path is exercised without disk I/O.
// Checks: no crash, read failures only as EHostError, an overlay never larger than the file, and the bytes
// handed out are exactly the file's tail from the reported end of image.
#include "Diagnostics.h"
#include "HostError.h"
#include "content/OverlayJar.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile() {
  static const int Handle = [] {
    const int Fd = memfd_create("overlay-fuzz", MFD_CLOEXEC);
    if (Fd < 0) std::abort();
    return Fd;
  }();
  return Handle;
}

void Store(const uint8_t* Data, size_t Size) {
  const int Fd = MemoryFile();
  if (ftruncate(Fd, 0) != 0) std::abort();
  size_t Done = 0;
  while (Done < Size) {
    const ssize_t Wrote = pwrite(Fd, Data + Done, Size - Done, static_cast<off_t>(Done));
    if (Wrote <= 0) std::abort();
    Done += static_cast<size_t>(Wrote);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace Lanternfold;
  Store(Data, Size);
  const std::string Path = "/proc/self/fd/" + std::to_string(MemoryFile());

  TOverlayInfo Info;
  bool Located = false;
  try {
    Info = LocateOverlay(Path);
    Located = true;
  } catch (const EHostError&) {
  }

  std::vector<uint8_t> Overlay;
  bool Extracted = false;
  bool Failed = false;
  {
    TTraceCapture Capture; // formats every trace line as well
    try {
      Extracted = ExtractAppendedZipToStream(Path, Overlay);
    } catch (const EHostError&) {
      Failed = true;
    }
  }

  // Nothing is handed out unless the extraction succeeds.
  if (!Extracted && !Overlay.empty()) std::abort();
  // Both calls read the same headers: they fail together. Past the headers, extraction also reads the first
  // 4 overlay bytes, so only an overlay shorter than that fails it.
  if (!Located) {
    if (!Failed) std::abort();
    return 0;
  }
  if (Info.FileSize != Size) std::abort();
  if (!Info.HasOverlay()) {
    if (Extracted || Failed) std::abort();
    return 0;
  }
  if (Info.OverlaySize() > Size || Info.EndOfImage >= Size) std::abort();
  if (Info.OverlaySize() < 4) {
    if (!Failed) std::abort();
    return 0;
  }
  if (!Extracted || Overlay.size() != Info.OverlaySize()) std::abort();
  if (std::memcmp(Overlay.data(), Data + Info.EndOfImage, Overlay.size()) != 0) std::abort();
  return 0;
}
