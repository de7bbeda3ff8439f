// The application's icon and desktop entry: a build stores the workspace's icon (PNG or ICO) and refuses one
// that is neither, and the desktop entry of a packed executable or a workspace names its window class, its
// program and its icon at a theme size.
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../unit_support/PackagerFixture.h"

#include "UStartUp.h"
#include "content/ExeResources.h"
#include "content/PackedExecutableInfo.h"
#include "content/PackageWriter.h"
#include "content/ResourceTable.h"
#include "desktop/DesktopEntry.h"
#include "settings/PathUtils.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using namespace Testing;
using ::testing::HasSubstr;

// GdkPixbuf is reference counted, so the smart pointer drops its reference with g_object_unref
// instead of deleting it, also when an expectation fails.
struct TPixbufDeleter {
  void operator()(GdkPixbuf* Pixbuf) const { g_object_unref(Pixbuf); }
};

// An opaque Width x Height image encoded as Format ("png" or "ico") by GdkPixbuf.
TBytes EncodedImage(int Width, int Height, const char* Format) {
  // The pixbuf has an alpha channel and 8 bits per sample, so the fill value below is read as
  // RGBA.
  std::unique_ptr<GdkPixbuf, TPixbufDeleter> Pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, Width, Height));
  // The last byte of the fill value is the alpha, and 0xFF makes every pixel opaque.
  gdk_pixbuf_fill(Pixbuf.get(), 0x3366CCFF);
  gchar* Buffer = nullptr;
  gsize Length = 0;
  // The library allocates Buffer and the copy below owns the bytes, so Buffer is freed with
  // g_free. If the save fails, Buffer stays null with Length 0, and the function returns no bytes.
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(Pixbuf.get(), &Buffer, &Length, Format, nullptr, nullptr));
  TBytes Out(Buffer, Buffer + Length);
  g_free(Buffer);
  return Out;
}

// One ICO holding the single images of the given ICO files, in that order.
TBytes CombinedIco(const std::vector<TBytes>& Singles) {
  // The ICO header is two reserved zero bytes, type 1 and a little-endian image count. Only the
  // count's low byte is set, so at most 255 images fit.
  TBytes Directory = {0, 0, 1, 0, static_cast<uint8_t>(Singles.size()), 0}, Images;
  // The first image's data follows the 6-byte header and one 16-byte directory entry per image;
  // for two images it starts at byte 38.
  const size_t Start = 6 + 16 * Singles.size();
  for (const TBytes& Single : Singles) {
    // Each single ICO has its one directory entry at byte 6. Entry bytes 8 and 12 hold the data
    // size and offset, which are file bytes 14 and 18, read little-endian.
    const uint32_t Size = Single[14] | (Single[15] << 8) | (Single[16] << 16) | (Single[17] << 24);
    const uint32_t Offset = Single[18] | (Single[19] << 8) | (Single[20] << 16) | (Single[21] << 24);
    // The entry's first 12 bytes (dimensions through the size field) are kept; only the offset is
    // rewritten.
    Directory.insert(Directory.end(), Single.begin() + 6, Single.begin() + 18);
    // Each image's new offset is Start plus the data already gathered. For 16x16 and 48x48 images,
    // the second begins at 38 plus the first image's size.
    const uint32_t At = static_cast<uint32_t>(Start + Images.size());
    for (int Shift = 0; Shift < 32; Shift += 8) Directory.push_back(static_cast<uint8_t>(At >> Shift));
    Images.insert(Images.end(), Single.begin() + Offset, Single.begin() + Offset + Size);
  }
  // The data goes straight after the directory, which is what makes the offsets computed from
  // Start hold.
  Directory.insert(Directory.end(), Images.begin(), Images.end());
  return Directory;
}

// The image a PNG file decodes to: its width and height (0, 0 when it does not decode).
std::pair<int, int> DecodedSize(const fs::path& Png) {
  // The error is discarded. The (0, 0) result for an undecodable file never equals an expected
  // size, so the comparison fails.
  GdkPixbuf* Pixbuf = gdk_pixbuf_new_from_file(Png.c_str(), nullptr);
  if (!Pixbuf) return {0, 0};
  const std::pair<int, int> Size{gdk_pixbuf_get_width(Pixbuf), gdk_pixbuf_get_height(Pixbuf)};
  g_object_unref(Pixbuf);
  return Size;
}

// The key=value lines of a desktop entry's main group.
std::map<std::string, std::string> EntryKeys(const fs::path& Entry) {
  std::map<std::string, std::string> Keys;
  std::ifstream In(Entry);
  std::string Line;
  std::getline(In, Line);
  // Only the first line must be the group header. After it, lines without '=' are skipped, values
  // split at the first '=', and a repeated key keeps its last value.
  EXPECT_EQ(Line, "[Desktop Entry]");
  while (std::getline(In, Line))
    if (const size_t Equals = Line.find('='); Equals != std::string::npos)
      Keys[Line.substr(0, Equals)] = Line.substr(Equals + 1);
  return Keys;
}

