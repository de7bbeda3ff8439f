/*
 * Opens regular files for reading, confines a relative path to a folder by resolved real paths,
 * and reads exact byte ranges with pread. OpenInsideFolder resolves both the folder and the target
 * and checks that one lies inside the other. It then opens the target through OpenRegularFile and
 * checks again where the descriptor actually points. Every open failure goes through Failed, which
 * builds a TOpenedFile with no handle, the error number and a trace text. TFileHandle owns the
 * descriptor, so any early return after opening closes it.
 */
#include "content/DiskFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lanternfold {

namespace {

std::string OpenFailure(const std::string& Path, const std::string& Why) {
  return "Cannot open file \"" + Path + "\". " + Why;
}

// Error 0 marks a path that exists but is not a regular file, and strerror is used only for a real
// error number; a directory gives "Cannot open file "x". Not a regular file".
TOpenedFile Failed(const std::string& Path, int Error) {
  TOpenedFile Out;
  Out.Error = Error;
  Out.Failure = OpenFailure(Path, Error ? std::strerror(Error) : "Not a regular file");
  return Out;
}

// realpath with a null buffer allocates its result, and the unique_ptr frees it on every way out.
// Any failure, a missing path included, gives nullopt.
std::optional<std::string> RealPath(const std::string& Path) {
  std::unique_ptr<char, decltype(&std::free)> Real(::realpath(Path.c_str(), nullptr), &std::free);
  if (!Real) return std::nullopt;
  return std::string(Real.get());
}

// The prefix must end on a component boundary: with RealFolder "/data", "/data" and "/data/a" pass
// but "/database" fails. The root needs its own case, because the boundary test would look for a
// second '/'.
bool IsInside(const std::string& Real, const std::string& RealFolder) {
  if (RealFolder == "/") return Real.starts_with('/');
  return Real == RealFolder || (Real.starts_with(RealFolder) && Real[RealFolder.size()] == '/');
}

} // namespace

// Self-assignment is skipped so the descriptor is not closed and then kept. The other handle is
// left at -1, so its destructor closes nothing.
TFileHandle& TFileHandle::operator=(TFileHandle&& Other) noexcept {
  if (this != &Other) {
    if (FDescriptor >= 0) ::close(FDescriptor);
    FDescriptor = std::exchange(Other.FDescriptor, -1);
  }
  return *this;
}

TFileHandle::~TFileHandle() {
  if (FDescriptor >= 0) ::close(FDescriptor);
}

// stat comes before open, so a device, FIFO or directory is refused without being opened.
TOpenedFile OpenRegularFile(const std::string& Path) {
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) return Failed(Path, errno);
  if (!S_ISREG(Info.st_mode)) return Failed(Path, 0);
  int Descriptor;
  // O_NONBLOCK keeps open from waiting on a FIFO swapped in after the stat, and an open
  // interrupted by a signal is retried.
  do {
    Descriptor = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (Descriptor < 0 && errno == EINTR);
  if (Descriptor < 0) return Failed(Path, errno);
  TOpenedFile Out;
  Out.Handle = TFileHandle(Descriptor);
  // The path may have changed between the two looks; what counts is what was opened.
  if (::fstat(Descriptor, &Info) != 0) return Failed(Path, errno);
  if (!S_ISREG(Info.st_mode)) return Failed(Path, 0);
  // The size is taken once here; if the file shrinks later, ReadRange reports the missing bytes.
  Out.Size = static_cast<uint64_t>(Info.st_size);
  return Out;
}

TOpenedFile OpenInsideFolder(const std::string& Folder, const std::string& Relative) {
  // Without a resolvable folder the target is not resolved, and every such case gives the same
  // ENOENT as a file outside the folder.
  const std::optional<std::string> RealFolder = RealPath(Folder);
  const std::optional<std::string> Real = RealFolder ? RealPath(Folder + "/" + Relative) : std::nullopt;
  if (!Real || !IsInside(*Real, *RealFolder)) return Failed(Folder + "/" + Relative, ENOENT);
  TOpenedFile Out = OpenRegularFile(*Real);
  if (!Out) return Out;
  // Where the descriptor really is: a component replaced by a link after realpath would show here.
  // Without /proc, the opened file must at least be the one the checked path names now.
  const std::optional<std::string> Opened = RealPath("/proc/self/fd/" + std::to_string(Out.Handle.Get()));
  bool Confined;
  if (Opened) {
    Confined = IsInside(*Opened, *RealFolder);
  } else {
    // The fallback compares the opened file's device and inode with lstat of the checked path.
    // lstat does not follow a link, so a link now standing there gives a different identity.
    struct stat Now {}, Checked {};
    Confined = ::fstat(Out.Handle.Get(), &Now) == 0 && ::lstat(Real->c_str(), &Checked) == 0 &&
               Now.st_dev == Checked.st_dev && Now.st_ino == Checked.st_ino;
  }
  if (!Confined) return Failed(*Real, ENOENT);
  return Out;
}

// pread may return fewer bytes than asked, so each pass reads at Offset + Got; a 10-byte request
// answered with 6 and then 4 bytes reads at Offset and then at Offset+6.
bool ReadRange(int Descriptor, uint64_t Offset, std::span<uint8_t> Into, std::string& Failure) {
  size_t Got = 0;
  while (Got < Into.size()) {
    const ssize_t Read = ::pread(Descriptor, Into.data() + Got, Into.size() - Got, static_cast<off_t>(Offset + Got));
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) {
      Failure = std::string("Read error: ") + std::strerror(errno);
      return false;
    }
    if (Read == 0) {
      Failure = "The file has no byte " + std::to_string(Offset + Got) + " any more: it became shorter after it was "
                "opened";
      return false;
    }
    Got += static_cast<size_t>(Read);
  }
  return true;
}

} // namespace Lanternfold
