/*
 * Checks input files and recognises packed executables for the packager. CheckReadableFile stats a
 * path and opens it to find the first reason it cannot be used. StartsWithElfMagic compares the
 * first four bytes. ReadPackedResources accepts a file only when its application resources include
 * the settings resource, and rewords any failure so it names the path.
 */
#include "content/PackageFiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "HostError.h"
#include "content/ExeResources.h"

namespace Lanternfold {

struct stat CheckReadableFile(const std::string& Path, const std::string& ListedAs) {
  struct stat Info {};
  const std::string Listed = ListedAs.empty() ? std::string() : " (listed as " + ListedAs + ")";
  if (stat(Path.c_str(), &Info) != 0) throw EHostError("file not found: " + Path + Listed);
  if (!S_ISREG(Info.st_mode)) throw EHostError("not a regular file: " + Path + Listed);
  // The descriptor is opened only to prove read permission and is closed at once; the status
  // gathered before the open is what the caller gets.
  const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) throw EHostError("cannot read " + Path + Listed + ": " + std::strerror(errno));
  close(Descriptor);
  return Info;
}

bool StartsWithElfMagic(const std::string& Path) {
  const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) return false;
  char Magic[4] = {};
  const ssize_t Got = read(Descriptor, Magic, sizeof Magic);
  close(Descriptor);
  // Got must be exactly 4, so a file shorter than four bytes, or a failed read returning -1, gives
  // false.
  return Got == 4 && std::memcmp(Magic, "\x7F" "ELF", 4) == 0;
}

TResourceTable ReadPackedResources(const std::string& Path) {
  TResourceTable Resources;
  try {
    Resources = ReadApplicationResources(Path);
  } catch (const EHostError& E) {
    throw EHostError(Path + " is not a packed executable: " + E.what());
  }
  if (!Resources.Find(RT_RCDATA, KSettingsResourceName))
    throw EHostError(Path + " is not a packed executable: it carries no application settings");
  return Resources;
}

} // namespace Lanternfold