// The stored icon must equal the file byte for byte. The probe reads the same resource from the
// built program, and the inspection names the format, the image sizes in stored order, the byte
// count and MAINICON.
TEST_F(Packager, BuildStoresTheWorkspaceIconAndInspectShowsIt) {
  const TBytes Ico = CombinedIco({EncodedImage(16, 16, "ico"), EncodedImage(48, 48, "ico")});
  struct TCase {
    std::string File;
    TBytes Bytes;
    std::string Shown;
  } Cases[] = {{"icons\\app.png", EncodedImage(48, 48, "png"), "Icon: PNG 48x48"},
               {"icons\\app.ico", Ico, "Icon: ICO 16x16, 48x48"}};
  // One workspace serves both cases; each iteration overwrites appIconFile and rebuilds.
  const std::string Workspace = MakeWorkspace();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.File);
    // The icon lies outside the listed files: it is packed as a resource, not as a page file.
    WriteBytes(FSite / TPathUtils::ToHostPath(TPathUtils::NormalizePathSeparators(Case.File)), Case.Bytes);
    // The workspace value keeps its backslashes, so the build has to resolve it relative to the
    // site folder, where the file was written.
    SetWorkspaceValue(Workspace, "appIconFile", Case.File);
    Build(Workspace);
    const TResourceTable Resources = ReadApplicationResources((FOut / "app").string());
    const TBytes* Stored = Resources.Find(RT_RCDATA, AppIconResourceName);
    ASSERT_NE(Stored, nullptr);
    EXPECT_EQ(*Stored, Case.Bytes);
    EXPECT_EQ(FromHex(RunProbe((FOut / "app").string(), std::string(AppIconResourceName))), Case.Bytes);
    const std::string Shown = FormatPackageInfo(InspectPackage((FOut / "app").string()));
    // For the PNG this expects "Icon: PNG 48x48, N bytes (MAINICON)", where N is the size of the
    // encoded file.
    EXPECT_THAT(Shown, HasSubstr(Case.Shown + ", " + std::to_string(Case.Bytes.size()) + " bytes (MAINICON)"));
  }
  // An empty value means no icon rather than a missing file, so the build succeeds.
  SetWorkspaceValue(Workspace, "appIconFile", "");
  Build(Workspace);
  EXPECT_EQ(ReadApplicationResources((FOut / "app").string()).Find(RT_RCDATA, AppIconResourceName), nullptr);
  EXPECT_THAT(FormatPackageInfo(InspectPackage((FOut / "app").string())), HasSubstr("Icon: none"));
}

// Each refusal names the absolute path after a fixed prefix, and nothing is written to the output
// folder.
TEST_F(Packager, BuildRefusesAMissingIconOrOneThatIsNeitherPngNorIco) {
  TBytes ShortIco = CombinedIco({EncodedImage(16, 16, "ico")});
  // Cutting 10 bytes leaves a well-formed header whose entry describes data past the end, which is
  // refused like any other non-image.
  ShortIco.resize(ShortIco.size() - 10); // the directory points past the end
  // This is a real image signature, but GIF is not an accepted format.
  TBytes Gif = Text("GIF89a\x01\x00\x01\x00");
  struct TCase {
    std::string Name;
    std::optional<TBytes> Bytes;
    std::string Message;
  } Cases[] = {{"missing.png", std::nullopt, "appIconFile not found: "},
               {"text.png", Text("not an image\n"), "appIconFile is neither a PNG nor an ICO image: "},
               {"short.ico", ShortIco, "appIconFile is neither a PNG nor an ICO image: "},
               {"picture.gif", Gif, "appIconFile is neither a PNG nor an ICO image: "}};
  const std::string Workspace = MakeWorkspace();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The missing case writes nothing, and no name repeats, so no earlier file can satisfy it.
    if (Case.Bytes) WriteBytes(FRoot / Case.Name, *Case.Bytes);
    SetWorkspaceValue(Workspace, "appIconFile", (FRoot / Case.Name).string());
    EXPECT_EQ(ErrorIfAny([&] { Build(Workspace); }), Case.Message + (FRoot / Case.Name).string());
    EXPECT_TRUE(fs::is_empty(FOut));
  }
}

// Letters and digits are kept in lower case and everything else is dropped, including the
// non-ASCII é. When nothing is left, as for "{-}", the name is "app".
TEST(DesktopClassNameTest, GuidLettersAndDigitsInLowerCase) {
  EXPECT_EQ(DesktopClassName("{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}"),
            "lanternfold-0f1e2d3c4b5a49788695a4b3c2d1e0f9");
  EXPECT_EQ(DesktopClassName("my app/é"), "lanternfold-myapp");
  EXPECT_EQ(DesktopClassName("{-}"), "lanternfold-app");
}

