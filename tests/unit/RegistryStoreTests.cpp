// The per-user registry store (in memory and in its shared file) and the six registry helpers.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../unit_support/TestSupport.h"
#include <nlohmann/json.hpp>

#include "HostError.h"
#include "platform/headless/HeadlessRegistryStore.h"
#include "platform/posix/FileRegistryStore.h"
#include "settings/RegistrySettings.h"
#include "settings/RegistryTree.h"

namespace Lanternfold {
namespace {

// Temporary folders of these tests carry their own prefix.
struct TTempFolder : Lanternfold::Testing::TTempFolder {
  // The folder prefix makes leftovers of this file's tests recognisable.
  TTempFolder() : Lanternfold::Testing::TTempFolder("lf-registry") {}
};

namespace fs = std::filesystem;


std::string ReadFile(const fs::path& Path) {
  // Binary mode keeps CR and non-UTF-8 bytes unchanged for byte-exact comparison. A missing file
  // reads as "".
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& Path, const std::string& Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
}

// The result is sorted so that callers see a fixed order, and rfind(Prefix, 0) == 0 keeps names
// beginning with Prefix.
std::vector<fs::path> FilesStartingWith(const fs::path& Folder, const std::string& Prefix) {
  std::vector<fs::path> Out;
  for (const auto& Entry : fs::directory_iterator(Folder))
    if (Entry.path().filename().string().rfind(Prefix, 0) == 0) Out.push_back(Entry.path());
  std::sort(Out.begin(), Out.end());
  return Out;
}

// ------------------------------------------------------------------------------------------------ semantics

enum class TOp { KeyExists, CreateKey, DeleteKey, ValueExists, ReadString, ReadInteger, WriteString, WriteInteger,
                 DeleteValue, ListKeys, ListValues };

// Each step is one store call whose result is turned into text, so every operation is checked with
// one string comparison.
struct TStep {
  TOp Op;
  std::string Key;
  std::string Name;       // value name, or the text to write
  std::string Argument;   // WriteString: text; WriteInteger: number
  std::string Expected;   // "true"/"false", a read value or "<none>", or names joined by ","
};

// {"a","b"} gives "a,b", and an empty list gives "".
std::string Join(const std::vector<std::string>& Names) {
  std::string Out;
  for (const auto& Name : Names) Out += (Out.empty() ? "" : ",") + Name;
  return Out;
}

std::string Run(IRegistryStore& Store, const TStep& Step) {
  auto Bool = [](bool Value) { return std::string(Value ? "true" : "false"); };
  switch (Step.Op) {
  case TOp::KeyExists: return Bool(Store.KeyExists(Step.Key));
  case TOp::CreateKey: return Bool(Store.CreateKey(Step.Key));
  case TOp::DeleteKey: return Bool(Store.DeleteKey(Step.Key));
  case TOp::ValueExists: return Bool(Store.ValueExists(Step.Key, Step.Name));
  case TOp::ReadString: return Store.ReadString(Step.Key, Step.Name).value_or("<none>");
  case TOp::ReadInteger: {
    const auto Value = Store.ReadInteger(Step.Key, Step.Name);
    return Value ? std::to_string(*Value) : "<none>";
  }
  case TOp::WriteString: return Bool(Store.WriteString(Step.Key, Step.Name, Step.Argument));
  case TOp::WriteInteger: return Bool(Store.WriteInteger(Step.Key, Step.Name, std::stoi(Step.Argument)));
  case TOp::DeleteValue: return Bool(Store.DeleteValue(Step.Key, Step.Name));
  case TOp::ListKeys: return Join(Store.ListKeys(Step.Key));
  case TOp::ListValues: return Join(Store.ListValues(Step.Key));
  }
  // This is reached only for a TOp value outside the enumerators.
  return "?";
}

const std::string Settings = "Software\\Quillmoor\\Lanternfold\\{guid}\\Settings";
// Settings lies under App, so deleting App also removes Settings and FormPosition.
const std::string App = "Software\\Quillmoor\\Lanternfold\\{guid}";

// One session against a store, step by step; each step sees what the earlier ones did.
const std::vector<TStep>& SemanticsSteps() {
  // Worked limits: a key part of 256 characters is refused and one of 255 is accepted.
  // "Software\\\\Empty" holds an empty part between two backslashes and is refused. The refused
  // write under "Fresh" must not leave Fresh behind. A name with an embedded NUL and text of bytes
  // 0xFF 0xFE are both refused. The root "" always exists and cannot be deleted, whether written
  // "" or "\".
  static const std::vector<TStep> Steps = {
      {TOp::KeyExists, "Software", "", "", "false"},
      {TOp::ReadString, Settings, "UserLanguage", "", "<none>"},
      {TOp::ListKeys, "Software", "", "", ""},
      // A write creates the key with its parents; names compare without regard to case.
      {TOp::WriteString, Settings, "UserLanguage", "Spanish", "true"},
      {TOp::KeyExists, "SOFTWARE\\quillmoor", "", "", "true"},
      {TOp::ReadString, "software\\QUILLMOOR\\lanternfold\\{GUID}\\settings", "userlanguage", "", "Spanish"},
      {TOp::ValueExists, Settings, "USERLANGUAGE", "", "true"},
      // Typed reads fail on the other type.
      {TOp::ReadInteger, Settings, "UserLanguage", "", "<none>"},
      {TOp::WriteInteger, Settings, "MinToTray", "1", "true"},
      {TOp::ReadInteger, Settings, "mintotray", "", "1"},
      {TOp::ReadString, Settings, "MinToTray", "", "<none>"},
      // Rewriting under another case replaces the value and keeps the first spelling of its name.
      {TOp::WriteInteger, Settings, "MINTOTRAY", "-5", "true"},
      {TOp::ReadInteger, Settings, "MinToTray", "", "-5"},
      {TOp::ListValues, Settings, "", "", "MinToTray,UserLanguage"},
      {TOp::WriteString, Settings, "MinToTray", "now text", "true"},
      {TOp::ReadInteger, Settings, "MinToTray", "", "<none>"},
      {TOp::ReadString, Settings, "MinToTray", "", "now text"},
      // Leading and trailing backslashes are ignored; keys keep the case they were created with.
      {TOp::CreateKey, "\\" + Settings + "\\FormPosition\\", "", "", "true"},
      {TOp::CreateKey, "software\\QUILLMOOR\\LANTERNFOLD\\{GUID}\\settings\\formposition", "", "", "true"},
      {TOp::ListKeys, Settings, "", "", "FormPosition"},
      {TOp::ListKeys, "", "", "", "Software"},
      {TOp::CreateKey, App + "\\Other", "", "", "true"},
      {TOp::ListKeys, App, "", "", "Other,Settings"},
      // The default value of a key has the empty name.
      {TOp::WriteString, App, "", "default text", "true"},
      {TOp::ReadString, App, "", "", "default text"},
      // Malformed paths and names are refused and leave nothing behind.
      {TOp::CreateKey, "Software\\\\Empty", "", "", "false"},
      {TOp::WriteString, "Fresh\\\\Key", "V", "x", "false"},
      {TOp::KeyExists, "Fresh", "", "", "false"},
      {TOp::CreateKey, "Software\\" + std::string(256, 'k'), "", "", "false"},
      {TOp::CreateKey, "Software\\" + std::string(255, 'k'), "", "", "true"},
      {TOp::WriteString, Settings, std::string("Na\0me", 5), "x", "false"},
      {TOp::WriteString, Settings, "Bad", "\xff\xfe", "false"},
      {TOp::ValueExists, Settings, "Bad", "", "false"},
      // A forward slash is an ordinary character of a key name.
      {TOp::CreateKey, "Software\\a/b", "", "", "true"},
      {TOp::KeyExists, "Software\\A/B", "", "", "true"},
      // Deleting values.
      {TOp::DeleteValue, Settings, "userlanguage", "", "true"},
      {TOp::DeleteValue, Settings, "UserLanguage", "", "false"},
      {TOp::ValueExists, Settings, "UserLanguage", "", "false"},
      {TOp::DeleteValue, App + "\\Missing", "V", "", "false"},
      // Deleting a key takes its whole subtree; the root cannot be deleted.
      {TOp::DeleteKey, App, "", "", "true"},
      {TOp::KeyExists, Settings + "\\FormPosition", "", "", "false"},
      {TOp::ReadInteger, Settings, "MinToTray", "", "<none>"},
      {TOp::KeyExists, "Software\\Quillmoor\\Lanternfold", "", "", "true"},
      {TOp::DeleteKey, App, "", "", "false"},
      {TOp::DeleteKey, "", "", "", "false"},
      {TOp::DeleteKey, "\\", "", "", "false"},
      {TOp::KeyExists, "", "", "", "true"},
      {TOp::ListKeys, App, "", "", ""},
      {TOp::ListValues, App, "", "", ""},
  };
  return Steps;
}

void RunSteps(IRegistryStore& Store) {
  const auto& Steps = SemanticsSteps();
  // Printing the index and key locates a failing step. Because the steps build on each other, one
  // wrong step can make later ones fail too.
  for (size_t I = 0; I < Steps.size(); ++I)
    EXPECT_EQ(Run(Store, Steps[I]), Steps[I].Expected) << "step " << I << " key \"" << Steps[I].Key << "\" name \""
                                                        << Steps[I].Name << "\"";
}

TEST(RegistryStore, MemoryStoreFollowsTheRegistryRules) {
  THeadlessRegistryStore Store;
  RunSteps(Store);
}

TEST(RegistryStore, FileStoreFollowsTheRegistryRulesAndKeepsThemAcrossObjects) {
  TTempFolder Folder;
  // The config/Quillmoor/Lanternfold folders do not exist yet, so the session's first write has to
  // create them.
  const fs::path File = Folder.Path() / "config" / "Quillmoor" / "Lanternfold" / "registry.json";
  {
    TFileRegistryStore Store(File.string());
    RunSteps(Store);
  }
  // A new object on the same file sees exactly what the session left.
  TFileRegistryStore Again(File.string());
  // The listing comes out in case-insensitive order: a/b, then the 255-k key, then Quillmoor, even
  // though 'Q' sorts before 'a' in ASCII. Quillmoor survives because only App was deleted.
  EXPECT_EQ(Join(Again.ListKeys("software")), "a/b," + std::string(255, 'k') + ",Quillmoor");
  EXPECT_TRUE(Again.KeyExists("Software\\Quillmoor\\Lanternfold"));
  EXPECT_FALSE(Again.KeyExists(App));
  // The file is private to the user and no temporary file is left behind.
  struct stat Info {};
  ASSERT_EQ(::stat(File.c_str(), &Info), 0);
  // Only the owner's read and write bits may be set.
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
  EXPECT_TRUE(FilesStartingWith(File.parent_path(), "registry.json.tmp").empty());
}

// Reads on a missing file answer as an empty store and create neither the file nor its folder.
TEST(RegistryStore, FileStoreReadsCreateNothing) {
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "missing" / "registry.json";
  TFileRegistryStore Store(File.string());
  EXPECT_FALSE(Store.KeyExists("Software"));
  EXPECT_EQ(Store.ReadString("Software", "V"), std::nullopt);
  EXPECT_TRUE(Store.ListKeys("").empty());
  EXPECT_FALSE(fs::exists(File.parent_path()));
}

TEST(RegistryStore, FileStoreKeepsItsTypesAndNamesInTheDocument) {
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  TFileRegistryStore Store(File.string());
  ASSERT_TRUE(Store.WriteString("Software\\Quillmoor", "Text", "line one\r\nline two \"quoted\" \xE2\x86\x90"));
  ASSERT_TRUE(Store.WriteInteger("Software\\Quillmoor", "Left", -2147483647 - 1));
  // This write uses lower-case parts, yet it lands in the Quillmoor key created above, which is
  // why the JSON path below finds Top's sibling values.
  ASSERT_TRUE(Store.WriteInteger("software\\quillmoor", "Top", 2147483647));

  const auto Document = nlohmann::json::parse(ReadFile(File));
  // The layout nests "keys" and "values" objects under "registry", and each value is an object
  // with "type" and "data".
  const auto& Values = Document.at("registry").at("keys").at("Software").at("keys").at("Quillmoor").at("values");
  EXPECT_EQ(Values.at("Text").at("type"), "string");
  EXPECT_EQ(Values.at("Text").at("data"), "line one\r\nline two \"quoted\" \xE2\x86\x90");
  EXPECT_EQ(Values.at("Left").at("type"), "integer");
  // INT32_MIN is written as -2147483647 - 1, because the literal 2147483648 does not fit an int.
  // Both extremes must round-trip, the maximum through a fresh object and upper-case names.
  EXPECT_EQ(Values.at("Left").at("data"), -2147483647 - 1);
  EXPECT_EQ(TFileRegistryStore(File.string()).ReadInteger("SOFTWARE\\QUILLMOOR", "TOP"), 2147483647);
}

TEST(RegistryStore, ValuesOfUnknownKindsSurviveOtherWrites) {
  // A later build may keep kinds of values this one does not know; they must not be lost or misread.
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  // An unknown type with an extra "note" member must come back byte-for-byte equal after other
  // writes.
  const nlohmann::json Binary = {{"type", "binary"}, {"data", "AAEC"}, {"note", {1, 2, 3}}};
  WriteFile(File, nlohmann::json{{"registry", {{"keys", {{"App", {{"values", {{"Blob", Binary}}}}}}}}}}.dump());

  TFileRegistryStore Store(File.string());
  // The unknown value exists by name in any case, but both the typed read and the untyped read
  // give nothing.
  EXPECT_TRUE(Store.ValueExists("App", "blob"));
  EXPECT_EQ(Store.ReadString("App", "Blob"), std::nullopt);
  EXPECT_EQ(Store.ReadValue("App", "Blob"), std::nullopt);
  ASSERT_TRUE(Store.WriteString("App", "Other", "x"));

  const auto Document = nlohmann::json::parse(ReadFile(File));
  EXPECT_EQ(Document["registry"]["keys"]["App"]["values"]["Blob"], Binary);
  // An unknown type is not damage, so nothing is set aside.
  EXPECT_TRUE(FilesStartingWith(Folder.Path(), "registry.json.damaged").empty());
}

// ------------------------------------------------------------------------------------- sharing the file

TEST(RegistryStore, TwoStoresOnOneFileSeeAndKeepEachOthersWrites) {
  TTempFolder Folder;
  const std::string File = (Folder.Path() / "registry.json").string();
  // Two objects on one file: each call must see the other's latest writes, so neither may write
  // back a stale copy.
  TFileRegistryStore First(File), Second(File);
  ASSERT_TRUE(First.WriteString(Settings, "UserLanguage", "German"));
  EXPECT_EQ(Second.ReadString(Settings, "UserLanguage"), "German");
  ASSERT_TRUE(Second.WriteInteger(Settings, "StartMax", 1));
  ASSERT_TRUE(First.WriteInteger(Settings, "StartMin", 1)); // must not drop Second's StartMax
  ASSERT_TRUE(Second.DeleteValue(Settings, "UserLanguage"));
  EXPECT_EQ(Join(First.ListValues(Settings)), "StartMax,StartMin");
}

TEST(RegistryStore, TwoProcessesWritingAtOnceLoseNothing) {
  TTempFolder Folder;
  const std::string File = (Folder.Path() / "registry.json").string();
  constexpr int Count = 60;

  // The child and the parent each write 60 integers to their own key at the same time, and every
  // value must survive.
  const pid_t Child = ::fork();
  ASSERT_NE(Child, -1);
  if (Child == 0) {
    TFileRegistryStore Store(File);
    bool AllWritten = true;
    // _exit ends the forked copy without running exit handlers or gtest teardown that belong to
    // the parent.
    for (int I = 0; I < Count; ++I) AllWritten &= Store.WriteInteger("Shared\\Child", "V" + std::to_string(I), I);
    ::_exit(AllWritten ? 0 : 1);
  }
  TFileRegistryStore Store(File);
  bool AllWritten = true;
  for (int I = 0; I < Count; ++I) AllWritten &= Store.WriteInteger("Shared\\Parent", "V" + std::to_string(I), I);
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  // WIFEXITED rules out a child killed by a signal before its status is read.
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 0);
  EXPECT_TRUE(AllWritten);

