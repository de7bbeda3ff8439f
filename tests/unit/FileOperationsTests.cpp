// The bridge's file and directory calls against a scratch folder standing in for the program folder: the exact
// answer scripts, the failure texts, and what is left on disk afterwards.
#include "Diagnostics.h"
#include "bridge/FileOperations.h"
#include "content/ContentStore.h"

#include "../unit_support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Testing::TTempFolder;
using THandler = std::string (TFileOperations::*)(const json&) const;

// Creates missing parent folders and replaces the file's bytes exactly. The ASSERT ends only this
// helper, not the test that calls it.
void WriteRaw(const fs::path& Path, const std::string& Bytes) {
  fs::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Bytes;
  ASSERT_TRUE(Out.good()) << Path;
}

// Reads every byte in binary mode; a missing file gives an empty string.
std::string ReadRaw(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Names in a folder, in no particular order: used to see that no stray file was left behind.
std::vector<std::string> NamesIn(const fs::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : fs::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
  // Sorted, so that comparisons with expected lists do not depend on the order the folder
  // enumerates its entries.
  std::sort(Names.begin(), Names.end());
  return Names;
}

// Runs Work with the rights of an ordinary account and returns its answer: in a child process that gives up the
// superuser's rights (to nobody's) when the tests run as root, directly otherwise. Folders Work must reach have
// to be open to others.
std::string AsOrdinaryUser(const std::function<std::string()>& Work) {
  // A caller that is not root already lacks the superuser's rights, so Work runs in this process.
  if (::geteuid() != 0) return Work();
  int Pipe[2];
  // The answer text comes back through the pipe. A failure here returns text that no expected
  // answer matches.
  if (::pipe(Pipe) != 0) return "pipe failed";
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::close(Pipe[0]);
    // Supplementary groups are dropped first, then the group ids, then the user ids. Once the user
    // id is no longer root, the other two can no longer be changed. Exit code 2 marks a failed
    // drop.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
      ::_exit(2);
    const std::string Answer = Work();
    // The child ends with _exit, so the forked copy of the test program runs no exit handlers or
    // static destructors; code 3 marks a short write.
    const bool Written = ::write(Pipe[1], Answer.data(), Answer.size()) == static_cast<ssize_t>(Answer.size());
    ::_exit(Written ? 0 : 3);
  }
  ::close(Pipe[1]);
  std::string Answer;
  char Buffer[4096];
  // Reads until the child's end is closed. This ends only because the parent closed its own write
  // end of the pipe above.
  for (ssize_t Count; (Count = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Answer.append(Buffer, static_cast<size_t>(Count));
  ::close(Pipe[0]);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  // A failed drop, a short write or an abnormal end becomes text holding the raw status, so the
  // test's comparison fails and shows it.
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return "child failed with status " + std::to_string(Status);
  return Answer;
}

// Each test gets a fresh scratch folder as the program folder, handed to TFileOperations with a
// trailing separator, and an empty content store for packaged files.
class FileOperationsTest : public ::testing::Test {
protected:
  // The initializers rely on declaration order: Folder is built before Root reads its path, and
  // Root and Store exist before Ops takes them.
  FileOperationsTest() : Root(Folder.Path().string()), Ops(Root + "/", Store) {}

  // Adds callbackId cb1 when the request has none, so every answer below calls window.cb1.
  // Requests that carry their own callbackId, even an empty or null one, keep it.
  std::string Call(THandler Handler, json Request) const {
    if (!Request.contains("callbackId")) Request["callbackId"] = "cb1";
    return (Ops.*Handler)(Request);
  }
  // The absolute path the handlers report in their failure texts for a name relative to the
  // program folder.
  std::string At(const std::string& Relative) const { return Root + "/" + Relative; }

  TTempFolder Folder;
  std::string Root;
  TContentStore Store;
  TFileOperations Ops;
};

// ---------------------------------------------------------------- request frame

TEST_F(FileOperationsTest, MissingMembersGiveEachCallsFailureForm) {
  // Each call answers the missing-parameter text in its own result shape: false for yes/no calls,
  // [] for listings, empty text for reads, -1 for sizes and an object for extraction. Empty text,
  // null and an array all count as missing.
  const std::string Bool = R"(window.cb1(false, "Missing required parameters");)";
  const struct {
    THandler Handler;
    json Request;
    std::string Expected;
  } Cases[] = {
      {&TFileOperations::DirExists, json::object(), Bool},
      {&TFileOperations::CreateDir, {{"dirPath", ""}}, Bool},
      {&TFileOperations::DeleteDir, {{"dirPath", nullptr}}, Bool},
      {&TFileOperations::DeleteDirRecursively, json::object(), Bool},
      {&TFileOperations::ListFiles, json::object(), R"(window.cb1([], "Missing required parameters");)"},
      {&TFileOperations::FileExists, {{"filePath", json::array()}}, Bool},
      {&TFileOperations::WriteTextFile, {{"contents", "x"}}, Bool},
      {&TFileOperations::ReadTextFile, json::object(), R"(window.cb1("", "Missing required parameters");)"},
      {&TFileOperations::DeleteFile, json::object(), Bool},
      {&TFileOperations::FileErase, {{"filePath", "a.txt"}}, Bool}, // fileErase reads fileName
      {&TFileOperations::FileSize, json::object(), R"(window.cb1(-1, "Missing required parameters");)"},
      {&TFileOperations::FileCopy, {{"sourceFile", "a.txt"}}, Bool},
      {&TFileOperations::FileRename, {{"newFileName", "b.txt"}}, Bool},
      {&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "a.txt"}},
       R"(window.cb1({success: false, error: "Missing required parameters"});)"},
  };
  // No failed call may create anything in the program folder.
  for (const auto& Case : Cases) EXPECT_EQ(Call(Case.Handler, Case.Request), Case.Expected) << Case.Request;
  EXPECT_TRUE(NamesIn(Folder.Path()).empty());
}

