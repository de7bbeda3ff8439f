/*
 * Decodes web and file addresses, hands addresses to the shell, and reads whole regular files into
 * memory. FileUrlToPath builds on UrlDecode, and both report bad input by throwing EHostError
 * through InvalidAddress. ReadWholeFile checks the file type by path and again on the open handle,
 * then reads to end of file, growing its buffer as it goes.
 */
#include "content/Utilities.h"

#include "HostError.h"
#include "TextUtils.h"
#include "platform/IApplication.h"
#include "platform/IShell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lanternfold {

namespace {

// Gives the value of one hexadecimal digit in either case, or -1, so a caller can reject a
// non-digit with a single sign test.
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

[[noreturn]] void InvalidAddress(std::string_view Reason) {
  throw EHostError("Invalid file address: " + std::string(Reason));
}

} // namespace

bool IsWebUrl(std::string_view Text) {
  return StartsText("http://", Text) || StartsText("https://", Text) || StartsText("ftp://", Text);
}

std::string UrlDecode(std::string_view Text) {
  std::string Result;
  Result.reserve(Text.size());
  for (size_t At = 0; At < Text.size(); ++At) {
    const char C = Text[At];
    if (C == '+') {
      Result.push_back(' ');
    } else if (C != '%') {
      Result.push_back(C);
    } else if (At + 1 < Text.size() && Text[At + 1] == '%') {
      Result.push_back('%');
      ++At;
    } else {
      // The bounds tests give -1 for a "%" too near the end, so "%4" throws just as "%G1" does;
      // "%41" gives 4*16+1 = 65.
      const int High = At + 1 < Text.size() ? HexValue(Text[At + 1]) : -1;
      const int Low = At + 2 < Text.size() ? HexValue(Text[At + 2]) : -1;
      if (High < 0 || Low < 0) InvalidAddress("bad escape sequence");
      Result.push_back(static_cast<char>(High * 16 + Low));
      // Skips the two digits; the loop's ++At then moves past them.
      At += 2;
    }
  }
  return Result;
}

std::string FileUrlToPath(std::string_view Url) {
  std::string_view Rest = Url;
  if (StartsText("file://", Rest)) Rest.remove_prefix(7);
  std::string Path = UrlDecode(Rest);
  // Tested after decoding, because "%00" only becomes NUL there.
  if (Path.find('\0') != std::string::npos) InvalidAddress("NUL character");
  // The round trip through UTF-16 turns bytes that are not UTF-8 into U+FFFD.
  if (!IsValidUtf8(Path)) Path = Utf16ToUtf8(Utf8ToUtf16(Path));
  return Path;
}

void OpenUrlInDefaultBrowser(IShell& Shell, IApplication& Application, const std::string& Url) {
  const int Code = Shell.OpenTarget(Url);
  // Shell results at or below ShellFailureLimit count as failures.
  if (Code <= ShellFailureLimit)
    Application.ShowMessage("Error opening URL. Error code: " + std::to_string(Code), TMessageKind::Warning);
}

void OpenUrlInNewBrowserWindow(IShell& Shell, const std::string& Url) {
  const std::string Browser = Shell.DefaultBrowserPath();
  // When no browser path is known, the default handler opens Url, and its result is ignored.
  if (!Browser.empty())
    Shell.StartProgram(Browser, {"--new-window", Url});
  else
    Shell.OpenTarget(Url);
}

std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
  // Checked before opening as well: opening some devices already does something.
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) throw EHostError("Cannot open file \"" + Path + "\". " + std::strerror(errno));
  if (!S_ISREG(Info.st_mode)) throw EHostError("Cannot open file \"" + Path + "\". Not a regular file");
  int Handle;
  do {
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the loop retries an open
    // interrupted by a signal.
    Handle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (Handle < 0 && errno == EINTR);
  if (Handle < 0) throw EHostError("Cannot open file \"" + Path + "\". " + std::strerror(errno));
  // Closes the handle on every way out, including the throws below.
  struct TCloser {
    int Handle;
    ~TCloser() { ::close(Handle); }
  } Closer{Handle};

  // Checked again on the open handle, since the path may name a different file by now than the one
  // stat saw.
  if (::fstat(Handle, &Info) != 0) throw EHostError("Cannot open file \"" + Path + "\". " + std::strerror(errno));
  if (!S_ISREG(Info.st_mode)) throw EHostError("Cannot open file \"" + Path + "\". Not a regular file");

  // Read up to the end rather than up to the size: a file may grow meanwhile, and some report no size at all.
  constexpr size_t Chunk = 64 * 1024;
  // One byte more than the size, so a file that did not grow ends with read() returning 0 and no
  // resize: a 10-byte file gets 11 bytes, reads 10, then reads 0.
  std::vector<uint8_t> Bytes(static_cast<size_t>(Info.st_size) + 1);
  size_t Got = 0;
  for (;;) {
    // Grows by at least 64 KiB, or by half the buffer when that is more: a full 11-byte buffer
    // grows to 65547.
    if (Got == Bytes.size()) Bytes.resize(Bytes.size() + std::max(Chunk, Bytes.size() / 2));
    const ssize_t Read = ::read(Handle, Bytes.data() + Got, Bytes.size() - Got);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) throw EHostError("Stream read error");
    if (Read == 0) break;
    Got += static_cast<size_t>(Read);
  }
  // Trims the buffer to the bytes actually read.
  Bytes.resize(Got);
  return Bytes;
}

} // namespace Lanternfold