  TFileRegistryStore Reader(File);
  EXPECT_EQ(Reader.ListValues("Shared\\Child").size(), static_cast<size_t>(Count));
  EXPECT_EQ(Reader.ListValues("Shared\\Parent").size(), static_cast<size_t>(Count));
  EXPECT_EQ(Reader.ReadInteger("Shared\\Child", "V37"), 37);
}

TEST(RegistryStore, WriterGivesUpWhenTheLockIsHeldButReadersCarryOn) {
  TTempFolder Folder;
  const std::string File = (Folder.Path() / "registry.json").string();
  // The lock wait is limited to 50 ms, so the blocked write below fails quickly.
  TFileRegistryStore Store(File, std::chrono::milliseconds(50));
  ASSERT_TRUE(Store.WriteString("App", "V", "before"));

  // The lock file exists after the first write, since it is opened without O_CREAT. An exclusive
  // flock through this separate descriptor blocks the store's own lock.
  const int Held = ::open((File + ".lock").c_str(), O_RDWR);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);
  // The write fails while the lock is held, but the read still returns the old value.
  EXPECT_FALSE(Store.WriteString("App", "V", "during"));
  EXPECT_EQ(Store.ReadString("App", "V"), "before");
  ::close(Held);
  EXPECT_TRUE(Store.WriteString("App", "V", "after"));
  EXPECT_EQ(Store.ReadString("App", "V"), "after");
}

