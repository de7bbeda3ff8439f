#include "content/PackageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <span>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <nlohmann/json.hpp>

#include "HostError.h"
#include "TextUtils.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/OverlayJar.h"
#include "content/ResourceTable.h"
#include "settings/ConsolidatedProjectData.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view KEncipheredSuffix = ".wtex";
constexpr std::string_view KExternalSuffix = ".webex";
// The share of the progress that writing the archive takes; the rest is the external files and the output.
constexpr double KArchiveShare = 0.9;

std::string ErrorText(int Error) { return std::strerror(Error); }

std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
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

// Fails unless Path is a regular file this process can open for reading.
struct stat CheckReadableFile(const std::string& Path, const std::string& ListedAs) {
  struct stat Info {};
  const std::string Listed = ListedAs.empty() ? std::string() : " (listed as " + ListedAs + ")";
  if (stat(Path.c_str(), &Info) != 0) throw EHostError("file not found: " + Path + Listed);
  if (!S_ISREG(Info.st_mode)) throw EHostError("not a regular file: " + Path + Listed);
  const int Descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) throw EHostError("cannot read " + Path + Listed + ": " + ErrorText(errno));
  close(Descriptor);
  return Info;
}

// A stored path ("\" separators, doubled ones allowed) as an archive or host path with "/" separators.
std::string SlashPath(const std::string& StoredPath) {
  return TPathUtils::ToHostPath(TPathUtils::NormalizePathSeparators(StoredPath));
}

std::string FolderOf(const std::string& Path) {
  const fs::path Parent = fs::path(Path).parent_path();
  return Parent.empty() ? std::string(".") : Parent.string();
}

