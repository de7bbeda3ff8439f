/*
 * Turns a workspace (a JSON project with a file list) into a packed application: it creates and
 * refreshes workspaces from an application folder and builds the executable from a host binary. A
 * build first reads the workspace and checks every listed file, name and output path, refusing
 * outputs that reach an input, before it writes anything. It then puts the enciphered settings and
 * optional icon into the host's resources, writes the internal files as a zip archive into a
 * hidden scratch file, enciphers external files to ".webex" files beside the output, and appends
 * the archive to the host image. Every output is finished before any is published, the executable
 * last; only then are created folders kept and stale ".webex" files of the previous build removed.
 * Progress and cancellation state are shared with libzip's callbacks while the archive is written.
 */
#include "content/PackageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include "HostError.h"
#include "TextUtils.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/IconInfo.h"
#include "content/OverlayJar.h"
#include "content/PackageFiles.h"
#include "content/ResourceTable.h"
#include "content/Utilities.h"
#include "settings/ConsolidatedProjectData.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {

namespace fs = std::filesystem;

namespace {

// A plain internal file whose name ends with this is refused in BuildPackage, because the host
// deciphers entries so named.
constexpr std::string_view KEncipheredSuffix = ".wtex";
// The share of the progress that writing the archive takes; the rest is the external files and the output.
constexpr double KArchiveShare = 0.9;

// The error number is taken as a value so callers can save errno before close or another call
// overwrites it.
std::string ErrorText(int Error) { return std::strerror(Error); }

// Reads the whole file through a 64 KiB stack buffer and retries reads interrupted by a signal.
// The size from fstat only reserves capacity, so a file that grows or shrinks meanwhile is still
// read to its actual end. Throws EHostError naming the path when opening or reading fails.
std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) throw EHostError("cannot read " + Path + ": " + ErrorText(errno));
  std::vector<uint8_t> Data;
  struct stat Info {};
  if (fstat(Descriptor, &Info) == 0 && Info.st_size > 0) Data.reserve(static_cast<size_t>(Info.st_size));
  uint8_t Buffer[1 << 16];
  for (;;) {
    const ssize_t Got = read(Descriptor, Buffer, sizeof Buffer);
    if (Got < 0) {
      if (errno == EINTR) continue;
      const int Error = errno;
      close(Descriptor);
      throw EHostError("cannot read " + Path + ": " + ErrorText(Error));
    }
    if (Got == 0) break;
    Data.insert(Data.end(), Buffer, Buffer + Got);
  }
  close(Descriptor);
  return Data;
}

// A stored path ("\" separators, doubled ones allowed) as an archive or host path with "/" separators.
std::string SlashPath(const std::string& StoredPath) {
  return TPathUtils::ToHostPath(TPathUtils::NormalizePathSeparators(StoredPath));
}

// A bare file name has an empty parent, which becomes "." so callers get a usable folder:
// "app.web" gives "." and "/x/app.web" gives "/x".
std::string FolderOf(const std::string& Path) {
  const fs::path Parent = fs::path(Path).parent_path();
  return Parent.empty() ? std::string(".") : Parent.string();
}

// The project's settings item as the workspace states it. The start page stays as written: the host only
// uses its file name.
TProjectItem SettingsOf(const TProjectData& Data, const std::string& WorkspacePath) {
  // The item starts blank and is filled from a document shaped like a workspace holding only its
  // "project" section, after that section has gone through ParseSettingsJSON; a parse exception
  // and a false result from JSONToProject both become EHostError naming the workspace.
  TProjectItem Item("", "", "");
  nlohmann::json Root = nlohmann::json::object();
  try {
    Root["project"] = ParseSettingsJSON(Data.FProject.dump());
  } catch (const std::exception& E) {
    throw EHostError("the settings in " + WorkspacePath + " cannot be read: " + E.what());
  }
  if (!TProjectManager::JSONToProject(Root, Item))
    throw EHostError("the settings in " + WorkspacePath +
                     " are not valid: a section is not an object or a value is not text, a number or true/false");
  return Item;
}

// ---------------------------------------------------------------- zip helpers

std::string ZipErrorText(int Code) {
  // Builds a libzip error from a bare code, as zip_open reports when it returns no archive, and
  // frees it once the message has been copied.
  zip_error_t Error;
  zip_error_init_with_code(&Error, Code);
  std::string Text = zip_error_strerror(&Error);
  zip_error_fini(&Error);
  return Text;
}

// An archive entry source that reads a file and enciphers it when the archive writer asks for the data, so
// only one file's bytes are held at a time.
struct TEncipheringSource {
  std::string Path;
  std::string Key;
  // The size recorded while planning: the open step compares the file against it, and the stat
  // step derives the enciphered size from it.
  uint64_t PlainSize = 0;
  time_t ModifiedTime = 0;
  // Points at WriteArchive's message string; only the first failure is stored, so the reported
  // message names the file that failed first.
  std::string* FailureMessage = nullptr;
  // The enciphered bytes between open and close; Position counts how many of them have been handed
  // to libzip.
  std::vector<uint8_t> Data;
  size_t Position = 0;
  zip_error_t Error{};
};

