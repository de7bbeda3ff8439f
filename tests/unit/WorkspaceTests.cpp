// Project workspace files: the path rules, the workspace document (exact text, reading rules, encodings),
// file entries against real files, and the settings owner's save and load operations with their traces.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <fcntl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Diagnostics.h"
#include "HostError.h"
#include "settings/ConsolidatedProjectData.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"
#include "../unit_support/TestSupport.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using Testing::HostErrorOf;

// Reads the whole file as raw bytes, so the format checks compare exact text with no line-ending
// translation.
std::string ReadText(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Creates any missing parent folders first and writes in binary mode, so each test controls the
// exact bytes of its file.
void WriteText(const fs::path& Path, std::string_view Text) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary) << Text;
}

// Builds a local date and time down to milliseconds, matching the precision of the workspace date
// format.
TDateTime At(int Y, unsigned M, unsigned D, int H, int Min, int S, int Ms) {
  return TDateTime{local_days{year{Y} / month{M} / day{D}}} + hours{H} + minutes{Min} + seconds{S} + milliseconds{Ms};
}

// Trace lines with the given prefix, prefix removed.
std::vector<std::string> LinesWith(const TTraceCapture& Capture, std::string_view Prefix) {
  // Lets a test compare only the trace lines of one operation, in the order they were written.
  std::vector<std::string> Out;
  for (const std::string& Line : Capture.Lines())
    if (Line.starts_with(Prefix)) Out.push_back(Line.substr(Prefix.size()));
  return Out;
}

// Each test gets a fresh folder made by mkdtemp under the system temp folder and removed with
// everything in it afterwards, so no two tests share files.
class WorkspaceFiles : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (fs::temp_directory_path() / "lanternfold-ws-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FRoot = Template;
  }
  void TearDown() override { fs::remove_all(FRoot); }
  // Joins with the host separator, so a relative name may hold "/" to make subfolders.
  std::string Path(std::string_view Relative) const { return (FRoot / Relative).string(); }
  fs::path FRoot;
};

// ---------------------------------------------------------------- path rules (pure)

TEST(PathRules, IsValidRelativePath) {
  // Both separators are accepted and a leading space is kept as part of the name. ".." is refused
  // anywhere, even inside a name ("a..b"), as are a leading separator, a drive prefix, the
  // characters ? * " < > | :, and names that are empty or only blanks.
  for (const char* Valid : {"sub/a.txt", "sub\\a.txt", "a.txt", " a.txt", "a b\\c.d.e", "x.y"})
    EXPECT_TRUE(TPathUtils::IsValidRelativePath(Valid)) << Valid;
  for (const char* Invalid : {"..\\a.txt", "a\\..\\b", "a..b", "\\a.txt", "/a.txt", "C:a.txt", "a?.txt", "a*.txt",
                              "a\"b", "a<b", "a>b", "a|b", "a:b", "", "   ", " \\a.txt"})
    EXPECT_FALSE(TPathUtils::IsValidRelativePath(Invalid)) << Invalid;
}

