// The packager's build, init and update: a small project folder packed into a copy of a real executable and
// read back (the settings resource through the running program, the archive after the image end, enciphered
// entries, external files, and the content store loading all of it), workspace creation and update, and
// failures that must leave nothing behind.
#include <sys/stat.h>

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

#include "../unit_support/PackagerFixture.h"
#include "../unit_support/TestSupport.h"

#include "HostError.h"
#include "TextUtils.h"
#include "content/ContentStore.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/OverlayJar.h"
#include "content/PackageWriter.h"
#include "content/ResourceTable.h"
#include "settings/ConsolidatedProjectData.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using namespace Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every path below Root, relative, with file sizes (folders as -1), to compare before and after.
std::map<std::string, intmax_t> Snapshot(const fs::path& Root) {
  std::map<std::string, intmax_t> Out;
  // Keys are paths relative to Root, so two snapshots compare equal only when the same paths exist
  // with the same sizes; a same-size change of content goes unseen. A symlink to a file is
  // recorded with its target's size, because is_regular_file and file_size follow links.
  for (const auto& Entry : fs::recursive_directory_iterator(Root))
    Out[fs::relative(Entry.path(), Root).string()] =
        Entry.is_regular_file() ? static_cast<intmax_t>(Entry.file_size()) : -1;
  return Out;
}

// One entry as read back: its name inside the archive, the libzip compression method (ZIP_CM_STORE
// or ZIP_CM_DEFLATE in these tests) and its uncompressed bytes.
struct TZipEntry {
  std::string Name;
  int32_t Method;
  TBytes Data;
};

// The entries of the zip archive that follows the executable image.
std::vector<TZipEntry> ArchiveAfterImage(const std::string& Executable) {
  const TBytes File = ReadBytes(Executable);
  // End is the offset just past the ELF image; everything from there to the end of the file is
  // taken as the archive.
  const uint64_t End = ElfImageEnd(File);
  EXPECT_LT(End, File.size());
  const TBytes Archive(File.begin() + static_cast<std::ptrdiff_t>(End), File.end());
  zip_error_t Error;
  zip_error_init(&Error);
  // The last-but-one argument 0 tells libzip not to free the buffer, so Archive must outlive Zip;
  // it does, because zip_close runs before the function returns.
  zip_source_t* Source = zip_source_buffer_create(Archive.data(), Archive.size(), 0, &Error);
  // ZIP_CHECKCONS adds consistency checks on the central directory, so a truncated or padded
  // archive fails to open here instead of reading oddly later.
  zip_t* Zip = Source ? zip_open_from_source(Source, ZIP_RDONLY | ZIP_CHECKCONS, &Error) : nullptr;
  std::vector<TZipEntry> Out;
  if (!Zip) {
    ADD_FAILURE() << "the bytes after the image are no zip archive: " << zip_error_strerror(&Error);
    // A source whose open failed still belongs to the caller and is freed here; once opened, the
    // archive owns the source and zip_close frees it.
    if (Source) zip_source_free(Source);
    zip_error_fini(&Error);
    return Out;
  }
  for (zip_int64_t Index = 0; Index < zip_get_num_entries(Zip, 0); ++Index) {
    zip_stat_t Stat;
    zip_stat_index(Zip, static_cast<zip_uint64_t>(Index), 0, &Stat);
    // Stat.size is the uncompressed size, so the buffer fits what zip_fread returns after
    // inflating a deflated entry.
    TZipEntry Entry{Stat.name, Stat.comp_method, TBytes(Stat.size)};
    if (zip_file_t* File = zip_fopen_index(Zip, static_cast<zip_uint64_t>(Index), 0)) {
      // A short read counts as a failure, so a truncated entry cannot pass as a shorter file.
      EXPECT_EQ(zip_fread(File, Entry.Data.data(), Entry.Data.size()), static_cast<zip_int64_t>(Entry.Data.size()));
      zip_fclose(File);
    }
    Out.push_back(std::move(Entry));
  }
  zip_close(Zip);
  zip_error_fini(&Error);
  return Out;
}

// ---------------------------------------------------------------- build

