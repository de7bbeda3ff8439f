/*
 * Checks and converts workspace paths between the stored "\" form and host paths, and writes files
 * through a temporary file beside the target. CalculateRelativePath and ResolveFullPath both make
 * their paths full with FullHostPath, then require the result to lie strictly below the home
 * folder through StartsInside. Every failed check throws EHostError naming the path involved.
 * TReplacingFile must be driven in order: construct it (which creates the hidden temporary), Write
 * or AppendFile, Finish (mode, flush, close), then Publish (rename over the target). Destroying it
 * before Publish deletes the temporary, and WriteFileReplacing runs that whole sequence for one
 * block of text.
 */
#include "settings/PathUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HostError.h"
#include "TextUtils.h"

namespace Lanternfold {

namespace fs = std::filesystem;

namespace {

// Characters that may not appear in a stored relative path (a drive colon included).
constexpr std::string_view KInvalidPathChars = ":*?\"<>|";
// Characters replaced in a file name made from a project name.
constexpr std::string_view KInvalidNameChars = "\\/:*?\"<>|";

// Blank means empty after Trim, so a value that Trim reduces to nothing fails the same checks as
// an empty one.
bool IsBlank(const std::string& Text) { return Trim(Text).empty(); }

// Only the first "%s" is replaced and a message without one comes back unchanged; ("Path does not
// exist: %s", "/p/x") gives "Path does not exist: /p/x".
std::string Format1(std::string_view Message, const std::string& Value) {
  std::string Out(Message);
  if (const size_t At = Out.find("%s"); At != std::string::npos) Out.replace(At, 2, Value);
  return Out;
}

bool IsFolder(const std::string& Path) {
  std::error_code Error;
  // The error_code overload turns a failure such as denied access into false instead of throwing,
  // so an unreachable folder counts as missing.
  return fs::is_directory(Path, Error);
}

bool Exists(const std::string& Path) {
  // As above, a file system error reads as "does not exist" rather than throwing.
  std::error_code Error;
  return fs::exists(Path, Error);
}

// Whether Path lies strictly inside Home (both full host paths); Rest receives the part below Home.
bool StartsInside(const std::string& Home, const std::string& Path, std::string& Rest) {
  // Appending "/" keeps a sibling from matching: with Home "/p", the path "/pq/a" is refused while
  // "/p/a" gives Rest "a". The root already ends in "/", so it is used as it is.
  const std::string Prefix = Home == "/" ? Home : Home + "/";
  // The size test makes a Path equal to Home, or to Home plus "/", count as outside, since either
  // would leave an empty Rest.
  if (Path.size() <= Prefix.size() || Path.compare(0, Prefix.size(), Prefix) != 0) return false;
  Rest = Path.substr(Prefix.size());
  return true;
}

std::string DerivePath(const std::string& HomePath, const std::string& ProjectName, std::string_view Extension,
                       std::string_view MissingFolderMessage) {
  // The blank checks run before the folder check, so an empty argument gets its own message
  // instead of a missing-folder one.
  if (IsBlank(HomePath)) throw EHostError("HomePath cannot be empty");
  if (IsBlank(ProjectName)) throw EHostError("ProjectName cannot be empty");
  if (!IsFolder(HomePath)) throw EHostError(Format1(MissingFolderMessage, HomePath));
  const std::string Name = TPathUtils::SanitizeFileName(Trim(ProjectName));
  std::string Home = HomePath;
  while (Home.size() > 1 && Home.back() == '/') Home.pop_back();
  // For example, HomePath "/work/" and ProjectName "My:App" give the name "My_App" and the result
  // "/work/My_App.zip".
  return (fs::path(Home) / (Name + std::string(Extension))).lexically_normal().string();
}

} // namespace

// ---------------------------------------------------------------- TPathUtils

std::string TPathUtils::CalculateRelativePath(const std::string& HomePath, const std::string& FullPath) {
  if (IsBlank(HomePath)) throw EHostError("HomePath cannot be empty");
  if (IsBlank(FullPath)) throw EHostError("FullPath cannot be empty");
  // Existence of FullPath is tested before HomePath is checked, so a missing file is reported even
  // when HomePath is also wrong.
  if (!Exists(FullPath)) throw EHostError(Format1("Path does not exist: %s", FullPath));
  if (!IsFolder(HomePath)) throw EHostError(Format1("HomePath directory does not exist: %s", HomePath));

  // Both paths are made absolute and lexically normal before comparing, so spellings with "." or
  // ".." steps compare as their plain full form.
  const std::string Home = FullHostPath(HomePath);
  const std::string Full = FullHostPath(FullPath);
  // Host paths made full begin with "/", so no drive prefix is found and this test passes for
  // them; it can only refuse inputs that carry drive letters.
  if (!PathsAreOnSameDrive(NormalizePathSeparators(Home), NormalizePathSeparators(Full)))
    throw EHostError("Paths are on different drives: " + Home + " and " + Full);

  std::string Rest;
  // For example, Home "/p" and Full "/p/img/a.png" give Rest "img/a.png", which is returned as
  // "img\a.png".
  if (!StartsInside(Home, Full, Rest))
    throw EHostError("File path is outside project directory: " + Full + " not within " + Home);
  // A "\" inside a host file name would read back as a separator and name another file, so such a name
  // cannot be stored.
  if (Rest.find('\\') != std::string::npos || !IsValidRelativePath(NormalizePathSeparators(Rest)))
    throw EHostError(Format1("Invalid relative path calculated: %s", NormalizePathSeparators(Rest)));
  return NormalizePathSeparators(Rest);
}

std::string TPathUtils::ResolveFullPath(const std::string& HomePath, const std::string& RelativePath) {
  if (IsBlank(HomePath)) throw EHostError("HomePath cannot be empty");
  if (IsBlank(RelativePath)) throw EHostError("RelativePath cannot be empty");
  if (!IsFolder(HomePath)) throw EHostError(Format1("HomePath directory does not exist: %s", HomePath));
  // Validation happens on the stored form, so a ".." anywhere or a leading separator is refused
  // before any path is built.
  if (!IsValidRelativePath(RelativePath)) throw EHostError(Format1("Invalid relative path: %s", RelativePath));

  const std::string Home = FullHostPath(HomePath);
  // Stored "\" separators become "/" before joining, and FullHostPath then normalises, so
  // "img\a.png" under "/p" resolves to "/p/img/a.png".
  const std::string Resolved = FullHostPath(Home + "/" + ToHostPath(NormalizePathSeparators(RelativePath)));
  std::string Rest;
  // A relative path of "." passes validation but resolves to Home itself, which StartsInside
  // counts as outside, so it throws here.
  if (!StartsInside(Home, Resolved, Rest))
    throw EHostError(Format1("Resolved path escapes project directory: %s", Resolved));
  return Resolved;
}

std::string TPathUtils::DeriveZipPath(const std::string& HomePath, const std::string& ProjectName) {
  // The two derivations differ only in extension and in the wording of the missing-folder message.
  return DerivePath(HomePath, ProjectName, ".zip", "DeriveZipPath: HomePath directory does not exist: %s");
}

std::string TPathUtils::DeriveExePath(const std::string& HomePath, const std::string& ProjectName) {
  return DerivePath(HomePath, ProjectName, ".exe", "HomePath directory does not exist: %s");
}

std::string TPathUtils::SanitizeFileName(const std::string& FileName) {
  std::string Out = FileName;
  // Each forbidden character is replaced one for one, so the length never changes: "a/b:c" becomes
  // "a_b_c".
  for (char& C : Out)
    if (KInvalidNameChars.find(C) != std::string_view::npos) C = '_';
  return Out;
}

bool TPathUtils::ValidateHomePath(const std::string& HomePath) { return !IsBlank(HomePath) && IsFolder(HomePath); }

std::string TPathUtils::NormalizePathSeparators(const std::string& Path) {
  std::string Out;
  Out.reserve(Path.size());
  for (const char C : Path) {
    const char Separator = C == '/' ? '\\' : C;
    // A "\" is skipped when the output already ends in one, so any run of mixed separators shrinks
    // to one: "a//b/\c" becomes "a\b\c".
    if (Separator == '\\' && !Out.empty() && Out.back() == '\\') continue;
    Out.push_back(Separator);
  }
  return Out;
}

bool TPathUtils::IsValidRelativePath(const std::string& RelativePath) {
  const std::string Path = Trim(RelativePath);
  if (Path.empty()) return false;
  // This refuses drive forms such as "C:x" even without a following separator.
  if (Path.size() >= 2 && Path[1] == ':') return false;
  if (Path.front() == '\\' || Path.front() == '/') return false;
  // Any two adjacent dots are refused, so a name such as "v1..2.txt" fails as well as a ".." step.
  if (Path.find("..") != std::string::npos) return false;
  return Path.find_first_of(KInvalidPathChars) == std::string::npos;
}

bool TPathUtils::PathsAreOnSameDrive(const std::string& Path1, const std::string& Path2) {
  // The first two characters are upper-cased, so "c:" and "C:" match. A path shorter than two
  // characters gives empty text, which is not a drive.
  const auto Drive = [](const std::string& Path) { return Path.size() < 2 ? std::string() : UpperCase(Path.substr(0, 2)); };
  const auto IsDrive = [](const std::string& Prefix) {
    return Prefix.size() == 2 && Prefix[0] >= 'A' && Prefix[0] <= 'Z' && Prefix[1] == ':';
  };
  const std::string Drive1 = Drive(Path1), Drive2 = Drive(Path2);
  if (IsDrive(Drive1) && IsDrive(Drive2)) return Drive1 == Drive2;
  // A path without a drive letter, such as "/home/x" or "\\srv\x", agrees with every other path.
  return true;
}

std::string TPathUtils::ToHostPath(const std::string& StoredPath) {
  std::string Out = StoredPath;
  for (char& C : Out)
    if (C == '\\') C = '/';
  return Out;
}

std::string TPathUtils::FullHostPath(const std::string& Path) {
  std::error_code Error;
  fs::path Full = fs::absolute(Path, Error);
  // When the absolute form cannot be made, the path is normalised as given.
  if (Error) Full = fs::path(Path);
  std::string Out = Full.lexically_normal().string();
  while (Out.size() > 1 && Out.back() == '/') Out.pop_back();
  return Out;
}

bool TPathUtils::SameHostPath(const std::string& Path1, const std::string& Path2) {
  // Only the text is compared and no symbolic link is resolved, so a link and its target count as
  // different places.
  return FullHostPath(Path1) == FullHostPath(Path2);
}

// ---------------------------------------------------------------- TReplacingFile

namespace {

std::string ErrorText(int Error) { return std::strerror(Error); }

// The process's file-creation mask, read without changing it.
mode_t CurrentUmask() {
  // Calling umask would have to set the mask to read it, changing it for the whole process for a
  // moment, so the value is read from /proc instead.
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    // The number after "Umask:" is parsed as octal.
    if (Line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(Line.c_str() + 6, nullptr, 8));
  }
  // This fallback is used when the file or its Umask line is absent.
  return 022;
}

} // namespace