// ----------------------------------------------------------------------------------- replacing the file

TEST(RegistryStore, LeftoverTemporaryFilesDoNotBlockWrites) {
  // Leftovers of an earlier run under this process id (a crash between creating and renaming, or a reused
  // id in a fresh container) must not take a name that a write needs.
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  std::vector<fs::path> Leftovers;
  // The 256 leftovers are named registry.json.tmp-<pid>-0 to -255, using this process's id.
  for (int I = 0; I < 256; ++I) {
    Leftovers.push_back(Folder.Path() / ("registry.json.tmp-" + std::to_string(::getpid()) + "-" + std::to_string(I)));
    WriteFile(Leftovers.back(), "leftover");
  }
  TFileRegistryStore Store(File.string());
  for (int I = 0; I < 3; ++I) ASSERT_TRUE(Store.WriteInteger("App", "V", I));
  EXPECT_EQ(TFileRegistryStore(File.string()).ReadInteger("App", "V"), 2);
  // The leftovers are neither used nor joined by new ones.
  EXPECT_EQ(FilesStartingWith(Folder.Path(), "registry.json.tmp").size(), Leftovers.size());
  for (const auto& Path : Leftovers) EXPECT_EQ(ReadFile(Path), "leftover");
}

TEST(RegistryStore, StoreThatIsALinkIsWrittenThroughTheLink) {
  struct TCase {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Links; // link (under the folder) -> what it points at
    std::string Target;                                     // the file that finally gets the data
    std::string Before;                                     // the target's text first; "-": no target yet
  };
  const std::string Empty = "{\"registry\": {}}";
  // Each case gives the links to create, the file that should finally receive the data, and its
  // starting text.
  const std::vector<TCase> Cases = {
      {"relative link", {{"config/registry.json", "../dotfiles/registry.json"}}, "dotfiles/registry.json", Empty},
      {"absolute link", {{"config/registry.json", "@/dotfiles/registry.json"}}, "dotfiles/registry.json", Empty},
      {"chain of links",
       {{"config/registry.json", "../middle/registry.json"}, {"middle/registry.json", "../dotfiles/store.json"}},
       "dotfiles/store.json", Empty},
      {"link to no file yet", {{"config/registry.json", "../dotfiles/registry.json"}}, "dotfiles/registry.json", "-"},
      {"link to a damaged file", {{"config/registry.json", "../dotfiles/registry.json"}}, "dotfiles/registry.json",
       "garbage"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    TTempFolder Folder;
    for (const char* Sub : {"config", "middle", "dotfiles"}) fs::create_directory(Folder.Path() / Sub);
    // "@/" stands for the test's folder.
    const auto PointsAt = [&](const std::string& To) {
      // "@/x" becomes the test folder joined with "x"; any other target is used as a relative link
      // text.
      return To[0] == '@' ? Folder.Path() / To.substr(2) : fs::path(To);
    };
    for (const auto& [Link, To] : Case.Links) fs::create_symlink(PointsAt(To), Folder.Path() / Link);
    const fs::path Target = Folder.Path() / Case.Target;
    // For "-", no target is written, so the first write must create it through a link that points
    // at nothing yet.
    if (Case.Before != "-") WriteFile(Target, Case.Before);
    const fs::path Store = Folder.Path() / "config/registry.json";

    // Separate store objects are used, so the second write has to read what the first left in the
    // target.
    ASSERT_TRUE(TFileRegistryStore(Store.string()).WriteString("App", "V", "through"));
    ASSERT_TRUE(TFileRegistryStore(Store.string()).WriteInteger("App", "N", 5)); // a second write, over the first

    // Every link must still be a link with its original target, not replaced by a regular file.
    for (const auto& [Link, To] : Case.Links) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Folder.Path() / Link))) << Link;
      EXPECT_EQ(fs::read_symlink(Folder.Path() / Link), PointsAt(To)) << Link;
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(Target)));
    TFileRegistryStore Direct(Target.string());
    EXPECT_EQ(Direct.ReadString("App", "V"), "through");
    EXPECT_EQ(Direct.ReadInteger("App", "N"), 5);
    // A damaged target is set aside next to the target, under the target's own file name.
    EXPECT_EQ(FilesStartingWith(Target.parent_path(), Target.filename().string() + ".damaged-").size(),
              Case.Before == "garbage" ? 1u : 0u);
    for (const char* Sub : {"config", "middle", "dotfiles"})
      EXPECT_TRUE(FilesStartingWith(Folder.Path() / Sub, "registry.json.tmp").empty() &&
                  FilesStartingWith(Folder.Path() / Sub, "store.json.tmp").empty());
  }
}