// The project's settings item as the workspace states it. The start page stays as written: the host only
// uses its file name.
TProjectItem SettingsOf(const TProjectData& Data, const std::string& WorkspacePath) {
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

struct TZipCloser {
  void operator()(zip_t* Archive) const {
    if (Archive) zip_discard(Archive);
  }
};
using TZipHandle = std::unique_ptr<zip_t, TZipCloser>;

std::string ZipErrorText(int Code) {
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
  uint64_t PlainSize = 0;
  time_t ModifiedTime = 0;
  std::string* FailureMessage = nullptr;
  std::vector<uint8_t> Data;
  size_t Position = 0;
  zip_error_t Error{};
};

zip_int64_t EncipheringSourceCallback(void* UserData, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
  auto* Source = static_cast<TEncipheringSource*>(UserData);
  switch (Command) {
  case ZIP_SOURCE_OPEN:
    try {
      const std::vector<uint8_t> Plain = ReadWholeFile(Source->Path);
      if (Plain.size() != Source->PlainSize) throw EHostError(Source->Path + " changed while it was being packed");
      Source->Data = THTMLEncryption::EncryptBytes(Plain, Source->Key);
      Source->Position = 0;
      return 0;
    } catch (const std::exception& E) {
      if (Source->FailureMessage && Source->FailureMessage->empty()) *Source->FailureMessage = E.what();
      zip_error_set(&Source->Error, ZIP_ER_READ, 0);
      return -1;
    }
  case ZIP_SOURCE_READ: {
    const size_t Count = std::min<size_t>(static_cast<size_t>(Length), Source->Data.size() - Source->Position);
    if (Count > 0) std::memcpy(Data, Source->Data.data() + Source->Position, Count);
    Source->Position += Count;
    return static_cast<zip_int64_t>(Count);
  }
  case ZIP_SOURCE_CLOSE:
    std::vector<uint8_t>().swap(Source->Data);
    return 0;
  case ZIP_SOURCE_STAT: {
    auto* Stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &Source->Error);
    if (Stat == nullptr) return -1;
    zip_stat_init(Stat);
    Stat->size = Source->PlainSize + 8; // the cipher adds its 8-byte initialisation value
    Stat->mtime = Source->ModifiedTime;
    Stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
    return sizeof(zip_stat_t);
  }
  case ZIP_SOURCE_ERROR:
    return zip_error_to_data(&Source->Error, Data, Length);
  case ZIP_SOURCE_FREE:
    zip_error_fini(&Source->Error);
    delete Source;
    return 0;
  case ZIP_SOURCE_SUPPORTS:
    return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                          ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
  default:
    zip_error_set(&Source->Error, ZIP_ER_OPNOTSUPP, 0);
    return -1;
  }
}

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
  explicit TScratchFile(const std::string& Folder, const std::string& Stem) {
    std::string Template = (fs::path(Folder) / ("." + Stem + ".zip-XXXXXX")).string();
    const int Descriptor = mkostemp(Template.data(), O_CLOEXEC);
    if (Descriptor < 0) throw EHostError("cannot create a file in " + Folder + ": " + ErrorText(errno));
    close(Descriptor);
    FPath = Template;
  }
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
  ~TCreatedFolders() {
    if (FKeep) return;
    for (auto It = FFolders.rbegin(); It != FFolders.rend(); ++It) rmdir(It->c_str());
  }
  void Ensure(const fs::path& Folder) {
    std::vector<fs::path> Missing;
    std::error_code Error;
    for (fs::path Walk = Folder; !Walk.empty() && !fs::exists(Walk, Error); Walk = Walk.parent_path()) {
      Missing.push_back(Walk);
      if (Walk == Walk.parent_path()) break;
    }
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
  bool Encrypted = false;
  bool External = false;
  TCompressionType Compression = TCompressionType::Normal;
  uint64_t Size = 0;
  time_t ModifiedTime = 0;
};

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
void WriteArchive(const std::string& Path, const std::vector<TPlannedFile>& Files, const std::string& ContentKey,
                  TProgressState& Progress) {
  int ErrorCode = 0;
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
      Source = zip_source_file(Archive.get(), File.Source.c_str(), 0, 0);
    }
    if (!Source) throw EHostError("cannot add " + File.Source + ": " + zip_strerror(Archive.get()));
    const zip_int64_t Index = zip_file_add(Archive.get(), File.ArchiveName.c_str(), Source, ZIP_FL_ENC_UTF_8);
    if (Index < 0) {
      zip_source_free(Source);
      throw EHostError("cannot add " + File.ArchiveName + ": " + zip_strerror(Archive.get()));
    }
    SetCompression(Archive.get(), Index, File.Compression, File.ArchiveName);
  }

  zip_register_progress_callback_with_state(Archive.get(), 0.005, ArchiveProgress, nullptr, &Progress);
  if (zip_close(Archive.get()) != 0) {
    const std::string Message = FailureMessage.empty() ? std::string(zip_strerror(Archive.get())) : FailureMessage;
    throw EHostError("cannot write the archive: " + Message);
  }
  Archive.release(); // zip_close freed it
}

std::string LowerKey(std::string_view Name) { return LowerCase(Name); }

} // namespace

// ---------------------------------------------------------------- init

std::string DefaultOutputPath(const std::string& WorkspacePath) {
  const fs::path Full(TPathUtils::FullHostPath(WorkspacePath));
  std::string Name = TPathUtils::SanitizeFileName(Full.stem().string());
  if (Trim(Name).empty()) Name = "app";
  return (Full.parent_path() / Name).string();
}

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
  const std::string PackedOutput = DefaultOutputPath(Workspace);

  // Every file below the folder, named relative to it.
  std::vector<std::string> Files;
  try {
    for (auto It = fs::recursive_directory_iterator(Folder); It != fs::recursive_directory_iterator(); ++It) {
      // Hidden files and folders (version control, editor and system files) are no part of the application.
      if (It->path().filename().string().starts_with(".")) {
        if (It->is_directory()) It.disable_recursion_pending();
        continue;
      }
      if (!It->is_regular_file()) continue;
      const std::string Path = It->path().string();
      if (TPathUtils::SameHostPath(Path, Workspace) || TPathUtils::SameHostPath(Path, PackedOutput)) continue;
      if (EndsText(KExternalSuffix, Path)) continue;
      Files.push_back(Path);
    }
  } catch (const fs::filesystem_error& E) {
    throw EHostError("cannot list " + E.path1().string() + ": " + E.code().message());
  }
  std::sort(Files.begin(), Files.end());

  TProjectItem Item(FolderName, "1.0.0.0", TProjectItem::NewGUIDText());
  Item.FRequireInternet = false;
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
  const bool FolderIsHome = Folder == TPathUtils::FullHostPath(Home);
  for (const std::string& Path : Files) {
    TProjectFileEntry* Entry = Data.FFileManagement.AddFile(Path, Home);
    if (!Entry) continue;
    if (!IsValidUtf8(Entry->FRelativePath))
      throw EHostError("file name is not UTF-8 text: " + Path);
    // With the workspace outside the folder, the archive still lays the files out from the folder.
    if (!FolderIsHome) Entry->FVirtualPath = TPathUtils::CalculateRelativePath(Folder, Path);
  }

  WriteFileReplacing(Workspace, Data.ToText());
  return TInitResult{Workspace, Data.FFileManagement.FFiles.size(), Item.FHomePage};
}

