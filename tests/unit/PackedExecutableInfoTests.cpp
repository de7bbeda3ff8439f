// The packager's inspect command: what a packed executable carries, read back from a build, with the content
// key hidden unless asked for, and what it says of files that are not packed executables or are cut short.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../unit_support/PackagerFixture.h"
#include "../unit_support/TestSupport.h"

#include "content/ExeResources.h"
#include "content/PackedExecutableInfo.h"
#include "content/PackageWriter.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using namespace Testing;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(Packager, InspectShowsSettingsArchiveAndExternalFiles) {
  Build(MakeWorkspace());
  const TPackageInfo Info = InspectPackage((FOut / "app").string(), true);
  ASSERT_TRUE(Info.SettingsText.has_value()) << Info.SettingsProblem;
  const nlohmann::json Settings = nlohmann::json::parse(*Info.SettingsText);
  EXPECT_EQ(Settings["project"]["contentHash"], FContentKey);
  EXPECT_FALSE(Info.KeyHidden);
  // Without asking, the content key appears nowhere in the report.
  const TPackageInfo Plain = InspectPackage((FOut / "app").string());
  EXPECT_TRUE(Plain.KeyHidden);
  EXPECT_THAT(FormatPackageInfo(Plain), Not(HasSubstr(FContentKey)));
  EXPECT_EQ(nlohmann::json::parse(*Plain.SettingsText)["project"]["guid"], Settings["project"]["guid"]);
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

  // Anything without the application's settings is not a packed executable.
  EXPECT_EQ(HostErrorOf([&] { InspectPackage(LANTERNFOLD_RESOURCE_PROBE); }),
            std::string(LANTERNFOLD_RESOURCE_PROBE) + " is not a packed executable: it carries no application settings");

  // Garbage after the image is reported, not fatal.
  TBytes Damaged = ReadBytes(FOut / "app");
  Damaged.resize(Info.ArchiveOffset + 30);
  WriteBytes(FOut / "damaged", Damaged);
  const TPackageInfo Cut = InspectPackage((FOut / "damaged").string());
  EXPECT_TRUE(Cut.HasArchive);
  EXPECT_THAT(Cut.ArchiveProblem, HasSubstr("not a zip archive"));

  EXPECT_THAT(HostErrorOf([&] { InspectPackage((FRoot / "none").string()); }), HasSubstr("file not found"));
  EXPECT_EQ(HostErrorOf([&] { InspectPackage((FSite / "index.html").string()); }),
            (FSite / "index.html").string() + " is not a packed executable: not an ELF image");
}

} // namespace
} // namespace Lanternfold