TEST_F(Packager, DesktopEntryForAPackedExecutableNamesItsWindowClassAndIcon) {
  const std::string Workspace = MakeWorkspace();
  WriteBytes(FRoot / "app.ico", CombinedIco({EncodedImage(16, 16, "ico"), EncodedImage(48, 48, "ico")}));
  SetWorkspaceValue(Workspace, "appIconFile", (FRoot / "app.ico").string());
  // The backslash and newline exercise the escaping of the Name value.
  SetWorkspaceValue(Workspace, "appTitle", "Pack\\Test\nApp");
  SetWorkspaceValue(Workspace, "guid", "{11111111-2222-4333-8444-555555555555}");
  Build(Workspace);
  // The space in the data home checks that paths with spaces come through intact.
  const fs::path Data = FRoot / "data home";
  const TDesktopEntryResult Result = WriteDesktopEntry({(FOut / "app").string(), Data.string()});

  const std::string Class = "lanternfold-11111111222243338444555555555555";
  EXPECT_EQ(Result.ClassName, Class);
  EXPECT_EQ(Result.EntryPath, (Data / "applications" / (Class + ".desktop")).string());
  // The ICO is written as a PNG in the hicolor theme, in the folder for its largest image's size.
  EXPECT_EQ(Result.IconPath, (Data / "icons/hicolor/48x48/apps" / (Class + ".png")).string());
  EXPECT_EQ(DecodedSize(Result.IconPath), std::make_pair(48, 48)); // the ICO's largest image
  const auto Keys = EntryKeys(Result.EntryPath);
  EXPECT_EQ(Keys.at("Type"), "Application");
  EXPECT_EQ(Keys.at("Name"), "Pack\\\\Test\\nApp");
  EXPECT_EQ(Keys.at("Exec"), "\"" + (FOut / "app").string() + "\"");
  // Icon and StartupWMClass both use the class name, so the theme lookup and the window matching
  // go through the same name.
  EXPECT_EQ(Keys.at("Icon"), Class);
  EXPECT_EQ(Keys.at("StartupWMClass"), Class);
  EXPECT_EQ(Keys.at("Categories"), "Utility;");
}

// No build runs here: for a workspace, the icon comes from the site folder, and Exec names the
// output the build would produce.
TEST_F(Packager, DesktopEntryForAWorkspaceUsesItsIconAtAThemeSizeAndTheDefaultOutput) {
  const std::string Workspace = MakeWorkspace();
  struct TCase {
    int Width, Height, Size;
  } Cases[] = {{100, 60, 96}, {64, 64, 64}, {10, 10, 16}, {600, 600, 512}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::to_string(Case.Width) + "x" + std::to_string(Case.Height));
    WriteBytes(FSite / "icon.png", EncodedImage(Case.Width, Case.Height, "png"));
    SetWorkspaceValue(Workspace, "appIconFile", "icon.png");
    const TDesktopEntryResult Result = WriteDesktopEntry({Workspace, (FRoot / "data").string()});
    EXPECT_EQ(Result.IconSize, Case.Size);
    EXPECT_EQ(DecodedSize(Result.IconPath), std::make_pair(Case.Size, Case.Size));
    EXPECT_EQ(EntryKeys(Result.EntryPath).at("Exec"), "\"" + DefaultOutputPath(Workspace) + "\"");
  }
  // Without an icon the entry names none, and no icon file is written.
  SetWorkspaceValue(Workspace, "appIconFile", "");
  // A fresh data home keeps the icons written by the cases above out of the check.
  const TDesktopEntryResult Result = WriteDesktopEntry({Workspace, (FRoot / "bare").string()});
  EXPECT_TRUE(Result.IconPath.empty());
  EXPECT_FALSE(EntryKeys(Result.EntryPath).contains("Icon"));
  EXPECT_FALSE(fs::exists(FRoot / "bare/icons"));
}

TEST(DesktopExecArgumentTest, QuotesAndEscapesReservedCharacters) {
  const std::pair<std::string, std::string> Cases[] = {
      {"/opt/my app/run", "\"/opt/my app/run\""},
      {"/a/$HOME/`x`", "\"/a/\\\\$HOME/\\\\`x\\\\`\""},
      {"/a/100%/b", "\"/a/100%%/b\""},
      {"/a/\"q\"\\b", "\"/a/\\\\\"q\\\\\"\\\\\\\\b\""},
  };
  for (const auto& [Path, Expected] : Cases) EXPECT_EQ(DesktopExecArgument(Path), Expected) << Path;
}

} // namespace
} // namespace Lanternfold