TEST(PathRules, NormalizeSanitizeAndDrives) {
  // Every run of "/" or "\" becomes one backslash, so a UNC prefix loses one of its two
  // backslashes, a trailing separator stays, and an empty string stays empty.
  const std::vector<std::pair<std::string, std::string>> Normalized = {
      {"a//b\\\\c", "a\\b\\c"}, {"\\\\server\\share", "\\server\\share"}, {"a/b/", "a\\b\\"},
      {"////", "\\"}, {"", ""}, {"plain", "plain"}};
  for (const auto& [In, Out] : Normalized) EXPECT_EQ(TPathUtils::NormalizePathSeparators(In), Out) << In;

  EXPECT_EQ(TPathUtils::SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j k"), "a_b_c_d_e_f_g_h_i_j k");

  struct TDrives {
    const char *A, *B;
    bool Same;
  };
  // Only two different drive letters followed by a colon count as different drives, compared
  // without letter case; a UNC path, host paths, a bare letter or digits before a colon all count
  // as the same drive.
  for (const TDrives& Case : std::vector<TDrives>{{"C:\\a", "c:\\b", true},
                                                  {"C:\\a", "D:\\a", false},
                                                  {"\\\\srv\\x", "D:\\a", true},
                                                  {"/home/a", "/tmp/b", true},
                                                  {"C", "D:\\", true},
                                                  {"1:\\a", "2:\\a", true}})
    EXPECT_EQ(TPathUtils::PathsAreOnSameDrive(Case.A, Case.B), Case.Same) << Case.A << " " << Case.B;
}

TEST(PathRules, ArchivePathsAndNames) {
  struct TCase {
    const char* Relative;
    const char* Virtual;
    bool Encrypted, Folder;
    const char* Archive;
    bool IsVirtual;
  };
  // Encryption adds ".wtex" to the archive name, a virtual path replaces the relative path in the
  // archive, and a virtual folder keeps its plain name even when marked encrypted. IsVirtual holds
  // for either a virtual path or a virtual folder.
  for (const TCase& Case : std::vector<TCase>{{"js\\app.js", "", true, false, "js\\app.js.wtex", false},
                                              {"js\\app.js", "", false, false, "js\\app.js", false},
                                              {"src\\app.js", "js\\main.js", true, false, "js\\main.js.wtex", true},
                                              {"assets", "", true, true, "assets", true}}) {
    TProjectFileEntry Entry(Case.Relative);
    Entry.FVirtualPath = Case.Virtual;
    Entry.FEncrypted = Case.Encrypted;
    Entry.FIsVirtualFolder = Case.Folder;
    EXPECT_EQ(Entry.GetArchivePath(), Case.Archive) << Case.Relative;
    EXPECT_EQ(Entry.IsVirtual(), Case.IsVirtual) << Case.Relative;
  }
  TProjectFileEntry Entry("img\\icons\\a.png");
  EXPECT_EQ(Entry.GetDisplayName(), "a.png");
  // The full path joins home and entry with "/", turns the entry's backslashes into "/", and does
  // not double a trailing slash; an empty home gives the converted relative path.
  EXPECT_EQ(Entry.GetFullPath("/proj"), "/proj/img/icons/a.png");
  EXPECT_EQ(Entry.GetFullPath("/proj/"), "/proj/img/icons/a.png");
  EXPECT_EQ(Entry.GetFullPath(""), "img/icons/a.png");
}

// ---------------------------------------------------------------- path rules (file system)

TEST_F(WorkspaceFiles, CalculateRelativePathWithinAndOutsideTheProject) {
  WriteText(Path("proj/img/a.png"), "x");
  WriteText(Path("projX/a.png"), "x");
  WriteText(Path("proj/top.txt"), "x");
  const std::string Home = Path("proj");

  // The result always uses backslashes, whatever separator the host path had.
  EXPECT_EQ(TPathUtils::CalculateRelativePath(Home, Path("proj/img/a.png")), "img\\a.png");
  EXPECT_EQ(TPathUtils::CalculateRelativePath(Home + "/", Path("proj/img/a.png")), "img\\a.png");
  // ".." is resolved before the prefix test, so "img/../top.txt" is inside the project.
  EXPECT_EQ(TPathUtils::CalculateRelativePath(Home, Path("proj/img/../top.txt")), "top.txt");
  // A folder inside the project is a valid target, not only a file.
  EXPECT_EQ(TPathUtils::CalculateRelativePath(Home, Path("proj/img")), "img");

  // The prefix test includes the separator: a sibling folder whose name extends the project's is outside.
  const std::string Outside = FRoot.string() + "/projX/a.png";
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Home, Outside); }),
            "File path is outside project directory: " + Outside + " not within " + Home);
  // Host paths keep their letter case: /.../PROJ is another folder.
  WriteText(Path("PROJ/b.txt"), "x");
  EXPECT_THAT(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Home, Path("PROJ/b.txt")); }),
              HasSubstr("outside project directory"));
  // The project folder itself has no relative part and is refused as outside.
  EXPECT_THAT(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Home, Home); }),
              HasSubstr("outside project directory"));

  // A home of only blanks counts as empty.
  EXPECT_EQ(HostErrorOf([] { TPathUtils::CalculateRelativePath(" ", "/x"); }), "HomePath cannot be empty");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Home, ""); }), "FullPath cannot be empty");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Home, Path("proj/nope")); }),
            "Path does not exist: " + Path("proj/nope"));
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Path("gone"), Path("proj/top.txt")); }),
            "HomePath directory does not exist: " + Path("gone"));
}

// Each name is legal on the host, but the relative path built from it breaks the workspace's path
// rules, so the calculation refuses it.
TEST_F(WorkspaceFiles, CalculateRelativePathRejectsNamesAWorkspaceCannotHold) {
  // "?" breaks the stored path rules; a "\" in a host name would read back as a separator.
  for (const char* Name : {"a?.txt", "a\\b.txt", "x|y"}) {
    WriteText(Path(std::string("proj/") + Name), "x");
    EXPECT_THAT(HostErrorOf([&] { TPathUtils::CalculateRelativePath(Path("proj"), Path(std::string("proj/") + Name)); }),
                HasSubstr("Invalid relative path calculated: "))
        << Name;
  }
}

TEST_F(WorkspaceFiles, ResolveFullPathStaysInsideTheProject) {
  fs::create_directories(Path("proj"));
  const std::string Home = Path("proj");
  // Backslashes become "/", while doubled separators and "." segments are dropped; the resulting
  // path must stay under the home.
  EXPECT_EQ(TPathUtils::ResolveFullPath(Home, "img\\a.png"), Home + "/img/a.png");
  EXPECT_EQ(TPathUtils::ResolveFullPath(Home + "/", "img//a.png"), Home + "/img/a.png");
  EXPECT_EQ(TPathUtils::ResolveFullPath(Home, "img\\.\\a.png"), Home + "/img/a.png");

  // ".." and absolute paths are refused by the relative-path rules before anything is resolved.
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath(Home, "..\\x"); }), "Invalid relative path: ..\\x");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath(Home, "/etc/passwd"); }),
            "Invalid relative path: /etc/passwd");
  // "." passes the relative-path rules but resolves to the home itself, which counts as escaping
  // the project.
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath(Home, "."); }),
            "Resolved path escapes project directory: " + Home);
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath("", "a"); }), "HomePath cannot be empty");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath(Home, " "); }), "RelativePath cannot be empty");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::ResolveFullPath(Path("gone"), "a"); }),
            "HomePath directory does not exist: " + Path("gone"));
}