TReplacingFile::TReplacingFile(const std::string& TargetPath) : FTarget(TargetPath) {
  std::error_code Error;
  // A link at the target is resolved so that rename replaces the file it points to rather than the
  // link itself. If resolution fails, the path is kept as given.
  if (fs::is_symlink(FTarget, Error)) {
    const fs::path Resolved = fs::weakly_canonical(FTarget, Error);
    if (!Error) FTarget = Resolved.string();
  }
  const fs::path Target(FTarget);
  const std::string Folder = Target.has_parent_path() ? Target.parent_path().string() : std::string(".");
  // The temporary goes in the target's own folder so the later rename stays within one file
  // system. For example, "/p/app.zip" gets "/p/.app.zip.part-" followed by six characters that
  // mkostemp fills in.
  std::string Template = (fs::path(Folder) / ("." + Target.filename().string() + ".part-XXXXXX")).string();
  // mkostemp rewrites the X characters in place and creates the file exclusively, and O_CLOEXEC
  // keeps the descriptor out of child processes.
  FDescriptor = mkostemp(Template.data(), O_CLOEXEC);
  if (FDescriptor < 0) throw EHostError("cannot create a file in " + Folder + ": " + ErrorText(errno));
  FTemp = Template;
}

TReplacingFile::~TReplacingFile() {
  if (FDescriptor >= 0) close(FDescriptor);
  // An unpublished temporary is deleted, so an abandoned or failed write leaves the target
  // untouched.
  if (!FPublished && !FTemp.empty()) unlink(FTemp.c_str());
}