TEST_F(FileOperationsTest, WithoutCallbackIdNothingIsDoneOrAnswered) {
  // An empty or null callbackId gets no answer, and the operation is not carried out either.
  EXPECT_EQ(Call(&TFileOperations::CreateDir, {{"callbackId", ""}, {"dirPath", "made"}}), "");
  EXPECT_EQ(Call(&TFileOperations::WriteTextFile, {{"callbackId", nullptr}, {"filePath", "f.txt"}}), "");
  EXPECT_TRUE(NamesIn(Folder.Path()).empty());
}

TEST_F(FileOperationsTest, UnusablePathsGiveTheFailureAnswer) {
  // 300 characters is more than a single name may have on common Linux file systems, which limit
  // names to 255 bytes.
  const std::string LongName(300, 'n');
  const struct {
    THandler Handler;
    json Request;
    std::string Expected;
  } Cases[] = {
      {&TFileOperations::FileExists, {{"filePath", "a\x01" "b"}}, R"(window.cb1(false, "Illegal characters in path");)"},
      {&TFileOperations::WriteTextFile, {{"filePath", std::string("a\0b", 3)}, {"contents", "x"}},
       R"(window.cb1(false, "Illegal characters in path");)"},
      {&TFileOperations::DirExists, {{"dirPath", "   "}}, R"(window.cb1(false, "The path is empty");)"},
      {&TFileOperations::ReadTextFile, {{"filePath", LongName}},
       R"(window.cb1("", "Cannot access )" + At(LongName) + R"(: File name too long");)"},
      {&TFileOperations::WriteTextFile, {{"filePath", "sub/" + LongName}, {"contents", "x"}},
       R"(window.cb1(false, "Cannot write file )" + At("sub/" + LongName) + R"(: File name too long");)"},
      {&TFileOperations::ListFiles, {{"dirPath", "."}, {"allDirs", "yes"}},
       R"(window.cb1([], "Invalid value for \"allDirs\": not a truth value");)"},
      {&TFileOperations::ListFiles, {{"dirPath", "."}, {"fileMask", "[ab"}},
       R"(window.cb1([], "Invalid file mask: [ab");)"},
  };
  // Control characters and NUL are rejected before any system call. A path of blanks counts as
  // empty. An allDirs that is not a boolean fails. A bad mask is reported with the mask's text.
  for (const auto& Case : Cases) EXPECT_EQ(Call(Case.Handler, Case.Request), Case.Expected) << Case.Request;
  // The long-name write made its folder but left no half-written file in it.
  EXPECT_TRUE(NamesIn(At("sub")).empty());
}

// ---------------------------------------------------------------- directories

TEST_F(FileOperationsTest, CreateDirMakesEveryLevelOnceAndExistenceTestsTellKindsApart) {
  // Backslashes count as separators, and every missing level is created.
  EXPECT_EQ(Call(&TFileOperations::CreateDir, {{"dirPath", "one\\two/three"}}), "window.cb1(true);");
  EXPECT_TRUE(fs::is_directory(At("one/two/three")));
  // Creating a folder that already exists is a failure, not a success.
  EXPECT_EQ(Call(&TFileOperations::CreateDir, {{"dirPath", "one/two/three"}}),
            R"(window.cb1(false, "Directory already exists");)");
  WriteRaw(At("one/file.txt"), "x");
  fs::create_symlink(At("one/file.txt"), At("link-to-file"));
  fs::create_symlink(At("one"), At("link-to-dir"));
  // With a file in the middle of the path, the failure names the level that could not be made,
  // together with the system's error text.
  EXPECT_EQ(Call(&TFileOperations::CreateDir, {{"dirPath", "one/file.txt/sub"}}),
            R"(window.cb1(false, "Cannot create directory )" + At("one/file.txt") + R"(: File exists");)");

  // Absolute paths are taken as given and relative ones under the program folder. Links are
  // followed, so a link has its target's kind. A path that runs through a file is neither a file
  // nor a folder.
  const struct {
    std::string Path;
    bool IsDir, IsFile;
  } Cases[] = {
      {"one", true, false},           {Root + "/one/two", true, false}, {"one/file.txt", false, true},
      {"link-to-file", false, true},  {"link-to-dir", true, false},     {"missing", false, false},
      {"one/file.txt/x", false, false}, {"o", false, false}, // a single letter is a name under the program folder
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Call(&TFileOperations::DirExists, {{"dirPath", Case.Path}}),
              Case.IsDir ? "window.cb1(true);" : "window.cb1(false);")
        << Case.Path;
    EXPECT_EQ(Call(&TFileOperations::FileExists, {{"filePath", Case.Path}}),
              Case.IsFile ? "window.cb1(true);" : "window.cb1(false);")
        << Case.Path;
  }
  // Once o exists, the same single-letter name is found as a file.
  WriteRaw(At("o"), "");
  EXPECT_EQ(Call(&TFileOperations::FileExists, {{"filePath", "o"}}), "window.cb1(true);");
}