TEST_F(WorkspaceFiles, DeriveOutputPaths) {
  fs::create_directories(Path("out"));
  // The project name is sanitised before the extension is added, so ": " becomes "_ ".
  EXPECT_EQ(TPathUtils::DeriveExePath(Path("out"), "My: App"), Path("out/My_ App.exe"));
  // The name is trimmed first, then sanitised: "  a/b  " becomes "a_b".
  EXPECT_EQ(TPathUtils::DeriveZipPath(Path("out") + "/", "  a/b  "), Path("out/a_b.zip"));
  EXPECT_TRUE(TPathUtils::ValidateHomePath(Path("out")));
  EXPECT_FALSE(TPathUtils::ValidateHomePath(Path("gone")));
  EXPECT_FALSE(TPathUtils::ValidateHomePath(" "));

  EXPECT_EQ(HostErrorOf([&] { TPathUtils::DeriveExePath(Path("out"), " "); }), "ProjectName cannot be empty");
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::DeriveZipPath("", "x"); }), "HomePath cannot be empty");
  // DeriveZipPath's missing-home message carries its own prefix, unlike DeriveExePath's below.
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::DeriveZipPath(Path("gone"), "x"); }),
            "DeriveZipPath: HomePath directory does not exist: " + Path("gone"));
  EXPECT_EQ(HostErrorOf([&] { TPathUtils::DeriveExePath(Path("gone"), "x"); }),
            "HomePath directory does not exist: " + Path("gone"));
}

// ---------------------------------------------------------------- dates

TEST(WorkspaceDates, FormatAndParseAreExactInverses) {
  // The zero date is 1899-12-30 at midnight; every value is written with three millisecond digits
  // and a "Z".
  EXPECT_EQ(FormatWorkspaceDateTime(ZeroDateTime()), "1899-12-30T00:00:00.000Z");
  EXPECT_EQ(FormatWorkspaceDateTime(At(2024, 2, 29, 23, 5, 9, 7)), "2024-02-29T23:05:09.007Z");
  // Each value, from year 1 up to the present moment, reads back to exactly the value that was
  // written.
  for (const TDateTime Value : {ZeroDateTime(), At(2024, 2, 29, 23, 5, 9, 7), At(1, 1, 1, 0, 0, 0, 999), NowDateTime()})
    EXPECT_EQ(ParseWorkspaceDateTime(FormatWorkspaceDateTime(Value)), Value);

  // Parsing is strict: impossible dates, hour 24, minute 60, a missing "Z" or milliseconds, a
  // space for "T", an unpadded month, an empty string or a non-digit year all give nullopt.
  for (const char* Bad : {"2024-02-30T00:00:00.000Z", "2024-13-01T00:00:00.000Z", "2024-01-01T24:00:00.000Z",
                          "2024-01-01T00:60:00.000Z", "2024-01-01T00:00:00.000", "2024-01-01 00:00:00.000Z",
                          "2024-1-01T00:00:00.000Z", "2024-01-01T00:00:00Z", "", "x024-01-01T00:00:00.000Z"})
    EXPECT_EQ(ParseWorkspaceDateTime(Bad), std::nullopt) << Bad;
}

// ---------------------------------------------------------------- document

TEST_F(WorkspaceFiles, SavedDocumentHasTheExactFormat) {
  // The project section is an ordered_json, so its members are written back in their stored order.
  TProjectData Data;
  Data.FProject = nlohmann::ordered_json::parse(R"({"appTitle":"Demo","window":{"width":"900"},"requireInternet":false})");
  Data.FFileManagement.FCreated = At(2024, 1, 2, 3, 4, 5, 6);
  Data.FFileManagement.FModified = At(2024, 12, 31, 23, 59, 59, 999);
  Data.FFileManagement.FVersion = "1.2";
  Data.FFileManagement.FAuthor = "Ana \xC3\xA9";
  Data.FFileManagement.FProjectName = "Demo";
  auto Entry = std::make_unique<TProjectFileEntry>("js\\app.js");
  Entry->FEncrypted = true;
  // Five billion bytes is beyond 32 bits and must come back exactly.
  Entry->FFileSize = 5000000000;
  Entry->FStorageType = TStorageType::External;
  Entry->FCompressionType = TCompressionType::Maximum;
  Entry->FModified = At(2023, 6, 7, 8, 9, 10, 11);
  Data.FFileManagement.FFiles.push_back(std::move(Entry));
  auto Folder = std::make_unique<TProjectFileEntry>("assets");
  Folder->FIsVirtualFolder = true;
  Folder->FInclusionType = TInclusionType::Conditional;
  Folder->FCompressionType = TCompressionType::None;
  Folder->FEnabled = false;
  Folder->FChecksum = "abc";
  Data.FFileManagement.FFiles.push_back(std::move(Folder));

  ASSERT_TRUE(Data.SaveToFile(Path("demo.web")));
  EXPECT_EQ(ReadText(Path("demo.web")), R"({
    "fileVersion": "3.0",
    "project": {
        "appTitle": "Demo",
        "window": {
            "width": "900"
        },
        "requireInternet": false
    },
    "fileManagement": {
        "created": "2024-01-02T03:04:05.006Z",
        "modified": "2024-12-31T23:59:59.999Z",
        "version": "1.2",
        "author": "Ana )" "\xC3\xA9" R"(",
        "projectName": "Demo",
        "files": [
            {
                "relativePath": "js\\app.js",
                "virtualPath": "",
                "isVirtualFolder": false,
                "inclusionType": "included",
                "storageType": "external",
                "compressionType": "maximum",
                "fileSize": 5000000000,
                "modified": "2023-06-07T08:09:10.011Z",
                "checksum": "",
                "enabled": true,
                "encrypted": true
            },
            {
                "relativePath": "assets",
                "virtualPath": "",
                "isVirtualFolder": true,
                "inclusionType": "conditional",
                "storageType": "internal",
                "compressionType": "none",
                "fileSize": 0,
                "modified": "1899-12-30T00:00:00.000Z",
                "checksum": "abc",
                "enabled": false,
                "encrypted": false
            }
        ]
    }
})");

  // Reading it back gives the same document.
  TProjectData Again;
  ASSERT_TRUE(Again.LoadFromFile(Path("demo.web")));
  // Comparing the serialised text checks every member, the file list included.
  EXPECT_EQ(Again.ToText(), Data.ToText());
}