void TReplacingFile::Fail(const std::string& What, int Error) const {
  // What is placed directly before the system's error text; each caller in this file passes an
  // empty What.
  throw EHostError("cannot write " + FTarget + ": " + What + ErrorText(Error));
}

void TReplacingFile::Write(std::span<const uint8_t> Data) {
  if (FDescriptor < 0) throw EHostError("cannot write " + FTarget + ": the file is already closed");
  const uint8_t* Next = Data.data();
  size_t Left = Data.size();
  while (Left > 0) {
    // write may take fewer bytes than asked, so the loop resumes at the first unwritten byte, and
    // an interrupted call is retried.
    const ssize_t Done = ::write(FDescriptor, Next, Left);
    if (Done < 0) {
      if (errno == EINTR) continue;
      Fail("", errno);
    }
    Next += Done;
    Left -= static_cast<size_t>(Done);
    // FSize counts only bytes actually written, so Size() after a failure tells how far the data
    // got.
    FSize += static_cast<uint64_t>(Done);
  }
}

void TReplacingFile::Write(std::string_view Data) {
  Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Data.data()), Data.size()));
}

void TReplacingFile::AppendFile(const std::string& Path) {
  const int Source = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Source < 0) throw EHostError("cannot read " + Path + ": " + ErrorText(errno));
  // A 1 MiB buffer (1 << 20 bytes) is reused for every read.
  std::vector<uint8_t> Buffer(1 << 20);
  for (;;) {
    const ssize_t Got = ::read(Source, Buffer.data(), Buffer.size());
    if (Got < 0) {
      if (errno == EINTR) continue;
      const int Error = errno;
      close(Source);
      throw EHostError("cannot read " + Path + ": " + ErrorText(Error));
    }
    if (Got == 0) break;
    try {
      Write(std::span<const uint8_t>(Buffer.data(), static_cast<size_t>(Got)));
    } catch (...) {
      // The source is closed before rethrowing, so a failed Write does not leave it open.
      close(Source);
      throw;
    }
  }
  close(Source);
}