// ---------------------------------------------------------------- build

TBuildResult BuildPackage(const TBuildOptions& Options) {
  if (Trim(Options.WorkspacePath).empty()) throw EHostError("no workspace given");
  const std::string Workspace = TPathUtils::FullHostPath(Options.WorkspacePath);
  CheckReadableFile(Workspace, "");
  TProjectData Data;
  if (!Data.LoadFromFile(Workspace)) throw EHostError(Workspace + " is not a workspace file (a JSON object)");
  const TProjectItem Settings = SettingsOf(Data, Workspace);
  const std::string ContentKey = Trim(Settings.FContentHash).empty() ? Settings.FGUID : Settings.FContentHash;
  const std::string Home = FolderOf(Workspace);

  const std::string Output = TPathUtils::FullHostPath(
      Options.OutputPath.empty() ? DefaultOutputPath(Workspace) : Options.OutputPath);
  std::error_code Error;
  if (fs::is_directory(Output, Error)) throw EHostError("the output path is a folder: " + Output);
  const std::string OutputFolder = FolderOf(Output);
  if (!fs::is_directory(OutputFolder, Error)) throw EHostError("the output folder does not exist: " + OutputFolder);

  // Check and name every file before anything is written.
  std::vector<TPlannedFile> Plan;
  std::map<std::string, std::string> InternalKeys, ExternalKeys; // lower-cased store key -> listed path
  TPackProgress Totals;
  bool NeedsKey = false;
  for (const auto& Entry : Data.FFileManagement.FFiles) {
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
    const auto [At, Added] = Keys.emplace(LowerKey(Key), Listed);
    if (!Added) throw EHostError("two files are packed under the same name: " + At->second + " and " + Listed);

    if (External) {
      File.OutputPath = (fs::path(OutputFolder) / (Key + std::string(KExternalSuffix))).lexically_normal().string();
    } else {
      // The host deciphers every entry named ".wtex"; a plain file of that name would be read as noise.
      if (!File.Encrypted && !Entry->FIsVirtualFolder && EndsText(KEncipheredSuffix, Key))
        throw EHostError("a file stored without enciphering cannot be named *.wtex: " + Listed);
      File.ArchiveName = SlashPath(Entry->GetArchivePath());
      if (Entry->FIsVirtualFolder) File.ArchiveName += "/";
    }
    Plan.push_back(std::move(File));
  }
  if (NeedsKey && ContentKey.empty())
    throw EHostError("the workspace has neither a contentHash nor a guid to encipher files with");

  // The host with the settings in its resource section.
  if (Trim(Options.HostPath).empty()) throw EHostError("no host executable given");
  CheckReadableFile(Options.HostPath, "");
  std::vector<uint8_t> Image;
  try {
    TResourceTable Resources;
    Resources.Add(RT_RCDATA, "SETTINGS", TProjectManager::EncipherSettingsDocument(Settings));
    Image = AddApplicationResources(ReadWholeFile(Options.HostPath), Resources);
  } catch (const EHostError& E) {
    throw EHostError("host executable " + Options.HostPath + ": " + E.what());
  }

  TProgressState Progress;
  Progress.Callback = &Options.Progress;
  Progress.Progress = Totals;
  Progress.Report(0);

  TBuildResult Result;
  Result.OutputPath = Output;
  Result.InputBytes = Totals.TotalBytes;
  const std::string Stem = fs::path(Output).filename().string();

  std::optional<TScratchFile> ArchiveFile;
  const bool HasInternal = std::any_of(Plan.begin(), Plan.end(), [](const TPlannedFile& F) { return !F.External; });
  if (HasInternal) {
    ArchiveFile.emplace(OutputFolder, Stem);
    WriteArchive(ArchiveFile->Path(), Plan, ContentKey, Progress);
    for (const TPlannedFile& File : Plan)
      if (!File.External) Result.ArchiveEntries.push_back(File.ArchiveName);
  }
  Progress.Report(KArchiveShare);

  TCreatedFolders Folders;
  std::vector<std::unique_ptr<TReplacingFile>> Outputs;
  for (const TPlannedFile& File : Plan) {
    if (!File.External) continue;
    Folders.Ensure(fs::path(File.OutputPath).parent_path());
    const mode_t Mode = TReplacingFile::ModeFor(File.OutputPath);
    auto Out = std::make_unique<TReplacingFile>(File.OutputPath);
    Out->Write(THTMLEncryption::EncryptBytes(ReadWholeFile(File.Source), ContentKey));
    Out->Finish(Mode);
    Outputs.push_back(std::move(Out));
    Result.ExternalFiles.push_back(File.OutputPath);
  }

  auto Executable = std::make_unique<TReplacingFile>(Output);
  Executable->Write(Image);
  std::vector<uint8_t>().swap(Image);
  if (ArchiveFile) Executable->AppendFile(ArchiveFile->Path());
  Executable->Finish(0755);
  Outputs.push_back(std::move(Executable));

  // Everything is complete on disk; put it in place, the executable last.
  for (const auto& Out : Outputs) Out->Publish();
  Folders.Keep();
  Progress.Report(1);
  return Result;
}

