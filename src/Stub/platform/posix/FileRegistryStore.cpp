#include "platform/posix/FileRegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>

#include "Diagnostics.h"
#include "HostError.h"
#include "settings/RegistryTree.h"

namespace Lanternfold {

namespace {

namespace fs = std::filesystem;

class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle() { Close(); }
  TFileHandle(TFileHandle&& Other) noexcept : FFd(Other.FFd) { Other.FFd = -1; }
  TFileHandle& operator=(TFileHandle&& Other) noexcept {
    if (this != &Other) {
      Close();
      FFd = Other.FFd;
      Other.FFd = -1;
    }
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }
  // Closes now and reports whether the close succeeded (a late write error shows up here).
  bool Close() {
    if (FFd < 0) return true;
    const int Result = ::close(FFd);
    FFd = -1;
    return Result == 0;
  }

private:
  int FFd = -1;
};

std::string ErrorText(int Error) { return std::strerror(Error); }

std::string FolderOf(const std::string& Path) {
  const size_t Slash = Path.find_last_of('/');
  if (Slash == std::string::npos) return ".";
  if (Slash == 0) return "/";
  return Path.substr(0, Slash);
}

// Creates Folder and its missing parents, private to the user.
bool MakeFolders(const std::string& Folder) {
  struct stat Info {};
  if (::stat(Folder.c_str(), &Info) == 0) return S_ISDIR(Info.st_mode);
  const std::string Parent = FolderOf(Folder);
  if (Parent != Folder && !MakeFolders(Parent)) return false;
  if (::mkdir(Folder.c_str(), 0700) == 0 || errno == EEXIST) return true;
  Trace("RegistryStore: cannot create folder ", Folder, ": ", ErrorText(errno));
  return false;
}

bool WriteAll(int Fd, const std::string& Text) {
  size_t Done = 0;
  while (Done < Text.size()) {
    const ssize_t Written = ::write(Fd, Text.data() + Done, Text.size() - Done);
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Done += static_cast<size_t>(Written);
  }
  return true;
}

struct TReadResult {
  std::optional<std::string> Text; // nullopt when the file could not be read
  int Error = 0;                    // errno of the failure; ENOENT when the file does not exist
};

TReadResult ReadAll(const std::string& Path) {
  TReadResult Result;
  TFileHandle File(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!File.Valid()) {
    Result.Error = errno;
    return Result;
  }
  std::string Text;
  char Buffer[65536];
  while (true) {
    const ssize_t Got = ::read(File.Get(), Buffer, sizeof(Buffer));
    if (Got < 0) {
      if (errno == EINTR) continue;
      Result.Error = errno;
      return Result;
    }
    if (Got == 0) break;
    Text.append(Buffer, static_cast<size_t>(Got));
  }
  Result.Text = std::move(Text);
  return Result;
}

// The exclusive lock on "<store>.lock", held while the object lives.
class TStoreLock {
public:
  // nullopt when the lock file cannot be opened or the lock is not granted within Timeout.
  static std::optional<TStoreLock> Acquire(const std::string& StorePath, std::chrono::milliseconds Timeout) {
    const std::string LockPath = StorePath + ".lock";
    TFileHandle File(::open(LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!File.Valid()) {
      Trace("RegistryStore: cannot open ", LockPath, ": ", ErrorText(errno));
      return std::nullopt;
    }
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    auto Pause = std::chrono::milliseconds(1);
    while (::flock(File.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        Trace("RegistryStore: cannot lock ", LockPath, ": ", ErrorText(errno));
        return std::nullopt;
      }
      if (std::chrono::steady_clock::now() >= Deadline) {
        Trace("RegistryStore: gave up waiting for the lock on ", LockPath);
        return std::nullopt;
      }
      std::this_thread::sleep_for(Pause);
      Pause = std::min(Pause * 2, std::chrono::milliseconds(20));
    }
    return TStoreLock(std::move(File));
  }

private:
  explicit TStoreLock(TFileHandle File) : FFile(std::move(File)) {}
  TFileHandle FFile; // closing the descriptor releases the lock
};

std::string UtcStamp() {
  const std::time_t Now = std::time(nullptr);
  std::tm Parts{};
  ::gmtime_r(&Now, &Parts);
  char Text[32];
  std::strftime(Text, sizeof(Text), "%Y%m%dT%H%M%SZ", &Parts);
  return Text;
}

// Renames a damaged store file out of the way without replacing an earlier one. Called under the lock.
bool SetAside(const std::string& Path, const std::string& Reason) {
  const std::string Base = Path + ".damaged-" + UtcStamp();
  for (int Attempt = 1; Attempt <= 100; ++Attempt) {
    const std::string Target = Attempt == 1 ? Base : Base + "-" + std::to_string(Attempt);
    struct stat Info {};
    if (::lstat(Target.c_str(), &Info) == 0) continue;
    if (::rename(Path.c_str(), Target.c_str()) == 0) {
      Trace("RegistryStore: damaged store kept as ", Target, " (", Reason, ")");
      return true;
    }
    Trace("RegistryStore: cannot set damaged store aside: ", ErrorText(errno));
    return false;
  }
  return false;
}

// The current tree. A missing file is an empty store, a damaged one is set aside when SetAsideDamaged (the
// caller holds the lock). nullopt when the file cannot be read, or is damaged and cannot be set aside.
std::optional<TRegistryTree> LoadTree(const std::string& Path, bool SetAsideDamaged) {
  const TReadResult Read = ReadAll(Path);
  if (!Read.Text) {
    if (Read.Error == ENOENT) return TRegistryTree();
    Trace("RegistryStore: cannot read ", Path, ": ", ErrorText(Read.Error));
    return std::nullopt;
  }
  try {
    return TRegistryTree::FromJsonText(*Read.Text);
  } catch (const EHostError& Error) {
    if (!SetAsideDamaged || !SetAside(Path, Error.what())) return std::nullopt;
    return TRegistryTree();
  }
}

// The file a store path finally names: symbolic links are followed (a relative one from the link's own
// folder), so that a write replaces the file a link points at and the link stays. The path itself when it is
// no link; nullopt (traced) when a link cannot be read or the chain is too long.
std::optional<std::string> FinalTarget(const std::string& Path) {
  constexpr int MaxLinks = 40; // the kernel's own limit for one lookup
  fs::path Current = Path;
  for (int Link = 0; Link <= MaxLinks; ++Link) {
    std::error_code Error;
    // A missing or unreadable entry is no link: the open that follows reports what is wrong.
    if (!fs::is_symlink(fs::symlink_status(Current, Error))) return Current.string();
    const fs::path Next = fs::read_symlink(Current, Error);
    if (Error) {
      Trace("RegistryStore: cannot read the link ", Current.string(), ": ", Error.message());
      return std::nullopt;
    }
    Current = Next.is_absolute() ? Next : Current.parent_path() / Next;
  }
  Trace("RegistryStore: too many links from ", Path);
  return std::nullopt;
}

// Replaces the store file Path (no link): a temporary file of a fresh unique name in the same folder, synced,
// renamed over the old one, folder synced. Called under the lock.
bool SaveTree(const std::string& Path, const TRegistryTree& Tree) {
  const std::string Text = Tree.ToJsonText();
  std::string Temporary = Path + ".tmp-XXXXXX";
  TFileHandle File(::mkostemp(Temporary.data(), O_CLOEXEC)); // created with mode 0600
  if (!File.Valid()) {
    Trace("RegistryStore: cannot create a temporary file beside ", Path, ": ", ErrorText(errno));
    return false;
  }
  const bool Written = WriteAll(File.Get(), Text) && ::fsync(File.Get()) == 0 && File.Close() &&
                       ::rename(Temporary.c_str(), Path.c_str()) == 0;
  if (!Written) {
    Trace("RegistryStore: cannot write ", Path, ": ", ErrorText(errno));
    ::unlink(Temporary.c_str());
    return false;
  }
  // Make the rename itself durable.
  TFileHandle Folder(::open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Folder.Valid()) ::fsync(Folder.Get());
  return true;
}

} // namespace

TFileRegistryStore::TFileRegistryStore(std::string FilePath, std::chrono::milliseconds LockTimeout)
    : FFilePath(std::move(FilePath)), FLockTimeout(LockTimeout) {}

std::string TFileRegistryStore::DefaultFilePath() {
  std::string ConfigHome;
  if (const char* Xdg = std::getenv("XDG_CONFIG_HOME"); Xdg != nullptr && Xdg[0] == '/') {
    ConfigHome = Xdg;
  } else {
    const char* Home = std::getenv("HOME");
    std::string HomeFolder = Home != nullptr ? Home : "";
    if (HomeFolder.empty()) {
      if (const passwd* Entry = ::getpwuid(::getuid()); Entry != nullptr && Entry->pw_dir != nullptr)
        HomeFolder = Entry->pw_dir;
    }
    ConfigHome = HomeFolder + "/.config";
  }
  while (ConfigHome.size() > 1 && ConfigHome.back() == '/') ConfigHome.pop_back();
  return ConfigHome + "/Quillmoor/Lanternfold/registry.json";
}

template <typename TRead> bool TFileRegistryStore::WithTree(TRead&& Read) {
  // Readers need no lock: the file is only ever replaced whole, by rename.
  if (auto Tree = LoadTree(FFilePath, false)) {
    Read(*Tree);
    return true;
  }
  // Unreadable or damaged. Under the lock, read again (another program may have replaced it meanwhile)
  // and set a damaged file aside (the file itself, when the store path is a link to it).
  auto Lock = TStoreLock::Acquire(FFilePath, FLockTimeout);
  if (!Lock) return false;
  const auto Target = FinalTarget(FFilePath);
  if (!Target) return false;
  const auto Tree = LoadTree(*Target, true);
  if (!Tree) return false;
  Read(*Tree);
  return true;
}

template <typename TChange> bool TFileRegistryStore::ChangeTree(TChange&& Change) {
  if (!MakeFolders(FolderOf(FFilePath))) return false;
  auto Lock = TStoreLock::Acquire(FFilePath, FLockTimeout);
  if (!Lock) return false;
  // A store path that is a link is written through: the file it points at is replaced, the link kept.
  const auto Target = FinalTarget(FFilePath);
  if (!Target) return false;
  // Always read afresh under the lock, so changes made by other programs since our last look are kept.
  auto Tree = LoadTree(*Target, true);
  if (!Tree) return false;
  bool Changed = false;
  const bool Result = Change(*Tree, Changed);
  if (Changed && !SaveTree(*Target, *Tree)) return false;
  return Result;
}

bool TFileRegistryStore::KeyExists(std::string_view Key) {
  bool Exists = false;
  WithTree([&](const TRegistryTree& Tree) { Exists = Tree.KeyExists(Key); });
  return Exists;
}

bool TFileRegistryStore::CreateKey(std::string_view Key) {
  return ChangeTree([&](TRegistryTree& Tree, bool& Changed) { return Tree.CreateKey(Key, Changed); });
}

bool TFileRegistryStore::DeleteKey(std::string_view Key) {
  return ChangeTree([&](TRegistryTree& Tree, bool& Changed) { return Changed = Tree.DeleteKey(Key); });
}

bool TFileRegistryStore::ValueExists(std::string_view Key, std::string_view Name) {
  bool Exists = false;
  WithTree([&](const TRegistryTree& Tree) { Exists = Tree.ValueExists(Key, Name); });
  return Exists;
}

std::optional<TRegistryValue> TFileRegistryStore::ReadValue(std::string_view Key, std::string_view Name) {
  std::optional<TRegistryValue> Value;
  WithTree([&](const TRegistryTree& Tree) { Value = Tree.ReadValue(Key, Name); });
  return Value;
}

bool TFileRegistryStore::WriteValue(std::string_view Key, std::string_view Name, const TRegistryValue& Value) {
  return ChangeTree([&](TRegistryTree& Tree, bool& Changed) { return Tree.WriteValue(Key, Name, Value, Changed); });
}

bool TFileRegistryStore::DeleteValue(std::string_view Key, std::string_view Name) {
  return ChangeTree([&](TRegistryTree& Tree, bool& Changed) { return Changed = Tree.DeleteValue(Key, Name); });
}

std::vector<std::string> TFileRegistryStore::ListKeys(std::string_view Key) {
  std::vector<std::string> Names;
  WithTree([&](const TRegistryTree& Tree) { Names = Tree.ListKeys(Key); });
  return Names;
}

std::vector<std::string> TFileRegistryStore::ListValues(std::string_view Key) {
  std::vector<std::string> Names;
  WithTree([&](const TRegistryTree& Tree) { Names = Tree.ListValues(Key); });
  return Names;
}

} // namespace Lanternfold
