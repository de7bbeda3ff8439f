// The packager: a small project folder packed into a copy of a real executable and read back (the settings
// resource through the running program, the archive after the image end, enciphered entries, external files,
// and the content store loading all of it), workspace creation, inspection, and failures that must leave
// nothing behind.
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <zip.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../unit_support/TestSupport.h"

#include "HostError.h"
#include "TextUtils.h"
#include "content/ContentStore.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/OverlayJar.h"
#include "content/PackageWriter.h"
#include "settings/ConsolidatedProjectData.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TBytes = std::vector<uint8_t>;

TBytes ReadBytes(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& Path, const TBytes& Data) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()),
                                              static_cast<std::streamsize>(Data.size()));
}

TBytes Text(std::string_view Value) { return TBytes(Value.begin(), Value.end()); }

TBytes Noise(size_t Size, uint32_t Seed) {
  TBytes Out(Size);
  for (uint8_t& Byte : Out) {
    Seed = Seed * 1664525u + 1013904223u;
    Byte = static_cast<uint8_t>(Seed >> 24);
  }
  return Out;
}

using Lanternfold::Testing::HostErrorOf;

// Every path below Root, relative, with file sizes (folders as -1), to compare before and after.
std::map<std::string, intmax_t> Snapshot(const fs::path& Root) {
  std::map<std::string, intmax_t> Out;
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    Out[fs::relative(Entry.path(), Root).string()] =
        Entry.is_regular_file() ? static_cast<intmax_t>(Entry.file_size()) : -1;
  return Out;
}

// Runs the packed probe program, which prints the named resource of its own image as hex.
std::string RunProbe(const std::string& Program, const std::string& Name) {
  FILE* Pipe = popen(("'" + Program + "' RCDATA " + Name + " 2>/dev/null").c_str(), "r");
  if (!Pipe) return {};
  std::string Output;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Got);
  const int Status = pclose(Pipe);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Output;
  return Output;
}

TBytes FromHex(std::string_view Hex) {
  TBytes Out;
  for (size_t I = 0; I + 1 < Hex.size() && Hex[I] != '\n'; I += 2)
    Out.push_back(static_cast<uint8_t>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
  return Out;
}

struct TZipEntry {
  std::string Name;
  int32_t Method;
  TBytes Data;
};

// The entries of the zip archive that follows the executable image.
std::vector<TZipEntry> ArchiveAfterImage(const std::string& Executable) {
  const TBytes File = ReadBytes(Executable);
  const uint64_t End = ElfImageEnd(File);
  EXPECT_LT(End, File.size());
  const TBytes Archive(File.begin() + static_cast<std::ptrdiff_t>(End), File.end());
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_buffer_create(Archive.data(), Archive.size(), 0, &Error);
  zip_t* Zip = Source ? zip_open_from_source(Source, ZIP_RDONLY | ZIP_CHECKCONS, &Error) : nullptr;
  std::vector<TZipEntry> Out;
  if (!Zip) {
    ADD_FAILURE() << "the bytes after the image are no zip archive: " << zip_error_strerror(&Error);
    if (Source) zip_source_free(Source);
    zip_error_fini(&Error);
    return Out;
  }
  for (zip_int64_t Index = 0; Index < zip_get_num_entries(Zip, 0); ++Index) {
    zip_stat_t Stat;
    zip_stat_index(Zip, static_cast<zip_uint64_t>(Index), 0, &Stat);
    TZipEntry Entry{Stat.name, Stat.comp_method, TBytes(Stat.size)};
    if (zip_file_t* File = zip_fopen_index(Zip, static_cast<zip_uint64_t>(Index), 0)) {
      EXPECT_EQ(zip_fread(File, Entry.Data.data(), Entry.Data.size()), static_cast<zip_int64_t>(Entry.Data.size()));
      zip_fclose(File);
    }
    Out.push_back(std::move(Entry));
  }
  zip_close(Zip);
  zip_error_fini(&Error);
  return Out;
}

class Packager : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "lanternfold-pack-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FRoot = Template;
    FSite = FRoot / "site";
    FOut = FRoot / "out";
    fs::create_directories(FOut);
    FFiles = {{"index.html", Text("<!DOCTYPE html><h1>Hello \xC3\xA9</h1>\n")},
              {"img/logo.png", Noise(5000, 1)},
              {"js/app.js", Text("console.log('packed');\n")},
              {"data/big.bin", Noise(70000, 2)},
              {"docs/readme.txt", Text("read me\n")},
              {"notes.txt", Text("not packed\n")},
              {"empty.txt", {}}};
    for (const auto& [Name, Data] : FFiles) WriteBytes(FSite / Name, Data);
  }
  void TearDown() override { fs::remove_all(FRoot); }

  // A workspace for the site with the entries adjusted the way a user would in the file.
  std::string MakeWorkspace() {
    const TInitResult Init = InitWorkspace({FSite.string(), "", false});
    TProjectData Data;
    EXPECT_TRUE(Data.LoadFromFile(Init.WorkspacePath));
    auto& Section = Data.FFileManagement;
    Section.FindFile("js\\app.js")->FEncrypted = true;
    Section.FindFile("data\\big.bin")->FStorageType = TStorageType::External;
    Section.FindFile("docs\\readme.txt")->FVirtualPath = "help\\readme.txt";
    Section.FindFile("docs\\readme.txt")->FCompressionType = TCompressionType::None;
    Section.FindFile("notes.txt")->FInclusionType = TInclusionType::Excluded;
    Section.FindFile("img\\logo.png")->FCompressionType = TCompressionType::Maximum;
    Data.FProject["contentHash"] = FContentKey;
    EXPECT_TRUE(Data.SaveToFile(Init.WorkspacePath));
    return Init.WorkspacePath;
  }

  TBuildResult Build(const std::string& Workspace, std::function<void(const TPackProgress&)> Progress = {}) {
    return BuildPackage({Workspace, (FOut / "app").string(), LANTERNFOLD_RESOURCE_PROBE, std::move(Progress)});
  }

  fs::path FRoot, FSite, FOut;
  std::map<std::string, TBytes> FFiles;
  std::string FContentKey = "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
};

