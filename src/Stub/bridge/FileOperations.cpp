// The bridge's file and directory calls.
//
// The handlers work with the system calls directly, so that each failure can be told to the page with the
// system's own reason and the path it concerns. Files are written beside their target and renamed into place,
// so a failed write or copy never leaves a truncated file behind, and a rename never replaces an existing file.
#include "bridge/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "content/ContentStore.h"

namespace Lanternfold {

namespace {

const std::string KMissingParameters = "Missing required parameters";
constexpr size_t KBlockSize = 1048576; // packaged files are written out in blocks of this size
constexpr std::string_view KUtf8Bom = "\xEF\xBB\xBF";

// ---------------------------------------------------------------- answers

// The form each call uses for its failure answers.
enum class EFailureForm { Truth, List, Text, Size, Result };

std::string FailureAnswer(std::string_view CallbackId, EFailureForm Form, std::string_view Message) {
  const std::string Text = ScriptString(Message);
  switch (Form) {
  case EFailureForm::Truth: return AnswerScript(CallbackId, {ScriptBool(false), Text});
  case EFailureForm::List: return AnswerScript(CallbackId, {"[]", Text});
  case EFailureForm::Text: return AnswerScript(CallbackId, {"\"\"", Text});
  case EFailureForm::Size: return AnswerScript(CallbackId, {"-1", Text});
  case EFailureForm::Result:
    return AnswerScript(CallbackId, {ScriptObject({{"success", "false"}, {"error", Text}})});
  }
  return {};
}

// Runs one handler's work and turns anything it raises into the call's failure answer. Work receives the
// callbackId, which is read first so that a failure while reading the other members can still be answered.
template <typename TWork>
std::string RunHandler(const nlohmann::json& Request, EFailureForm Form, TWork&& Work) noexcept {
  std::string CallbackId;
  std::string Message;
  try {
    CallbackId = RequestText(Request, "callbackId");
    return Work(std::as_const(CallbackId));
  } catch (const std::exception& Error) {
    Message = Error.what();
  } catch (...) {
    Message = "Unknown error";
  }
  try {
    return FailureAnswer(CallbackId, Form, Message);
  } catch (...) {
    return {}; // out of memory while building the answer: nothing can be sent
  }
}

// Raises "Missing required parameters" when any of Members is empty.
void RequireMembers(std::initializer_list<std::string_view> Members) {
  for (const std::string_view Member : Members)
    if (Member.empty()) throw EHostError(KMissingParameters);
}

// ---------------------------------------------------------------- system failures

// "Cannot delete file /x/y: Permission denied"
std::string SystemFailureText(std::string_view Action, std::string_view Path, int Error) {
  std::string Out = "Cannot ";
  Out += Action;
  Out += ' ';
  Out += Path;
  Out += ": ";
  Out += std::generic_category().message(Error);
  return Out;
}

[[noreturn]] void RaiseSystemError(std::string_view Action, std::string_view Path, int Error) {
  throw EHostError(SystemFailureText(Action, Path, Error));
}

// Closes a descriptor when it goes out of scope.
class TFileHandle {
public:
  explicit TFileHandle(int Fd = -1) : FFd(Fd) {}
  ~TFileHandle() {
    if (FFd >= 0) ::close(FFd);
  }
  TFileHandle(TFileHandle&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept {
    if (this != &Other) {
      if (FFd >= 0) ::close(FFd);
      FFd = std::exchange(Other.FFd, -1);
    }
    return *this;
  }
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now and reports the system's answer (a write error may only show up here).
  int Close() {
    const int Result = ::close(FFd);
    FFd = -1;
    return Result;
  }

private:
  int FFd;
};

// ---------------------------------------------------------------- paths and kinds

enum class EEntryKind { Missing, File, Directory, Other };

// What Path names, following links; Info, when given, receives what the system tells of it. A path that leads
// nowhere (missing, through a file, a link loop) is missing; any other failure (a name too long, a folder that
// may not be searched) is raised, because the page would otherwise be told that an existing file is not there.
EEntryKind KindOf(const std::string& Path, struct stat* Found = nullptr) {
  struct stat Local;
  struct stat& Info = Found ? *Found : Local;
  if (::stat(Path.c_str(), &Info) != 0) {
    const int Error = errno;
    if (Error == ENOENT || Error == ENOTDIR || Error == ELOOP) return EEntryKind::Missing;
    RaiseSystemError("access", Path, Error);
  }
  if (S_ISREG(Info.st_mode)) return EEntryKind::File;
  if (S_ISDIR(Info.st_mode)) return EEntryKind::Directory;
  return EEntryKind::Other;
}

bool IsFile(const std::string& Path) { return KindOf(Path) == EEntryKind::File; }
bool IsDirectory(const std::string& Path) { return KindOf(Path) == EEntryKind::Directory; }

// True when anything at all is at Path, a link that leads nowhere included.
bool EntryExists(const std::string& Path) {
  struct stat Info;
  if (::lstat(Path.c_str(), &Info) == 0) return true;
  const int Error = errno;
  if (Error == ENOENT || Error == ENOTDIR) return false;
  RaiseSystemError("access", Path, Error);
}

std::string ParentOf(const std::string& Path) {
  const size_t Slash = Path.rfind('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

std::string JoinPath(const std::string& Folder, std::string_view Name) {
  std::string Out = Folder;
  if (Out.empty() || Out.back() != '/') Out.push_back('/');
  Out += Name;
  return Out;
}

// Creates Path and every missing folder on the way to it.
void ForceDirectories(const std::string& Path) {
  if (IsDirectory(Path)) return;
  size_t Start = 1;
  while (true) {
    const size_t Slash = Path.find('/', Start);
    const std::string Prefix = Path.substr(0, Slash);
    if (!Prefix.empty() && Prefix.back() != '/' && !IsDirectory(Prefix)) {
      if (::mkdir(Prefix.c_str(), 0777) != 0) {
        const int Error = errno;
        // Made meanwhile by someone else: fine, as long as it is a folder.
        if (Error != EEXIST || !IsDirectory(Prefix)) RaiseSystemError("create directory", Prefix, Error);
      }
    }
    if (Slash == std::string::npos) break;
    Start = Slash + 1;
  }
}

// ---------------------------------------------------------------- reading and writing

void WriteAll(int Fd, std::string_view Data, const std::string& Path) {
  while (!Data.empty()) {
    const ssize_t Written = ::write(Fd, Data.data(), Data.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError("write file", Path, errno);
    }
    Data.remove_prefix(static_cast<size_t>(Written));
  }
}

// Opens an existing regular file for reading. O_NONBLOCK keeps a pipe put in the file's place from blocking
// the open; the kind is checked on the open descriptor, so a folder put there is refused, not read.
TFileHandle OpenForReading(const std::string& Path, struct stat& Info) {
  TFileHandle File(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!File.Valid()) RaiseSystemError("read file", Path, errno);
  if (::fstat(File.Get(), &Info) != 0) RaiseSystemError("read file", Path, errno);
  if (S_ISDIR(Info.st_mode)) RaiseSystemError("read file", Path, EISDIR);
  if (!S_ISREG(Info.st_mode)) throw EHostError("Cannot read file " + Path + ": Not a regular file");
  return File;
}

// Reads from Fd until its end, handing each block to Sink.
template <typename TSink>
void ReadBlocks(int Fd, const std::string& Path, TSink&& Sink) {
  std::vector<char> Buffer(KBlockSize);
  while (true) {
    const ssize_t Count = ::read(Fd, Buffer.data(), Buffer.size());
    if (Count < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError("read file", Path, errno);
    }
    if (Count == 0) return;
    Sink(std::string_view(Buffer.data(), static_cast<size_t>(Count)));
  }
}

std::string ReadWholeFile(const std::string& Path) {
  struct stat Info;
  TFileHandle File = OpenForReading(Path, Info);
  std::string Content;
  Content.reserve(static_cast<size_t>(Info.st_size));
  ReadBlocks(File.Get(), Path, [&](std::string_view Block) { Content.append(Block); });
  return Content;
}

// Copies the rest of Source into Target and gives Target the source's modification time.
void CopyContents(int Source, const std::string& SourcePath, const struct stat& SourceInfo, int Target,
                  const std::string& TargetPath) {
  ReadBlocks(Source, SourcePath, [&](std::string_view Block) { WriteAll(Target, Block, TargetPath); });
  const struct timespec Times[2] = {SourceInfo.st_atim, SourceInfo.st_mtim};
  ::futimens(Target, Times); // the copy is complete without it
}

// Flushes and closes a file written by the handlers; its content is on disk once this returns.
void FinishFile(TFileHandle& File, const std::string& Path) {
  if (::fsync(File.Get()) != 0) RaiseSystemError("write file", Path, errno);
  if (File.Close() != 0) RaiseSystemError("write file", Path, errno);
}

std::string TemporaryName(const std::string& Folder) {
  static std::mt19937_64 Generator{std::random_device{}() ^ static_cast<uint64_t>(::getpid())};
  const uint64_t Value = Generator();
  return JoinPath(Folder, ".lanternfold-" + HexUpper8(static_cast<uint32_t>(Value)) +
                              HexUpper8(static_cast<uint32_t>(Value >> 32)) + ".tmp");
}

// Creates or replaces the file Path with what Fill writes into the descriptor it is given (see TFileReplacement).
void ReplaceFile(const std::string& Path, const std::function<void(int)>& Fill, const mode_t* Mode = nullptr) {
  TFileReplacement File(Path, Mode);
  Fill(File.Descriptor());
  File.Commit();
}

// ---------------------------------------------------------------- moving

// Copies Source to a new file Target (never replacing one) and then deletes Source. When the source cannot be
// deleted the copy is removed again, so the move either happens whole or not at all.
void CopyThenDelete(const std::string& Source, const std::string& Target, std::string_view Action) {
  struct stat SourceInfo;
  TFileHandle From = OpenForReading(Source, SourceInfo);
  TFileHandle To(::open(Target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                        SourceInfo.st_mode & 0777));
  if (!To.Valid()) RaiseSystemError(Action, Target, errno);
  try {
    CopyContents(From.Get(), Source, SourceInfo, To.Get(), Target);
    FinishFile(To, Target);
  } catch (...) {
    ::unlink(Target.c_str());
    throw;
  }
  if (::unlink(Source.c_str()) != 0) {
    const int Error = errno;
    ::unlink(Target.c_str());
    RaiseSystemError("delete file", Source, Error);
  }
}

// Moves the file Source to Target, which must not exist: an existing target is never replaced, even when it
// appears between the caller's check and the move. The file system refuses to replace where it can
// (renameat2 with RENAME_NOREPLACE); where it cannot, a hard link (which fails on an existing name) followed
// by removing the old name does the same; across file systems, or where hard links are not supported, the file
// is copied to a newly created target and the source deleted.
void MoveFileNoReplace(const std::string& Source, const std::string& Target) {
  const std::string Action = "rename file " + Source + " to";
  if (::renameat2(AT_FDCWD, Source.c_str(), AT_FDCWD, Target.c_str(), RENAME_NOREPLACE) == 0) return;
  int Error = errno;
  if (Error == EXDEV) return CopyThenDelete(Source, Target, Action);
  if (Error != EINVAL && Error != ENOSYS && Error != EOPNOTSUPP) RaiseSystemError(Action, Target, Error);

  if (::link(Source.c_str(), Target.c_str()) == 0) {
    if (::unlink(Source.c_str()) != 0) {
      Error = errno;
      ::unlink(Target.c_str());
      RaiseSystemError("delete file", Source, Error);
    }
    return;
  }
  Error = errno;
  if (Error == EXDEV || Error == EPERM || Error == EOPNOTSUPP || Error == EMLINK)
    return CopyThenDelete(Source, Target, Action);
  RaiseSystemError(Action, Target, Error);
}

// ---------------------------------------------------------------- folders

struct TFolderEntry {
  std::string Name;
  bool IsDirectory = false; // a folder itself, not a link to one
  bool IsLink = false;
};

// The entries of a folder other than "." and "..", in the order the file system gives them.
std::vector<TFolderEntry> ReadFolderAt(int FolderFd, const std::string& Path) {
  const int Duplicate = ::fcntl(FolderFd, F_DUPFD_CLOEXEC, 0);
  if (Duplicate < 0) RaiseSystemError("open directory", Path, errno);
  DIR* Folder = ::fdopendir(Duplicate);
  if (!Folder) {
    const int Error = errno;
    ::close(Duplicate);
    RaiseSystemError("open directory", Path, Error);
  }
  std::vector<TFolderEntry> Entries;
  int Error = 0;
  while (true) {
    errno = 0;
    const dirent* Entry = ::readdir(Folder);
    if (!Entry) {
      Error = errno;
      break;
    }
    const std::string_view Name = Entry->d_name;
    if (Name == "." || Name == "..") continue;
    unsigned char Type = Entry->d_type;
    if (Type == DT_UNKNOWN) {
      struct stat Info;
      if (::fstatat(FolderFd, Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) == 0)
        Type = S_ISDIR(Info.st_mode) ? DT_DIR : S_ISLNK(Info.st_mode) ? DT_LNK : DT_REG;
    }
    Entries.push_back({std::string(Name), Type == DT_DIR, Type == DT_LNK});
  }
  ::closedir(Folder);
  if (Error != 0) RaiseSystemError("read directory", Path, Error);
  return Entries;
}

std::vector<TFolderEntry> ReadFolder(const std::string& Path) {
  TFileHandle Folder(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Folder.Valid()) RaiseSystemError("open directory", Path, errno);
  return ReadFolderAt(Folder.Get(), Path);
}

// Deletes what a tree walk could not, remembering the first failure.
struct TTreeRemoval {
  std::string FirstFailure;
  void Failed(std::string_view Action, const std::string& Path, int Error) {
    if (FirstFailure.empty()) FirstFailure = SystemFailureText(Action, Path, Error);
  }
};

void RemoveFolderContents(int FolderFd, const std::string& Path, TTreeRemoval& Removal);

// Deletes the folder Name of the open folder ParentFd (AT_FDCWD for a full path), named Path, with everything in
// it. The folder is opened without following a link (O_PATH needs no rights on the folder), so the walk stays on
// the folder that was found even if the tree changes meanwhile. Emptying a folder takes the rights to read,
// write and search it; when its owner (the user, unless that is the superuser, who needs none) lacks one of
// them, they are added, and the old mode is put back should the folder survive. No other mode is changed:
// deleting a file needs write rights on its folder, not on the file, and a file's mode is shared by all its hard
// links, some of which may lie outside the tree; a folder can have no second link.
void RemoveFolder(int ParentFd, const char* Name, const std::string& Path, TTreeRemoval& Removal) {
  TFileHandle Anchor(::openat(ParentFd, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!Anchor.Valid()) return Removal.Failed("open directory", Path, errno);
  struct stat Info;
  if (::fstat(Anchor.Get(), &Info) != 0) return Removal.Failed("open directory", Path, errno);
  const std::string Self = "/proc/self/fd/" + std::to_string(Anchor.Get()); // the folder found, not a name
  const uid_t User = ::geteuid();
  const bool Widened = User != 0 && Info.st_uid == User && (Info.st_mode & S_IRWXU) != S_IRWXU &&
                       ::chmod(Self.c_str(), (Info.st_mode & 07777) | S_IRWXU) == 0;
  {
    TFileHandle Folder(::openat(Anchor.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (Folder.Valid())
      RemoveFolderContents(Folder.Get(), Path, Removal);
    else
      Removal.Failed("open directory", Path, errno);
  }
  if (::unlinkat(ParentFd, Name, AT_REMOVEDIR) != 0) {
    Removal.Failed("delete directory", Path, errno);
    if (Widened) ::chmod(Self.c_str(), Info.st_mode & 07777);
  }
}

// Deletes everything inside the open folder FolderFd (named Path), depth first. Entries are addressed relative
// to their folder's descriptor and folders are opened without following links, so a link to a folder is
// deleted as a link and nothing outside the tree is touched, even if the tree changes during the walk. A
// failure to delete one entry does not stop the walk.
void RemoveFolderContents(int FolderFd, const std::string& Path, TTreeRemoval& Removal) {
  std::vector<TFolderEntry> Entries;
  try {
    Entries = ReadFolderAt(FolderFd, Path);
  } catch (const EHostError& Error) {
    if (Removal.FirstFailure.empty()) Removal.FirstFailure = Error.what();
    return;
  }
  for (const TFolderEntry& Entry : Entries) {
    const char* Name = Entry.Name.c_str();
    const std::string EntryPath = JoinPath(Path, Entry.Name);
    struct stat Info;
    if (::fstatat(FolderFd, Name, &Info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) Removal.Failed("delete file", EntryPath, errno);
      continue;
    }
    if (S_ISDIR(Info.st_mode)) {
      RemoveFolder(FolderFd, Name, EntryPath, Removal);
    } else if (::unlinkat(FolderFd, Name, 0) != 0) {
      Removal.Failed("delete file", EntryPath, errno);
    }
  }
}

// Deletes the folder Path with everything in it. Raises, naming the first refusal, when the folder is still
// there afterwards; entries that could be deleted are gone either way.
void RemoveTree(const std::string& Path) {
  struct stat Info;
  if (::lstat(Path.c_str(), &Info) != 0) RaiseSystemError("delete directory", Path, errno);
  if (S_ISLNK(Info.st_mode)) {
    // The path names a link to a folder: the link goes, the folder it leads to stays.
    if (::unlink(Path.c_str()) != 0) RaiseSystemError("delete directory", Path, errno);
    return;
  }
  TTreeRemoval Removal;
  RemoveFolder(AT_FDCWD, Path.c_str(), Path, Removal);
  if (EntryExists(Path))
    throw EHostError(Removal.FirstFailure.empty() ? SystemFailureText("delete directory", Path, ENOTEMPTY)
                                                  : Removal.FirstFailure);
}

// ---------------------------------------------------------------- file masks

struct TMaskToken {
  enum EKind { Literal, AnyOne, AnyRun, Set } Kind = Literal;
  char32_t Char = 0;
  std::vector<std::pair<char32_t, char32_t>> Ranges;
};

std::u32string CodePoints(std::string_view Text) {
  const std::u16string Units = Utf8ToUtf16(Text);
  std::u32string Out;
  Out.reserve(Units.size());
  for (size_t I = 0; I < Units.size(); ++I) {
    char32_t Unit = Units[I];
    if (Unit >= 0xD800 && Unit <= 0xDBFF && I + 1 < Units.size()) {
      Unit = 0x10000 + ((Unit - 0xD800) << 10) + (Units[I + 1] - 0xDC00);
      ++I;
    }
    Out.push_back(Unit);
  }
  return Out;
}

// Letter case beyond ASCII follows the Unicode tables of the C.UTF-8 locale, where the system has it.
locale_t CaseLocale() {
  static const locale_t Locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return Locale;
}

char32_t LowerCaseOf(char32_t Char) {
  if (Char < 0x80) return (Char >= 'A' && Char <= 'Z') ? Char + 32 : Char;
  const locale_t Locale = CaseLocale();
  return Locale ? static_cast<char32_t>(::towlower_l(static_cast<wint_t>(Char), Locale)) : Char;
}

char32_t UpperCaseOf(char32_t Char) {
  if (Char < 0x80) return (Char >= 'a' && Char <= 'z') ? Char - 32 : Char;
  const locale_t Locale = CaseLocale();
  return Locale ? static_cast<char32_t>(::towupper_l(static_cast<wint_t>(Char), Locale)) : Char;
}

std::vector<TMaskToken> ParseMask(std::string_view Mask) {
  const std::u32string Chars = CodePoints(Mask);
  std::vector<TMaskToken> Tokens;
  for (size_t I = 0; I < Chars.size(); ++I) {
    TMaskToken Token;
    if (Chars[I] == U'*') {
      if (!Tokens.empty() && Tokens.back().Kind == TMaskToken::AnyRun) continue;
      Token.Kind = TMaskToken::AnyRun;
    } else if (Chars[I] == U'?') {
      Token.Kind = TMaskToken::AnyOne;
    } else if (Chars[I] == U'[') {
      Token.Kind = TMaskToken::Set;
      size_t J = I + 1;
      while (J < Chars.size() && Chars[J] != U']') {
        if (J + 2 < Chars.size() && Chars[J + 1] == U'-' && Chars[J + 2] != U']') {
          Token.Ranges.emplace_back(Chars[J], Chars[J + 2]);
          J += 3;
        } else {
          Token.Ranges.emplace_back(Chars[J], Chars[J]);
          ++J;
        }
      }
      if (J >= Chars.size()) throw EHostError("Invalid file mask: " + std::string(Mask));
      I = J;
    } else {
      Token.Char = LowerCaseOf(Chars[I]);
    }
    Tokens.push_back(std::move(Token));
  }
  return Tokens;
}

bool TokenMatches(const TMaskToken& Token, char32_t Char) {
  switch (Token.Kind) {
  case TMaskToken::Literal: return LowerCaseOf(Char) == Token.Char;
  case TMaskToken::AnyOne: return true;
  case TMaskToken::Set: {
    const char32_t Forms[3] = {Char, LowerCaseOf(Char), UpperCaseOf(Char)};
    for (const auto& [Low, High] : Token.Ranges)
      for (const char32_t Form : Forms)
        if (Form >= Low && Form <= High) return true;
    return false;
  }
  case TMaskToken::AnyRun: break;
  }
  return false;
}

// A mask read once and matched against many names.
class TFileMask {
public:
  explicit TFileMask(std::string_view Mask) : FEverything(Mask == "*.*") {
    if (!FEverything) FTokens = ParseMask(Mask);
  }

  bool Matches(std::string_view Name) const {
    if (FEverything) return true;
    const std::u32string Chars = CodePoints(Name);
    // Left to right; on a mismatch, the last "*" takes one more character. Every token but "*" stands for one
    // character, so this never needs to go back further than the last "*".
    size_t N = 0, M = 0;
    size_t StarToken = std::string::npos, StarChar = 0;
    while (N < Chars.size()) {
      if (M < FTokens.size() && FTokens[M].Kind == TMaskToken::AnyRun) {
        StarToken = M++;
        StarChar = N;
      } else if (M < FTokens.size() && TokenMatches(FTokens[M], Chars[N])) {
        ++M;
        ++N;
      } else if (StarToken != std::string::npos) {
        M = StarToken + 1;
        N = ++StarChar;
      } else {
        return false;
      }
    }
    while (M < FTokens.size() && FTokens[M].Kind == TMaskToken::AnyRun) ++M;
    return M == FTokens.size();
  }

private:
  bool FEverything;
  std::vector<TMaskToken> FTokens;
};

// Adds the files of Folder that match Mask to Result, and with AllDirs the files of its subfolders, each
// subfolder's right where the subfolder comes in the enumeration. Links to folders are neither listed nor
// entered (a link back up the tree would never end). A subfolder that cannot be read adds nothing.
void CollectFiles(const std::string& Folder, const TFileMask& Mask, bool AllDirs, std::vector<std::string>& Result,
                  bool TopLevel) {
  std::vector<TFolderEntry> Entries;
  if (TopLevel) {
    Entries = ReadFolder(Folder);
  } else {
    try {
      Entries = ReadFolder(Folder);
    } catch (const EHostError&) {
      return;
    }
  }
  for (const TFolderEntry& Entry : Entries) {
    const std::string EntryPath = JoinPath(Folder, Entry.Name);
    bool IsFolder = Entry.IsDirectory;
    if (Entry.IsLink) {
      struct stat Info;
      IsFolder = ::stat(EntryPath.c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
    }
    if (!IsFolder) {
      if (Mask.Matches(Entry.Name)) Result.push_back(ScriptString(EntryPath));
    } else if (AllDirs && Entry.IsDirectory) {
      CollectFiles(EntryPath, Mask, AllDirs, Result, false);
    }
  }
}

} // namespace

bool MatchesFileMask(std::string_view Name, std::string_view Mask) { return TFileMask(Mask).Matches(Name); }

int FollowLinksForWriting(const std::string& Path, std::string& Target) {
  constexpr int KMaxLinks = 40; // as many as the kernel follows in one path
  const uid_t User = ::geteuid();
  std::string Current = Path;
  for (int Followed = 0;; ++Followed) {
    struct stat Link;
    if (::lstat(Current.c_str(), &Link) != 0) {
      const int Error = errno;
      // Nothing at Path: a new file. A chain that ends nowhere: the link itself is replaced.
      if (Followed == 0 || Error == ENOENT || Error == ENOTDIR) {
        Target = Path;
        return 0;
      }
      return Error;
    }
    if (!S_ISLNK(Link.st_mode)) {
      Target = std::move(Current);
      return 0;
    }
    if (Followed == KMaxLinks) return ELOOP;
    const std::string Folder = ParentOf(Current);
    struct stat FolderInfo;
    if (::stat(Folder.c_str(), &FolderInfo) != 0) return errno;
    constexpr mode_t KSharedSticky = S_ISVTX | S_IWOTH;
    if ((FolderInfo.st_mode & KSharedSticky) == KSharedSticky && Link.st_uid != FolderInfo.st_uid &&
        Link.st_uid != User)
      return EACCES;
    // The size lstat gives may be 0 (some file systems) or stale; read until the text surely fits.
    std::string Linked(static_cast<size_t>(Link.st_size > 0 ? Link.st_size : 255) + 1, '\0');
    while (true) {
      const ssize_t Length = ::readlink(Current.c_str(), Linked.data(), Linked.size());
      if (Length < 0) return errno;
      if (static_cast<size_t>(Length) < Linked.size()) {
        Linked.resize(static_cast<size_t>(Length));
        break;
      }
      Linked.resize(Linked.size() * 2);
    }
    Current = !Linked.empty() && Linked.front() == '/' ? std::move(Linked) : JoinPath(Folder, Linked);
  }
}

// ---------------------------------------------------------------- handlers

TFileOperations::TFileOperations(std::string ProgramFolder, const TContentStore& Content)
    : FProgramFolder(std::move(ProgramFolder)), FContent(Content) {}

std::string TFileOperations::DirExists(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string DirPath = RequestText(Request, "dirPath");
    RequireMembers({CallbackId, DirPath});
    const std::string Path = ResolveRequestPath(DirPath, FProgramFolder);
    return AnswerScript(CallbackId, {ScriptBool(IsDirectory(Path))});
  });
}

std::string TFileOperations::CreateDir(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string DirPath = RequestText(Request, "dirPath");
    RequireMembers({CallbackId, DirPath});
    const std::string Path = ResolveRequestPath(DirPath, FProgramFolder);
    if (IsDirectory(Path)) return FailureAnswer(CallbackId, EFailureForm::Truth, "Directory already exists");
    ForceDirectories(Path);
    return AnswerScript(CallbackId, {ScriptBool(IsDirectory(Path))});
  });
}

std::string TFileOperations::DeleteDir(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string DirPath = RequestText(Request, "dirPath");
    RequireMembers({CallbackId, DirPath});
    const std::string Path = ResolveRequestPath(DirPath, FProgramFolder);
    if (!IsDirectory(Path)) return FailureAnswer(CallbackId, EFailureForm::Truth, "Directory does not exist");
    std::vector<TFolderEntry> Entries;
    try {
      Entries = ReadFolder(Path);
    } catch (const EHostError& Error) {
      return FailureAnswer(CallbackId, EFailureForm::Truth,
                           std::string("Cannot verify directory contents: ") + Error.what());
    }
    // Every entry counts, dot files included; anything but a folder (a link too) counts as a file.
    bool HasFiles = false, HasFolders = false;
    for (const TFolderEntry& Entry : Entries) (Entry.IsDirectory ? HasFolders : HasFiles) = true;
    if (HasFiles)
      return FailureAnswer(CallbackId, EFailureForm::Truth, "Directory is not empty - contains files");
    if (HasFolders)
      return FailureAnswer(CallbackId, EFailureForm::Truth, "Directory is not empty - contains subdirectories");
    if (::rmdir(Path.c_str()) != 0) RaiseSystemError("delete directory", Path, errno);
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TFileOperations::DeleteDirRecursively(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string DirPath = RequestText(Request, "dirPath");
    RequireMembers({CallbackId, DirPath});
    const std::string Path = ResolveRequestPath(DirPath, FProgramFolder);
    if (!IsDirectory(Path)) return FailureAnswer(CallbackId, EFailureForm::Truth, "Directory does not exist");
    RemoveTree(Path);
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TFileOperations::ListFiles(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::List, [&](const std::string& CallbackId) {
    const std::string DirPath = RequestText(Request, "dirPath");
    std::string Mask = RequestText(Request, "fileMask");
    if (Mask.empty()) Mask = "*.*";
    const bool AllDirs = RequestTruth(Request, "allDirs", false);
    RequireMembers({CallbackId, DirPath});
    const std::string Path = ResolveRequestPath(DirPath, FProgramFolder);
    if (!IsDirectory(Path)) return FailureAnswer(CallbackId, EFailureForm::List, "Directory does not exist");
    const TFileMask Matcher(Mask); // an invalid mask is refused before anything is listed
    std::vector<std::string> Files;
    CollectFiles(Path, Matcher, AllDirs, Files, true);
    return AnswerScript(CallbackId, {ScriptArray(Files)});
  });
}

std::string TFileOperations::FileExists(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string FilePath = RequestText(Request, "filePath");
    RequireMembers({CallbackId, FilePath});
    const std::string Path = ResolveRequestPath(FilePath, FProgramFolder);
    return AnswerScript(CallbackId, {ScriptBool(IsFile(Path))});
  });
}

std::string TFileOperations::WriteTextFile(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string FilePath = RequestText(Request, "filePath");
    const std::string Contents = RequestText(Request, "contents"); // may be empty
    RequireMembers({CallbackId, FilePath});
    const std::string Path = ResolveRequestPath(FilePath, FProgramFolder);
    ForceDirectories(ParentOf(Path));
    ReplaceFile(Path, [&](int Fd) {
      WriteAll(Fd, KUtf8Bom, Path);
      WriteAll(Fd, Contents, Path);
    });
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TFileOperations::ReadTextFile(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Text, [&](const std::string& CallbackId) {
    const std::string FilePath = RequestText(Request, "filePath");
    RequireMembers({CallbackId, FilePath});
    const std::string Path = ResolveRequestPath(FilePath, FProgramFolder);
    if (!IsFile(Path)) return FailureAnswer(CallbackId, EFailureForm::Text, "File not found: " + FilePath);
    const std::string Content = ReadWholeFile(Path);
    std::string_view Text = Content;
    if (Text.starts_with(KUtf8Bom)) Text.remove_prefix(KUtf8Bom.size());
    // The literal replaces bytes that are not UTF-8 by U+FFFD.
    return AnswerScript(CallbackId, {ScriptString(Text)});
  });
}

namespace {
// deleteFile and fileErase: the same deletion under two member names and two texts.
std::string DeleteOneFile(const nlohmann::json& Request, const std::string& ProgramFolder, std::string_view Member,
                          std::string_view StillThere) {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string FilePath = RequestText(Request, Member);
    RequireMembers({CallbackId, FilePath});
    const std::string Path = ResolveRequestPath(FilePath, ProgramFolder);
    if (!IsFile(Path)) return FailureAnswer(CallbackId, EFailureForm::Truth, "File not found: " + Path);
    if (::unlink(Path.c_str()) != 0) RaiseSystemError("delete file", Path, errno);
    if (IsFile(Path)) return FailureAnswer(CallbackId, EFailureForm::Truth, StillThere);
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}
} // namespace

std::string TFileOperations::DeleteFile(const nlohmann::json& Request) const {
  return DeleteOneFile(Request, FProgramFolder, "filePath", "File could not be deleted");
}

std::string TFileOperations::FileErase(const nlohmann::json& Request) const {
  return DeleteOneFile(Request, FProgramFolder, "fileName", "File could not be erased");
}

std::string TFileOperations::FileSize(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Size, [&](const std::string& CallbackId) {
    const std::string FilePath = RequestText(Request, "filePath");
    RequireMembers({CallbackId, FilePath});
    const std::string Path = ResolveRequestPath(FilePath, FProgramFolder);
    // The size comes from the folder entry, which needs no rights on the file itself: a file that may not be
    // read still has its true size, and a failure to reach the file (a folder that may not be searched) is
    // answered as a failure, never as a size.
    struct stat Info;
    if (KindOf(Path, &Info) != EEntryKind::File)
      return FailureAnswer(CallbackId, EFailureForm::Size, "File not found: " + Path);
    return AnswerScript(CallbackId, {ScriptNumber(static_cast<int64_t>(Info.st_size))});
  });
}

std::string TFileOperations::FileCopy(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string SourceFile = RequestText(Request, "sourceFile");
    const std::string DestinationFile = RequestText(Request, "destinationFile");
    RequireMembers({CallbackId, SourceFile, DestinationFile});
    const std::string Source = ResolveRequestPath(SourceFile, FProgramFolder);
    const std::string Destination = ResolveRequestPath(DestinationFile, FProgramFolder);
    if (!IsFile(Source)) return FailureAnswer(CallbackId, EFailureForm::Truth, "Source file not found: " + Source);
    ForceDirectories(ParentOf(Destination));
    struct stat SourceInfo;
    TFileHandle From = OpenForReading(Source, SourceInfo);
    // Written beside the destination and renamed over it, so copying a file onto itself reads it whole before
    // anything is replaced.
    ReplaceFile(
        Destination, [&](int Fd) { CopyContents(From.Get(), Source, SourceInfo, Fd, Destination); },
        &SourceInfo.st_mode);
    if (!IsFile(Destination)) return FailureAnswer(CallbackId, EFailureForm::Truth, "File copy verification failed");
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TFileOperations::FileRename(const nlohmann::json& Request) const {
  return RunHandler(Request, EFailureForm::Truth, [&](const std::string& CallbackId) {
    const std::string OldFileName = RequestText(Request, "oldFileName");
    const std::string NewFileName = RequestText(Request, "newFileName");
    RequireMembers({CallbackId, OldFileName, NewFileName});
    const std::string Source = ResolveRequestPath(OldFileName, FProgramFolder);
    const std::string Target = ResolveRequestPath(NewFileName, FProgramFolder);
    if (!IsFile(Source)) return FailureAnswer(CallbackId, EFailureForm::Truth, "Source file not found: " + Source);
    if (EntryExists(Target)) RaiseSystemError("rename file " + Source + " to", Target, EEXIST);
    ForceDirectories(ParentOf(Target));
    MoveFileNoReplace(Source, Target);
    if (!IsFile(Target) || EntryExists(Source))
      return FailureAnswer(CallbackId, EFailureForm::Truth, "File rename verification failed");
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TFileOperations::ExtractFileFromVFS(const nlohmann::json& Request) const {
  std::string CallbackId, SourceFile, TargetFile;
  try {
    CallbackId = RequestText(Request, "callbackId");
    SourceFile = RequestText(Request, "sourceFile");
    TargetFile = RequestText(Request, "targetFile");
    for (char& Char : TargetFile)
      if (Char == '\\') Char = '/';
  } catch (const std::exception& Error) {
    Trace("  OUTER EXCEPTION in ExtractFileFromVFS: ", Error.what());
    try {
      return FailureAnswer(CallbackId, EFailureForm::Result, Error.what());
    } catch (...) {
      return {};
    }
  }
  return RunHandler(Request, EFailureForm::Result, [&](const std::string&) {
    RequireMembers({CallbackId, SourceFile, TargetFile});
    const auto Bytes = FContent.GetMemoryFileStream(SourceFile);
    if (!Bytes || Bytes->empty())
      return FailureAnswer(CallbackId, EFailureForm::Result, "File not found in VFS: " + SourceFile);
    // The target is taken as given (relative to the program folder unless rooted); only characters that no
    // file name should hold are refused, a NUL among them, which would otherwise cut the path short.
    for (const char Char : TargetFile)
      if (static_cast<unsigned char>(Char) < 0x20) throw EHostError("Illegal characters in path");
    const std::string Target = TargetFile.front() == '/' ? TargetFile : JoinPath(FProgramFolder, TargetFile);
    ForceDirectories(ParentOf(Target));
    ReplaceFile(Target, [&](int Fd) {
      const std::string_view All(reinterpret_cast<const char*>(Bytes->data()), Bytes->size());
      for (size_t Offset = 0; Offset < All.size(); Offset += KBlockSize)
        WriteAll(Fd, All.substr(Offset, KBlockSize), Target);
    });
    if (!IsFile(Target))
      return FailureAnswer(CallbackId, EFailureForm::Result, "File extraction verification failed");
    return AnswerScript(CallbackId, {ScriptObject({{"success", "true"}})});
  });
}


TBridgeRoutes TFileOperations::Routes() {
  return {
      {"web.directory.dirExists", [this](const TBridgeCall& C) { return DirExists(C.Request); }},
      {"web.directory.deleteDir", [this](const TBridgeCall& C) { return DeleteDir(C.Request); }},
      {"web.directory.deleteDirRecursively", [this](const TBridgeCall& C) { return DeleteDirRecursively(C.Request); }},
      {"web.directory.createDir", [this](const TBridgeCall& C) { return CreateDir(C.Request); }},
      {"web.directory.listFiles", [this](const TBridgeCall& C) { return ListFiles(C.Request); }},
      {"web.files.fileExists", [this](const TBridgeCall& C) { return FileExists(C.Request); }},
      {"web.files.deleteFile", [this](const TBridgeCall& C) { return DeleteFile(C.Request); }},
      {"web.files.writeTextFile", [this](const TBridgeCall& C) { return WriteTextFile(C.Request); }},
      {"web.files.readTextFile", [this](const TBridgeCall& C) { return ReadTextFile(C.Request); }},
      {"web.files.fileCopy", [this](const TBridgeCall& C) { return FileCopy(C.Request); }},
      {"web.files.fileErase", [this](const TBridgeCall& C) { return FileErase(C.Request); }},
      {"web.files.fileSize", [this](const TBridgeCall& C) { return FileSize(C.Request); }},
      {"web.files.fileRename", [this](const TBridgeCall& C) { return FileRename(C.Request); }},
      {"web.files.extractFile", [this](const TBridgeCall& C) { return ExtractFileFromVFS(C.Request); }},
  };
}

TFileReplacement::TFileReplacement(const std::string& Path, const mode_t* NewMode) : FPath(Path) {
  if (const int Error = FollowLinksForWriting(Path, FTarget)) RaiseSystemError("write file", Path, Error);
  struct stat Existing;
  const bool Replacing = ::stat(FTarget.c_str(), &Existing) == 0;
  if (Replacing && S_ISDIR(Existing.st_mode)) RaiseSystemError("write file", Path, EISDIR);
  if (Replacing && !S_ISREG(Existing.st_mode)) throw EHostError("Cannot write file " + Path + ": Not a regular file");

  const std::string Folder = ParentOf(FTarget);
  for (int Attempt = 0; Attempt < 100 && FFd < 0; ++Attempt) {
    FTemporary = TemporaryName(Folder);
    FFd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (FFd < 0 && errno != EEXIST) RaiseSystemError("write file", Path, errno);
  }
  if (FFd < 0) RaiseSystemError("write file", Path, EEXIST);
  if (Replacing) {
    if (::fchown(FFd, Existing.st_uid, Existing.st_gid) != 0) {
      // Only a privileged process may give a file away; the content matters more than its owner.
    }
    ::fchmod(FFd, Existing.st_mode & 07777);
  } else if (NewMode) {
    ::fchmod(FFd, *NewMode & 0777);
  }
}

TFileReplacement::~TFileReplacement() {
  if (FFd >= 0) ::close(FFd);
  if (!FCommitted && !FTemporary.empty()) ::unlink(FTemporary.c_str());
}

void TFileReplacement::Write(std::string_view Data) {
  FSize += Data.size();
  while (!Data.empty()) {
    const ssize_t Written = ::write(FFd, Data.data(), Data.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      RaiseSystemError("write file", FPath, errno);
    }
    Data.remove_prefix(static_cast<size_t>(Written));
  }
}

void TFileReplacement::Commit() {
  if (::fsync(FFd) != 0) RaiseSystemError("write file", FPath, errno);
  const int Result = ::close(FFd);
  FFd = -1;
  if (Result != 0) RaiseSystemError("write file", FPath, errno);
  if (::rename(FTemporary.c_str(), FTarget.c_str()) != 0) RaiseSystemError("write file", FPath, errno);
  FCommitted = true;
}

} // namespace Lanternfold