TEST(WorkspaceDocument, ReadingRulesForMembers) {
  TTraceCapture Capture;
  TProjectData Data;
  // Each part of this document breaks a reading rule: redundant members, wrong types, unknown enum
  // names, a list item that is not an object, and a date that is not a date.
  Data.FromJSON(nlohmann::ordered_json::parse(R"({
    "project": {"appTitle": "A", "projectRoot": "C:\\p", "sourceZipFile": "C:\\p\\a.zip", "outputExeFile": 7,
                "homePage": "index.html"},
    "fileManagement": {
      "version": 2, "projectRoot": "C:\\p", "outputPath": "C:\\o", "created": "2020-05-06T07:08:09.010Z",
      "modified": "not a date",
      "files": [
        {"relativePath": "a.txt", "fullPath": "C:\\p\\a.txt", "inclusionType": "EXCLUDED", "storageType": "External",
         "compressionType": "Fast", "fileSize": 12, "encrypted": "true", "enabled": false, "isVirtualFolder": true},
        "not an object",
        {"inclusionType": "maybe", "storageType": "cloud", "compressionType": "ultra", "fileSize": "12",
         "modified": "2021-01-01T00:00:00.000Z", "encrypted": true},
        {"relativePath": 5, "fileSize": 3.0, "modified": 17}
      ]}})"));

  // A document without fileVersion reads as an empty version.
  EXPECT_EQ(Data.FFileVersion, "");
  // The redundant path members are dropped from the project section; the other members keep their
  // order.
  EXPECT_EQ(Data.FProject.dump(), R"({"appTitle":"A","homePage":"index.html"})");
  // Each dropped member is traced once with its value, numbers included ("outputExeFile property:
  // 7").
  EXPECT_THAT(LinesWith(Capture, "TProjectData.FromJSON: Ignoring redundant "),
              ElementsAre("projectRoot property: C:\\p", "sourceZipFile property: C:\\p\\a.zip",
                          "outputExeFile property: 7"));
  EXPECT_THAT(LinesWith(Capture, "TFileManagementData.FromJSON: Ignoring redundant "),
              ElementsAre("projectRoot property: C:\\p", "outputPath property: C:\\o"));
  EXPECT_THAT(LinesWith(Capture, "TProjectFileEntry.FromJSON: Ignoring redundant "),
              ElementsAre("fullPath property: C:\\p\\a.txt"));

  const TFileManagementData& Section = Data.FFileManagement;
  EXPECT_EQ(Section.FVersion, ""); // not a string
  EXPECT_EQ(Section.FCreated, At(2020, 5, 6, 7, 8, 9, 10));
  // Four list items but three entries: the item that is not an object is skipped.
  ASSERT_EQ(Section.FFiles.size(), 3u);

  const TProjectFileEntry& First = *Section.FFiles[0];
  EXPECT_EQ(First.FRelativePath, "a.txt");
  // Enum names are matched without letter case: "EXCLUDED", "External" and "Fast" are all
  // recognised.
  EXPECT_EQ(First.FInclusionType, TInclusionType::Excluded);
  EXPECT_EQ(First.FStorageType, TStorageType::External);
  EXPECT_EQ(First.FCompressionType, TCompressionType::Fast);
  EXPECT_EQ(First.FFileSize, 12);
  EXPECT_FALSE(First.FEncrypted); // a string is not a truth value
  EXPECT_FALSE(First.FEnabled);
  EXPECT_TRUE(First.FIsVirtualFolder);
  // An entry without a modified time gets the zero date.
  EXPECT_EQ(First.FModified, ZeroDateTime());

  const TProjectFileEntry& Second = *Section.FFiles[1];
  EXPECT_EQ(Second.FRelativePath, "");
  // Unknown enum names fall back to included, internal and normal.
  EXPECT_EQ(Second.FInclusionType, TInclusionType::Included);
  EXPECT_EQ(Second.FStorageType, TStorageType::Internal);
  EXPECT_EQ(Second.FCompressionType, TCompressionType::Normal);
  // A file size given as a string is not read, so it stays 0.
  EXPECT_EQ(Second.FFileSize, 0);
  EXPECT_EQ(Second.FModified, At(2021, 1, 1, 0, 0, 0, 0));
  EXPECT_TRUE(Second.FEncrypted);
  EXPECT_TRUE(Second.FEnabled);

  // A size of 3.0 is read as 3.
  EXPECT_EQ(Section.FFiles[2]->FFileSize, 3);

  // A document read with redundant members writes none of them.
  const std::string Written = Data.ToText();
  for (const char* Gone : {"projectRoot", "sourceZipFile", "outputExeFile", "outputPath", "fullPath"})
    EXPECT_EQ(Written.find(Gone), std::string::npos) << Gone;
}

