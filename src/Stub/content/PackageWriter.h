#pragma once
// The packager's work, kept apart from its command line so that it can be tested directly:
//
// - InitWorkspace: a new workspace (".web") listing every file of a folder, with default settings.
// - UpdateWorkspace: the workspace's file list brought up to date with its folder, identity and settings kept.
// - BuildPackage: the packed executable. It is the host executable with the application resource section
//   holding the enciphered SETTINGS document, followed by a zip archive of the workspace's included internal
//   entries under their archive paths ("/" separators; enciphered entries named with ".wtex" and enciphered
//   with the content key); external entries become enciphered ".webex" files beside the executable.
// - ReadAppIdentity, ListRunFiles: what the desktop entry and a developer run need from a workspace or a
//   packed executable.
//
// What a packed executable carries is read by InspectPackage (content/PackedExecutableInfo.h).
//
// The project folder of a workspace is the folder the workspace file lies in. Failures are EHostError with a
// one-line message naming the file at fault; a failed or cancelled build leaves nothing behind (every output
// is written beside its place and moved there only when all of them are complete), and a build never writes
// over one of its own inputs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Lanternfold {

class TProjectItem;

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

// Lists every file of the application below Folder (see ListApplicationFiles), sorted by path. The settings
// are the defaults with a fresh guid and content key, the folder's name as title, the folder's index page as
// start page and requireInternet false.
TInitResult InitWorkspace(const TInitOptions& Options);

// The regular files below Folder that make up an application (symbolic links to files followed, links to
// folders not entered), sorted by path. Left out: hidden files and folders (names starting with "."),
// "node_modules" folders, the workspace Workspace, and the packager's own files: other workspaces (".web"
// files holding a file list), ".webex" files and packed executables (ELF files with an application resource
// section).
std::vector<std::string> ListApplicationFiles(const std::string& Folder, const std::string& Workspace);

// ---------------------------------------------------------------- icon

// The icon file a workspace names (appIconFile, relative to the workspace's folder or absolute), checked to
// be a PNG or an ICO. Fails with EHostError naming the file when it is missing, unreadable or neither.
std::vector<uint8_t> ReadAppIconFile(const std::string& WorkspacePath, const std::string& IconFile);

// ---------------------------------------------------------------- update

struct TUpdateOptions {
  std::string WorkspacePath;
  std::string Folder; // empty: the folder the workspace's files were listed from (ApplicationFolder)
};

struct TUpdateResult {
  std::string WorkspacePath;
  std::string Folder;
  std::vector<std::string> Added;   // relative paths as stored
  std::vector<std::string> Removed; // relative paths as stored
  size_t FileCount = 0;
};

// Re-reads the folder into the workspace's file list: entries whose file still exists stay with every
// setting they have (storage, enciphering, compression, inclusion, virtual path) and get their size and time
// refreshed; entries whose file has gone are dropped; files not yet listed are added with the defaults init
// gives. The settings document (guid, content key and every setting) is written back unchanged.
TUpdateResult UpdateWorkspace(const TUpdateOptions& Options);

// ---------------------------------------------------------------- build

struct TPackProgress {
  double Fraction = 0;     // 0 .. 1
  uint64_t TotalBytes = 0; // bytes of all packed files
  size_t TotalFiles = 0;
};

struct TBuildOptions {
  std::string WorkspacePath;
  // Empty: DefaultOutputPath(WorkspacePath). Ending in "/": an existing folder that receives the executable
  // under its default name. An existing folder without the "/" is refused, as is any path that is one of the
  // build's inputs (the workspace, the host, a listed file, the application folder), compared by the file
  // it reaches.
  std::string OutputPath;
  std::string HostPath; // the host executable to pack into
  std::function<void(const TPackProgress&)> Progress;
  // Asked between steps and while the archive is written; true stops the build with EHostError "build
  // interrupted" before anything is put in place.
  std::function<bool()> Cancelled;
};

struct TBuildResult {
  std::string OutputPath;
  std::vector<std::string> ArchiveEntries; // names inside the zip, in archive order
  std::vector<std::string> ExternalFiles;  // full paths of the ".webex" files written
  uint64_t InputBytes = 0;
};

// Also removes the ".webex" files an earlier build to the same output wrote and this one did not (they are
// listed in ExternalListPath(output)); nothing else beside the output is touched.
TBuildResult BuildPackage(const TBuildOptions& Options);

// The workspace's file name without extension (made a valid file name) in the folder "<application folder
// name>-build" beside the application folder, so that a build never writes into the application's files.
std::string DefaultOutputPath(const std::string& WorkspacePath);
// The folder the workspace's files are laid out from: the folder init listed. When every file entry's virtual
// path is the end of its relative path under one common folder (init with the workspace outside the folder),
// that folder; otherwise the workspace's own folder.
std::string ApplicationFolder(const std::string& WorkspacePath);
// The hidden file beside an executable that lists the ".webex" files its build wrote, one relative path a line.
std::string ExternalListPath(const std::string& OutputPath);

// Reads a workspace for the packager: fails with "<path>:<line>:<column>: <reason>" for a JSON syntax error,
// and when the document is not an object or (with RequireFileList) has no "fileManagement"."files" list.
class TProjectData;
void ReadWorkspace(const std::string& WorkspacePath, TProjectData& Data, bool RequireFileList);

// ---------------------------------------------------------------- app identity and developer runs

// The settings a build of the workspace packs: the workspace's "project" section read as the host reads the
// SETTINGS resource. Fails with EHostError naming the workspace when it cannot be read.
TProjectItem ReadWorkspaceSettings(const std::string& WorkspacePath);

// What names an application on the desktop: its settings, its icon file's bytes (empty when it has none) and
// the executable that runs it.
struct TAppIdentity {
  std::unique_ptr<TProjectItem> Settings;
  std::vector<uint8_t> Icon;
  std::string Executable; // full path
};
// From a packed executable (its SETTINGS and MAINICON resources; Executable is its full path) or from a
// workspace (its settings and appIconFile; Executable is where build writes by default, DefaultOutputPath).
TAppIdentity ReadAppIdentity(const std::string& WorkspaceOrExecutable);

// One file of a developer run: the key the host's store would hold it under in a packed build (the archive
// name without ".wtex" for internal files, the "\"-separated path for external ones) and the file on disk.
struct TRunFile {
  std::string Key;
  std::string Source;
};
// The included, enabled files of a workspace with their store keys, in list order. Fails with EHostError when
// the workspace cannot be read or has no file list; a listed path that is not valid is left out.
std::vector<TRunFile> ListRunFiles(const std::string& WorkspacePath);

} // namespace Lanternfold