TEST_F(FileOperationsTest, DeleteDirRemovesOnlyEmptyFolders) {
  fs::create_directories(At("empty"));
  fs::create_directories(At("holds-folder/inner"));
  WriteRaw(At("holds-dotfile/.hidden"), "");
  fs::create_directories(At("holds-link"));
  fs::create_symlink(At("empty"), At("holds-link/to-folder"));
  // A subfolder is reported as such. A hidden file, or a link even to a folder, counts as a file,
  // because the entry itself is examined rather than what it leads to.
  const struct {
    std::string Path, Expected;
  } Cases[] = {
      {"holds-folder", R"(window.cb1(false, "Directory is not empty - contains subdirectories");)"},
      {"holds-dotfile", R"(window.cb1(false, "Directory is not empty - contains files");)"},
      {"holds-link", R"(window.cb1(false, "Directory is not empty - contains files");)"},
      {"missing", R"(window.cb1(false, "Directory does not exist");)"},
      {"empty", "window.cb1(true);"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(Call(&TFileOperations::DeleteDir, {{"dirPath", Case.Path}}), Case.Expected);
  EXPECT_FALSE(fs::exists(At("empty")));
  EXPECT_TRUE(fs::exists(At("holds-folder/inner")));
  EXPECT_TRUE(fs::exists(At("holds-dotfile/.hidden")));
}

TEST_F(FileOperationsTest, DeleteDirRecursivelyRemovesReadOnlyEntriesButNeverFollowsLinks) {
  TTempFolder Outside;
  WriteRaw(Outside.Path() / "keep.txt", "outside");
  WriteRaw(At("tree/a/b/deep.txt"), "1");
  WriteRaw(At("tree/.hidden"), "2");
  WriteRaw(At("tree/readonly.txt"), "3");
  // A read-only file and a folder without write rights must still be removed by the recursive
  // delete.
  fs::permissions(At("tree/readonly.txt"), fs::perms::owner_read);
  WriteRaw(At("tree/locked/inside.txt"), "4");
  fs::permissions(At("tree/locked"), fs::perms::owner_read | fs::perms::owner_exec);
  // Links out of the tree to a folder and to a file outside it; only the links may go.
  fs::create_symlink(Outside.Path(), At("tree/a/to-outside"));
  fs::create_symlink(Outside.Path() / "keep.txt", At("tree/to-outside-file"));

  EXPECT_EQ(Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "tree"}}), "window.cb1(true);");
  // symlink_status is used so that a leftover link would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("tree"))));
  EXPECT_EQ(ReadRaw(Outside.Path() / "keep.txt"), "outside");

  // A link named as the folder itself: the link goes, what it leads to stays.
  fs::create_symlink(Outside.Path(), At("link"));
  EXPECT_EQ(Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "link"}}), "window.cb1(true);");
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("link"))));
  EXPECT_EQ(ReadRaw(Outside.Path() / "keep.txt"), "outside");

  // Deleting again reports the folder as missing.
  EXPECT_EQ(Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "tree"}}),
            R"(window.cb1(false, "Directory does not exist");)");
}

// Deleting a file needs rights on its folder only, so no file's mode is touched: a read-only file outside the tree
// that has a second name inside it keeps its mode (the mode belongs to the file, not to the name).
TEST_F(FileOperationsTest, DeleteDirRecursivelyChangesNoModeOutsideTheTree) {
  TTempFolder Outside;
  const fs::path Kept = Outside.Path() / "kept.txt";
  WriteRaw(Kept, "outside");
  fs::permissions(Kept, fs::perms::owner_read | fs::perms::group_read);
  fs::create_directories(At("tree/sub"));
  // Two more names for the read-only file inside the tree: deleting them removes names, not the
  // file.
  fs::create_hard_link(Kept, At("tree/sub/second-name.txt"));
  fs::create_hard_link(Kept, At("tree/top-name.txt"));

  EXPECT_EQ(Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "tree"}}), "window.cb1(true);");
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("tree"))));
  // The mode is unchanged, and only the outside name is left.
  EXPECT_EQ(fs::status(Kept).permissions(), fs::perms::owner_read | fs::perms::group_read);
  EXPECT_EQ(fs::hard_link_count(Kept), 1u);
  EXPECT_EQ(ReadRaw(Kept), "outside");
}

// Emptying a folder its owner may not write or list takes adding those rights; a folder that survives the
// deletion gets its old mode back. Checked as an ordinary user, since the superuser needs no rights to delete;
// a folder that user cannot empty is made by the superuser.
TEST_F(FileOperationsTest, DeleteDirRecursivelyWidensOnlyFoldersOfTheTreeAndRestoresSurvivors) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder the user cannot empty is made by the superuser";
  constexpr uid_t Nobody = 65534;
  // The scratch folder is opened to everyone, so the child without rights can reach the tree.
  fs::permissions(Root, fs::perms::all);
  WriteRaw(At("tree/locked/file.txt"), "x");
  // foreign and its file stay root's, so the ordinary user cannot delete held.txt, and stays
  // cannot be emptied.
  WriteRaw(At("tree/stays/foreign/held.txt"), "held"); // foreign is not the user's: its file cannot go
  // These four are handed to the account the child runs as, so that account owns everything else
  // in the tree.
  for (const char* Mine : {"tree", "tree/locked", "tree/locked/file.txt", "tree/stays"})
    ASSERT_EQ(::lchown(At(Mine).c_str(), Nobody, Nobody), 0) << Mine;
  fs::permissions(At("tree/locked"), fs::perms::owner_exec);                          // 0100: no listing
  fs::permissions(At("tree/stays"), fs::perms::owner_read | fs::perms::owner_exec); // 0500: no deleting

  const std::string Answer =
      AsOrdinaryUser([&] { return Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "tree"}}); });
  // The entry that could not be deleted is reported with its full path and the system's text.
  EXPECT_EQ(Answer, R"(window.cb1(false, "Cannot delete file )" + At("tree/stays/foreign/held.txt") +
                        R"(: Permission denied");)");
  // locked was opened up, emptied and removed. stays survives because its child could not go, and
  // it has its 0500 mode back.
  EXPECT_FALSE(fs::exists(At("tree/locked")));
  EXPECT_EQ(NamesIn(At("tree")), std::vector<std::string>{"stays"});
  EXPECT_EQ(fs::status(At("tree/stays")).permissions(), fs::perms::owner_read | fs::perms::owner_exec);
}

