#pragma once
// The packager's inspect command: what a packed executable carries (deciphered settings, icon, archive listing,
// ".webex" files beside it), read without running it, and the report the command prints.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/IconInfo.h"

namespace Lanternfold {

struct TArchiveEntryInfo {
  std::string Name;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  std::string Method; // "store", "deflate", ...
};

struct TPackageInfo {
  std::optional<TIconInfo> Icon;           // the MAINICON resource, when the executable carries one
  uint64_t IconBytes = 0;
  bool IconUnreadable = false;             // a MAINICON resource that is neither PNG nor ICO
  std::optional<std::string> SettingsText; // the deciphered settings, pretty-printed when JSON
  std::string SettingsProblem;             // why SettingsText is missing
  bool KeyHidden = false;                  // contentHash was replaced by a placeholder in SettingsText
  bool HasArchive = false;
  uint64_t ArchiveOffset = 0;
  uint64_t ArchiveSize = 0;
  std::vector<TArchiveEntryInfo> Entries;
  std::string ArchiveProblem; // set when bytes follow the image but do not open as a zip archive
  std::vector<std::string> ExternalFiles; // ".webex" files below the executable's folder, relative paths
};

// Fails with "<path> is not a packed executable: <reason>" for anything without the application's settings.
// The settings are shown with the content key hidden unless ShowKey.
TPackageInfo InspectPackage(const std::string& ExePath, bool ShowKey = false);
// The report printed by the packager's inspect command.
std::string FormatPackageInfo(const TPackageInfo& Info);

} // namespace Lanternfold