// ---------------------------------------------------------------- inspect

namespace {

std::string MethodName(int32_t Method) {
  switch (Method) {
  case ZIP_CM_STORE: return "store";
  case ZIP_CM_DEFLATE: return "deflate";
  case ZIP_CM_BZIP2: return "bzip2";
  case ZIP_CM_LZMA: return "lzma";
  case ZIP_CM_XZ: return "xz";
  default: return "method " + std::to_string(Method);
  }
}

void ReadArchiveListing(const std::string& ExePath, TPackageInfo& Info) {
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_file_create(ExePath.c_str(), Info.ArchiveOffset,
                                                static_cast<zip_int64_t>(Info.ArchiveSize), &Error);
  if (!Source) {
    Info.ArchiveProblem = zip_error_strerror(&Error);
    zip_error_fini(&Error);
    return;
  }
  TZipHandle Archive(zip_open_from_source(Source, ZIP_RDONLY, &Error));
  if (!Archive) {
    Info.ArchiveProblem = std::string("not a zip archive: ") + zip_error_strerror(&Error);
    zip_source_free(Source);
    zip_error_fini(&Error);
    return;
  }
  zip_error_fini(&Error);
  const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
  for (zip_int64_t Index = 0; Index < Count; ++Index) {
    zip_stat_t Stat;
    if (zip_stat_index(Archive.get(), static_cast<zip_uint64_t>(Index), 0, &Stat) != 0) continue;
    TArchiveEntryInfo Entry;
    Entry.Name = (Stat.valid & ZIP_STAT_NAME) && Stat.name ? Stat.name : "";
    Entry.Size = (Stat.valid & ZIP_STAT_SIZE) ? Stat.size : 0;
    Entry.CompressedSize = (Stat.valid & ZIP_STAT_COMP_SIZE) ? Stat.comp_size : 0;
    Entry.Method = (Stat.valid & ZIP_STAT_COMP_METHOD) ? MethodName(Stat.comp_method) : "?";
    Info.Entries.push_back(std::move(Entry));
  }
}

} // namespace