// An entry the system refuses to delete (an immutable file, which even the superuser cannot delete) leaves the
// folder in place: the page is told so, while everything else is deleted.
TEST_F(FileOperationsTest, DeleteDirRecursivelyReportsWhatItCouldNotDelete) {
  WriteRaw(At("tree/stuck/pinned.txt"), "pinned");
  WriteRaw(At("tree/stuck/loose.txt"), "loose");
  WriteRaw(At("tree/other.txt"), "other");
  const std::string Pinned = At("tree/stuck/pinned.txt");
  // Sets or clears the immutable flag through the file-system flags ioctl. Returns false if the
  // file cannot be opened or the flags cannot be read or set.
  const auto SetImmutable = [&](bool On) {
    const int Fd = ::open(Pinned.c_str(), O_RDONLY);
    int Flags = 0;
    bool Done = Fd >= 0 && ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
    Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
    Done = Done && ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
    if (Fd >= 0) ::close(Fd);
    return Done;
  };
  // Needs a file system that has the flag and an account allowed to change it; otherwise the test
  // is skipped.
  if (!SetImmutable(true)) GTEST_SKIP() << "the file system or the account cannot make files immutable";

  const std::string Answer = Call(&TFileOperations::DeleteDirRecursively, {{"dirPath", "tree"}});
  // Cleared right after the call, so the scratch folder can be cleared away whatever the checks
  // find.
  SetImmutable(false);
  EXPECT_EQ(Answer, R"(window.cb1(false, "Cannot delete file )" + Pinned + R"(: Operation not permitted");)");
  // Only pinned.txt and the folders leading to it remain; everything else in the tree was deleted.
  EXPECT_EQ(NamesIn(At("tree")), std::vector<std::string>{"stuck"});
  EXPECT_EQ(NamesIn(At("tree/stuck")), std::vector<std::string>{"pinned.txt"});
}

// ---------------------------------------------------------------- listing

TEST(FileOperationsMaskTest, MatchesNamesWithoutRegardToCase) {
  // Letter case is ignored, non-ASCII letters included. ? takes one character, even a multi-byte
  // one. [..] takes a range or a set. * may match nothing, or a dot, so *.* also matches names
  // without an extension. The mask must cover the whole name.
  const struct {
    const char* Name;
    const char* Mask;
    bool Matches;
  } Cases[] = {
      {"noext", "*.*", true},         {".hidden", "*.*", true},       {"ABC.txt", "*.TXT", true},
      {"abc.TXT", "*.txt", true},     {"noext", "*.txt", false},      {"file1.log", "file?.log", true},
      {"file10.log", "file?.log", false}, {"fileé.log", "file?.log", true}, {"b.txt", "[a-c].txt", true},
      {"B.txt", "[a-c].txt", true},   {"d.txt", "[a-c].txt", false},  {"x.txt", "[xyz].*", true},
      {"ÄRGER.md", "ä*", true},       {"aXbXc", "a*b*c", true},       {"abcb", "a*b", true},
      {"abc", "a*b*c*d", false},      {"a.tar.gz", "*.gz", true},     {"readme", "README", true},
      {"readme", "READ", false},      {"", "*", true},
  };
  for (const auto& Case : Cases) EXPECT_EQ(MatchesFileMask(Case.Name, Case.Mask), Case.Matches) << Case.Name << " " << Case.Mask;
  // An unclosed bracket is an error, thrown as EHostError, rather than a non-match.
  EXPECT_THROW(MatchesFileMask("a", "[a-"), EHostError);
}

TEST_F(FileOperationsTest, ListFilesGivesMatchingFilesDepthFirstInEnumerationOrder) {
  WriteRaw(At("d/one.txt"), "");
  WriteRaw(At("d/TWO.TXT"), "");
  WriteRaw(At("d/noext"), "");
  WriteRaw(At("d/.hidden.txt"), "");
  WriteRaw(At("d/sub/three.txt"), "");
  WriteRaw(At("d/sub/deeper/four.txt"), "");
  WriteRaw(At("d/sub/skip.log"), "");
  fs::create_directories(At("d/sub.txt")); // a folder whose name matches is never listed itself
  fs::create_symlink(At("d"), At("d/sub/loop"));      // entering it would never end
  fs::create_symlink(At("d/one.txt"), At("d/alias.txt")); // a link to a file is a file

  // The expected order follows the file system's own enumeration, with each folder's files in its place.
  const std::function<void(const fs::path&, bool, std::vector<std::string>&)> Expect =
      [&](const fs::path& Dir, bool Deep, std::vector<std::string>& Out) {
        // Follows directory_iterator's own order and recurses into a folder where it is met, so
        // the expected lists have the order ListFiles must give.
        for (const auto& Entry : fs::directory_iterator(Dir)) {
          const std::string Name = Entry.path().filename().string();
          // Links to folders are skipped entirely, so d/sub/loop is never entered.
          if (Entry.is_symlink() && fs::is_directory(Entry.path())) continue;
          if (Entry.is_directory()) {
            if (Deep) Expect(Entry.path(), Deep, Out);
          } else if (Name.ends_with(".txt") || Name.ends_with(".TXT")) {
            // Items are quoted absolute paths; these names need no escaping.
            Out.push_back("\"" + Entry.path().string() + "\"");
          }
        }
      };
  // Builds the answer script: items separated by commas inside window.cb1([...]).
  const auto ListScript = [](const std::vector<std::string>& Items) {
    std::string Out = "window.cb1([";
    for (size_t I = 0; I < Items.size(); ++I) Out += (I ? "," : "") + Items[I];
    return Out + "]);";
  };
  std::vector<std::string> Flat, Deep;
  Expect(At("d"), false, Flat);
  Expect(At("d"), true, Deep);
  // Flat holds one.txt, TWO.TXT, .hidden.txt and alias.txt; Deep adds three.txt and four.txt, and
  // the empty sub.txt folder adds nothing.
  ASSERT_EQ(Flat.size(), 4u);
  ASSERT_EQ(Deep.size(), 6u);
  // The mask *.TXT also matches lower-case .txt, and a relative dirPath still gives absolute
  // items.
  EXPECT_EQ(Call(&TFileOperations::ListFiles, {{"dirPath", "d"}, {"fileMask", "*.TXT"}}), ListScript(Flat));
  // An absolute dirPath with a trailing separator gives the same paths, with no doubled separator.
  EXPECT_EQ(Call(&TFileOperations::ListFiles, {{"dirPath", Root + "/d/"}, {"fileMask", "*.txt"}, {"allDirs", true}}),
            ListScript(Deep));

  // Without fileMask every file matches, and without allDirs subfolders are not entered.
  const std::string All = Call(&TFileOperations::ListFiles, {{"dirPath", "d"}});
  EXPECT_THAT(All, ::testing::HasSubstr("\"" + At("d/noext") + "\""));
  EXPECT_THAT(All, ::testing::Not(::testing::HasSubstr("three.txt")));
  EXPECT_EQ(Call(&TFileOperations::ListFiles, {{"dirPath", "d/sub/deeper"}, {"fileMask", "*.log"}}),
            "window.cb1([]);");
  EXPECT_EQ(Call(&TFileOperations::ListFiles, {{"dirPath", "nowhere"}}),
            R"(window.cb1([], "Directory does not exist");)");
}