// ---------------------------------------------------------------- build

TEST_F(Packager, PackedExecutableCarriesSettingsArchiveAndExternalFiles) {
  const std::string Workspace = MakeWorkspace();
  const TBuildResult Result = Build(Workspace);
  const std::string App = (FOut / "app").string();
  EXPECT_EQ(Result.OutputPath, App);
  EXPECT_THAT(Result.ExternalFiles, ElementsAre((FOut / "data/big.bin.webex").string()));

  struct stat Info {};
  ASSERT_EQ(stat(App.c_str(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 07777, 0755u);

  // The packed program still runs and finds its SETTINGS resource, which deciphers to the workspace's settings.
  const TBytes Settings = THTMLEncryption::DecryptBytes(FromHex(RunProbe(App, "SETTINGS")), THTMLEncryption::GetPassword());
  TProjectItem Packed("", "", ""), Expected("", "", "");
  ASSERT_TRUE(TProjectManager::JSONToProject(ParseSettingsJSON(std::string(Settings.begin(), Settings.end())), Packed));
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  nlohmann::json Root = nlohmann::json::object();
  Root["project"] = ParseSettingsJSON(Data.FProject.dump());
  ASSERT_TRUE(TProjectManager::JSONToProject(Root, Expected));
  EXPECT_EQ(Packed, Expected);
  EXPECT_EQ(Packed.FContentHash, FContentKey);
  EXPECT_EQ(Packed.FHomePage, "index.html");
  EXPECT_FALSE(Packed.FRequireInternet);

  // The zip after the image: included internal entries in list order, "/" separators, the virtual path used,
  // the enciphered one named .wtex, compression as listed.
  const std::vector<TZipEntry> Entries = ArchiveAfterImage(App);
  std::vector<std::string> Names;
  for (const TZipEntry& Entry : Entries) Names.push_back(Entry.Name);
  EXPECT_THAT(Names, ElementsAre("help/readme.txt", "empty.txt", "img/logo.png", "index.html", "js/app.js.wtex"));
  EXPECT_EQ(Names, Result.ArchiveEntries);
  std::map<std::string, const TZipEntry*> ByName;
  for (const TZipEntry& Entry : Entries) ByName[Entry.Name] = &Entry;
  EXPECT_EQ(ByName["help/readme.txt"]->Method, ZIP_CM_STORE);
  EXPECT_EQ(ByName["img/logo.png"]->Method, ZIP_CM_DEFLATE);
  EXPECT_EQ(ByName["help/readme.txt"]->Data, FFiles["docs/readme.txt"]);
  EXPECT_EQ(ByName["img/logo.png"]->Data, FFiles["img/logo.png"]);
  EXPECT_EQ(ByName["index.html"]->Data, FFiles["index.html"]);
  EXPECT_TRUE(ByName["empty.txt"]->Data.empty());
  const TBytes& Enciphered = ByName["js/app.js.wtex"]->Data;
  EXPECT_EQ(Enciphered.size(), FFiles["js/app.js"].size() + 8);
  EXPECT_EQ(THTMLEncryption::DecryptBytes(Enciphered, FContentKey), FFiles["js/app.js"]);
  EXPECT_NE(THTMLEncryption::DecryptBytes(Enciphered, "wrong key"), FFiles["js/app.js"]);

  // The external file beside the executable, enciphered with the content key.
  EXPECT_EQ(THTMLEncryption::DecryptBytes(ReadBytes(FOut / "data/big.bin.webex"), FContentKey), FFiles["data/big.bin"]);

  // The content store loads all of it byte for byte (a zero-byte file is never stored).
  TContentStore Store;
  Store.SetContentKey(FContentKey);
  Store.LoadZipFromExe(App);
  Store.LoadExternalEncryptedFiles(FOut.string() + "/");
  for (const auto& [Key, Original] : std::map<std::string, TBytes>{{"index.html", FFiles["index.html"]},
                                                                   {"img/logo.png", FFiles["img/logo.png"]},
                                                                   {"js/app.js", FFiles["js/app.js"]},
                                                                   {"help/readme.txt", FFiles["docs/readme.txt"]},
                                                                   {"data/big.bin", FFiles["data/big.bin"]}}) {
    const auto Bytes = Store.GetMemoryFileStream(Key);
    ASSERT_TRUE(Bytes.has_value()) << Key;
    EXPECT_TRUE(std::equal(Bytes->begin(), Bytes->end(), Original.begin(), Original.end())) << Key;
  }
  EXPECT_FALSE(Store.GetMemoryFileStream("notes.txt").has_value());
}

TEST_F(Packager, BlankContentHashEnciphersWithTheGuidAndRebuildsReplaceTheOutput) {
  const std::string Workspace = MakeWorkspace();
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  Data.FProject["contentHash"] = " \t";
  const std::string Guid = Data.FProject["guid"];
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  WriteBytes(FOut / "app", Text("an older build"));

  Build(Workspace);
  bool Found = false;
  for (const TZipEntry& Entry : ArchiveAfterImage((FOut / "app").string())) {
    if (Entry.Name != "js/app.js.wtex") continue;
    Found = true;
    EXPECT_EQ(THTMLEncryption::DecryptBytes(Entry.Data, Guid), FFiles["js/app.js"]);
  }
  EXPECT_TRUE(Found);
  EXPECT_EQ(THTMLEncryption::DecryptBytes(ReadBytes(FOut / "data/big.bin.webex"), Guid), FFiles["data/big.bin"]);
}

TEST_F(Packager, ProgressRisesToCompletion) {
  const std::string Workspace = MakeWorkspace();
  std::vector<TPackProgress> Seen;
  Build(Workspace, [&](const TPackProgress& Progress) { Seen.push_back(Progress); });
  ASSERT_GE(Seen.size(), 2u);
  EXPECT_EQ(Seen.front().Fraction, 0.0);
  EXPECT_EQ(Seen.back().Fraction, 1.0);
  EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end(),
                             [](const TPackProgress& A, const TPackProgress& B) { return A.Fraction < B.Fraction; }));
  // Everything packed but the excluded notes.
  EXPECT_EQ(Seen.back().TotalFiles, 6u);
  EXPECT_EQ(Seen.back().TotalBytes, 5000u + 70000u + FFiles["index.html"].size() + FFiles["js/app.js"].size() +
                                        FFiles["docs/readme.txt"].size());
}