TEST_F(Packager, PackedExecutableCarriesSettingsArchiveAndExternalFiles) {
  // As the checks below show, the fixture workspace packs data/big.bin externally, enciphers
  // js/app.js, stores docs/readme.txt under help/readme.txt and excludes notes.txt.
  const std::string Workspace = MakeWorkspace();
  const TBuildResult Result = Build(Workspace);
  const std::string App = (FOut / "app").string();
  EXPECT_EQ(Result.OutputPath, App);
  // The external file keeps its relative folder beside the executable and gains ".webex"; it is
  // the only one listed.
  EXPECT_THAT(Result.ExternalFiles, ElementsAre((FOut / "data/big.bin.webex").string()));

  struct stat Info {};
  ASSERT_EQ(stat(App.c_str(), &Info), 0);
  // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
  // sticky bits, so only a plain 0755 (rwxr-xr-x) passes.
  EXPECT_EQ(Info.st_mode & 07777, 0755u);

  // The packed program still runs and finds its SETTINGS resource, which deciphers to the workspace's settings.
  const TBytes Settings = THTMLEncryption::DecryptBytes(FromHex(RunProbe(App, "SETTINGS")), THTMLEncryption::GetPassword());
  TProjectItem Packed("", "", ""), Expected("", "", "");
  // The resource text already has the root shape JSONToProject reads, so it is parsed and
  // converted directly.
  ASSERT_TRUE(TProjectManager::JSONToProject(ParseSettingsJSON(std::string(Settings.begin(), Settings.end())), Packed));
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  // The workspace stores only the project object, so it is wrapped under "project" to give the
  // same shape as the packed resource before converting.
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
  // The order is the list order, not alphabetical; notes.txt (excluded) and data/big.bin
  // (external) are absent, and docs/readme.txt appears under its virtual path.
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
  // The enciphered form is exactly 8 bytes longer than the plain one: a 100-byte script would be
  // stored as 108 bytes.
  EXPECT_EQ(Enciphered.size(), FFiles["js/app.js"].size() + 8);
  EXPECT_EQ(THTMLEncryption::DecryptBytes(Enciphered, FContentKey), FFiles["js/app.js"]);
  // Deciphering with any other key must not give back the plain bytes, so the entry really depends
  // on FContentKey.
  EXPECT_NE(THTMLEncryption::DecryptBytes(Enciphered, "wrong key"), FFiles["js/app.js"]);

  // The external file beside the executable, enciphered with the content key.
  EXPECT_EQ(THTMLEncryption::DecryptBytes(ReadBytes(FOut / "data/big.bin.webex"), FContentKey), FFiles["data/big.bin"]);

  // The content store loads all of it byte for byte (a zero-byte file is never stored).
  TContentStore Store;
  // The key is set before loading, so the .wtex entry and the .webex file can be deciphered as
  // they are read.
  Store.SetContentKey(FContentKey);
  Store.LoadZipFromExe(App);
  // The store is given the output folder with a trailing "/".
  Store.LoadExternalEncryptedFiles(FOut.string() + "/");
  // Lookups use the name without ".wtex" or ".webex", and the virtual name for the readme;
  // empty.txt is left out since a zero-byte file is never stored.
  for (const auto& [Key, Original] : std::map<std::string, TBytes>{{"index.html", FFiles["index.html"]},
                                                                   {"img/logo.png", FFiles["img/logo.png"]},
                                                                   {"js/app.js", FFiles["js/app.js"]},
                                                                   {"help/readme.txt", FFiles["docs/readme.txt"]},
                                                                   {"data/big.bin", FFiles["data/big.bin"]}}) {
    const auto Bytes = Store.GetMemoryFileStream(Key);
    ASSERT_TRUE(Bytes.has_value()) << Key;
    EXPECT_TRUE(std::equal(Bytes->begin(), Bytes->end(), Original.begin(), Original.end())) << Key;
  }
  // notes.txt is excluded, so the store must not hold it.
  EXPECT_FALSE(Store.GetMemoryFileStream("notes.txt").has_value());
}

TEST_F(Packager, BlankContentHashEnciphersWithTheGuidAndRebuildsReplaceTheOutput) {
  const std::string Workspace = MakeWorkspace();
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  // A contentHash of only whitespace counts as blank, so the guid becomes the enciphering key.
  Data.FProject["contentHash"] = " \t";
  const std::string Guid = Data.FProject["guid"];
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  // An earlier output that is no executable at all: finding a zip after an ELF image below shows
  // the build replaced it.
  WriteBytes(FOut / "app", Text("an older build"));

  Build(Workspace);
  // Found makes sure the enciphered entry exists, so the loop cannot pass by finding nothing.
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
  // Exact comparisons: the first report is 0.0 and the last exactly 1.0.
  EXPECT_EQ(Seen.front().Fraction, 0.0);
  EXPECT_EQ(Seen.back().Fraction, 1.0);
  // is_sorted with < accepts equal neighbours, so the fractions only need to be non-decreasing.
  EXPECT_TRUE(std::is_sorted(Seen.begin(), Seen.end(),
                             [](const TPackProgress& A, const TPackProgress& B) { return A.Fraction < B.Fraction; }));
  // Everything packed but the excluded notes.
  EXPECT_EQ(Seen.back().TotalFiles, 6u);
  // 70000 is data/big.bin's size, as the init test checks, and empty.txt adds nothing to the sum.
  EXPECT_EQ(Seen.back().TotalBytes, 5000u + 70000u + FFiles["index.html"].size() + FFiles["js/app.js"].size() +
                                        FFiles["docs/readme.txt"].size());
}

