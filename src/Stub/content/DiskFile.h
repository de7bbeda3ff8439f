#pragma once
// Files on disk that answers send by range: opening a regular file (never blocking on a pipe), confining a path
// to a folder by its real location, and positioned reads of just the range an answer sends. A file that became
// shorter after its size was taken gives an error, never a fault (nothing is mapped).
#include <cstdint>
#include <span>
#include <string>
#include <utility>

namespace Lanternfold {

// An open file descriptor, closed with the object.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int Descriptor) : FDescriptor(Descriptor) {}
  TFileHandle(TFileHandle&& Other) noexcept : FDescriptor(std::exchange(Other.FDescriptor, -1)) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  ~TFileHandle();

  int Get() const { return FDescriptor; }
  explicit operator bool() const { return FDescriptor >= 0; }
  // Hands the descriptor over; the handle no longer closes it.
  int Release() { return std::exchange(FDescriptor, -1); }

private:
  int FDescriptor = -1;
};

// A regular file opened for reading, with its size at opening; or why it could not be opened: Error is the
// system's error number (ENOENT also for a path outside a confining folder), 0 when the path names something
// that is not a regular file. Failure is the text for a trace.
struct TOpenedFile {
  TFileHandle Handle;
  uint64_t Size = 0;
  int Error = 0;
  std::string Failure;

  explicit operator bool() const { return static_cast<bool>(Handle); }
};

// Opens Path for reading when it is a regular file. Checked before opening as well, since opening some devices
// already does something; a pipe never blocks the opening.
TOpenedFile OpenRegularFile(const std::string& Path);

// Opens Relative below Folder when its real location (symbolic links followed) lies inside the folder's own
// real location; anything else is ENOENT, as if it were not there. After opening, the descriptor's own location
// is checked again, so a link swapped in between the check and the opening cannot lead out either.
TOpenedFile OpenInsideFolder(const std::string& Folder, const std::string& Relative);

// Reads exactly Into.size() bytes at Offset with positioned reads (no file position is used, so several
// threads may read one descriptor). False, with Failure set, when the read fails or the file ends sooner.
bool ReadRange(int Descriptor, uint64_t Offset, std::span<uint8_t> Into, std::string& Failure);

} // namespace Lanternfold