TEST_F(Packager, FailedBuildsLeaveNothingBehind) {
  const std::string Workspace = MakeWorkspace();
  WriteBytes(FOut / "app", Text("an older build"));
  const std::string NotElf = (FRoot / "notelf").string();
  WriteBytes(NotElf, Text("#!/bin/sh\necho hi\n"));

  // Each case edits a fresh copy of the workspace.
  struct TCase {
    std::string Name;
    std::function<void(TProjectData&)> Edit;
    std::string Host;
    std::string Output;
    std::string Message;
  };
  const std::string Probe = LANTERNFOLD_RESOURCE_PROBE;
  const std::string App = (FOut / "app").string();
  const std::vector<TCase> Cases = {
      {"missing file", [](TProjectData& D) { D.FFileManagement.FFiles.push_back(std::make_unique<TProjectFileEntry>("gone.css")); },
       Probe, App, "file not found: " + (FSite / "gone.css").string() + " (listed as gone.css)"},
      {"escaping path", [](TProjectData& D) { D.FFileManagement.FFiles.push_back(std::make_unique<TProjectFileEntry>("..\\secret")); },
       Probe, App, "Invalid relative path: ..\\secret"},
      {"escaping virtual path", [](TProjectData& D) { D.FFileManagement.FindFile("index.html")->FVirtualPath = "/etc/x"; },
       Probe, App, "Invalid relative path: /etc/x"},
      {"duplicate name", [](TProjectData& D) { D.FFileManagement.FindFile("notes.txt")->FInclusionType = TInclusionType::Included;
                                               D.FFileManagement.FindFile("notes.txt")->FVirtualPath = "INDEX.html"; },
       Probe, App, "two files are packed under the same name: index.html and INDEX.html"},
      {"plain .wtex", [](TProjectData& D) { D.FFileManagement.FindFile("index.html")->FVirtualPath = "a.WTEX"; },
       Probe, App, "a file stored without enciphering cannot be named *.wtex: a.WTEX"},
      {"no content key", [](TProjectData& D) { D.FProject["contentHash"] = ""; D.FProject["guid"] = ""; },
       Probe, App, "the workspace has neither a contentHash nor a guid to encipher files with"},
      {"bad settings", [](TProjectData& D) { D.FProject["window"] = "wide"; }, Probe, App, "are not valid"},
      {"host not ELF", [](TProjectData&) {}, NotElf, App, "host executable " + NotElf + ": "},
      {"missing host", [](TProjectData&) {}, (FRoot / "nohost").string(), App, "file not found: " + (FRoot / "nohost").string()},
      {"output folder missing", [](TProjectData&) {}, Probe, (FOut / "no/app").string(), "the output folder does not exist: "},
      {"output is a folder", [](TProjectData&) {}, Probe, FOut.string(), "the output path is a folder: "},
  };
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  const TBytes Original = ReadBytes(Workspace);
  for (const TCase& Case : Cases) {
    TProjectData Data;
    ASSERT_TRUE(Data.LoadFromFile(Workspace));
    Case.Edit(Data);
    ASSERT_TRUE(Data.SaveToFile(Workspace));
    const std::string Message = HostErrorOf([&] { BuildPackage({Workspace, Case.Output, Case.Host, {}}); });
    EXPECT_THAT(Message, HasSubstr(Case.Message)) << Case.Name;
    WriteBytes(Workspace, Original);
    EXPECT_EQ(Snapshot(FRoot), Before) << Case.Name;
    EXPECT_EQ(ReadBytes(FOut / "app"), Text("an older build")) << Case.Name;
  }
  EXPECT_THAT(HostErrorOf([&] { BuildPackage({(FRoot / "none.web").string(), App, Probe, {}}); }),
              HasSubstr("file not found: "));
  EXPECT_THAT(HostErrorOf([&] { BuildPackage({NotElf, App, Probe, {}}); }), HasSubstr("is not a workspace file"));
}