TEST_F(Packager, FailedBuildsLeaveNothingBehind) {
  const std::string Workspace = MakeWorkspace();
  // Every failing case must leave this earlier output byte for byte as it was.
  WriteBytes(FOut / "app", Text("an older build"));
  const std::string NotElf = (FRoot / "notelf").string();
  // A shell script serves both as a host that is no ELF and, at the end, as a workspace that is no
  // JSON.
  WriteBytes(NotElf, Text("#!/bin/sh\necho hi\n"));

  // Each case edits a fresh copy of the workspace.
  struct TCase {
    // Each case names its edit to the workspace, the host and output passed to the build, and a
    // substring its error message must contain.
    std::string Name;
    std::function<void(TProjectData&)> Edit;
    std::string Host;
    std::string Output;
    std::string Message;
  };
  // The probe executable is the normal host for the cases that fail for other reasons.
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
                                               // notes.txt is included and renamed so it collides
                                               // with index.html; the names differ only in case and
                                               // are still refused.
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
  // One snapshot serves every case, because each case restores the workspace bytes before
  // comparing.
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  const TBytes Original = ReadBytes(Workspace);
  for (const TCase& Case : Cases) {
    TProjectData Data;
    ASSERT_TRUE(Data.LoadFromFile(Workspace));
    Case.Edit(Data);
    ASSERT_TRUE(Data.SaveToFile(Workspace));
    // The two trailing options stay empty; the build must fail and leave the tree as before.
    const std::string Message = HostErrorOf([&] { BuildPackage({Workspace, Case.Output, Case.Host, {}, {}}); });
    EXPECT_THAT(Message, HasSubstr(Case.Message)) << Case.Name;
    // SaveToFile may have changed the workspace's size, so the original bytes go back before the
    // snapshot is compared.
    WriteBytes(Workspace, Original);
    EXPECT_EQ(Snapshot(FRoot), Before) << Case.Name;
    EXPECT_EQ(ReadBytes(FOut / "app"), Text("an older build")) << Case.Name;
  }
  EXPECT_THAT(HostErrorOf([&] { BuildPackage({(FRoot / "none.web").string(), App, Probe, {}, {}}); }),
              HasSubstr("file not found: "));
  EXPECT_THAT(HostErrorOf([&] { BuildPackage({NotElf, App, Probe, {}, {}}); }), HasSubstr(NotElf + ":1:1: syntax error"));
}

TEST_F(Packager, FailuresWhileWritingRemoveTheirPartialOutput) {
  const std::string Workspace = MakeWorkspace();
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  // The enciphered file grows after it was checked: the archive cannot be completed.
  const std::string Grown = HostErrorOf([&] {
    Build(Workspace, [&](const TPackProgress& P) {
      // At the first report the listed sizes are already checked; rewriting the script with other
      // content makes its archive entry disagree with them.
      if (P.Fraction == 0) WriteBytes(FSite / "js/app.js", Text("console.log('changed meanwhile');\n"));
    });
  });
  EXPECT_THAT(Grown, HasSubstr("changed while it was being packed"));
  // The original script goes back so the snapshot can match again.
  WriteBytes(FSite / "js/app.js", FFiles["js/app.js"]);
  EXPECT_EQ(Snapshot(FRoot), Before);

  // The external file disappears after the archive was written: its new folder goes again.
  const std::string Gone = HostErrorOf([&] {
    Build(Workspace, [&](const TPackProgress& P) {
      // Reports between 0.9 and 1 come after the archive is written, so the external source
      // vanishes just before it is read.
      if (P.Fraction >= 0.9 && P.Fraction < 1) fs::remove(FSite / "data/big.bin");
    });
  });
  EXPECT_THAT(Gone, HasSubstr("cannot read " + (FSite / "data/big.bin").string()));
  // The failed build removed the data folder it made beside the output; removing an already
  // missing file raises no error.
  fs::remove(FSite / "data/big.bin"); // only the source is gone; nothing else changed
  std::map<std::string, intmax_t> Expected = Before;
  Expected.erase("site/data/big.bin");
  EXPECT_EQ(Snapshot(FRoot), Expected);
}