// libzip sends each command on the source through this callback. All reading and enciphering
// happens in OPEN, so READ only copies out of Data.
zip_int64_t EncipheringSourceCallback(void* UserData, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
  auto* Source = static_cast<TEncipheringSource*>(UserData);
  switch (Command) {
  case ZIP_SOURCE_OPEN:
    try {
      const std::vector<uint8_t> Plain = ReadFileBytes(Source->Path);
      // A size that differs from the planned one means the file changed, and the size already
      // declared to libzip by STAT would no longer match.
      if (Plain.size() != Source->PlainSize) throw EHostError(Source->Path + " changed while it was being packed");
      Source->Data = THTMLEncryption::EncryptBytes(Plain, Source->Key);
      Source->Position = 0;
      return 0;
    } catch (const std::exception& E) {
      if (Source->FailureMessage && Source->FailureMessage->empty()) *Source->FailureMessage = E.what();
      // Returning -1 with ZIP_ER_READ makes zip_close fail; WriteArchive then reports
      // FailureMessage in place of libzip's text.
      zip_error_set(&Source->Error, ZIP_ER_READ, 0);
      return -1;
    }
  case ZIP_SOURCE_READ: {
    // Count is capped by what remains, so once Position reaches Data.size() the read returns 0,
    // which libzip takes as the end of the data. Example: with 100 bytes left and Length 64, the
    // reads return 64, then 36, then 0.
    const size_t Count = std::min<size_t>(static_cast<size_t>(Length), Source->Data.size() - Source->Position);
    if (Count > 0) std::memcpy(Data, Source->Data.data() + Source->Position, Count);
    Source->Position += Count;
    return static_cast<zip_int64_t>(Count);
  }
  case ZIP_SOURCE_CLOSE:
    // Swapping with an empty vector releases the enciphered bytes instead of just clearing them,
    // so only the entry being written holds memory.
    std::vector<uint8_t>().swap(Source->Data);
    return 0;
  case ZIP_SOURCE_STAT: {
    auto* Stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &Source->Error);
    if (Stat == nullptr) return -1;
    zip_stat_init(Stat);
    // Example: a 1000-byte file is declared as 1008 bytes before it has been read.
    Stat->size = Source->PlainSize + 8; // the cipher adds its 8-byte initialisation value
    Stat->mtime = Source->ModifiedTime;
    Stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    // Copies the stored error out to libzip so that zip_strerror can report it.
    return zip_error_to_data(&Source->Error, Data, Length);
  case ZIP_SOURCE_FREE:
    zip_error_fini(&Source->Error);
    // The source owns its state: the object allocated in WriteArchive is freed here when libzip
    // frees the source.
    delete Source;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    // Only these commands are advertised; any other command reaches the default branch and fails
    // as unsupported.
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
  default:
    zip_error_set(&Source->Error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

// None stores the file. Fast and Maximum deflate at levels 1 and 9. Normal deflates at level 0,
// which libzip takes as its default level.
void SetCompression(zip_t* Archive, zip_int64_t Index, TCompressionType Compression, const std::string& Name) {
  int Result = 0;
  switch (Compression) {
  case TCompressionType::None: Result = zip_set_file_compression(Archive, Index, ZIP_CM_STORE, 0); break;
  case TCompressionType::Fast: Result = zip_set_file_compression(Archive, Index, ZIP_CM_DEFLATE, 1); break;
  case TCompressionType::Maximum: Result = zip_set_file_compression(Archive, Index, ZIP_CM_DEFLATE, 9); break;
  case TCompressionType::Normal: Result = zip_set_file_compression(Archive, Index, ZIP_CM_DEFLATE, 0); break;
  }
  if (Result != 0) throw EHostError("cannot set the compression of " + Name + ": " + zip_strerror(Archive));
}

// A file name reserved in a folder for the length of one operation and removed afterwards.
class TScratchFile {
public:
  // mkostemp replaces XXXXXX with a unique suffix and creates the file, so the name is reserved in
  // the folder; the leading "." keeps it out of ListApplicationFiles. The descriptor is closed at
  // once because libzip opens the path by name.
  explicit TScratchFile(const std::string& Folder, const std::string& Stem) {
    std::string Template = (fs::path(Folder) / ("." + Stem + ".zip-XXXXXX")).string();
    const int Descriptor = mkostemp(Template.data(), O_CLOEXEC);
    if (Descriptor < 0) throw EHostError("cannot create a file in " + Folder + ": " + ErrorText(errno));
    close(Descriptor);
    FPath = Template;
  }
  // The name is unlinked on every exit from the owning scope, whether the build succeeds or
  // throws.
  ~TScratchFile() { unlink(FPath.c_str()); }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// Folders created for output files; removed again (when still empty) unless the build completes.
class TCreatedFolders {
public:
  // Folders are removed in reverse order of creation, children before parents; rmdir fails on a
  // folder that is not empty, so folders that hold files stay.
  ~TCreatedFolders() {
    if (FKeep) return;
    for (auto It = FFolders.rbegin(); It != FFolders.rend(); ++It) rmdir(It->c_str());
  }
  void Ensure(const fs::path& Folder) {
    std::vector<fs::path> Missing;
    std::error_code Error;
    // Walks up from Folder and collects each missing ancestor until it finds one that exists; the
    // root check stops where parent_path returns the same path. Example: with /out present,
    // /out/a/b yields /out/a/b and then /out/a.
    for (fs::path Walk = Folder; !Walk.empty() && !fs::exists(Walk, Error); Walk = Walk.parent_path()) {
      Missing.push_back(Walk);
      if (Walk == Walk.parent_path()) break;
    }
    // Folders are created top-down, the reverse of the walk. A folder that appeared meanwhile
    // (EEXIST) is accepted and still recorded.
    for (auto It = Missing.rbegin(); It != Missing.rend(); ++It) {
      if (mkdir(It->c_str(), 0777) != 0 && errno != EEXIST)
        throw EHostError("cannot create the folder " + It->string() + ": " + ErrorText(errno));
      FFolders.push_back(It->string());
    }
  }
  void Keep() { FKeep = true; }

private:
  std::vector<std::string> FFolders;
  bool FKeep = false;
};

// One file to pack, checked and named before anything is written.
struct TPlannedFile {
  std::string Source;      // host path; empty for a virtual folder
  std::string ArchiveName; // internal: name inside the zip ("/" separators, ".wtex" when enciphered)
  std::string OutputPath;  // external: the ".webex" file beside the executable
  // Set for every external file and for each internal file the workspace marks as enciphered.
  bool Encrypted = false;
  bool External = false;
  TCompressionType Compression = TCompressionType::Normal;
  // Size and ModifiedTime come from the stat taken while planning; the enciphering source checks
  // the size again when it reads the file.
  uint64_t Size = 0;
  time_t ModifiedTime = 0;
};

// Shared by BuildPackage and the archive progress callback. Progress carries the totals, and only
// its Fraction changes with each report; a missing or empty callback turns reports into no-ops.
struct TProgressState {
  const std::function<void(const TPackProgress&)>* Callback = nullptr;
  TPackProgress Progress;
  void Report(double Fraction) {
    if (!Callback || !*Callback) return;
    Progress.Fraction = std::clamp(Fraction, 0.0, 1.0);
    (*Callback)(Progress);
  }
};

void ArchiveProgress(zip_t*, double Fraction, void* UserData) {
  static_cast<TProgressState*>(UserData)->Report(Fraction * KArchiveShare);
}

// Writes the zip archive of the internal files to Path.
struct TCancelState;
// TCancelState is defined further down; these declarations let WriteArchive register the cancel
// callback.
int ArchiveCancelled(zip_t*, void* UserData);

// Entries are only registered in the loop. libzip reads, enciphers, compresses and writes them
// inside zip_close, which is where the progress and cancel callbacks run and where most failures
// surface. External files are skipped, and an empty Source marks a folder entry.
void WriteArchive(const std::string& Path, const std::vector<TPlannedFile>& Files, const std::string& ContentKey,
                  TProgressState& Progress, const TCancelState& Cancel) {
  int ErrorCode = 0;
  // If any step below throws, the handle's deleter discards the archive, and nothing is written to
  // Path.
  TZipHandle Archive(zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &ErrorCode));
  if (!Archive) throw EHostError("cannot write the archive " + Path + ": " + ZipErrorText(ErrorCode));
  std::string FailureMessage;

  for (const TPlannedFile& File : Files) {
    if (File.External) continue;
    if (File.Source.empty()) {
      if (zip_dir_add(Archive.get(), File.ArchiveName.c_str(), ZIP_FL_ENC_UTF_8) < 0)
        throw EHostError("cannot add the folder " + File.ArchiveName + ": " + zip_strerror(Archive.get()));
      continue;
    }
    zip_source_t* Source = nullptr;
    if (File.Encrypted) {
      // Once zip_source_function succeeds, libzip owns State and frees it through the FREE
      // command; only on failure is it freed here.
      auto* State = new TEncipheringSource;
      State->Path = File.Source;
      State->Key = ContentKey;
      State->PlainSize = File.Size;
      State->ModifiedTime = File.ModifiedTime;
      State->FailureMessage = &FailureMessage;
      zip_error_init(&State->Error);
      Source = zip_source_function(Archive.get(), EncipheringSourceCallback, State);
      if (!Source) {
        zip_error_fini(&State->Error);
        delete State;
      }
    } else {
      // libzip reads plain files from disk during zip_close; start 0 with length 0 takes the whole
      // file.
      Source = zip_source_file(Archive.get(), File.Source.c_str(), 0, 0);
    }
    if (!Source) throw EHostError("cannot add " + File.Source + ": " + zip_strerror(Archive.get()));
    const zip_int64_t Index = zip_file_add(Archive.get(), File.ArchiveName.c_str(), Source, ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
      // A source that zip_file_add did not take still belongs to the caller; for an enciphering
      // source, freeing it also frees its state through FREE.
      zip_source_free(Source);
      throw EHostError("cannot add " + File.ArchiveName + ": " + zip_strerror(Archive.get()));
    }
    SetCompression(Archive.get(), Index, File.Compression, File.ArchiveName);
  }

  // Progress is reported at every 0.5% step of the writing, into the caller's state, which
  // outlives zip_close.
  zip_register_progress_callback_with_state(Archive.get(), 0.005, ArchiveProgress, nullptr, &Progress);
  // const_cast is needed only because the callback argument is void*; ArchiveCancelled only reads
  // the state.
  zip_register_cancel_callback_with_state(Archive.get(), ArchiveCancelled, nullptr,
                                          const_cast<TCancelState*>(&Cancel));
  if (zip_close(Archive.get()) != 0) {
    // A cancel requested through the callback surfaces as ZIP_ER_CANCELLED and gets the same
    // message that TCancelState::Check throws.
    if (zip_error_code_zip(zip_get_error(Archive.get())) == ZIP_ER_CANCELLED) throw EHostError("build interrupted");
    const std::string Message = FailureMessage.empty() ? std::string(zip_strerror(Archive.get())) : FailureMessage;
    throw EHostError("cannot write the archive: " + Message);
  }
  Archive.release(); // zip_close freed it
}

// Keys of the name maps are lower-cased, so names that differ only in letter case collide.
std::string LowerKey(std::string_view Name) { return LowerCase(Name); }

// ---------------------------------------------------------------- what belongs to the application

constexpr std::string_view KWorkspaceSuffix = ".web";

// An executable an earlier build wrote: an ELF image carrying the application resource section.
bool IsPackedExecutable(const std::string& Path) {
  // The cheap magic test runs first, so non-ELF files are never parsed; any read error while
  // looking for the section counts as not packed.
  if (!StartsWithElfMagic(Path)) return false;
  try {
    return ReadElfSectionFromFile(Path, ApplicationResourceSection).has_value();
  } catch (const EHostError&) {
    return false;
  }
}

// A ".web" file that is a workspace (a JSON object with a file list section), not an app's own file.
bool IsWorkspaceFile(const std::string& Path) {
  // A file that cannot be opened reads as empty text, fails to parse and so counts as no
  // workspace.
  if (!EndsText(KWorkspaceSuffix, Path)) return false;
  std::ifstream In(Path, std::ios::binary);
  const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  try {
    const nlohmann::json Root = nlohmann::json::parse(Text);
    return Root.is_object() && Root.contains("fileManagement");
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The stored relative path's folder part joined again, in host form: "a\\b\\c.txt" minus "b\\c.txt" is "a".
std::optional<std::string> PrefixBefore(const std::string& Relative, const std::string& Tail) {
  // Nothing is returned unless Relative ends with Tail, preceded by "\" and at least one more
  // character. Example: "b\\c.txt" against itself gives nothing, and so does "ab\\c.txt" against
  // "b\\c.txt".
  if (Tail.empty() || Relative.size() <= Tail.size() + 1 || !Relative.ends_with(Tail)) return std::nullopt;
  if (Relative[Relative.size() - Tail.size() - 1] != '\\') return std::nullopt;
  return Relative.substr(0, Relative.size() - Tail.size() - 1);
}

// Every file entry must give the same prefix. An entry without one, a second differing prefix, a
// list without files, or a prefix that ResolveFullPath refuses each fall back to Home. Example:
// "app\\a.html" listed as "a.html" and "app\\img\\b.png" listed as "img\\b.png" give Home/app.
std::string ApplicationFolderOf(const TProjectData& Data, const std::string& Home) {
  std::optional<std::string> Common;
  for (const auto& Entry : Data.FFileManagement.FFiles) {
    if (Entry->FIsVirtualFolder) continue;
    const std::optional<std::string> Prefix =
        PrefixBefore(TPathUtils::NormalizePathSeparators(Entry->FRelativePath),
                     TPathUtils::NormalizePathSeparators(Entry->FVirtualPath));
    if (!Prefix || (Common && *Common != *Prefix)) return Home;
    Common = Prefix;
  }
  if (!Common) return Home;
  try {
    return TPathUtils::FullHostPath(TPathUtils::ResolveFullPath(Home, *Common));
  } catch (const EHostError&) {
    return Home;
  }
}

// Line and column (both from 1) of a byte offset in Text, counting columns in characters.
std::pair<size_t, size_t> LineAndColumn(std::string_view Text, size_t Offset) {
  Offset = std::min(Offset, Text.size());
  size_t Line = 1, Column = 1;
  for (size_t I = 0; I < Offset; ++I) {
    if (Text[I] == '\n') {
      ++Line;
      Column = 1;
    } else if ((static_cast<unsigned char>(Text[I]) & 0xC0) != 0x80) {
      ++Column;
    }
  }
  return {Line, Column};
}

} // namespace

// The JSON is parsed here only to report syntax errors with a position and to check the shape;
// LoadFromFile is then given the path to fill Data.
void ReadWorkspace(const std::string& WorkspacePath, TProjectData& Data, bool RequireFileList) {
  CheckReadableFile(WorkspacePath, "");
  const std::vector<uint8_t> Bytes = ReadFileBytes(WorkspacePath);
  std::string Text(Bytes.begin(), Bytes.end());
  // A UTF-8 byte order mark is dropped before parsing, so it is neither a syntax error nor counted
  // in positions.
  if (Text.starts_with("\xEF\xBB\xBF")) Text.erase(0, 3);
  nlohmann::json Root;
  try {
    Root = nlohmann::json::parse(Text);
  } catch (const nlohmann::json::parse_error& E) {
    // The parser counts the byte it stopped at from 1.
    const auto [Line, Column] = LineAndColumn(Text, E.byte > 0 ? E.byte - 1 : 0);
    std::string Reason = E.what();
    if (const size_t At = Reason.find(": syntax error"); At != std::string::npos) Reason = Reason.substr(At + 2);
    throw EHostError(WorkspacePath + ":" + std::to_string(Line) + ":" + std::to_string(Column) + ": " + Reason);
  }
  if (!Root.is_object()) throw EHostError(WorkspacePath + " is not a workspace file (a JSON object)");
  // UpdateWorkspace passes false, since it is the command this message tells the user to run.
  if (RequireFileList) {
    const auto Section = Root.find("fileManagement");
    if (Section == Root.end() || !Section->is_object() || !Section->contains("files") ||
        !(*Section)["files"].is_array())
      throw EHostError(WorkspacePath + " has no file list (\"fileManagement\": {\"files\": [...]}); run "
                                       "lanternfold-pack update on it");
  }
  if (!Data.LoadFromFile(WorkspacePath)) throw EHostError(WorkspacePath + " is not a workspace file (a JSON object)");
}

// A workspace that cannot be loaded falls back to its own folder instead of failing.
std::string ApplicationFolder(const std::string& WorkspacePath) {
  const std::string Workspace = TPathUtils::FullHostPath(WorkspacePath);
  TProjectData Data;
  if (!Data.LoadFromFile(Workspace)) return FolderOf(Workspace);
  return ApplicationFolderOf(Data, FolderOf(Workspace));
}

// Example: "/out/app" gives "/out/.app.webex-list"; the leading "." also keeps the list out of
// ListApplicationFiles.
std::string ExternalListPath(const std::string& OutputPath) {
  const fs::path Output(OutputPath);
  return (Output.parent_path() / ("." + Output.filename().string() + ".webex-list")).string();
}

// Skips the workspace itself, ".webex" outputs, other workspaces and packed executables, so build
// outputs inside the folder are not packed again. The result is sorted, which gives new entries a
// stable order.
std::vector<std::string> ListApplicationFiles(const std::string& Folder, const std::string& Workspace) {
  std::vector<std::string> Files;
  try {
    for (auto It = fs::recursive_directory_iterator(Folder); It != fs::recursive_directory_iterator(); ++It) {
      const std::string Name = It->path().filename().string();
      // Hidden files and folders (version control, editor and system files) and installed packages are no
      // part of the application.
      if (Name.starts_with(".") || (Name == "node_modules" && It->is_directory())) {
        // Disabling the pending recursion skips the whole subtree of a hidden folder or
        // node_modules.
        if (It->is_directory()) It.disable_recursion_pending();
        continue;
      }
      if (!It->is_regular_file()) continue;
      const std::string Path = It->path().string();
      if (TPathUtils::SameHostPath(Path, Workspace) || EndsText(KExternalSuffix, Path)) continue;
      if (IsWorkspaceFile(Path) || IsPackedExecutable(Path)) continue;
      Files.push_back(Path);
    }
  } catch (const fs::filesystem_error& E) {
    // Errors from the directory walk become EHostError naming the path that failed.
    throw EHostError("cannot list " + E.path1().string() + ": " + E.code().message());
  }
  std::sort(Files.begin(), Files.end());
  return Files;
}

// ---------------------------------------------------------------- init

namespace {

// Lists the file Path of the application folder Folder in a workspace whose folder is Home: the entry
// already listed under that path, or a new one with the defaults.
TProjectFileEntry* AddApplicationFile(TProjectData& Data, const std::string& Path, const std::string& Home,
                                      const std::string& Folder) {
  // An entry returned while the list size stays the same was already listed and is handed back
  // untouched; only a newly added entry is checked and given a virtual path.
  const size_t Before = Data.FFileManagement.FFiles.size();
  TProjectFileEntry* Entry = Data.FFileManagement.AddFile(Path, Home);
  if (!Entry || Data.FFileManagement.FFiles.size() == Before) return Entry;
  if (!IsValidUtf8(Entry->FRelativePath)) throw EHostError("file name is not UTF-8 text: " + Path);
  // With the workspace outside the folder, the archive still lays the files out from the folder.
  if (Folder != TPathUtils::FullHostPath(Home)) Entry->FVirtualPath = TPathUtils::CalculateRelativePath(Folder, Path);
  return Entry;
}

// A stem that is blank after sanitising becomes "app".
std::string OutputNameOf(const std::string& Workspace) {
  std::string Name = TPathUtils::SanitizeFileName(fs::path(Workspace).stem().string());
  if (Trim(Name).empty()) Name = "app";
  return Name;
}

// Example: folder "/home/u/site" and workspace "site.web" give "/home/u/site-build/site", a
// sibling of the application folder and not inside it.
std::string DefaultOutputFor(const std::string& Workspace, const std::string& AppFolder) {
  const fs::path Folder(AppFolder);
  std::string FolderName = Folder.filename().string();
  if (FolderName.empty()) FolderName = "app";
  const fs::path Parent = Folder.has_parent_path() ? Folder.parent_path() : fs::path("/");
  return (Parent / (FolderName + "-build") / OutputNameOf(Workspace)).string();
}

} // namespace

std::string DefaultOutputPath(const std::string& WorkspacePath) {
  const std::string Workspace = TPathUtils::FullHostPath(WorkspacePath);
  return DefaultOutputFor(Workspace, ApplicationFolder(Workspace));
}

// Refuses to overwrite an existing workspace unless Replace is set; symlink_status makes a
// dangling symlink count as existing too.
TInitResult InitWorkspace(const TInitOptions& Options) {
  if (Trim(Options.Folder).empty()) throw EHostError("no folder given");
  if (!TPathUtils::ValidateHomePath(Options.Folder)) throw EHostError("folder not found: " + Options.Folder);
  const std::string Folder = TPathUtils::FullHostPath(Options.Folder);
  std::string FolderName = fs::path(Folder).filename().string();
  if (FolderName.empty()) FolderName = "project";

  const std::string Workspace = TPathUtils::FullHostPath(
      Options.WorkspacePath.empty() ? (fs::path(Folder) / (FolderName + ".web")).string() : Options.WorkspacePath);
  std::error_code Error;
  if (fs::is_directory(Workspace, Error)) throw EHostError("the workspace path is a folder: " + Workspace);
  if (!Options.Replace && fs::exists(fs::symlink_status(Workspace, Error)))
    throw EHostError(Workspace + " already exists (use --force to replace it)");
  const std::string Home = FolderOf(Workspace);
  if (!TPathUtils::ValidateHomePath(Home)) throw EHostError("folder not found: " + Home);

  // Every file below the folder, named relative to it.
  const std::vector<std::string> Files = ListApplicationFiles(Folder, Workspace);

  TProjectItem Item(FolderName, "1.0.0.0", TProjectItem::NewGUIDText());
  Item.FRequireInternet = false;
  // index.html is preferred over index.htm. Only files directly in the folder count; the match
  // ignores letter case, but the stored name keeps the file's own spelling.
  for (const char* Page : {"index.html", "index.htm"}) {
    for (const std::string& Path : Files) {
      if (FolderOf(Path) == Folder && SameText(fs::path(Path).filename().string(), Page)) {
        Item.FHomePage = fs::path(Path).filename().string();
        break;
      }
    }
    if (!Item.FHomePage.empty()) break;
  }

  TProjectData Data;
  Data.FProject = TProjectManager::ProjectToJSON(Item)["project"];
  Data.FFileManagement.FVersion = Item.FVersion;
  Data.FFileManagement.FAuthor = Item.FAuthor;
  Data.FFileManagement.FProjectName = Item.FAppTitle;
  // Entries are made relative to Home, the workspace's folder, which may differ from Folder when
  // the workspace lies elsewhere.
  for (const std::string& Path : Files) AddApplicationFile(Data, Path, Home, Folder);

  WriteFileReplacing(Workspace, Data.ToText());
  return TInitResult{Workspace, Data.FFileManagement.FFiles.size(), Item.FHomePage};
}

// ---------------------------------------------------------------- icon

std::vector<uint8_t> ReadAppIconFile(const std::string& WorkspacePath, const std::string& IconFile) {
  // A relative icon path is resolved against the workspace's folder; an absolute one is used as
  // given. The bytes must be recognised by ReadIconInfo as PNG or ICO.
  const std::string Stated = TPathUtils::ToHostPath(TPathUtils::NormalizePathSeparators(Trim(IconFile)));
  const fs::path Path = Stated.starts_with('/') ? fs::path(Stated)
                                                : (fs::path(FolderOf(TPathUtils::FullHostPath(WorkspacePath))) / Stated);
  const std::string Full = Path.lexically_normal().string();
  struct stat Info {};
  if (stat(Full.c_str(), &Info) != 0) throw EHostError("appIconFile not found: " + Full);
  if (!S_ISREG(Info.st_mode)) throw EHostError("appIconFile is not a file: " + Full);
  std::vector<uint8_t> Bytes = ReadFileBytes(Full);
  if (!ReadIconInfo(Bytes)) throw EHostError("appIconFile is neither a PNG nor an ICO image: " + Full);
  return Bytes;
}

// ---------------------------------------------------------------- update

TUpdateResult UpdateWorkspace(const TUpdateOptions& Options) {
  if (Trim(Options.WorkspacePath).empty()) throw EHostError("no workspace given");
  const std::string Workspace = TPathUtils::FullHostPath(Options.WorkspacePath);
  TProjectData Data;
  ReadWorkspace(Workspace, Data, false);
  const std::string Home = FolderOf(Workspace);
  // Without an explicit folder, the folder is the one the existing entries imply.
  std::string Folder = ApplicationFolderOf(Data, Home);
  if (!Options.Folder.empty()) {
    if (!TPathUtils::ValidateHomePath(Options.Folder)) throw EHostError("folder not found: " + Options.Folder);
    Folder = TPathUtils::FullHostPath(Options.Folder);
  }
  if (!TPathUtils::ValidateHomePath(Folder)) throw EHostError("folder not found: " + Folder);

  TUpdateResult Result;
  Result.WorkspacePath = Workspace;
  Result.Folder = Folder;
  auto& Files = Data.FFileManagement.FFiles;
  // Entries keep their settings while their file exists; virtual folders have no file and always stay.
  std::erase_if(Files, [&](const std::unique_ptr<TProjectFileEntry>& Entry) {
    if (Entry->FIsVirtualFolder) return false;
    std::string Path;
    try {
      Path = TPathUtils::ResolveFullPath(Home, Entry->FRelativePath);
    } catch (const EHostError&) {
      return false; // a path the build refuses stays for the author to see
    }
    std::error_code Error;
    if (fs::is_regular_file(Path, Error)) {
      // A kept entry has its file information refreshed from disk.
      Entry->UpdateFileInfo(Home);
      return false;
    }
    Result.Removed.push_back(Entry->FRelativePath);
    return true;
  });
  // New files are appended after the kept entries; AddApplicationFile hands back existing entries
  // unchanged, so only growth of the list counts as an addition.
  for (const std::string& Path : ListApplicationFiles(Folder, Workspace)) {
    const size_t Before = Files.size();
    TProjectFileEntry* Entry = AddApplicationFile(Data, Path, Home, Folder);
    if (Entry && Files.size() > Before) Result.Added.push_back(Entry->FRelativePath);
  }
  Data.FFileManagement.FModified = NowDateTime();
  Result.FileCount = Files.size();
  WriteFileReplacing(Workspace, Data.ToText());
  return Result;
}

// ---------------------------------------------------------------- build

namespace {

// The build's inputs by the file each path reaches (device and inode), with what they are to the build.
class TInputs {
public:
  // Keyed by device and inode, so a symlink, a hard link or a differently spelled path to an input
  // is still recognised; a path that cannot be stat'ed is not recorded.
  void Add(const std::string& Path, const std::string& What) {
    struct stat Info {};
    if (stat(Path.c_str(), &Info) == 0) FInputs.emplace(std::make_pair(Info.st_dev, Info.st_ino), What);
  }
  // Fails when Path reaches one of the inputs.
  void RefuseOutput(const std::string& Path) const {
    struct stat Info {};
    if (stat(Path.c_str(), &Info) != 0) return; // a path that reaches nothing cannot be an input
    const auto It = FInputs.find({Info.st_dev, Info.st_ino});
    if (It != FInputs.end())
      throw EHostError("refusing to write over an input of the build: " + Path + " is " + It->second);
  }

private:
  std::map<std::pair<dev_t, ino_t>, std::string> FInputs;
};

struct TCancelState {
  const std::function<bool()>* Cancelled = nullptr;
  // False when no callback was given or the function is empty.
  bool Asked() const { return Cancelled && *Cancelled && (*Cancelled)(); }
  void Check() const {
    if (Asked()) throw EHostError("build interrupted");
  }
};

int ArchiveCancelled(zip_t*, void* UserData) { return static_cast<TCancelState*>(UserData)->Asked() ? 1 : 0; }

// The ".webex" files an earlier build to this output wrote (relative to the output's folder), from its list.
std::vector<std::string> ReadExternalList(const std::string& ListPath) {
  std::vector<std::string> Names;
  std::ifstream In(ListPath);
  for (std::string Line; std::getline(In, Line);) {
    // Only names a build can have written: below the folder and ending in ".webex".
    if (Line.empty() || Line.starts_with('/') || !EndsText(KExternalSuffix, Line)) continue;
    // Example: "a/../../x.webex" normalises to "../x.webex" and is skipped.
    if (fs::path(Line).lexically_normal().string().starts_with("..")) continue;
    Names.push_back(Line);
  }
  return Names;
}

// Removes the listed files of an earlier build that this one did not write, and folders left empty by that
// below the output folder.
void RemoveStaleExternals(const std::string& OutputFolder, const std::vector<std::string>& Earlier,
                          const std::set<std::string>& Written) {
  for (const std::string& Name : Earlier) {
    if (Written.contains(Name)) continue;
    const fs::path Path = fs::path(OutputFolder) / Name;
    std::error_code Error;
    // Only regular files are removed; symlink_status keeps a listed name that is a symlink from
    // being followed.
    if (!fs::is_regular_file(fs::symlink_status(Path, Error))) continue;
    if (unlink(Path.c_str()) != 0) continue;
    // Parents are removed upward while the path is longer than the output folder; the first rmdir
    // that fails (a folder not empty) ends the climb.
    for (fs::path Folder = Path.parent_path(); Folder.string().size() > OutputFolder.size();
         Folder = Folder.parent_path())
      if (rmdir(Folder.c_str()) != 0) break;
  }
}

} // namespace

TBuildResult BuildPackage(const TBuildOptions& Options) {
  if (Trim(Options.WorkspacePath).empty()) throw EHostError("no workspace given");
  const TCancelState Cancel{&Options.Cancelled};
  const std::string Workspace = TPathUtils::FullHostPath(Options.WorkspacePath);
  TProjectData Data;
  ReadWorkspace(Workspace, Data, true);
  const TProjectItem Settings = SettingsOf(Data, Workspace);
  // A content hash that is not blank keys the enciphering; otherwise the project GUID does.
  const std::string ContentKey = Trim(Settings.FContentHash).empty() ? Settings.FGUID : Settings.FContentHash;
  const std::string Home = FolderOf(Workspace);
  const std::string AppFolder = ApplicationFolderOf(Data, Home);

  // Where the executable goes: the default place (its folder made when missing), a folder named with a
  // trailing "/" (which must exist), or the path as given (whose folder must exist).
  std::error_code Error;
  std::string Output;
  bool MakeOutputFolder = false;
  if (Options.OutputPath.empty()) {
    Output = DefaultOutputFor(Workspace, AppFolder);
    MakeOutputFolder = true;
  } else if (Options.OutputPath.ends_with('/')) {
    if (!fs::is_directory(Options.OutputPath, Error))
      throw EHostError("the output folder does not exist: " + Options.OutputPath);
    Output = (fs::path(TPathUtils::FullHostPath(Options.OutputPath)) / OutputNameOf(Workspace)).string();
  } else {
    Output = TPathUtils::FullHostPath(Options.OutputPath);
  }
  const std::string OutputFolder = FolderOf(Output);
  if (!MakeOutputFolder && !fs::is_directory(OutputFolder, Error))
    throw EHostError("the output folder does not exist: " + OutputFolder);

  // What the build reads must never be what it writes.
  if (Trim(Options.HostPath).empty()) throw EHostError("no host executable given");
  TInputs Inputs;
  Inputs.Add(Workspace, "the workspace");
  Inputs.Add(Options.HostPath, "the host executable");
  // Folders are registered too, so an output path that reaches one of them is refused.
  Inputs.Add(AppFolder, "the application folder");
  Inputs.Add(Home, "the workspace's folder");
  if (!Trim(Settings.FAppIconFile).empty()) {
    const std::string Stated = TPathUtils::ToHostPath(TPathUtils::NormalizePathSeparators(Trim(Settings.FAppIconFile)));
    Inputs.Add(Stated.starts_with('/') ? Stated : (fs::path(Home) / Stated).string(), "the appIconFile");
  }
  for (const auto& Entry : Data.FFileManagement.FFiles) {
    if (Entry->FIsVirtualFolder) continue;
    try {
      Inputs.Add(TPathUtils::ResolveFullPath(Home, Entry->FRelativePath),
                 "a file of the application (listed as " + Entry->FRelativePath + ")");
    } catch (const EHostError&) {
      // Refused below with the entry's own message.
    }
  }
  // Checked before planning, so an output that reaches an input fails before any file is read.
  Inputs.RefuseOutput(Output);
  if (fs::is_directory(Output, Error))
    throw EHostError("the output path is a folder: " + Output + " (end it with / to write into it)");

  // Check and name every file before anything is written.
  std::vector<TPlannedFile> Plan;
  std::map<std::string, std::string> InternalKeys, ExternalKeys; // lower-cased store key -> listed path
  TPackProgress Totals;
  bool NeedsKey = false;
  for (const auto& Entry : Data.FFileManagement.FFiles) {
    // Entries that are not included or are disabled are skipped, and an external virtual folder
    // produces nothing.
    if (Entry->FInclusionType != TInclusionType::Included || !Entry->FEnabled) continue;
    const bool External = Entry->FStorageType == TStorageType::External;
    if (Entry->FIsVirtualFolder && External) continue; // nothing to write for a folder outside the archive
    const std::string Listed = Entry->FVirtualPath.empty() ? Entry->FRelativePath : Entry->FVirtualPath;
    if (!TPathUtils::IsValidRelativePath(Listed)) throw EHostError("Invalid relative path: " + Listed);

    TPlannedFile File;
    File.External = External;
    File.Compression = Entry->FCompressionType;
    if (!Entry->FIsVirtualFolder) {
      File.Source = TPathUtils::ResolveFullPath(Home, Entry->FRelativePath);
      // Each source is stat'ed and opened here, so an unreadable file fails the build before
      // anything is written.
      const struct stat Info = CheckReadableFile(File.Source, Entry->FRelativePath);
      File.Size = static_cast<uint64_t>(Info.st_size);
      File.ModifiedTime = Info.st_mtime;
      File.Encrypted = External || Entry->FEncrypted;
      NeedsKey = NeedsKey || File.Encrypted;
      Totals.TotalBytes += File.Size;
      ++Totals.TotalFiles;
    }

    // The host's store finds files by this key (letter case ignored), so two files under one key would
    // shadow each other.
    const std::string Key = SlashPath(Listed);
    auto& Keys = External ? ExternalKeys : InternalKeys;
    // Internal and external names are checked in separate maps, so one name may appear once in
    // each. Example: internal "Img/A.png" and "img/a.png" collide.
    const auto [At, Added] = Keys.emplace(LowerKey(Key), Listed);
    if (!Added) throw EHostError("two files are packed under the same name: " + At->second + " and " + Listed);

    if (External) {
      // Example: output folder "/out" and key "docs/a.html" give "/out/docs/a.html.webex"; each
      // such path is also checked against the inputs.
      File.OutputPath = (fs::path(OutputFolder) / (Key + std::string(KExternalSuffix))).lexically_normal().string();
      Inputs.RefuseOutput(File.OutputPath);
    } else {
      // The host deciphers every entry named ".wtex"; a plain file of that name would be read as noise.
      if (!File.Encrypted && !Entry->FIsVirtualFolder && EndsText(KEncipheredSuffix, Key))
        throw EHostError("a file stored without enciphering cannot be named *.wtex: " + Listed);
      File.ArchiveName = SlashPath(Entry->GetArchivePath());
      // A folder entry's name ends with "/", which libzip's zip_dir_add takes as a directory
      // entry.
      if (Entry->FIsVirtualFolder) File.ArchiveName += "/";
    }
    Plan.push_back(std::move(File));
  }
  if (Totals.TotalFiles == 0) throw EHostError(Workspace + " packs no files (none is listed, included and enabled)");
  if (NeedsKey && ContentKey.empty())
    throw EHostError("the workspace has neither a contentHash nor a guid to encipher files with");

  // The host starts at file:///<the start page's name after its last "\" or ":">, or at a web address.
  if (!IsWebUrl(Settings.FHomePage)) {
    // Example: "pages\\index.html" gives "index.html", whose lower-cased key must be in one of the
    // two maps.
    const size_t Cut = Settings.FHomePage.find_last_of("\\:");
    const std::string Page = Cut == std::string::npos ? Settings.FHomePage : Settings.FHomePage.substr(Cut + 1);
    if (Trim(Page).empty()) throw EHostError("the workspace names no homePage (a packed page or a web address)");
    const std::string PageKey = LowerKey(Page);
    if (!InternalKeys.contains(PageKey) && !ExternalKeys.contains(PageKey))
      throw EHostError("the homePage \"" + Settings.FHomePage + "\" is neither a packed file nor a web address");
  }

  // The app's icon travels as it is, for the host's window and tray icon and for the desktop entry.
  std::vector<uint8_t> Icon;
  if (!Trim(Settings.FAppIconFile).empty()) Icon = ReadAppIconFile(Workspace, Settings.FAppIconFile);

  // The host with the settings (and the icon) in its resource section.
  CheckReadableFile(Options.HostPath, "");
  std::vector<uint8_t> Image;
  try {
    TResourceTable Resources;
    // The settings are stored enciphered; ReadAppIdentity reads them back with
    // THTMLEncryption::GetPassword.
    Resources.Add(RT_RCDATA, "SETTINGS", TProjectManager::EncipherSettingsDocument(Settings));
    if (!Icon.empty()) Resources.Add(RT_RCDATA, AppIconResourceName, std::move(Icon));
    // Any EHostError from reading the host or adding the resources is reworded to name the host
    // path.
    Image = AddApplicationResources(ReadFileBytes(Options.HostPath), Resources);
  } catch (const EHostError& E) {
    throw EHostError("host executable " + Options.HostPath + ": " + E.what());
  }
  Cancel.Check();

  TProgressState Progress;
  Progress.Callback = &Options.Progress;
  Progress.Progress = Totals;
  // Reporting 0 first hands the callback the totals before any writing.
  Progress.Report(0);

  TBuildResult Result;
  Result.OutputPath = Output;
  Result.InputBytes = Totals.TotalBytes;
  const std::string Stem = fs::path(Output).filename().string();

  TCreatedFolders Folders;
  // The default output folder is made only now, after every check, and is removed again if the
  // build fails while it is still empty.
  if (MakeOutputFolder) Folders.Ensure(OutputFolder);

  std::optional<TScratchFile> ArchiveFile;
  const bool HasInternal = std::any_of(Plan.begin(), Plan.end(), [](const TPlannedFile& F) { return !F.External; });
  if (HasInternal) {
    // The scratch archive sits in the output folder under a hidden name based on the output's file
    // name.
    ArchiveFile.emplace(OutputFolder, Stem);
    WriteArchive(ArchiveFile->Path(), Plan, ContentKey, Progress, Cancel);
    for (const TPlannedFile& File : Plan)
      if (!File.External) Result.ArchiveEntries.push_back(File.ArchiveName);
  }
  Progress.Report(KArchiveShare);

  std::vector<std::unique_ptr<TReplacingFile>> Outputs;
  std::set<std::string> Written; // the ".webex" files, relative to the output folder
  std::string List;
  // Each external file is enciphered whole in memory, one at a time, and finished but not yet
  // published; Written and List hold their names relative to the output folder.
  for (const TPlannedFile& File : Plan) {
    if (!File.External) continue;
    Cancel.Check();
    Folders.Ensure(fs::path(File.OutputPath).parent_path());
    const mode_t Mode = TReplacingFile::ModeFor(File.OutputPath);
    auto Out = std::make_unique<TReplacingFile>(File.OutputPath);
    Out->Write(THTMLEncryption::EncryptBytes(ReadFileBytes(File.Source), ContentKey));
    Out->Finish(Mode);
    Outputs.push_back(std::move(Out));
    Result.ExternalFiles.push_back(File.OutputPath);
    const std::string Name = fs::path(File.OutputPath).lexically_relative(OutputFolder).string();
    Written.insert(Name);
    List += Name + "\n";
  }

  // The list of ".webex" files lets the next build to this output remove those it no longer writes.
  const std::string ListPath = ExternalListPath(Output);
  // The earlier list is read before this build's list can replace it.
  const std::vector<std::string> Earlier = ReadExternalList(ListPath);
  if (!List.empty()) {
    auto Out = std::make_unique<TReplacingFile>(ListPath);
    Out->Write(List);
    Out->Finish(TReplacingFile::ModeFor(ListPath));
    Outputs.push_back(std::move(Out));
  }

  Cancel.Check();
  auto Executable = std::make_unique<TReplacingFile>(Output);
  Executable->Write(Image);
  // The image's memory is released before the archive is appended from its file.
  std::vector<uint8_t>().swap(Image);
  if (ArchiveFile) Executable->AppendFile(ArchiveFile->Path());
  Executable->Finish(0755);
  Outputs.push_back(std::move(Executable));
  Cancel.Check();

  // Everything is complete on disk; put it in place, the executable last.
  for (const auto& Out : Outputs) Out->Publish();
  Folders.Keep();
  // With no external files this build leaves no list, so the earlier one is removed.
  if (List.empty()) unlink(ListPath.c_str());
  // Stale files are removed only after publishing, so a build that fails leaves the earlier
  // build's files in place.
  RemoveStaleExternals(OutputFolder, Earlier, Written);
  Progress.Report(1);
  return Result;
}

// ---------------------------------------------------------------- app identity and developer runs

TProjectItem ReadWorkspaceSettings(const std::string& WorkspacePath) {
  const std::string Workspace = TPathUtils::FullHostPath(WorkspacePath);
  TProjectData Data;
  ReadWorkspace(Workspace, Data, false);
  return SettingsOf(Data, Workspace);
}

// A non-ELF path is taken as a workspace and described by its settings, icon file and the
// executable a build would write by default. An ELF path must be a packed executable, and its
// settings are deciphered from the SETTINGS resource.
TAppIdentity ReadAppIdentity(const std::string& WorkspaceOrExecutable) {
  const std::string Path = TPathUtils::FullHostPath(WorkspaceOrExecutable);
  CheckReadableFile(Path, "");
  TAppIdentity Identity;
  if (!StartsWithElfMagic(Path)) {
    Identity.Settings = std::make_unique<TProjectItem>(ReadWorkspaceSettings(Path));
    if (!Trim(Identity.Settings->FAppIconFile).empty())
      Identity.Icon = ReadAppIconFile(Path, Identity.Settings->FAppIconFile);
    Identity.Executable = DefaultOutputPath(Path);
    return Identity;
  }
  const TResourceTable Resources = ReadPackedResources(Path);
  const std::vector<uint8_t>* Settings = Resources.Find(RT_RCDATA, KSettingsResourceName);
  TProjectManager Manager;
  // ReadPackedResources only returns tables that hold the settings resource, so Settings is not
  // null here.
  const std::vector<uint8_t> Plain = THTMLEncryption::DecryptBytes(*Settings, THTMLEncryption::GetPassword());
  if (!Manager.LoadProjectFromText(std::string(Plain.begin(), Plain.end()), "SETTINGS"))
    throw EHostError(Path + ": its settings cannot be read");
  Identity.Settings = std::make_unique<TProjectItem>(Manager.Current());
  if (const std::vector<uint8_t>* Icon = Resources.Find(RT_RCDATA, AppIconResourceName)) Identity.Icon = *Icon;
  Identity.Executable = Path;
  return Identity;
}

// Entries where BuildPackage would throw are skipped instead: invalid listed paths and source
// paths that ResolveFullPath refuses. Internal keys use "/" separators, external keys "\".
std::vector<TRunFile> ListRunFiles(const std::string& WorkspacePath) {
  const std::string Workspace = TPathUtils::FullHostPath(WorkspacePath);
  TProjectData Data;
  ReadWorkspace(Workspace, Data, true);
  const std::string Home = FolderOf(Workspace);
  std::vector<TRunFile> Files;
  for (const auto& Entry : Data.FFileManagement.FFiles) {
    if (Entry->FInclusionType != TInclusionType::Included || !Entry->FEnabled || Entry->FIsVirtualFolder) continue;
    const std::string Listed = Entry->FVirtualPath.empty() ? Entry->FRelativePath : Entry->FVirtualPath;
    if (!TPathUtils::IsValidRelativePath(Listed)) continue;
    TRunFile File;
    try {
      File.Source = TPathUtils::ResolveFullPath(Home, Entry->FRelativePath);
    } catch (const EHostError&) {
      continue;
    }
    if (Entry->FStorageType == TStorageType::External) {
      // A ".webex" file is stored under its path below the executable's folder, "\\"-separated.
      File.Key = fs::path(SlashPath(Listed)).lexically_normal().string();
      std::replace(File.Key.begin(), File.Key.end(), '/', '\\');
    } else {
      File.Key = SlashPath(Entry->FVirtualPath.empty() ? Entry->FRelativePath : Entry->FVirtualPath);
    }
    Files.push_back(std::move(File));
  }
  return Files;
}

} // namespace Lanternfold
