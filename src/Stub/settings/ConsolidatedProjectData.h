#pragma once
// The project workspace (".web"): the editable home of the settings document together with the list of
// files that make up the packaged application.
//
//   {
//       "fileVersion": "3.0",
//       "project": { ...the settings document's "project" object... },
//       "fileManagement": { "created", "modified", "version", "author", "projectName", "files": [...] }
//   }
//
// Entries name their files by paths relative to the project folder with "\" separators (TPathUtils), and
// dates are local clock readings written "YYYY-MM-DDTHH:MM:SS.mmmZ" (the Z is written although the value is
// not UTC), so a workspace reads the same on every system. The file is UTF-8 without a byte-order mark,
// indented by 4 blanks; a file that is not UTF-8 is read as Windows-1252 text.
//
// Also here: the settings owner's operations that save the current settings into a workspace and load them
// back from one.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace Lanternfold {

class TProjectItem;
class TProjectManager;

// A local date and time with millisecond resolution. The zero value is 1899-12-30 00:00:00.000.
using TDateTime = std::chrono::local_time<std::chrono::milliseconds>;
TDateTime ZeroDateTime();
// The local clock now, to the millisecond.
TDateTime NowDateTime();
// "%.4d-%.2d-%.2dT%.2d:%.2d:%.2d.%.3dZ".
std::string FormatWorkspaceDateTime(TDateTime Value);
// The inverse of FormatWorkspaceDateTime; nullopt for text not in that exact form or not a real date and time.
std::optional<TDateTime> ParseWorkspaceDateTime(std::string_view Text);
// A file's last-write time on the local clock, cut to whole milliseconds so that it survives being written
// to a workspace and read back; nullopt when the file cannot be examined.
std::optional<TDateTime> FileModifiedTime(const std::string& Path);

enum class TInclusionType { Included, Excluded, Conditional };
enum class TStorageType { Internal, External };
enum class TCompressionType { None, Fast, Normal, Maximum };

std::string_view InclusionTypeText(TInclusionType Value);
std::string_view StorageTypeText(TStorageType Value);
std::string_view CompressionTypeText(TCompressionType Value);

class TProjectFileEntry {
public:
  std::string FRelativePath;
  std::string FVirtualPath;
  bool FIsVirtualFolder = false;
  TInclusionType FInclusionType = TInclusionType::Included;
  TStorageType FStorageType = TStorageType::Internal;
  TCompressionType FCompressionType = TCompressionType::Normal;
  int64_t FFileSize = 0;
  TDateTime FModified = ZeroDateTime();
  std::string FChecksum; // carried unchanged, never computed
  bool FEnabled = true;
  bool FEncrypted = false;

  explicit TProjectFileEntry(std::string ARelativePath = std::string());

  // HomePath, a separator and the relative path in host form; the relative path alone for an empty HomePath.
  std::string GetFullPath(const std::string& HomePath) const;
  // The file-name part of the relative path.
  std::string GetDisplayName() const;
  // The path inside the archive: the virtual path, else the relative path, with ".wtex" appended when the
  // entry is enciphered and not a virtual folder.
  std::string GetArchivePath() const;
  bool IsVirtual() const;

  // Size and last-write time of the file in HomePath; a virtual folder gets 0 and now; a missing or
  // unreadable file gets 0 and the zero date.
  void UpdateFileInfo(const std::string& HomePath);
  // True unless the file exists and its last-write time equals the stored one exactly.
  bool IsFileChanged(const std::string& HomePath) const;

  nlohmann::ordered_json ToJSON() const;
  void FromJSON(const nlohmann::ordered_json& JSON);
};

class TFileManagementData {
public:
  TDateTime FCreated;
  TDateTime FModified;
  std::string FVersion;
  std::string FAuthor;
  std::string FProjectName;
  std::vector<std::unique_ptr<TProjectFileEntry>> FFiles;

  TFileManagementData();

  // Empty list, created and modified now, version "1.0", no author; the project name stays.
  void Clear();
  // Adds the existing file FilePath under its path relative to HomePath, or returns the entry already listed
  // under that path. nullptr when no file exists at FilePath. Path rule failures propagate as EHostError.
  TProjectFileEntry* AddFile(const std::string& FilePath, const std::string& HomePath);
  // First entry whose relative path matches without regard to letter case.
  TProjectFileEntry* FindFile(const std::string& RelativePath) const;
  bool RemoveFile(const std::string& RelativePath);
  void RefreshAllFiles(const std::string& HomePath);

  nlohmann::ordered_json ToJSON() const;
  void FromJSON(const nlohmann::ordered_json& JSON);
};

class TProjectData {
public:
  std::string FFileVersion;
  nlohmann::ordered_json FProject; // the settings document's "project" object, as read
  TFileManagementData FFileManagement;

  TProjectData();

  // fileVersion "3.0", an empty project object and a cleared file list.
  void Clear();
  nlohmann::ordered_json ToJSON() const;
  void FromJSON(const nlohmann::ordered_json& JSON);
  // The document text as written to disk.
  std::string ToText() const;

  // Reads a workspace file, tracing every step; false (never an exception) when it cannot be read.
  bool LoadFromFile(const std::string& FilePath);
  // Writes the workspace file (replacing it only once complete); false on any failure.
  bool SaveToFile(const std::string& FilePath) const;
};

// ---------------------------------------------------------------- the settings owner's workspace operations

// Saves the current settings into the workspace next to the current project path (extension ".web"),
// keeping the file list of the workspace already there, or of the one the settings were loaded from.
bool SaveCurrentProjectJSON(TProjectManager& Manager);
bool SaveCurrentProject(TProjectManager& Manager);
// Loads a workspace's settings as the current settings.
bool LoadProjectFromPath(TProjectManager& Manager, const std::string& ProjectPath);
bool LoadConsolidatedProject(TProjectManager& Manager, const std::string& ProjectPath);

// Paths derived from the settings item: the source zip beside the start page, the output executable beside
// the project file. Empty when neither is known; path rule failures propagate as EHostError.
std::string GetSourceZipFile(const TProjectItem& Project);
std::string GetOutputExeFile(const TProjectItem& Project);

// The file name with its extension replaced (or added when it has none).
std::string ChangeFileExt(const std::string& Path, const std::string& Extension);

} // namespace Lanternfold