// ---------------------------------------------------------------- text files

TEST_F(FileOperationsTest, TextWrittenIsReadBackExactly) {
  // The text has quotes, CRLF, a lone CR, backslashes, a tab and multi-byte UTF-8 characters.
  const std::string Text = "line \"one\"\r\nline two\nC:\\new\\table\rend\ttab \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(Call(&TFileOperations::WriteTextFile, {{"filePath", "new/folders/note.txt"}, {"contents", Text}}),
            "window.cb1(true);");
  // On disk, a three-byte prefix comes first, then the text unchanged.
  EXPECT_EQ(ReadRaw(At("new/folders/note.txt")), "\xEF\xBB\xBF" + Text);
  // Read back, the prefix is gone. Quotes, backslashes, CR and LF are escaped, while the tab and
  // the multi-byte characters pass through as they are.
  EXPECT_EQ(Call(&TFileOperations::ReadTextFile, {{"filePath", "new/folders/note.txt"}}),
            "window.cb1(\"line \\\"one\\\"\\r\\nline two\\nC:\\\\new\\\\table\\rend\ttab "
            "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\");");

  // Replacing keeps the file's permissions and leaves nothing else beside it.
  fs::permissions(At("new/folders/note.txt"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Without contents the file is replaced by empty text, so only the prefix remains.
  EXPECT_EQ(Call(&TFileOperations::WriteTextFile, {{"filePath", "new/folders/note.txt"}}), "window.cb1(true);");
  EXPECT_EQ(ReadRaw(At("new/folders/note.txt")), "\xEF\xBB\xBF");
  EXPECT_EQ(Call(&TFileOperations::ReadTextFile, {{"filePath", "new/folders/note.txt"}}), R"(window.cb1("");)");
  EXPECT_EQ(fs::status(At("new/folders/note.txt")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file remains beside the replaced one.
  EXPECT_EQ(NamesIn(At("new/folders")), std::vector<std::string>{"note.txt"});
}

TEST_F(FileOperationsTest, ReadTextFileReplacesBytesThatAreNotUtf8) {
  // A byte that is not valid UTF-8 in this position becomes the three-byte replacement sequence,
  // and the rest of the text is kept.
  WriteRaw(At("latin1.txt"), "caf\xE9 ok");
  EXPECT_EQ(Call(&TFileOperations::ReadTextFile, {{"filePath", "latin1.txt"}}),
            "window.cb1(\"caf\xEF\xBF\xBD ok\");");
}

TEST_F(FileOperationsTest, NotFoundTextsNameTheRequestPathOrTheFullPath) {
  const struct {
    THandler Handler;
    json Request;
    std::string Expected;
  } Cases[] = {
      {&TFileOperations::ReadTextFile, {{"filePath", "rel/x.txt"}}, R"(window.cb1("", "File not found: rel/x.txt");)"},
      {&TFileOperations::DeleteFile, {{"filePath", "rel/x.txt"}},
       R"(window.cb1(false, "File not found: )" + At("rel/x.txt") + "\");"},
      {&TFileOperations::FileErase, {{"fileName", "rel/./x.txt"}},
       R"(window.cb1(false, "File not found: )" + At("rel/x.txt") + "\");"},
      {&TFileOperations::FileSize, {{"filePath", "rel/../x.txt"}}, R"(window.cb1(-1, "File not found: )" + At("x.txt") + "\");"},
      {&TFileOperations::FileCopy, {{"sourceFile", "rel\\x.txt"}, {"destinationFile", "y.txt"}},
       R"(window.cb1(false, "Source file not found: )" + At("rel/x.txt") + "\");"},
      {&TFileOperations::FileRename, {{"oldFileName", "rel/x.txt"}, {"newFileName", "y.txt"}},
       R"(window.cb1(false, "Source file not found: )" + At("rel/x.txt") + "\");"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(Call(Case.Handler, Case.Request), Case.Expected) << Case.Request;
}