// Every load traces each step, so the last trace line tells where a failed load stopped.
TEST_F(WorkspaceFiles, LoadFromFileTracesEveryStep) {
  const std::string Prefix = "TProjectData.LoadFromFile: ";
  {
    // The file begins with a UTF-8 byte order mark, and the title holds a three-byte and a
    // four-byte UTF-8 character.
    WriteText(Path("utf8.web"), "\xEF\xBB\xBF{\"fileVersion\": \"3.0\", \"project\": {\"appTitle\": \"\xE2\x82\xAC\xF0\x9F\x98\x80\"}}");
    TTraceCapture Capture;
    TProjectData Data;
    ASSERT_TRUE(Data.LoadFromFile(Path("utf8.web")));
    EXPECT_EQ(Data.FProject["appTitle"], "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_THAT(LinesWith(Capture, Prefix),
                ElementsAre("Reading raw file data from disk: " + Path("utf8.web"), "Opening file stream",
                            "Attempting UTF-8 encoding", "UTF-8 read successful - 54 characters", "Parsing JSON content",
                            "JSON parsing successful, populating data structures", "SUCCESS with UTF-8 encoding"));
  }
  {
    // Windows-1252 bytes: e-acute and the euro sign.
    WriteText(Path("ansi.web"), "{\"project\": {\"author\": \"Jos\xE9 \x80\"}}");
    TTraceCapture Capture;
    TProjectData Data;
    ASSERT_TRUE(Data.LoadFromFile(Path("ansi.web")));
    // Offset 27 is the zero-based position of the byte 0xE9, the first after "Jos" that is not
    // valid UTF-8. The ANSI read turns each of the 33 bytes into one character and stores the text
    // as UTF-8.
    EXPECT_EQ(Data.FProject["author"], "Jos\xC3\xA9 \xE2\x82\xAC");
    EXPECT_THAT(LinesWith(Capture, Prefix),
                ElementsAre("Reading raw file data from disk: " + Path("ansi.web"), "Opening file stream",
                            "Attempting UTF-8 encoding",
                            "UTF-8 encoding failed, falling back to ANSI - No valid UTF-8 byte sequence at offset 27",
                            "ANSI fallback successful - 33 characters", "Parsing JSON content",
                            "JSON parsing successful, populating data structures",
                            "SUCCESS with ANSI fallback (legacy project file)"));
  }
  struct TBad {
    const char* Name;
    const char* Text; // nullptr: no file
    const char* LastTrace;
  };
  // A wrong top-level type, truncated text, an empty file and 100000 levels of nesting all end
  // with the same parse-failure trace and a false result rather than an exception.
  for (const TBad& Case : std::vector<TBad>{{"missing.web", nullptr, "File not found on disk"},
                                            {"array.web", "[1, 2]", "JSON parsing failed"},
                                            {"broken.web", "{\"project\": ", "JSON parsing failed"},
                                            {"empty.web", "", "JSON parsing failed"},
                                            {"deep.web", nullptr, "JSON parsing failed"}}) {
    if (Case.Text) WriteText(Path(Case.Name), Case.Text);
    // deep.web has no fixed text; it is written here because its text is too large for the table.
    if (std::string(Case.Name) == "deep.web") WriteText(Path(Case.Name), std::string(100000, '[') + std::string(100000, ']'));
    TTraceCapture Capture;
    TProjectData Data;
    EXPECT_FALSE(Data.LoadFromFile(Path(Case.Name))) << Case.Name;
    const auto Lines = LinesWith(Capture, Prefix);
    ASSERT_FALSE(Lines.empty());
    EXPECT_EQ(Lines.back(), Case.LastTrace) << Case.Name;
  }
  // A folder where the file should be is not a workspace.
  fs::create_directories(Path("folder.web"));
  TProjectData Data;
  EXPECT_FALSE(Data.LoadFromFile(Path("folder.web")));
}

TEST_F(WorkspaceFiles, SaveToFileFailsWithoutLeavingAnything) {
  TProjectData Data;
  // A folder that does not exist gives false.
  EXPECT_FALSE(Data.SaveToFile(Path("no/such/folder/x.web")));
  // A name that JSON cannot carry (not UTF-8) fails the save and keeps the old file.
  WriteText(Path("keep.web"), "old");
  Data.FFileManagement.FFiles.push_back(std::make_unique<TProjectFileEntry>("bad\xFF.txt"));
  // The entry name is not valid UTF-8, so the document cannot be written as JSON; the save fails
  // before the old file is touched.
  EXPECT_FALSE(Data.SaveToFile(Path("keep.web")));
  EXPECT_EQ(ReadText(Path("keep.web")), "old");
  // Only keep.web remains in the test folder, so the failed save left no temporary or partial file
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(FRoot), fs::directory_iterator()), 1);
}

// ---------------------------------------------------------------- entries against real files

