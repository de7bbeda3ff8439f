#pragma once
// The packager's work, kept apart from its command line so that it can be tested directly:
//
// - InitWorkspace: a new workspace (".web") listing every file of a folder, with default settings.
// - BuildPackage: the packed executable. It is the host executable with the application resource section
//   holding the enciphered SETTINGS document, followed by a zip archive of the workspace's included internal
//   entries under their archive paths ("/" separators; enciphered entries named with ".wtex" and enciphered
//   with the content key); external entries become enciphered ".webex" files beside the executable.
// - InspectPackage: what a packed executable carries (deciphered settings, archive listing, ".webex" files).
//
// The project folder of a workspace is the folder the workspace file lies in. Failures are EHostError with a
// one-line message naming the file at fault; a failed build leaves nothing behind (every output is written
// beside its place and moved there only when all of them are complete).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Lanternfold {

// ---------------------------------------------------------------- init

struct TInitOptions {
  std::string Folder;        // the folder whose files make up the application
  std::string WorkspacePath; // empty: Folder/<folder name>.web
  bool Replace = false;      // replace an existing workspace file
};

struct TInitResult {
  std::string WorkspacePath;
  size_t FileCount = 0;
  std::string HomePage; // empty when the folder has no index.html or index.htm
};

// Lists every regular file below Folder (symbolic links to files followed, links to folders not entered),
// sorted by path, except hidden files and folders (names starting with "."), the workspace itself, a packed
// executable already at the default output path and ".webex" files (packager output). The settings are the defaults with a fresh guid and content key, the
// folder's name as title, the folder's index page as start page and requireInternet false.
TInitResult InitWorkspace(const TInitOptions& Options);

// ---------------------------------------------------------------- build

struct TPackProgress {
  double Fraction = 0;     // 0 .. 1
  uint64_t TotalBytes = 0; // bytes of all packed files
  size_t TotalFiles = 0;
};

struct TBuildOptions {
  std::string WorkspacePath;
  std::string OutputPath; // empty: DefaultOutputPath(WorkspacePath)
  std::string HostPath;   // the host executable to pack into
  std::function<void(const TPackProgress&)> Progress;
};

struct TBuildResult {
  std::string OutputPath;
  std::vector<std::string> ArchiveEntries; // names inside the zip, in archive order
  std::vector<std::string> ExternalFiles;  // full paths of the ".webex" files written
  uint64_t InputBytes = 0;
};

TBuildResult BuildPackage(const TBuildOptions& Options);

// The workspace's folder and its file name without extension (made a valid file name).
std::string DefaultOutputPath(const std::string& WorkspacePath);

// ---------------------------------------------------------------- inspect

struct TArchiveEntryInfo {
  std::string Name;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  std::string Method; // "store", "deflate", ...
};

struct TPackageInfo {
  std::optional<std::string> SettingsText; // the deciphered settings, pretty-printed when JSON
  std::string SettingsProblem;             // why SettingsText is missing
  bool HasArchive = false;
  uint64_t ArchiveOffset = 0;
  uint64_t ArchiveSize = 0;
  std::vector<TArchiveEntryInfo> Entries;
  std::string ArchiveProblem; // set when bytes follow the image but do not open as a zip archive
  std::vector<std::string> ExternalFiles; // ".webex" files below the executable's folder, relative paths
};

TPackageInfo InspectPackage(const std::string& ExePath);
// The report printed by the packager's inspect command.
std::string FormatPackageInfo(const TPackageInfo& Info);

} // namespace Lanternfold