// A folder where a file is expected is never read, deleted, replaced or moved.
TEST_F(FileOperationsTest, AFolderWhereAFileIsExpectedGivesTheFailureAnswer) {
  WriteRaw(At("folder/inside.txt"), "kept");
  WriteRaw(At("src.txt"), "source");
  Store.StoreFile("packaged.txt", {'p'});
  const std::string Folder = At("folder");
  const struct {
    THandler Handler;
    json Request;
    std::string Expected;
  } Cases[] = {
      {&TFileOperations::ReadTextFile, {{"filePath", "folder"}}, R"(window.cb1("", "File not found: folder");)"},
      {&TFileOperations::DeleteFile, {{"filePath", "folder"}}, R"(window.cb1(false, "File not found: )" + Folder + "\");"},
      {&TFileOperations::FileSize, {{"filePath", "folder"}}, R"(window.cb1(-1, "File not found: )" + Folder + "\");"},
      {&TFileOperations::WriteTextFile, {{"filePath", "folder"}, {"contents", "x"}},
       R"(window.cb1(false, "Cannot write file )" + Folder + R"(: Is a directory");)"},
      {&TFileOperations::FileCopy, {{"sourceFile", "src.txt"}, {"destinationFile", "folder"}},
       R"(window.cb1(false, "Cannot write file )" + Folder + R"(: Is a directory");)"},
      {&TFileOperations::FileRename, {{"oldFileName", "src.txt"}, {"newFileName", "folder"}},
       R"(window.cb1(false, "Cannot rename file )" + At("src.txt") + " to " + Folder + R"(: File exists");)"},
      {&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "packaged.txt"}, {"targetFile", "folder"}},
       R"(window.cb1({success: false, error: "Cannot write file )" + Folder + R"(: Is a directory"});)"},
  };
  for (const auto& Case : Cases) EXPECT_EQ(Call(Case.Handler, Case.Request), Case.Expected) << Case.Request;
  // Neither the folder's content nor the source was touched, and nothing new appeared.
  EXPECT_EQ(ReadRaw(At("folder/inside.txt")), "kept");
  EXPECT_EQ(ReadRaw(At("src.txt")), "source");
  EXPECT_EQ(NamesIn(Folder), std::vector<std::string>{"inside.txt"});
  EXPECT_EQ(NamesIn(Root), (std::vector<std::string>{"folder", "src.txt"}));
}

// ---------------------------------------------------------------- single files

TEST_F(FileOperationsTest, DeleteFileAndFileEraseRemoveTheFile) {
  WriteRaw(At("a.txt"), "a");
  WriteRaw(At("b.txt"), "b");
  // fileErase below is given the link's absolute path; it removes the link itself.
  fs::create_symlink(At("b.txt"), At("link.txt"));
  EXPECT_EQ(Call(&TFileOperations::DeleteFile, {{"filePath", "a.txt"}}), "window.cb1(true);");
  EXPECT_EQ(Call(&TFileOperations::FileErase, {{"fileName", Root + "/link.txt"}}), "window.cb1(true);");
  EXPECT_EQ(NamesIn(Root), std::vector<std::string>{"b.txt"}); // the link went, not the file it named
}

TEST_F(FileOperationsTest, FileSizeIsTheLengthInBytesBeyondFourGigabytes) {
  WriteRaw(At("empty.bin"), "");
  WriteRaw(At("five.bin"), "12345");
  const std::string Big = At("big.bin");
  const int Fd = ::open(Big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(Fd, 0);
  // 5368709121 is 5 × 1073741824 + 1, past what 32 bits hold.
  ASSERT_EQ(::ftruncate(Fd, 5368709121LL), 0); // sparse: takes no room
  ::close(Fd);
  EXPECT_EQ(Call(&TFileOperations::FileSize, {{"filePath", "empty.bin"}}), "window.cb1(0);");
  EXPECT_EQ(Call(&TFileOperations::FileSize, {{"filePath", "five.bin"}}), "window.cb1(5);");
  // The size is written as a whole number, with no loss past 32 bits.
  EXPECT_EQ(Call(&TFileOperations::FileSize, {{"filePath", "big.bin"}}), "window.cb1(5368709121);");
}

// The size is read from the folder entry: a file that cannot be opened still has its true size, and a file that
// cannot be reached is a failure, not a size. The superuser can open and reach every file by rights, so those
// cases run as an ordinary user; but no account can open a file when it has no descriptor left.
TEST_F(FileOperationsTest, FileSizeNeedsNoRightsOnTheFileAndReportsFailures) {
  fs::permissions(Root, fs::perms::all);
  WriteRaw(At("sealed.bin"), "1234567");
  // No rights at all on sealed.bin, yet its size can still be read.
  fs::permissions(At("sealed.bin"), fs::perms::none);
  WriteRaw(At("closed/inside.bin"), "123");
  fs::permissions(At("closed"), fs::perms::none); // nobody but the superuser may search it

  EXPECT_EQ(AsOrdinaryUser([&] { return Call(&TFileOperations::FileSize, {{"filePath", "sealed.bin"}}); }),
            "window.cb1(7);");
  // A file in a folder that cannot be searched is an access failure, answered with -1 and the
  // system's text.
  EXPECT_EQ(AsOrdinaryUser([&] { return Call(&TFileOperations::FileSize, {{"filePath", "closed/inside.bin"}}); }),
            R"(window.cb1(-1, "Cannot access )" + At("closed/inside.bin") + R"(: Permission denied");)");

  rlimit Saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Saved), 0);
  // dup of descriptor 0 returns the lowest free number. With the soft limit set to that number, no
  // further descriptor can be opened.
  const int LowestFree = ::dup(0);
  ASSERT_GE(LowestFree, 0);
  ::close(LowestFree);
  rlimit NoneLeft = Saved;
  NoneLeft.rlim_cur = static_cast<rlim_t>(LowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &NoneLeft), 0);
  // The size is still found with no descriptor left, so the handler gets it without opening the
  // file.
  const std::string Answer = Call(&TFileOperations::FileSize, {{"filePath", "sealed.bin"}});
  ::setrlimit(RLIMIT_NOFILE, &Saved);
  EXPECT_EQ(Answer, "window.cb1(7);");
  fs::permissions(At("closed"), fs::perms::owner_all); // so that the folder can be cleared away
}