// ---------------------------------------------------------------- init

TEST_F(Packager, InitListsTheFolderWithDefaultSettings) {
  // Clutter init must skip: packager output (.webex), hidden folders and files, and installed
  // packages; a file named like the folder is kept.
  WriteBytes(FSite / "old.webex", Text("packager output"));
  WriteBytes(FSite / ".git/config", Text("hidden folder"));
  WriteBytes(FSite / "img/.DS_Store", Text("hidden file"));
  WriteBytes(FSite / "node_modules/lib/index.js", Text("installed package"));
  WriteBytes(FSite / "site", Text("a file named like the executable is the app's own"));
  // An earlier build's executable, its list and another workspace in the folder are the packager's.
  InitWorkspace({FSite.string(), (FSite / "other.web").string(), false});
  BuildPackage({(FSite / "other.web").string(), (FSite / "old-build").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}});
  // A .web file that does not load as a workspace is ordinary content and is listed.
  WriteBytes(FSite / "page.web", Text("not a workspace, so part of the app"));
  const TInitResult Result = InitWorkspace({FSite.string(), "", false});
  // The workspace is named after the folder, site.web, and goes inside it.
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
  // Paths are stored with backslashes, sorted by name; old.webex, other.web, old-build, hidden
  // entries and node_modules are absent.
  EXPECT_THAT(Listed, ElementsAre("data\\big.bin", "docs\\readme.txt", "empty.txt", "img\\logo.png", "index.html",
                                  "js\\app.js", "notes.txt", "page.web", "site"));
  EXPECT_EQ(Data.FFileManagement.FindFile("data\\big.bin")->FFileSize, 70000);
  EXPECT_EQ(Data.FFileManagement.FProjectName, "site");

  TProjectItem Item("", "", "");
  nlohmann::json Root = nlohmann::json::object();
  Root["project"] = ParseSettingsJSON(Data.FProject.dump());
  ASSERT_TRUE(TProjectManager::JSONToProject(Root, Item));
  EXPECT_EQ(Item.FAppTitle, "site");
  EXPECT_EQ(Item.FHomePage, "index.html");
  EXPECT_FALSE(Item.FRequireInternet);
  // The guid is 36 upper-case hex digits and hyphens inside braces.
  EXPECT_THAT(Item.FGUID, ::testing::MatchesRegex("\\{[0-9A-F-]{36}\\}"));
  // The content key is generated on its own, not copied from the guid.
  EXPECT_NE(Item.FContentHash, Item.FGUID);
  EXPECT_EQ(Item.FStyle, "Charcoal Dark Slate");

  // An existing workspace is kept unless replacing is asked for; a new one has a new identity.
  EXPECT_THAT(HostErrorOf([&] { InitWorkspace({FSite.string(), "", false}); }),
              HasSubstr("already exists (use --force to replace it)"));
  // With replacing asked for, init writes a fresh workspace with a new guid.
  InitWorkspace({FSite.string(), "", true});
  TProjectData Again;
  ASSERT_TRUE(Again.LoadFromFile(Result.WorkspacePath));
  EXPECT_NE(Again.FProject["guid"], Data.FProject["guid"]);
}

TEST_F(Packager, InitWithTheWorkspaceAboveTheFolderKeepsArchivePathsRelativeToIt) {
  // The workspace sits one level above the listed folder, so listed paths start with "site\\".
  const TInitResult Result = InitWorkspace({FSite.string(), (FRoot / "proj.web").string(), false});
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Result.WorkspacePath));
  const TProjectFileEntry* Entry = Data.FFileManagement.FindFile("site\\img\\logo.png");
  ASSERT_NE(Entry, nullptr);
  // GetArchivePath drops that prefix, so the archive name is relative to the application folder.
  EXPECT_EQ(Entry->GetArchivePath(), "img\\logo.png");

  BuildPackage({Result.WorkspacePath, (FOut / "app").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}});
  std::set<std::string> Names;
  for (const TZipEntry& Zipped : ArchiveAfterImage((FOut / "app").string())) Names.insert(Zipped.Name);
  EXPECT_TRUE(Names.count("index.html") && Names.count("img/logo.png"));

  // A workspace below the folder cannot list it.
  WriteBytes(FRoot / "top.txt", Text("above the workspace"));
  EXPECT_THAT(HostErrorOf([&] { InitWorkspace({FRoot.string(), (FSite / "x.web").string(), false}); }),
              HasSubstr("File path is outside project directory"));
}

