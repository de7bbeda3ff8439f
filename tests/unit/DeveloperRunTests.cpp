// Developer runs: when the bare host runs a workspace instead of a packed build, the store it fills from the
// workspace's files on disk, the settings it takes, and the watch that reports changed files.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../unit_support/PackagerFixture.h"

#include "DeveloperRun.h"
#include "FolderWatch.h"
#include "content/ContentStore.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using namespace Testing;
using ::testing::ElementsAre;
using ::testing::Not;

// Only an unpacked host with a non-blank workspace runs; blank spaces count as unset. Watching is
// on only for the exact value "1", so "yes" runs without a watch.
TEST(DeveloperRunTest, OnlyTheBareHostHonoursTheRequest) {
  struct TCase {
    bool Packed;
    const char* Workspace;
    const char* Watch;
    bool Runs, Watches;
  } Cases[] = {{false, "/w/app.web", nullptr, true, false}, {false, "/w/app.web", "1", true, true},
               {false, "/w/app.web", "yes", true, false},   {true, "/w/app.web", "1", false, false},
               {false, nullptr, "1", false, false},          {false, "  ", "1", false, false}};
  for (const TCase& Case : Cases) {
    const auto Run = DeveloperRunRequest(Case.Packed, Case.Workspace, Case.Watch);
    EXPECT_EQ(Run.has_value(), Case.Runs) << Case.Packed << " " << (Case.Workspace ? Case.Workspace : "(unset)");
    if (Run) {
      EXPECT_EQ(Run->Workspace, "/w/app.web");
      EXPECT_EQ(Run->Watch, Case.Watches);
    }
  }
}

// The packed store is loaded with the content key, including the encrypted files kept beside the
// executable. The developer store, filled from disk, must hold the same text and binary names with
// the same bytes.
TEST_F(Packager, DeveloperRunFillsTheStoreAsThePackedBuildDoes) {
  const std::string Workspace = MakeWorkspace();
  Build(Workspace);
  TContentStore Packed;
  Packed.SetContentKey(FContentKey);
  Packed.LoadZipFromExe((FOut / "app").string());
  Packed.LoadExternalEncryptedFiles(FOut.string() + "/");

  TContentStore Run;
  // The developer load has to drop what the store already held; the check at the end confirms it.
  Run.StoreFile("left over", Text("from before"));
  // The returned list names the disk files that were read. notes.txt, which is not part of the
  // content, is absent.
  const std::vector<std::string> Sources = LoadDeveloperRunFiles(Run, {Workspace, false});
  EXPECT_THAT(Sources, ::testing::Contains((FSite / "data/big.bin").string()));
  EXPECT_THAT(Sources, Not(::testing::Contains((FSite / "notes.txt").string())));
  // The names are compared as sets because the two stores may list them in different orders.
  for (const auto& Names : {std::make_pair(Packed.TextFileNames(), Run.TextFileNames()),
                            std::make_pair(Packed.BinaryFileNames(), Run.BinaryFileNames())}) {
    EXPECT_EQ(std::set<std::string>(Names.first.begin(), Names.first.end()),
              std::set<std::string>(Names.second.begin(), Names.second.end()));
    for (const std::string& Name : Names.first) {
      const auto PackedBytes = Packed.GetMemoryFileStream(Name), RunBytes = Run.GetMemoryFileStream(Name);
      ASSERT_TRUE(PackedBytes && RunBytes) << Name;
      EXPECT_TRUE(std::ranges::equal(*PackedBytes, *RunBytes)) << Name;
    }
  }
  EXPECT_FALSE(Run.GetMemoryFileStream("left over"));

  // The settings are the workspace's, with the developer tools on.
  TProjectManager Manager;
  // The title is changed after the build, so the check shows the settings are read from the
  // workspace at load time.
  SetWorkspaceValue(Workspace, "appTitle", "Run Title");
  LoadDeveloperRunSettings(Manager, {Workspace, false});
  EXPECT_EQ(Manager.Current().FAppTitle, "Run Title");
  EXPECT_EQ(Manager.Current().FDeveloper, "True");
  EXPECT_EQ(Manager.Current().FContentHash, FContentKey);
}

TEST(FolderWatchTest, ReportsChangedFilesOfTheWatchedFoldersOnly) {
  // The process id keeps concurrent test runs from sharing the folder.
  const fs::path Root = fs::temp_directory_path() / ("lanternfold-watch-" + std::to_string(getpid()));
  fs::create_directories(Root / "sub");
  std::mutex Lock;
  std::condition_variable Reported;
  std::vector<std::vector<std::string>> Batches;
  {
    // The callback takes Lock because the test thread reads Batches while it waits.
    TFolderWatch Watch({Root.string()}, [&](std::vector<std::string> Paths) {
      std::lock_guard Guard(Lock);
      Batches.push_back(std::move(Paths));
      Reported.notify_all();
    });
    WriteBytes(Root / "sub/unwatched.txt", Text("x"));
    WriteBytes(Root / "page.html", Text("one"));
    WriteBytes(Root / "page.html", Text("two")); // one save of an editor is several events: one report
    // Guard is declared after Watch, so it is released before the watch is destroyed at the end of
    // the block.
    std::unique_lock Guard(Lock);
    // The predicate also covers a report that arrives before the wait begins, and spurious
    // wake-ups.
    ASSERT_TRUE(Reported.wait_for(Guard, std::chrono::seconds(2), [&] { return !Batches.empty(); }));
    // The first report holds page.html exactly once. The file in sub is left out, and the two
    // writes are merged into one entry.
    EXPECT_THAT(Batches.front(), ElementsAre((Root / "page.html").string()));
  }
  // The folder is removed only after the watch is gone.
  fs::remove_all(Root);
}

} // namespace
} // namespace Lanternfold