// ------------------------------------------------------------------------------------------ damaged file

TEST(RegistryStore, DamagedFileIsKeptAsideAndAFreshStoreStarted) {
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  // Sample damages: 2147483648 is one past the 32-bit maximum. "A\\\\B" in the source is the key
  // name A\B. Two key names differ only in case. The last text nests brackets 100000 deep.
  const std::vector<std::pair<const char*, std::string>> Damages = {
      {"not JSON", "{\"registry\": {\"keys\": "},
      {"empty file", ""},
      {"JSON of another shape", "[1, 2, 3]"},
      {"no registry member", "{\"keys\": {}}"},
      {"keys that are not objects", "{\"registry\": {\"keys\": {\"A\": 5}}}"},
      {"two names differing in case",
       "{\"registry\": {\"keys\": {\"Software\": {}, \"SOFTWARE\": {}}}}"},
      {"integer out of range",
       "{\"registry\": {\"values\": {\"V\": {\"type\": \"integer\", \"data\": 2147483648}}}}"},
      {"string value without text", "{\"registry\": {\"values\": {\"V\": {\"type\": \"string\", \"data\": 1}}}}"},
      {"value without type", "{\"registry\": {\"values\": {\"V\": {\"data\": \"x\"}}}}"},
      {"key name with a backslash", "{\"registry\": {\"keys\": {\"A\\\\B\": {}}}}"},
      {"text that is not UTF-8", "{\"registry\": {\"values\": {\"V\": {\"type\": \"string\", \"data\": \"\xff\"}}}}"},
      {"nesting beyond any registry", std::string(100000, '[') + std::string(100000, ']')},
  };
  size_t Kept = 0;
  for (const auto& [What, Text] : Damages) {
    SCOPED_TRACE(What);
    WriteFile(File, Text);
    TFileRegistryStore Store(File.string());
    // A read already finds the damage: it sees an empty store and the damaged file is set aside intact.
    EXPECT_EQ(Store.ReadString("App", "V"), std::nullopt);
    const auto Aside = FilesStartingWith(Folder.Path(), "registry.json.damaged-");
    // Kept grows by one per case, so each new damaged copy needs a name unused by the earlier
    // ones.
    ASSERT_EQ(Aside.size(), ++Kept) << "an earlier damaged file was overwritten";
    bool Found = false;
    for (const auto& Path : Aside) Found |= ReadFile(Path) == Text;
    EXPECT_TRUE(Found);
    // The damaged file is moved, not copied: nothing remains at the original path until the next
    // write.
    EXPECT_FALSE(fs::exists(File));
    // The fresh store works.
    EXPECT_TRUE(Store.WriteString("App", "V", "fresh"));
    EXPECT_EQ(TFileRegistryStore(File.string()).ReadString("App", "V"), "fresh");
  }
}

