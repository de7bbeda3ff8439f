#pragma once
// Path rules of the project workspace: every file a workspace lists lies inside the project folder (the
// HomePath) and is named by a path relative to it.
//
// Two forms of path meet here. Paths stored in a workspace use "\" separators whatever the system, so a
// workspace moves between systems unchanged; NormalizePathSeparators and IsValidRelativePath work on that
// form. Paths handed in and out for the file system (HomePath, full paths, derived output paths) are the
// host's own: "/" separators, compared with letter case, no drives (on this system every path lies on the
// same drive). CalculateRelativePath turns a host path into the stored form, ResolveFullPath the other way.
//
// Also here: the replace-when-complete file writer used for workspaces and packaged output.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace Lanternfold {

class TPathUtils {
public:
  // The stored relative form of FullPath (an existing file or folder inside HomePath), "\" separators.
  static std::string CalculateRelativePath(const std::string& HomePath, const std::string& FullPath);
  // The host path of RelativePath inside HomePath; fails when it would lie outside.
  static std::string ResolveFullPath(const std::string& HomePath, const std::string& RelativePath);
  // HomePath joined with ProjectName (trimmed, made a file name) and ".zip" / ".exe".
  static std::string DeriveZipPath(const std::string& HomePath, const std::string& ProjectName);
  static std::string DeriveExePath(const std::string& HomePath, const std::string& ProjectName);
  // Each of \ / : * ? " < > | replaced by "_".
  static std::string SanitizeFileName(const std::string& FileName);
  // Not blank and an existing folder.
  static bool ValidateHomePath(const std::string& HomePath);
  // Every "/" made "\", then doubled "\" collapsed until none is left.
  static std::string NormalizePathSeparators(const std::string& Path);
  // After trimming: not empty, second character not ":", not starting with "\" or "/", no "..", and none of
  // : * ? " < > |.
  static bool IsValidRelativePath(const std::string& RelativePath);
  // Compares drive prefixes ("C:"); paths without one (UNC, relative, every host path here) always agree.
  static bool PathsAreOnSameDrive(const std::string& Path1, const std::string& Path2);

  // Host helpers.
  // A stored relative path in the host's separators.
  static std::string ToHostPath(const std::string& StoredPath);
  // The absolute, lexically normalised host path, without a trailing separator (except for the root).
  static std::string FullHostPath(const std::string& Path);
  // Whether two host paths name the same place once made full (letter case counts on this system).
  static bool SameHostPath(const std::string& Path1, const std::string& Path2);
};

// Writes a file beside its final path and moves it into place only once it is complete, so a reader never
// sees a half-written file and a failed write leaves the old file (or no file) in place. The temporary file
// is removed when the object dies without having been published. A symbolic link at the target is followed:
// the file it points to is replaced.
class TReplacingFile {
public:
  // Creates the temporary file. Fails with "cannot create a file in <folder>: <reason>".
  explicit TReplacingFile(const std::string& TargetPath);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  void Write(std::span<const uint8_t> Data);
  void Write(std::string_view Data);
  // Appends the whole contents of another file.
  void AppendFile(const std::string& Path);
  uint64_t Size() const { return FSize; }

  // Flushes the data to disk, sets the mode and closes the file; it is not yet visible under its name.
  void Finish(mode_t Mode);
  // Moves the finished file into place.
  void Publish();
  // Finish then Publish.
  void Commit(mode_t Mode) {
    Finish(Mode);
    Publish();
  }

  const std::string& TargetPath() const { return FTarget; }

  // The mode a new file gets (0666 less the process's file-creation mask), or the mode of the file already
  // at Path.
  static mode_t ModeFor(const std::string& Path);

private:
  [[noreturn]] void Fail(const std::string& What, int Error) const;
  std::string FTarget;
  std::string FTemp;
  int FDescriptor = -1;
  uint64_t FSize = 0;
  bool FPublished = false;
};

// Writes Data to Path through a TReplacingFile, keeping the mode of a file already there.
void WriteFileReplacing(const std::string& Path, std::string_view Data);

} // namespace Lanternfold