TEST_F(Packager, InitRejectsWhatAWorkspaceCannotList) {
  // '?' is refused in a listed path, and no workspace is written when init fails.
  WriteBytes(FSite / "what?.txt", Text("x"));
  EXPECT_EQ(HostErrorOf([&] { InitWorkspace({FSite.string(), "", false}); }),
            "Invalid relative path calculated: what?.txt");
  EXPECT_FALSE(fs::exists(FSite / "site.web"));
  EXPECT_EQ(HostErrorOf([&] { InitWorkspace({(FRoot / "none").string(), "", false}); }),
            "folder not found: " + (FRoot / "none").string());
}

// ---------------------------------------------------------------- outputs and inputs

TEST_F(Packager, RefusesAnOutputThatIsAnInput) {
  const std::string Workspace = MakeWorkspace();
  const std::string Host = (FOut / "host").string();
  // A copy of the probe inside the output folder, so the host itself can be named as the output.
  fs::copy_file(LANTERNFOLD_RESOURCE_PROBE, Host);
  // A symlink and a hard link in the output folder reach listed files under other names; the
  // refusal must see through both.
  fs::create_symlink(FSite / "js/app.js", FOut / "link.js");
  fs::create_hard_link(FSite / "index.html", FOut / "hard.html");
  struct TCase {
    std::string Output;
    // Reached is the path as the build reports it: "js/../index.html" collapses to the plain
    // index.html path.
    std::string Reached; // the path named in the message
    std::string What;
  };
  const std::vector<TCase> Cases = {
      {Workspace, Workspace, "the workspace"},
      {Host, Host, "the host executable"},
      {(FSite / "index.html").string(), (FSite / "index.html").string(), "a file of the application (listed as index.html)"},
      {(FSite / "notes.txt").string(), (FSite / "notes.txt").string(), "a file of the application (listed as notes.txt)"},
      {(FOut / "link.js").string(), (FOut / "link.js").string(), "a file of the application (listed as js\\app.js)"},
      {(FOut / "hard.html").string(), (FOut / "hard.html").string(), "a file of the application (listed as index.html)"},
      {(FSite / "js/../index.html").string(), (FSite / "index.html").string(), "a file of the application (listed as index.html)"},
      {FSite.string(), FSite.string(), "the application folder"},
  };
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  const TBytes Source = ReadBytes(FSite / "index.html");
  for (const TCase& Case : Cases) {
    EXPECT_EQ(HostErrorOf([&] { BuildPackage({Workspace, Case.Output, Host, {}, {}}); }),
              "refusing to write over an input of the build: " + Case.Reached + " is " + Case.What)
        << Case.Output;
    EXPECT_EQ(Snapshot(FRoot), Before) << Case.Output;
  }
  // The source page keeps its bytes after every refused case.
  EXPECT_EQ(ReadBytes(FSite / "index.html"), Source);

  // An external file whose ".webex" would land on a listed file is refused as well.
  WriteBytes(FSite / "pic.png.webex.txt", Text("x"));
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  Data.FFileManagement.AddFile((FSite / "pic.png.webex.txt").string(), FSite.string());
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  fs::create_directories(FOut / "data");
  fs::create_symlink(FSite / "pic.png.webex.txt", FOut / "data/big.bin.webex");
  EXPECT_THAT(HostErrorOf([&] { Build(Workspace); }),
              HasSubstr("refusing to write over an input of the build: " + (FOut / "data/big.bin.webex").string()));
}