TEST_F(WorkspaceFiles, FileInfoAndChangeDetection) {
  WriteText(Path("proj/a.txt"), "hello");
  const std::string Home = Path("proj");
  TProjectFileEntry Entry("a.txt");
  // A new entry has never read its file, so it counts as changed.
  EXPECT_TRUE(Entry.IsFileChanged(Home)); // never looked at
  // Reads the file's size and last-write time into the entry; later change checks compare against
  // these.
  Entry.UpdateFileInfo(Home);
  EXPECT_EQ(Entry.FFileSize, 5);
  EXPECT_NE(Entry.FModified, ZeroDateTime());
  EXPECT_FALSE(Entry.IsFileChanged(Home));

  // Written to a workspace and read back, the time still matches the file exactly.
  TProjectFileEntry Copy;
  // Goes through the workspace's JSON form, which keeps times to the millisecond, and the reloaded
  // entry still matches the file.
  Copy.FromJSON(nlohmann::ordered_json::parse(Entry.ToJSON().dump()));
  EXPECT_FALSE(Copy.IsFileChanged(Home));

  // Another last-write time counts as a change.
  struct timespec Times[2] = {{0, UTIME_OMIT}, {1000000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, Path("proj/a.txt").c_str(), Times, 0), 0);
  EXPECT_TRUE(Entry.IsFileChanged(Home));
  Entry.UpdateFileInfo(Home);
  // The stored time keeps only whole milliseconds: 123456789 nanoseconds is written as ".123", and
  // the entry is unchanged afterwards.
  EXPECT_EQ(FormatWorkspaceDateTime(Entry.FModified).substr(19), ".123Z");
  EXPECT_FALSE(Entry.IsFileChanged(Home));

  fs::remove(Path("proj/a.txt"));
  // A file that has gone counts as changed, and updating resets the size to 0 and the time to the
  // zero date.
  EXPECT_TRUE(Entry.IsFileChanged(Home));
  Entry.UpdateFileInfo(Home);
  EXPECT_EQ(Entry.FFileSize, 0);
  EXPECT_EQ(Entry.FModified, ZeroDateTime());

  TProjectFileEntry Folder("assets");
  Folder.FIsVirtualFolder = true;
  const TDateTime Before = NowDateTime();
  // A virtual folder has no file to read; updating stamps it with the current time.
  Folder.UpdateFileInfo(Home);
  EXPECT_GE(Folder.FModified, Before);
}

TEST_F(WorkspaceFiles, FileListMaintenance) {
  WriteText(Path("proj/img/A.png"), "png");
  WriteText(Path("proj/b.txt"), "bb");
  WriteText(Path("elsewhere/c.txt"), "c");
  const std::string Home = Path("proj");
  TFileManagementData Section;

  // A missing file and a folder both give nullptr and add nothing.
  EXPECT_EQ(Section.AddFile(Path("proj/none.txt"), Home), nullptr);
  EXPECT_EQ(Section.AddFile(Path("proj/img"), Home), nullptr); // folders are not files
  // A blank home throws, and so does a file outside the project.
  EXPECT_EQ(HostErrorOf([&] { Section.AddFile(Path("proj/b.txt"), " "); }),
            "HomePath must be provided when adding files");
  EXPECT_THAT(HostErrorOf([&] { Section.AddFile(Path("elsewhere/c.txt"), Home); }),
              HasSubstr("File path is outside project directory"));

  Section.FModified = ZeroDateTime();
  // Adding an entry also stamps the section's modified time, which is why it was zeroed just
  // above.
  TProjectFileEntry* Png = Section.AddFile(Path("proj/img/A.png"), Home);
  ASSERT_NE(Png, nullptr);
  EXPECT_EQ(Png->FRelativePath, "img\\A.png");
  EXPECT_EQ(Png->FFileSize, 3);
  EXPECT_NE(Section.FModified, ZeroDateTime());
  // The path goes through ".." and back, yet its relative form is the same, so the existing entry
  // is returned instead of a second one.
  EXPECT_EQ(Section.AddFile(Path("proj/img/../img/A.png"), Home), Png); // listed once
  ASSERT_NE(Section.AddFile(Path("proj/b.txt"), Home), nullptr);
  EXPECT_EQ(Section.FFiles.size(), 2u);

  // Lookup ignores letter case but not separators: "IMG\a.PNG" finds the entry, while "img/A.png"
  // does not.
  EXPECT_EQ(Section.FindFile("IMG\\a.PNG"), Png);
  EXPECT_EQ(Section.FindFile("img/A.png"), nullptr);
  EXPECT_FALSE(Section.RemoveFile("nothing"));
  // Removal also ignores letter case and answers whether an entry was removed.
  EXPECT_TRUE(Section.RemoveFile("B.TXT"));
  ASSERT_EQ(Section.FFiles.size(), 1u);

  WriteText(Path("proj/img/A.png"), "longer png");
  EXPECT_EQ(HostErrorOf([&] { Section.RefreshAllFiles(""); }), "HomePath must be provided when refreshing files");
  Section.RefreshAllFiles(Home);
  // Refreshing rereads each entry from disk: "longer png" is 10 bytes.
  EXPECT_EQ(Png->FFileSize, 10);

  Section.FProjectName = "Kept";
  Section.FAuthor = "x";
  // Clear empties the list, resets the version to "1.0" and the author to empty, but keeps the
  // project name.
  Section.Clear();
  EXPECT_TRUE(Section.FFiles.empty());
  EXPECT_EQ(Section.FVersion, "1.0");
  EXPECT_EQ(Section.FAuthor, "");
  EXPECT_EQ(Section.FProjectName, "Kept");
}

