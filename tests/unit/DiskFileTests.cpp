// Files on disk served by range: confinement to a folder by real location (links that lead out of it and links
// that stay inside), positioned range reads, and a file truncated after its size was taken.
#include "../unit_support/TestSupport.h"
#include "content/DiskFile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using Testing::TTempFolder;

void WriteText(const fs::path& Path, const std::string& Text) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out << Text;
  ASSERT_TRUE(Out.good()) << Path;
}

std::string ReadAll(const TOpenedFile& Opened) {
  std::vector<uint8_t> Bytes(Opened.Size);
  std::string Failure;
  EXPECT_TRUE(ReadRange(Opened.Handle.Get(), 0, Bytes, Failure)) << Failure;
  return std::string(Bytes.begin(), Bytes.end());
}

TEST(DiskFileTest, FolderFilesAreConfinedByTheirRealLocation) {
  TTempFolder Temp("lanternfold-confine");
  const fs::path Root = Temp.Path() / "root";
  fs::create_directories(Root / "sub");
  fs::create_directories(Temp.Path() / "secret");
  WriteText(Root / "page.html", "page");
  WriteText(Root / "sub" / "media.bin", "media");
  WriteText(Temp.Path() / "secret" / "hostname", "outside");
  fs::create_symlink("sub/media.bin", Root / "relative-inside");
  fs::create_symlink(Root / "sub", Root / "absolute-inside-dir");
  fs::create_symlink(Temp.Path() / "secret" / "hostname", Root / "to-outside");
  fs::create_symlink(Temp.Path() / "secret", Root / "outside-dir");
  fs::create_symlink("../secret/hostname", Root / "sub" / "climbs-out");
  fs::create_symlink(Root, Temp.Path() / "root-link"); // the folder itself named through a link

  struct TCase {
    fs::path Folder;
    const char* Relative;
    const char* Body; // nullptr: refused as not there
  };
  const TCase Cases[] = {
      {Root, "page.html", "page"},
      {Root, "sub/media.bin", "media"},
      {Root, "relative-inside", "media"},
      {Root, "absolute-inside-dir/media.bin", "media"},
      {Temp.Path() / "root-link", "relative-inside", "media"},
      {Root, "to-outside", nullptr},
      {Root, "outside-dir/hostname", nullptr},
      {Root, "sub/climbs-out", nullptr},
      {Root, "../secret/hostname", nullptr},
      {Root, "missing.txt", nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Relative);
    const TOpenedFile Opened = OpenInsideFolder(Case.Folder.string(), Case.Relative);
    if (!Case.Body) {
      EXPECT_FALSE(Opened);
      EXPECT_EQ(Opened.Error, ENOENT);
      continue;
    }
    ASSERT_TRUE(Opened) << Opened.Failure;
    EXPECT_EQ(ReadAll(Opened), Case.Body);
  }
  // A folder is no file; nor is a pipe, which must not block the opening either.
  ASSERT_EQ(::mkfifo((Root / "pipe").c_str(), 0600), 0);
  for (const char* Name : {"sub", "pipe"}) {
    const TOpenedFile Opened = OpenInsideFolder(Root.string(), Name);
    EXPECT_FALSE(Opened) << Name;
    EXPECT_EQ(Opened.Error, 0) << Name;
    EXPECT_NE(Opened.Failure.find("Not a regular file"), std::string::npos) << Opened.Failure;
  }
}

TEST(DiskFileTest, RangesAreReadWhereAskedAndATruncatedFileIsAnError) {
  TTempFolder Temp("lanternfold-range");
  const std::string Path = Temp.File("media.bin");
  std::string Content;
  for (int I = 0; I < 1000; ++I) Content += static_cast<char>('a' + I % 26);
  WriteText(Path, Content);

  TOpenedFile Opened = OpenRegularFile(Path);
  ASSERT_TRUE(Opened) << Opened.Failure;
  ASSERT_EQ(Opened.Size, 1000u);
  std::string Failure;
  std::vector<uint8_t> Middle(10);
  ASSERT_TRUE(ReadRange(Opened.Handle.Get(), 500, Middle, Failure)) << Failure;
  EXPECT_EQ(std::string(Middle.begin(), Middle.end()), Content.substr(500, 10));
  std::vector<uint8_t> Empty;
  EXPECT_TRUE(ReadRange(Opened.Handle.Get(), 1000, Empty, Failure));

  // Another program truncates the file after its size was taken: the read that runs past the new end fails
  // with a message (a mapped read would have faulted the process here).
  ASSERT_EQ(::truncate(Path.c_str(), 600), 0);
  std::vector<uint8_t> Tail(200);
  EXPECT_FALSE(ReadRange(Opened.Handle.Get(), Opened.Size - 200, Tail, Failure));
  EXPECT_NE(Failure.find("no byte 800 any more: it became shorter"), std::string::npos) << Failure;
  std::vector<uint8_t> Head(100);
  EXPECT_TRUE(ReadRange(Opened.Handle.Get(), 0, Head, Failure)) << "what is still there reads as before";

  const TOpenedFile Missing = OpenRegularFile(Temp.File("none"));
  EXPECT_FALSE(Missing);
  EXPECT_EQ(Missing.Error, ENOENT);
}

} // namespace
} // namespace Lanternfold