TEST_F(Packager, OutputPathForms) {
  const std::string Workspace = MakeWorkspace();
  const std::map<std::string, intmax_t> Site = Snapshot(FSite);

  // By default the executable goes beside the application folder, never into it.
  EXPECT_EQ(DefaultOutputPath(Workspace), (FRoot / "site-build/site").string());
  const TBuildResult Default = BuildPackage({Workspace, "", LANTERNFOLD_RESOURCE_PROBE, {}, {}});
  EXPECT_EQ(Default.OutputPath, (FRoot / "site-build/site").string());
  EXPECT_TRUE(fs::is_regular_file(FRoot / "site-build/data/big.bin.webex"));
  EXPECT_EQ(Snapshot(FSite), Site);

  // A trailing "/" names a folder that receives the executable under its default name.
  EXPECT_EQ(BuildPackage({Workspace, FOut.string() + "/", LANTERNFOLD_RESOURCE_PROBE, {}, {}}).OutputPath,
            (FOut / "site").string());
  // A missing folder is refused and nothing is made of it; an existing folder needs the "/".
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  // Neither a missing folder nor its missing parent is created.
  EXPECT_EQ(HostErrorOf([&] { BuildPackage({Workspace, (FOut / "missing/dir/").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}}); }),
            "the output folder does not exist: " + (FOut / "missing/dir/").string());
  EXPECT_EQ(HostErrorOf([&] { BuildPackage({Workspace, (FOut / "new/").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}}); }),
            "the output folder does not exist: " + (FOut / "new/").string());
  // An existing folder without the "/" is refused, so a folder is never taken for the output file
  // by accident.
  EXPECT_EQ(HostErrorOf([&] { BuildPackage({Workspace, FOut.string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}}); }),
            "the output path is a folder: " + FOut.string() + " (end it with / to write into it)");
  EXPECT_EQ(Snapshot(FRoot), Before);

  // The application folder itself, named with "/", is where the author asked for it.
  EXPECT_EQ(BuildPackage({Workspace, FSite.string() + "/", LANTERNFOLD_RESOURCE_PROBE, {}, {}}).OutputPath,
            (FSite / "site").string());
}

TEST_F(Packager, ACancelledBuildLeavesNothingBehind) {
  const std::string Workspace = MakeWorkspace();
  WriteBytes(FOut / "app", Text("an older build"));
  const std::map<std::string, intmax_t> Before = Snapshot(FRoot);
  // Stop at each place the build asks, in turn, until it runs to the end without being stopped.
  int Stops = 0;
  // With StopAt n, the n-th poll of Cancelled answers yes: StopAt 3 lets two polls pass and stops
  // at the third. The loop ends when a build polls fewer than n times and completes; 10000 only
  // bounds it.
  for (int StopAt = 1; StopAt < 10000; ++StopAt) {
    int Asked = 0;
    TBuildOptions Options{Workspace, (FOut / "app").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}};
    Options.Cancelled = [&] { return ++Asked >= StopAt; };
    // ErrorIfAny returns an empty string when the build succeeds, which ends the loop.
    const std::string Message = ErrorIfAny([&] { BuildPackage(Options); });
    if (Message.empty()) break;
    ++Stops;
    EXPECT_EQ(Message, "build interrupted") << StopAt;
    EXPECT_EQ(Snapshot(FRoot), Before) << StopAt;
    EXPECT_EQ(ReadBytes(FOut / "app"), Text("an older build")) << StopAt;
  }
  EXPECT_GE(Stops, 4); // before the archive, inside it, before the external files and before the executable
  // The build that ran to the end did replace the earlier output.
  EXPECT_NE(ReadBytes(FOut / "app"), Text("an older build"));
}

TEST_F(Packager, StaleExternalFilesOfAnEarlierBuildAreRemoved) {
  const std::string Workspace = MakeWorkspace();
  // .webex files no build wrote must survive every later build.
  WriteBytes(FOut / "mine.webex", Text("a file no build wrote"));
  WriteBytes(FOut / "data/notes.webex", Text("neither is this"));
  Build(Workspace);
  ASSERT_TRUE(fs::exists(FOut / "data/big.bin.webex"));
  // The list beside the executable names each external file relative to the output folder, with
  // "/" and a newline after each.
  EXPECT_EQ(ReadBytes(ExternalListPath((FOut / "app").string())), Text("data/big.bin.webex\n"));

  // The picture goes outside instead of the data file: the old data file's .webex goes.
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  // The storage of the two files is swapped, so the earlier build's data/big.bin.webex becomes
  // stale.
  Data.FFileManagement.FindFile("data\\big.bin")->FStorageType = TStorageType::Internal;
  Data.FFileManagement.FindFile("img\\logo.png")->FStorageType = TStorageType::External;
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  Build(Workspace);
  EXPECT_FALSE(fs::exists(FOut / "data/big.bin.webex"));
  EXPECT_TRUE(fs::exists(FOut / "img/logo.png.webex"));
  EXPECT_TRUE(fs::exists(FOut / "mine.webex"));
  EXPECT_TRUE(fs::exists(FOut / "data/notes.webex"));

  // Nothing outside: the list goes too, and the folder the build made for the picture.
  Data.FFileManagement.FindFile("img\\logo.png")->FStorageType = TStorageType::Internal;
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  Build(Workspace);
  EXPECT_FALSE(fs::exists(FOut / "img"));
  EXPECT_FALSE(fs::exists(ExternalListPath((FOut / "app").string())));
  EXPECT_TRUE(fs::exists(FOut / "mine.webex"));

  // A list naming files outside the output folder or of another kind is not followed.
  WriteBytes(FSite / "keep.webex", Text("x"));
  // Entries that leave the output folder, lack ".webex" or are absolute must not be deleted.
  WriteBytes(ExternalListPath((FOut / "app").string()), Text("../site/keep.webex\nmine.webex.txt\n/etc/x.webex\n"));
  WriteBytes(FOut / "mine.webex.txt", Text("x"));
  Build(Workspace);
  EXPECT_TRUE(fs::exists(FSite / "keep.webex"));
  EXPECT_TRUE(fs::exists(FOut / "mine.webex.txt"));
}