// ---------------------------------------------------------------- the settings owner's operations

TEST_F(WorkspaceFiles, SaveKeepsTheFileListAndCreationTimeAcrossSaves) {
  TProjectManager Manager;
  Manager.Current().FAppTitle = "";
  Manager.Current().FGUID = "";
  Manager.Current().FVersion = "4.5";
  Manager.Current().FAuthor = "Writer";
  // The save fails without a project path, yet the empty title and GUID are still filled in:
  // "Untitled Project" and a braced, upper-case GUID.
  EXPECT_FALSE(SaveCurrentProjectJSON(Manager)); // no project path yet
  EXPECT_EQ(Manager.Current().FAppTitle, "Untitled Project");
  EXPECT_THAT(Manager.Current().FGUID, ::testing::MatchesRegex("\\{[0-9A-F-]{36}\\}"));

  Manager.FCurrentProjectPath = Path("demo.json");
  {
    TTraceCapture Capture;
    // A path ending in ".json" is saved as ".web", and both the manager's path and the item's
    // project file path take the new name.
    ASSERT_TRUE(SaveCurrentProject(Manager));
    EXPECT_THAT(Capture.Lines(),
                ElementsAre("Calling SaveCurrentProjectJSON from SaveCurrentProject",
                            "SaveCurrentProjectJSON: No existing file, creating new project data",
                            "SaveCurrentProjectJSON: Saved consolidated format to " + Path("demo.web"),
                            "Finished SaveCurrentProjectJSON from SaveCurrentProject RESULT=True"));
  }
  EXPECT_EQ(Manager.FCurrentProjectPath, Path("demo.web"));
  EXPECT_EQ(Manager.Current().FProjectFilePath, Path("demo.web"));

  TProjectData First;
  ASSERT_TRUE(First.LoadFromFile(Path("demo.web")));
  EXPECT_EQ(First.FFileVersion, "3.0");
  // The saved project section equals ProjectToJSON's "project" member for the current item.
  EXPECT_EQ(First.FProject, TProjectManager::ProjectToJSON(Manager.Current())["project"]);
  EXPECT_EQ(First.FFileManagement.FVersion, "4.5");
  EXPECT_EQ(First.FFileManagement.FAuthor, "Writer");

  // Give the workspace a file list, then save again: the list and the creation time stay.
  WriteText(Path("a.txt"), "a");
  // The file list is added straight into the saved workspace, behind the manager, so the next save
  // has existing data to keep.
  ASSERT_NE(First.FFileManagement.AddFile(Path("a.txt"), FRoot.string()), nullptr);
  First.FFileManagement.FCreated = At(2001, 2, 3, 4, 5, 6, 7);
  ASSERT_TRUE(First.SaveToFile(Path("demo.web")));
  Manager.Current().FAuthor = "Second";
  {
    TTraceCapture Capture;
    // The second save takes the file list and creation time from the file on disk and the author
    // from the current settings.
    ASSERT_TRUE(SaveCurrentProjectJSON(Manager));
    EXPECT_TRUE(Capture.Contains("SaveCurrentProjectJSON: Loaded existing data, preserving file management with 1 files"));
  }
  TProjectData Second;
  ASSERT_TRUE(Second.LoadFromFile(Path("demo.web")));
  ASSERT_EQ(Second.FFileManagement.FFiles.size(), 1u);
  EXPECT_EQ(Second.FFileManagement.FFiles[0]->FRelativePath, "a.txt");
  EXPECT_EQ(Second.FFileManagement.FCreated, At(2001, 2, 3, 4, 5, 6, 7));
  EXPECT_EQ(Second.FFileManagement.FAuthor, "Second");

  // Save As: a new name takes the file list of the workspace the settings came from.
  Manager.FCurrentProjectPath = Path("copy.web");
  {
    TTraceCapture Capture;
    ASSERT_TRUE(SaveCurrentProjectJSON(Manager));
    EXPECT_TRUE(Capture.Contains("SaveCurrentProjectJSON: Save As - loaded file management from old path: " +
                                 Path("demo.web") + " with 1 files"));
  }
  TProjectData Copy;
  ASSERT_TRUE(Copy.LoadFromFile(Path("copy.web")));
  EXPECT_EQ(Copy.FFileManagement.FFiles.size(), 1u);

  // An unreadable workspace at the target is replaced by a new one.
  WriteText(Path("copy.web"), "not json");
  {
    TTraceCapture Capture;
    ASSERT_TRUE(SaveCurrentProjectJSON(Manager));
    EXPECT_TRUE(Capture.Contains("SaveCurrentProjectJSON: Failed to load existing data, creating new"));
  }
  ASSERT_TRUE(Copy.LoadFromFile(Path("copy.web")));
  EXPECT_TRUE(Copy.FFileManagement.FFiles.empty());

  // A target that cannot be written reports failure.
  Manager.FCurrentProjectPath = Path("no/such/x.web");
  TTraceCapture Capture;
  // The failure is traced and returned, and the manager keeps the path it was asked to save to.
  EXPECT_FALSE(SaveCurrentProject(Manager));
  EXPECT_TRUE(Capture.Contains("SaveCurrentProjectJSON: Failed to save consolidated format to " + Path("no/such/x.web")));
  EXPECT_TRUE(Capture.Contains("Finished SaveCurrentProjectJSON from SaveCurrentProject RESULT=False"));
  EXPECT_EQ(Manager.FCurrentProjectPath, Path("no/such/x.web"));
}