TPackageInfo InspectPackage(const std::string& ExePath) {
  CheckReadableFile(ExePath, "");
  TPackageInfo Info;

  TResourceTable Resources;
  try {
    Resources = ReadApplicationResources(ExePath);
  } catch (const EHostError& E) {
    throw EHostError(ExePath + ": " + E.what());
  }
  if (const std::vector<uint8_t>* Settings = Resources.Find(RT_RCDATA, "SETTINGS")) {
    try {
      const std::vector<uint8_t> Plain = THTMLEncryption::DecryptBytes(*Settings, THTMLEncryption::GetPassword());
      std::string Text(Plain.begin(), Plain.end());
      if (!IsValidUtf8(Text)) {
        Info.SettingsProblem = "the SETTINGS resource does not decipher to text";
      } else {
        try {
          Info.SettingsText = nlohmann::ordered_json::parse(Text).dump(4);
        } catch (const nlohmann::json::exception&) {
          Info.SettingsText = Text; // not JSON: shown as it is
        }
      }
    } catch (const EHostError& E) {
      Info.SettingsProblem = std::string("the SETTINGS resource cannot be deciphered: ") + E.what();
    }
  } else {
    Info.SettingsProblem = "no SETTINGS resource (not a packed executable)";
  }

  const TOverlayInfo Overlay = LocateOverlay(ExePath);
  if (Overlay.HasOverlay()) {
    Info.HasArchive = true;
    Info.ArchiveOffset = Overlay.EndOfImage;
    Info.ArchiveSize = Overlay.OverlaySize();
    ReadArchiveListing(ExePath, Info);
  }

  const fs::path Folder = fs::path(TPathUtils::FullHostPath(ExePath)).parent_path();
  std::error_code Error;
  for (auto It = fs::recursive_directory_iterator(Folder, fs::directory_options::skip_permission_denied, Error);
       !Error && It != fs::recursive_directory_iterator(); It.increment(Error)) {
    if (It->is_regular_file(Error) && EndsText(KExternalSuffix, It->path().filename().string()))
      Info.ExternalFiles.push_back(It->path().lexically_relative(Folder).string());
  }
  std::sort(Info.ExternalFiles.begin(), Info.ExternalFiles.end());
  return Info;
}

std::string FormatPackageInfo(const TPackageInfo& Info) {
  std::string Out = "Settings:\n";
  if (Info.SettingsText) {
    Out += *Info.SettingsText;
    if (!Out.ends_with('\n')) Out += '\n';
  } else {
    Out += "  (" + Info.SettingsProblem + ")\n";
  }

  Out += "\n";
  if (!Info.HasArchive) {
    Out += "Archive: none\n";
  } else if (!Info.ArchiveProblem.empty()) {
    Out += "Archive: " + std::to_string(Info.ArchiveSize) + " bytes at offset " + std::to_string(Info.ArchiveOffset) +
           ", " + Info.ArchiveProblem + "\n";
  } else {
    Out += "Archive: " + std::to_string(Info.Entries.size()) + " entries, " + std::to_string(Info.ArchiveSize) +
           " bytes at offset " + std::to_string(Info.ArchiveOffset) + "\n";
    char Line[96];
    std::snprintf(Line, sizeof Line, "  %12s %12s  %-8s  %s\n", "size", "compressed", "method", "name");
    Out += Line;
    for (const TArchiveEntryInfo& Entry : Info.Entries) {
      std::snprintf(Line, sizeof Line, "  %12llu %12llu  %-8s  ", static_cast<unsigned long long>(Entry.Size),
                    static_cast<unsigned long long>(Entry.CompressedSize), Entry.Method.c_str());
      Out += Line + Entry.Name + "\n";
    }
  }

  Out += "\nExternal files: " + std::to_string(Info.ExternalFiles.size()) + "\n";
  for (const std::string& Name : Info.ExternalFiles) Out += "  " + Name + "\n";
  return Out;
}

} // namespace Lanternfold