// A write that is the first call to meet the damage still sets the damaged copy aside intact.
TEST(RegistryStore, WriteOverADamagedFileKeepsTheDamagedCopy) {
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  WriteFile(File, "garbage");
  TFileRegistryStore Store(File.string());
  ASSERT_TRUE(Store.WriteInteger("App", "V", 7));
  const auto Aside = FilesStartingWith(Folder.Path(), "registry.json.damaged-");
  ASSERT_EQ(Aside.size(), 1u);
  EXPECT_EQ(ReadFile(Aside[0]), "garbage");
  EXPECT_EQ(Store.ReadInteger("App", "V"), 7);
}

TEST(RegistryStore, UnreadableFileFailsWithoutBeingReplaced) {
  // Not being able to read the file is not damage: nothing is set aside and nothing is overwritten.
  TTempFolder Folder;
  const fs::path File = Folder.Path() / "registry.json";
  // A directory at the file's path cannot be read as a file. Reads answer empty, writes and
  // CreateKey fail, and the directory stays.
  fs::create_directory(File);
  TFileRegistryStore Store(File.string());
  EXPECT_EQ(Store.ReadString("App", "V"), std::nullopt);
  EXPECT_FALSE(Store.WriteString("App", "V", "x"));
  EXPECT_FALSE(Store.CreateKey("App"));
  EXPECT_TRUE(fs::is_directory(File));
  EXPECT_TRUE(FilesStartingWith(Folder.Path(), "registry.json.damaged").empty());
}