TEST_F(WorkspaceFiles, LoadWorkspaceIntoTheSettingsOwner) {
  // The project's file name "My App" becomes the item's name; the stored outputExeFile is not
  // used.
  WriteText(Path("site/My App.web"), R"({"fileVersion": "3.0", "project": {
      "appTitle": "Shown", "guid": "{G}", "homePage": "index.html", "outputExeFile": "x",
      "window": {"width": 1024}, "requireInternet": false}})");
  TProjectManager Manager;
  {
    TTraceCapture Capture;
    ASSERT_TRUE(LoadProjectFromPath(Manager, Path("site/My App.web")));
    const std::vector<std::string> Expected = {
        "LoadProjectFromPath: Validating file exists: " + Path("site/My App.web"),
        "LoadProjectFromPath: File validated, delegating to consolidated loader",
        "LoadConsolidatedProject: Converting consolidated data to ProjectManager format: " + Path("site/My App.web"),
        "LoadConsolidatedProject: Reading consolidated file data",
        "LoadConsolidatedProject: File data read successfully, converting to internal format",
        "LoadConsolidatedProject: Converting project JSON to internal TProjectItem",
        "LoadConsolidatedProject: Executing JSON-to-object conversion",
        "LoadConsolidatedProject: JSON-to-object conversion completed successfully",
        "LoadProjectFromPath: Consolidated loader completed with result: True"};
    std::vector<std::string> Seen;
    for (const std::string& Line : Capture.Lines())
      if (Line.starts_with("LoadProjectFromPath: ") || Line.starts_with("LoadConsolidatedProject: ")) Seen.push_back(Line);
    EXPECT_EQ(Seen, Expected);
  }
  const TProjectItem& Item = Manager.Current();
  EXPECT_EQ(Item.FAppTitle, "Shown");
  EXPECT_EQ(Item.FName, "My App");
  EXPECT_EQ(Item.FGUID, "{G}");
  EXPECT_EQ(Item.FWinWidth, "1024");
  // The window section is present but has no height, so the height becomes empty instead of
  // keeping its default.
  EXPECT_EQ(Item.FWinHeight, "");        // a present section assigns every key
  EXPECT_EQ(Item.FStyle, "Charcoal Dark Slate"); // an absent one keeps the defaults
  EXPECT_FALSE(Item.FRequireInternet);
  // A relative home page is resolved against the project file's folder.
  EXPECT_EQ(Item.FHomePage, Path("site/index.html")); // resolved against the project file
  EXPECT_EQ(Manager.FCurrentProjectPath, Path("site/My App.web"));
  EXPECT_EQ(Item.FProjectFilePath, Path("site/My App.web"));

  // Both output paths sit next to the project file and are named "My App".
  EXPECT_EQ(GetOutputExeFile(Item), Path("site/My App.exe"));
  EXPECT_EQ(GetSourceZipFile(Item), Path("site/My App.zip"));

  // Failures: no file, a file that is no workspace, settings the reader refuses.
  WriteText(Path("bad.web"), "[]");
  // A window section that is a string instead of an object makes the conversion fail after the
  // file itself was read.
  WriteText(Path("section.web"), R"({"project": {"window": "wide"}})");
  struct TCase {
    std::string File;
    std::string LastLoadTrace;
  };
  for (const TCase& Case : std::vector<TCase>{
           {Path("none.web"), "LoadProjectFromPath: File validation failed - file does not exist"},
           {Path("bad.web"), "LoadConsolidatedProject: File data reading failed"},
           {Path("section.web"), "LoadConsolidatedProject: JSON-to-object conversion failed"}}) {
    TTraceCapture Capture;
    EXPECT_FALSE(LoadProjectFromPath(Manager, Case.File)) << Case.File;
    EXPECT_TRUE(Capture.Contains(Case.LastLoadTrace)) << Case.File;
  }
  TTraceCapture Capture;
  // LoadConsolidatedProject checks that the file exists itself, so it also fails when called
  // directly.
  EXPECT_FALSE(LoadConsolidatedProject(Manager, Path("none.web")));
  EXPECT_TRUE(Capture.Contains("LoadConsolidatedProject: File validation failed"));
}

TEST(WorkspacePaths, DerivedPathsWithoutAProjectFile) {
  TProjectItem Item("App", "1", "");
  // With no project file and no home page there is no folder to derive from, so both paths are
  // empty.
  EXPECT_EQ(GetSourceZipFile(Item), "");
  EXPECT_EQ(GetOutputExeFile(Item), "");
  const std::string Temp = TPathUtils::FullHostPath(fs::temp_directory_path().string());
  Item.FHomePage = Temp + "/index.html";
  // With a home page, both paths go into its folder and are named after the item, "App".
  EXPECT_EQ(GetSourceZipFile(Item), Temp + "/App.zip");
  EXPECT_EQ(GetOutputExeFile(Item), Temp + "/App.exe");
  EXPECT_EQ(ChangeFileExt("/a/b.json", ".web"), "/a/b.web");
  // Only the last segment's extension is replaced; the dot in the folder "a.d" is not taken as an
  // extension.
  EXPECT_EQ(ChangeFileExt("/a.d/b", ".web"), "/a.d/b.web");
}

} // namespace
} // namespace Lanternfold