TEST_F(Packager, FailuresWhileWritingRemoveTheirPartialOutput) {
  const std::string Workspace = MakeWorkspace();
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  // The enciphered file grows after it was checked: the archive cannot be completed.
  const std::string Grown = HostErrorOf([&] {
    Build(Workspace, [&](const TPackProgress& P) {
      if (P.Fraction == 0) WriteBytes(FSite / "js/app.js", Text("console.log('changed meanwhile');\n"));
    });
  });
  EXPECT_THAT(Grown, HasSubstr("changed while it was being packed"));
  WriteBytes(FSite / "js/app.js", FFiles["js/app.js"]);
  EXPECT_EQ(Snapshot(FRoot), Before);

  // The external file disappears after the archive was written: its new folder goes again.
  const std::string Gone = HostErrorOf([&] {
    Build(Workspace, [&](const TPackProgress& P) {
      if (P.Fraction >= 0.9 && P.Fraction < 1) fs::remove(FSite / "data/big.bin");
    });
  });
  EXPECT_THAT(Gone, HasSubstr("cannot read " + (FSite / "data/big.bin").string()));
  fs::remove(FSite / "data/big.bin"); // only the source is gone; nothing else changed
  std::map<std::string, intmax_t> Expected = Before;
  Expected.erase("site/data/big.bin");
  EXPECT_EQ(Snapshot(FRoot), Expected);
}