void TReplacingFile::Finish(mode_t Mode) {
  if (FDescriptor < 0) throw EHostError("cannot write " + FTarget + ": the file is already closed");
  // The mode is set before the rename, so the file never appears under the target name with the
  // temporary's own mode.
  if (fchmod(FDescriptor, Mode) != 0) Fail("", errno);
  // The data is flushed to disk before the close and the rename, so the new name never points at
  // unwritten data.
  if (fsync(FDescriptor) != 0) Fail("", errno);
  const int Descriptor = FDescriptor;
  // The descriptor is cleared before close, so the destructor never closes it a second time even
  // when close fails; later Write or Finish calls throw "already closed".
  FDescriptor = -1;
  if (close(Descriptor) != 0) Fail("", errno);
}

void TReplacingFile::Publish() {
  // Publish is only allowed after Finish has closed the file.
  if (FDescriptor >= 0) throw EHostError("cannot write " + FTarget + ": the file is not finished");
  // A second Publish does nothing.
  if (FPublished) return;
  // rename replaces the target in one step. If it fails, FPublished stays false and the destructor
  // deletes the temporary.
  if (std::rename(FTemp.c_str(), FTarget.c_str()) != 0) Fail("", errno);
  FPublished = true;
  // Make the new name itself durable.
  const fs::path Target(FTarget);
  const std::string Folder = Target.has_parent_path() ? Target.parent_path().string() : std::string(".");
  const int Directory = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Syncing the folder is best effort: a failure to open or sync it is ignored once the rename has
  // succeeded.
  if (Directory >= 0) {
    fsync(Directory);
    close(Directory);
  }
}

mode_t TReplacingFile::ModeFor(const std::string& Path) {
  struct stat Info {};
  // An existing regular file keeps all its permission bits, including setuid, setgid and sticky. A
  // folder or a missing path gets the default instead: with a mask of 022, 0666 & ~022 = 0644.
  if (stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode)) return Info.st_mode & 07777;
  return 0666 & ~CurrentUmask();
}

void WriteFileReplacing(const std::string& Path, std::string_view Data) {
  // The mode is read before the temporary exists, from whatever is at Path at that moment.
  const mode_t Mode = TReplacingFile::ModeFor(Path);
  TReplacingFile File(Path);
  File.Write(Data);
  // If Write or Commit throws, the destructor deletes the temporary and any old file at Path stays
  // as it was.
  File.Commit(Mode);
}

} // namespace Lanternfold