TEST_F(FileOperationsTest, FileCopyCreatesOrReplacesTheDestination) {
  WriteRaw(At("src.txt"), "source");
  WriteRaw(At("old.txt"), "old content that is longer");
  // Missing destination folders are created.
  EXPECT_EQ(Call(&TFileOperations::FileCopy, {{"sourceFile", "src.txt"}, {"destinationFile", "x/y/copy.txt"}}),
            "window.cb1(true);");
  EXPECT_EQ(ReadRaw(At("x/y/copy.txt")), "source");
  // A longer existing file is replaced entirely, with no tail of the old content left.
  EXPECT_EQ(Call(&TFileOperations::FileCopy, {{"sourceFile", "src.txt"}, {"destinationFile", "old.txt"}}),
            "window.cb1(true);");
  EXPECT_EQ(ReadRaw(At("old.txt")), "source");
  // Onto itself: the content survives.
  EXPECT_EQ(Call(&TFileOperations::FileCopy, {{"sourceFile", "src.txt"}, {"destinationFile", "./src.txt"}}),
            "window.cb1(true);");
  EXPECT_EQ(ReadRaw(At("src.txt")), "source");
  // Copying leaves no temporary files behind.
  EXPECT_EQ(NamesIn(Root), (std::vector<std::string>{"old.txt", "src.txt", "x"}));
}

TEST_F(FileOperationsTest, FileRenameMovesButNeverReplaces) {
  WriteRaw(At("a.txt"), "a");
  WriteRaw(At("b.txt"), "b");
  // Rename never replaces: both files keep their content.
  EXPECT_EQ(Call(&TFileOperations::FileRename, {{"oldFileName", "a.txt"}, {"newFileName", "b.txt"}}),
            R"(window.cb1(false, "Cannot rename file )" + At("a.txt") + " to " + At("b.txt") + R"(: File exists");)");
  EXPECT_EQ(ReadRaw(At("a.txt")), "a");
  EXPECT_EQ(ReadRaw(At("b.txt")), "b");

  // Missing destination folders are created, and the source name is gone.
  EXPECT_EQ(Call(&TFileOperations::FileRename, {{"oldFileName", "a.txt"}, {"newFileName", "moved/here/a2.txt"}}),
            "window.cb1(true);");
  EXPECT_FALSE(fs::exists(At("a.txt")));
  EXPECT_EQ(ReadRaw(At("moved/here/a2.txt")), "a");
}

// Across file systems the file is copied and the source deleted, still without replacing anything.
TEST_F(FileOperationsTest, FileRenameAcrossFileSystems) {
  // The test runs only if a folder can be made under /dev/shm and its device differs from the
  // scratch folder's; otherwise it is skipped.
  std::string Pattern = "/dev/shm/lanternfold-move-XXXXXX";
  struct stat Here, There;
  if (!::mkdtemp(Pattern.data()) || ::stat(Root.c_str(), &Here) != 0 || ::stat(Pattern.c_str(), &There) != 0 ||
      Here.st_dev == There.st_dev) {
    // mkdtemp replaces the Xs in place, so a pattern still ending in them means no folder was
    // made, and there is nothing to remove.
    if (!Pattern.ends_with("XXXXXX")) fs::remove_all(Pattern);
    GTEST_SKIP() << "no second file system at hand";
  }
  WriteRaw(At("a.txt"), "across");
  WriteRaw(Pattern + "/taken.txt", "taken");
  const std::string Moved = Pattern + "/a.txt";
  EXPECT_EQ(Call(&TFileOperations::FileRename, {{"oldFileName", "a.txt"}, {"newFileName", Moved}}), "window.cb1(true);");
  // Moving onto an existing file across file systems must fail and leave both files as they were.
  const std::string Back = Call(&TFileOperations::FileRename, {{"oldFileName", Moved}, {"newFileName", Pattern + "/taken.txt"}});
  // Results are gathered before the folder is removed, so it is removed even when a check fails.
  const std::string MovedText = ReadRaw(Moved), TakenText = ReadRaw(Pattern + "/taken.txt");
  const bool SourceGone = !fs::exists(At("a.txt"));
  fs::remove_all(Pattern);
  EXPECT_TRUE(SourceGone);
  EXPECT_EQ(MovedText, "across");
  EXPECT_EQ(TakenText, "taken");
  EXPECT_THAT(Back, ::testing::EndsWith(": File exists\");"));
}

// ---------------------------------------------------------------- writing through links