// ---------------------------------------------------------------- init

TEST_F(Packager, InitListsTheFolderWithDefaultSettings) {
  WriteBytes(FSite / "old.webex", Text("packager output"));
  WriteBytes(FSite / ".git/config", Text("hidden folder"));
  WriteBytes(FSite / "img/.DS_Store", Text("hidden file"));
  WriteBytes(FSite / "site", Text("a packed executable at the default output path"));
  const TInitResult Result = InitWorkspace({FSite.string(), "", false});
  EXPECT_EQ(Result.WorkspacePath, (FSite / "site.web").string());
  EXPECT_EQ(Result.HomePage, "index.html");

  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Result.WorkspacePath));
  std::vector<std::string> Listed;
  for (const auto& Entry : Data.FFileManagement.FFiles) {
    Listed.push_back(Entry->FRelativePath);
    EXPECT_EQ(Entry->FVirtualPath, "");
    EXPECT_EQ(Entry->FInclusionType, TInclusionType::Included);
    EXPECT_FALSE(Entry->IsFileChanged(FSite.string()));
  }
  EXPECT_THAT(Listed, ElementsAre("data\\big.bin", "docs\\readme.txt", "empty.txt", "img\\logo.png", "index.html",
                                  "js\\app.js", "notes.txt"));
  EXPECT_EQ(Data.FFileManagement.FindFile("data\\big.bin")->FFileSize, 70000);
  EXPECT_EQ(Data.FFileManagement.FProjectName, "site");

  TProjectItem Item("", "", "");
  nlohmann::json Root = nlohmann::json::object();
  Root["project"] = ParseSettingsJSON(Data.FProject.dump());
  ASSERT_TRUE(TProjectManager::JSONToProject(Root, Item));
  EXPECT_EQ(Item.FAppTitle, "site");
  EXPECT_EQ(Item.FHomePage, "index.html");
  EXPECT_FALSE(Item.FRequireInternet);
  EXPECT_THAT(Item.FGUID, ::testing::MatchesRegex("\\{[0-9A-F-]{36}\\}"));
  EXPECT_NE(Item.FContentHash, Item.FGUID);
  EXPECT_EQ(Item.FStyle, "Charcoal Dark Slate");

  // An existing workspace is kept unless replacing is asked for; a new one has a new identity.
  EXPECT_THAT(HostErrorOf([&] { InitWorkspace({FSite.string(), "", false}); }),
              HasSubstr("already exists (use --force to replace it)"));
  InitWorkspace({FSite.string(), "", true});
  TProjectData Again;
  ASSERT_TRUE(Again.LoadFromFile(Result.WorkspacePath));
  EXPECT_NE(Again.FProject["guid"], Data.FProject["guid"]);
}