TEST_F(Packager, BuildRefusesIncompleteWorkspaces) {
  const std::string Workspace = MakeWorkspace();
  const TBytes Original = ReadBytes(Workspace);
  struct TCase {
    std::string Name;
    std::function<void(TProjectData&)> Edit;
    std::string Message; // empty: the build succeeds
  };
  // Home builds a case edit that only sets the home page.
  const auto Home = [](std::string Page) { return [Page](TProjectData& D) { D.FProject["homePage"] = Page; }; };
  // An empty Message means the build must succeed; the home page may be a packed file, a web
  // address or an external file named by its virtual path.
  const std::vector<TCase> Cases = {
      {"home page not packed", Home("start.html"), "the homePage \"start.html\" is neither a packed file nor a web address"},
      {"home page excluded", Home("notes.txt"), "the homePage \"notes.txt\" is neither a packed file nor a web address"},
      {"no home page", Home(""), "the workspace names no homePage (a packed page or a web address)"},
      {"web home page", Home("https://example.com/app/"), ""},
      {"home page by its name", Home("C:\\app\\INDEX.HTML"), ""},
      {"external home page", [](TProjectData& D) { D.FProject["homePage"] = "big.bin";
                                                    // The external file is renamed to big.bin and named
                                                    // as the home page, which the build accepts.
                                                    D.FFileManagement.FindFile("data\\big.bin")->FVirtualPath = "big.bin"; }, ""},
      {"nothing included", [](TProjectData& D) { for (auto& E : D.FFileManagement.FFiles) E->FEnabled = false; },
       Workspace + " packs no files (none is listed, included and enabled)"},
      {"empty list", [](TProjectData& D) { D.FFileManagement.FFiles.clear(); },
       Workspace + " packs no files (none is listed, included and enabled)"},
  };
  for (const TCase& Case : Cases) {
    TProjectData Data;
    ASSERT_TRUE(Data.LoadFromFile(Workspace));
    Case.Edit(Data);
    ASSERT_TRUE(Data.SaveToFile(Workspace));
    // ErrorIfAny gives "" on success, so successful cases compare against an empty Message.
    EXPECT_EQ(ErrorIfAny([&] { Build(Workspace); }), Case.Message) << Case.Name;
    WriteBytes(Workspace, Original);
  }

  // A workspace without a file list, and JSON syntax errors by line and column.
  const std::vector<std::pair<std::string, std::string>> Texts = {
      {R"({"fileVersion": "3.0", "project": {"homePage": "index.html"}})",
       " has no file list (\"fileManagement\": {\"files\": [...]}); run lanternfold-pack update on it"},
      {"{\n    \"project\": {\n        \"appTitle\": \"x\",\n    }\n}", ":4:5: syntax error"},
      {"{\n  \"t\xC3\xA9\": [1, 2,, 3]\n}", ":2:15: syntax error"},
      {"", ":1:1: syntax error"},
  };
  for (const auto& [Text_, Expected] : Texts) {
    WriteBytes(Workspace, Text(Text_));
    // Every message starts with the workspace path, followed by the line and column of the syntax
    // error.
    EXPECT_THAT(HostErrorOf([&] { Build(Workspace); }), ::testing::StartsWith(Workspace + Expected)) << Text_;
  }
}

// ---------------------------------------------------------------- update