// A link in a sticky folder that others may write (such as /tmp) is followed for writing only when its owner is
// the folder's owner or the user, as the kernel's protected-links rule has it; otherwise anyone could steer a
// write of the user's to a file of their choosing. Links elsewhere are written through: the target gets the
// content and the link stays a link. Giving a link to another account takes the superuser.
TEST_F(FileOperationsTest, WritesFollowLinksInStickySharedFoldersOnlyAsTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a link another account's takes the superuser";
  // Any account id other than the user's, used as the owner of folders and links.
  constexpr uid_t KOther = 4242;
  const uid_t Me = ::geteuid();
  const std::string Target = At("target.txt");
  Store.StoreFile("packaged.txt", {'p', 'k'});
  const struct {
    const char* Name;
    fs::perms Mode;
    uid_t FolderOwner, LinkOwner;
    // Only the first case combines a sticky folder that others may write with a link owned by
    // neither the folder's owner nor the user; only it is refused.
    bool Refused;
  } Cases[] = {
      {"sticky-shared-foreign-link", fs::perms::all | fs::perms::sticky_bit, Me, KOther, true},
      {"sticky-shared-folder-owners-link", fs::perms::all | fs::perms::sticky_bit, KOther, KOther, false},
      {"sticky-shared-my-link", fs::perms::all | fs::perms::sticky_bit, KOther, Me, false},
      {"shared-not-sticky", fs::perms::all, Me, KOther, false},
      {"sticky-not-shared", (fs::perms::all & ~fs::perms::others_write) | fs::perms::sticky_bit, Me, KOther, false},
  };
  // The three calls that write a file through a path: text writing, copying and extraction from
  // the content store.
  const struct {
    const char* Call;
    THandler Handler;
    std::function<json(const std::string&)> Request;
    std::function<std::string(const std::string&)> Refusal;
  } Writers[] = {
      {"writeTextFile", &TFileOperations::WriteTextFile,
       [](const std::string& Link) { return json{{"filePath", Link}, {"contents", "new"}}; },
       [](const std::string& Link) { return R"(window.cb1(false, "Cannot write file )" + Link + R"(: Permission denied");)"; }},
      {"fileCopy", &TFileOperations::FileCopy,
       [&](const std::string& Link) { return json{{"sourceFile", At("source.txt")}, {"destinationFile", Link}}; },
       [](const std::string& Link) { return R"(window.cb1(false, "Cannot write file )" + Link + R"(: Permission denied");)"; }},
      {"extractFile", &TFileOperations::ExtractFileFromVFS,
       [](const std::string& Link) { return json{{"sourceFile", "packaged.txt"}, {"targetFile", Link}}; },
       [](const std::string& Link) {
         return R"(window.cb1({success: false, error: "Cannot write file )" + Link + R"(: Permission denied"});)";
       }},
  };
  WriteRaw(At("source.txt"), "copied");
  for (const auto& Case : Cases) {
    const std::string Shared = At(Case.Name);
    fs::create_directory(Shared);
    fs::permissions(Shared, Case.Mode);
    // The folder's owner decides, along with the link's owner, whether the link may be followed.
    ASSERT_EQ(::chown(Shared.c_str(), Case.FolderOwner, Case.FolderOwner), 0);
    const std::string Link = Shared + "/link.txt";
    fs::create_symlink(Target, Link);
    // lchown changes the owner of the link itself, not of the target.
    ASSERT_EQ(::lchown(Link.c_str(), Case.LinkOwner, Case.LinkOwner), 0);
    // The same link met as the second link of a chain that starts in an ordinary folder.
    const std::string Chain = At(std::string(Case.Name) + "-chain.txt");
    // Chain reaches the same link from an ordinary folder, so the rule must hold for a link met
    // partway through a chain as well.
    fs::create_symlink(Link, Chain);

    for (const auto& Writer : Writers) {
      for (const std::string& Path : {Link, Chain}) {
        SCOPED_TRACE(std::string(Case.Name) + " " + Writer.Call + " " + Path);
        // The target is reset before each write, so an unchanged text proves the write was
        // refused.
        WriteRaw(Target, "original");
        const std::string Answer = Call(Writer.Handler, Writer.Request(Path));
        if (Case.Refused) {
          EXPECT_EQ(Answer, Writer.Refusal(Path));
          EXPECT_EQ(ReadRaw(Target), "original");
        } else {
          EXPECT_THAT(Answer, ::testing::AnyOf("window.cb1(true);", "window.cb1({success: true});"));
          EXPECT_NE(ReadRaw(Target), "original");
        }
        // Whatever the answer, both links stay links, and nothing is created beside the link.
        EXPECT_TRUE(fs::is_symlink(Link));
        EXPECT_TRUE(fs::is_symlink(Chain));
        EXPECT_EQ(NamesIn(Shared), std::vector<std::string>{"link.txt"});
      }
    }
  }
}

// ---------------------------------------------------------------- packaged files

TEST_F(FileOperationsTest, ExtractFileWritesThePackagedBytes) {
  // 2 MiB plus 123 bytes, filled with a pattern that repeats every 251 bytes, so bytes copied to
  // the wrong place or repeated would not match.
  std::string Big(2 * 1048576 + 123, '\0');
  for (size_t I = 0; I < Big.size(); ++I) Big[I] = static_cast<char>(I * 7 % 251);
  // Stored under a backslash name and requested with a slash, so names in the store accept either
  // separator.
  Store.StoreFile("assets\\big.bin", std::vector<uint8_t>(Big.begin(), Big.end()));
  Store.StoreFile("readme.txt", {'h', 'i'});
  // Captures the trace output, to check afterwards that no outer exception was logged.
  TTraceCapture Capture;

  EXPECT_EQ(Call(&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "assets/big.bin"}, {"targetFile", "out\\sub/big.bin"}}),
            "window.cb1({success: true});");
  EXPECT_EQ(ReadRaw(At("out/sub/big.bin")), Big);
  WriteRaw(At("abs/readme.txt"), "old");
  // An existing file at an absolute target is replaced by the packaged bytes.
  EXPECT_EQ(Call(&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "readme.txt"}, {"targetFile", Root + "/abs/readme.txt"}}),
            "window.cb1({success: true});");
  EXPECT_EQ(ReadRaw(At("abs/readme.txt")), "hi");

  // A name missing from the store fails with that name in the text.
  EXPECT_EQ(Call(&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "missing.png"}, {"targetFile", "m.png"}}),
            R"(window.cb1({success: false, error: "File not found in VFS: missing.png"});)");
  // A newline or a NUL in the target is rejected before anything is written.
  EXPECT_EQ(Call(&TFileOperations::ExtractFileFromVFS, {{"sourceFile", "readme.txt"}, {"targetFile", "bad\nname"}}),
            R"(window.cb1({success: false, error: "Illegal characters in path"});)");
  EXPECT_EQ(Call(&TFileOperations::ExtractFileFromVFS,
                 {{"sourceFile", "readme.txt"}, {"targetFile", std::string("cut\0.txt", 8)}}),
            R"(window.cb1({success: false, error: "Illegal characters in path"});)");
  EXPECT_FALSE(Capture.Contains("OUTER EXCEPTION"));
  // The failed extractions created nothing; only the folders of the two successful ones exist.
  EXPECT_EQ(NamesIn(Root), (std::vector<std::string>{"abs", "out"}));
}

} // namespace
} // namespace Lanternfold