TEST_F(Packager, InitWithTheWorkspaceAboveTheFolderKeepsArchivePathsRelativeToIt) {
  const TInitResult Result = InitWorkspace({FSite.string(), (FRoot / "proj.web").string(), false});
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Result.WorkspacePath));
  const TProjectFileEntry* Entry = Data.FFileManagement.FindFile("site\\img\\logo.png");
  ASSERT_NE(Entry, nullptr);
  EXPECT_EQ(Entry->GetArchivePath(), "img\\logo.png");

  BuildPackage({Result.WorkspacePath, (FOut / "app").string(), LANTERNFOLD_RESOURCE_PROBE, {}});
  std::set<std::string> Names;
  for (const TZipEntry& Zipped : ArchiveAfterImage((FOut / "app").string())) Names.insert(Zipped.Name);
  EXPECT_TRUE(Names.count("index.html") && Names.count("img/logo.png"));

  // A workspace below the folder cannot list it.
  EXPECT_THAT(HostErrorOf([&] { InitWorkspace({FRoot.string(), (FSite / "x.web").string(), false}); }),
              HasSubstr("File path is outside project directory"));
}

TEST_F(Packager, InitRejectsWhatAWorkspaceCannotList) {
  WriteBytes(FSite / "what?.txt", Text("x"));
  EXPECT_EQ(HostErrorOf([&] { InitWorkspace({FSite.string(), "", false}); }),
            "Invalid relative path calculated: what?.txt");
  EXPECT_FALSE(fs::exists(FSite / "site.web"));
  EXPECT_EQ(HostErrorOf([&] { InitWorkspace({(FRoot / "none").string(), "", false}); }),
            "folder not found: " + (FRoot / "none").string());
}

// ---------------------------------------------------------------- inspect

TEST_F(Packager, InspectShowsSettingsArchiveAndExternalFiles) {
  Build(MakeWorkspace());
  const TPackageInfo Info = InspectPackage((FOut / "app").string());
  ASSERT_TRUE(Info.SettingsText.has_value()) << Info.SettingsProblem;
  const nlohmann::json Settings = nlohmann::json::parse(*Info.SettingsText);
  EXPECT_EQ(Settings["project"]["contentHash"], FContentKey);
  ASSERT_TRUE(Info.HasArchive);
  EXPECT_EQ(Info.ArchiveOffset, ElfImageEndOfFile((FOut / "app").string()));
  EXPECT_EQ(Info.ArchiveOffset + Info.ArchiveSize, fs::file_size(FOut / "app"));
  std::vector<std::string> Names;
  for (const TArchiveEntryInfo& Entry : Info.Entries) Names.push_back(Entry.Name);
  EXPECT_THAT(Names, ElementsAre("help/readme.txt", "empty.txt", "img/logo.png", "index.html", "js/app.js.wtex"));
  EXPECT_EQ(Info.Entries[0].Method, "store");
  EXPECT_EQ(Info.Entries[0].Size, FFiles["docs/readme.txt"].size());
  EXPECT_THAT(Info.ExternalFiles, ElementsAre("data/big.bin.webex"));
  const std::string Report = FormatPackageInfo(Info);
  EXPECT_THAT(Report, HasSubstr("Archive: 5 entries"));
  EXPECT_THAT(Report, HasSubstr("js/app.js.wtex"));

  // The unpacked host: no settings, no archive.
  const TPackageInfo Bare = InspectPackage(LANTERNFOLD_RESOURCE_PROBE);
  EXPECT_FALSE(Bare.SettingsText.has_value());
  EXPECT_THAT(Bare.SettingsProblem, HasSubstr("no SETTINGS resource"));
  EXPECT_FALSE(Bare.HasArchive);

  // Garbage after the image is reported, not fatal.
  TBytes Damaged = ReadBytes(FOut / "app");
  Damaged.resize(Info.ArchiveOffset + 30);
  WriteBytes(FOut / "damaged", Damaged);
  const TPackageInfo Cut = InspectPackage((FOut / "damaged").string());
  EXPECT_TRUE(Cut.HasArchive);
  EXPECT_THAT(Cut.ArchiveProblem, HasSubstr("not a zip archive"));

  EXPECT_THAT(HostErrorOf([&] { InspectPackage((FRoot / "none").string()); }), HasSubstr("file not found"));
  EXPECT_THAT(HostErrorOf([&] { InspectPackage((FSite / "index.html").string()); }),
              HasSubstr((FSite / "index.html").string() + ": "));
}

} // namespace
} // namespace Lanternfold