TEST_F(Packager, UpdateKeepsIdentityAndSettingsAndTakesInTheFolderAsItIs) {
  const std::string Workspace = MakeWorkspace();
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  // The width is saved as a string, then the workspace is reloaded so Project holds what a later
  // load yields.
  Data.FProject["window"]["width"] = "1234";
  ASSERT_TRUE(Data.SaveToFile(Workspace));
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  // ordered_json keeps key order, so the comparison below also requires the order of settings to
  // survive the update.
  const nlohmann::ordered_json Project = Data.FProject;

  // The author adds and removes files; an earlier build into the folder and the usual clutter appear.
  fs::create_directories(FSite / "dist");
  // A build into dist inside the folder: its executable and external files are output, and update
  // must not list them.
  BuildPackage({Workspace, (FSite / "dist/app").string(), LANTERNFOLD_RESOURCE_PROBE, {}, {}});
  ASSERT_TRUE(fs::exists(FSite / "dist/data/big.bin.webex"));
  WriteBytes(FSite / "css/new.css", Text("h1 {}"));
  fs::remove(FSite / "empty.txt");
  WriteBytes(FSite / "node_modules/lib/index.js", Text("installed"));
  WriteBytes(FSite / ".cache/x", Text("hidden"));
  WriteBytes(FSite / "img/old.png.webex", Text("earlier output"));

  const TUpdateResult Result = UpdateWorkspace({Workspace, ""});
  EXPECT_EQ(Result.Folder, FSite.string());
  EXPECT_THAT(Result.Added, ElementsAre("css\\new.css"));
  EXPECT_THAT(Result.Removed, ElementsAre("empty.txt"));

  TProjectData After;
  ASSERT_TRUE(After.LoadFromFile(Workspace));
  // The update leaves the whole project object alone: guid, content key and every setting.
  EXPECT_EQ(After.FProject, Project); // guid, content key and every setting as they were
  const auto& Files = After.FFileManagement;
  EXPECT_EQ(Result.FileCount, Files.FFiles.size());
  // Per-file settings of surviving entries are kept; a newly found file gets internal storage.
  EXPECT_TRUE(Files.FindFile("js\\app.js")->FEncrypted);
  EXPECT_EQ(Files.FindFile("data\\big.bin")->FStorageType, TStorageType::External);
  EXPECT_EQ(Files.FindFile("docs\\readme.txt")->FVirtualPath, "help\\readme.txt");
  EXPECT_EQ(Files.FindFile("notes.txt")->FInclusionType, TInclusionType::Excluded);
  EXPECT_EQ(Files.FindFile("css\\new.css")->FStorageType, TStorageType::Internal);
  EXPECT_EQ(Files.FindFile("dist\\app"), nullptr);
  EXPECT_EQ(Files.FindFile("empty.txt"), nullptr);
  // Every entry's recorded state matches the file on disk after the update.
  for (const auto& Entry : Files.FFiles) EXPECT_FALSE(Entry->IsFileChanged(FSite.string())) << Entry->FRelativePath;

  // A second update finds nothing to do.
  const TUpdateResult Again = UpdateWorkspace({Workspace, ""});
  // The update wrote everything it found, so a second run sees no difference.
  EXPECT_TRUE(Again.Added.empty() && Again.Removed.empty());
}

TEST_F(Packager, UpdateOfAWorkspaceOutsideItsFolderFindsTheFolder) {
  const TInitResult Init = InitWorkspace({FSite.string(), (FRoot / "proj.web").string(), false});
  // The application folder is the listed folder, not the workspace's own folder.
  EXPECT_EQ(ApplicationFolder(Init.WorkspacePath), FSite.string());
  // The default output combines the folder name (site-build) with the workspace name (proj).
  EXPECT_EQ(DefaultOutputPath(Init.WorkspacePath), (FRoot / "site-build/proj").string());
  WriteBytes(FRoot / "beside.txt", Text("not the app's"));
  WriteBytes(FSite / "sub/added.txt", Text("new"));
  const TUpdateResult Result = UpdateWorkspace({Init.WorkspacePath, ""});
  // beside.txt, in the workspace's own folder but outside the application folder, is not taken in.
  EXPECT_THAT(Result.Added, ElementsAre("site\\sub\\added.txt"));
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Init.WorkspacePath));
  EXPECT_EQ(Data.FFileManagement.FindFile("site\\sub\\added.txt")->GetArchivePath(), "sub\\added.txt");
  // The second option names the folder to scan; a missing one is refused.
  EXPECT_EQ(HostErrorOf([&] { UpdateWorkspace({Init.WorkspacePath, (FRoot / "none").string()}); }),
            "folder not found: " + (FRoot / "none").string());
}

} // namespace
} // namespace Lanternfold
