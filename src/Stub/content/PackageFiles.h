#pragma once
// What the packager's build and its inspect command share: the check of an input file, the ELF magic test, reading
// a packed executable's resources, the name ending of the enciphered files beside a packed executable, and an owning handle of an open zip archive.
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <string>
#include <string_view>

#include "content/ResourceTable.h"

namespace Lanternfold {

// The name ending of the enciphered files a build writes beside the executable.
inline constexpr std::string_view KExternalSuffix = ".webex";

// Fails with EHostError unless Path is a regular file this process can open for reading; a non-empty ListedAs
// (the workspace entry the path came from) is named in the message. Returns the file's status.
struct stat CheckReadableFile(const std::string& Path, const std::string& ListedAs);

// Whether the file at Path begins with the ELF magic bytes; false when it cannot be read.
bool StartsWithElfMagic(const std::string& Path);

// The name of the resource holding a packed executable's enciphered settings.
inline constexpr std::string_view KSettingsResourceName = "SETTINGS";

// The resources of the packed executable at Path, which always hold its settings resource. Fails with EHostError
// "PATH is not a packed executable: ..." when the file has no resources or no settings resource.
TResourceTable ReadPackedResources(const std::string& Path);

// An open zip archive that is discarded, nothing written, unless it is closed and released first.
struct TZipCloser {
  void operator()(zip_t* Archive) const {
    if (Archive) zip_discard(Archive);
  }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

} // namespace Lanternfold