// An absolute XDG_CONFIG_HOME is used with its trailing slash dropped. An unset, empty or relative
// one falls back to HOME/.config. Quillmoor/Lanternfold/registry.json is appended in each case.
TEST(RegistryStore, DefaultFileFollowsTheXdgConfigFolder) {
  struct TEnvironment {
    const char* ConfigHome; // nullptr: unset
    const char* Home;
    std::string Expected;
  };
  const std::vector<TEnvironment> Cases = {
      {"/xdg/config", "/home/u", "/xdg/config/Quillmoor/Lanternfold/registry.json"},
      {"/xdg/config/", "/home/u", "/xdg/config/Quillmoor/Lanternfold/registry.json"},
      {nullptr, "/home/u", "/home/u/.config/Quillmoor/Lanternfold/registry.json"},
      {"", "/home/u", "/home/u/.config/Quillmoor/Lanternfold/registry.json"},
      {"relative/config", "/home/u", "/home/u/.config/Quillmoor/Lanternfold/registry.json"},
  };
  const char* SavedConfig = std::getenv("XDG_CONFIG_HOME");
  const char* SavedHome = std::getenv("HOME");
  // The values are copied into strings, because setenv and unsetenv may invalidate the pointers
  // getenv returned.
  const std::optional<std::string> OldConfig = SavedConfig ? std::optional<std::string>(SavedConfig) : std::nullopt;
  const std::optional<std::string> OldHome = SavedHome ? std::optional<std::string>(SavedHome) : std::nullopt;
  for (const auto& Case : Cases) {
    if (Case.ConfigHome) ::setenv("XDG_CONFIG_HOME", Case.ConfigHome, 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", Case.Home, 1);
    EXPECT_EQ(TFileRegistryStore::DefaultFilePath(), Case.Expected) << (Case.ConfigHome ? Case.ConfigHome : "unset");
  }
  // The original environment is restored so that later tests see what they started with.
  if (OldConfig) ::setenv("XDG_CONFIG_HOME", OldConfig->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  if (OldHome) ::setenv("HOME", OldHome->c_str(), 1);
  else ::unsetenv("HOME");
}

TEST(RegistryTree, KeysNestAtMostAsDeepAsTheRegistryAllows) {
  std::string Deepest;
  // The loop builds "k\k\…\k" with exactly MaxDepth parts and no leading separator.
  for (size_t I = 0; I < TRegistryTree::MaxDepth; ++I) Deepest += (I ? "\\" : "") + std::string("k");
  TRegistryTree Tree;
  bool Changed = false;
  EXPECT_TRUE(Tree.CreateKey(Deepest, Changed));
  EXPECT_FALSE(Tree.CreateKey(Deepest + "\\one more", Changed));
  // The deepest tree the rules allow survives its own JSON form.
  const TRegistryTree Again = TRegistryTree::FromJsonText(Tree.ToJsonText());
  EXPECT_TRUE(Again.KeyExists(Deepest));
}

// ---------------------------------------------------------------------------------------------- helpers

TEST(RegistryHelpers, TruthValuesAreIntegersOneAndZero) {
  THeadlessRegistryStore Store;
  // True and false are stored as the integers 1 and 0.
  WriteRegBool(Store, Settings, "UsePopOut", true);
  WriteRegBool(Store, Settings, "StartMin", false);
  EXPECT_EQ(Store.ReadValue(Settings, "UsePopOut"), TRegistryValue::FromInteger(1));
  EXPECT_EQ(Store.ReadValue(Settings, "StartMin"), TRegistryValue::FromInteger(0));

  struct TCase {
    std::optional<TRegistryValue> Stored; // nullopt: no value
    bool Default;
    bool Expected;
  };
  // Any nonzero integer reads as true (-7 included) and zero as false. A string or a missing value
  // gives the default.
  const std::vector<TCase> Cases = {
      {TRegistryValue::FromInteger(1), false, true},
      {TRegistryValue::FromInteger(0), true, false},
      {TRegistryValue::FromInteger(-7), false, true},
      {TRegistryValue::FromString("1"), false, false}, // another type gives the default
      {TRegistryValue::FromString("0"), true, true},
      {std::nullopt, true, true},
      {std::nullopt, false, false},
  };
  for (const auto& Case : Cases) {
    // Each case starts with no Flag value; the delete may find nothing, and its result is ignored.
    Store.DeleteValue(Settings, "Flag");
    if (Case.Stored) Store.WriteValue(Settings, "Flag", *Case.Stored);
    EXPECT_EQ(ReadRegBool(Store, Settings, "Flag", Case.Default), Case.Expected)
        << (Case.Stored ? (Case.Stored->Type == TRegistryValueType::String ? "string " + Case.Stored->Text
                                                                           : std::to_string(Case.Stored->Integer))
                        : "missing")
        << " default " << Case.Default;
  }
}

TEST(RegistryHelpers, ReadsFallBackToTheDefaultOnMissingOrMistypedValues) {
  THeadlessRegistryStore Store;
  WriteRegString(Store, Settings, "popPos", "epLeft");
  WriteRegInteger(Store, Settings + "\\FormPosition", "Left", -40);
  EXPECT_EQ(ReadRegString(Store, Settings, "popPos", "epTop"), "epLeft");
  EXPECT_EQ(ReadRegInteger(Store, Settings + "\\FormPosition", "Left", 100), -40);

  EXPECT_EQ(ReadRegString(Store, Settings, "Missing", "epTop"), "epTop");
  // A missing key, a missing name and a value of the other type all give the default.
  EXPECT_EQ(ReadRegString(Store, App + "\\NoKey", "popPos", "epTop"), "epTop");
  EXPECT_EQ(ReadRegInteger(Store, Settings, "Missing", 100), 100);
  EXPECT_EQ(ReadRegString(Store, Settings + "\\FormPosition", "Left", "text"), "text");
  EXPECT_EQ(ReadRegInteger(Store, Settings, "popPos", 5), 5);
  // Reading does not create the key it looked in.
  EXPECT_FALSE(Store.KeyExists(App + "\\NoKey"));
}

TEST(RegistryHelpers, FailuresOfTheStoreAreSilent) {
  for (const auto Failure : {THeadlessRegistryStore::TFailure::Fail, THeadlessRegistryStore::TFailure::Throw}) {
    THeadlessRegistryStore Store;
    Store.FFailure = Failure;
    // In both failure modes, no exception escapes the helpers, and reads give their defaults.
    EXPECT_NO_THROW({
      WriteRegBool(Store, Settings, "UsePopOut", true);
      WriteRegString(Store, Settings, "popPos", "epLeft");
      WriteRegInteger(Store, Settings, "Left", 5);
      EXPECT_TRUE(ReadRegBool(Store, Settings, "UsePopOut", true));
      EXPECT_EQ(ReadRegString(Store, Settings, "popPos", "epTop"), "epTop");
      EXPECT_EQ(ReadRegInteger(Store, Settings, "Left", 9), 9);
    });
    Store.FFailure = THeadlessRegistryStore::TFailure::None;
    // An empty store after the reset shows that none of the failed writes got through.
    EXPECT_FALSE(Store.KeyExists("Software"));
  }
}

TEST(RegistryHelpers, WorkOverTheFileStore) {
  TTempFolder Folder;
  const std::string File = (Folder.Path() / "registry.json").string();
  TFileRegistryStore Store(File);
  WriteRegBool(Store, Settings, "MinToTray", true);
  WriteRegString(Store, Settings, "popPos", "epBottom");
  // A second object on the same file reads what the helpers wrote through the first.
  TFileRegistryStore Later(File);
  EXPECT_TRUE(ReadRegBool(Later, Settings, "MinToTray", false));
  EXPECT_EQ(ReadRegString(Later, Settings, "popPos", "epTop"), "epBottom");
}

} // namespace
} // namespace Lanternfold
