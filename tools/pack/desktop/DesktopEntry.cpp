/*
 * Writes a desktop entry for a packed app, plus its icon in the hicolor theme under the user's
 * data home. WriteDesktopEntry reads the app's identity and settings from the source. It decodes
 * the embedded icon: for an ICO, only the largest image, rewrapped as a one-image ICO. It then
 * fits the icon onto a transparent square at a theme size and encodes it as PNG, all before any
 * file is written. The class name derived from the settings GUID names both files and the
 * StartupWMClass.
 */
#include "DesktopEntry.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "HostError.h"
#include "TextUtils.h"
#include "UStartUp.h"
#include "content/IconInfo.h"
#include "content/PackageWriter.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

namespace fs = std::filesystem;

namespace {

// The sizes the hicolor theme lists for application icons; an icon of another size is not found there.
constexpr int KThemeSizes[] = {16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256, 512};

// Lets unique_ptr drop a GdkPixbuf reference through g_object_unref; a null pointer is skipped.
struct TPixbufUnref {
  void operator()(void* Object) const {
    if (Object) g_object_unref(Object);
  }
};
using TPixbuf = std::unique_ptr<GdkPixbuf, TPixbufUnref>;

// The largest image of an ICO (by area, then by colour depth) as an ICO of its own, which GdkPixbuf decodes
// exactly; GdkPixbuf given the whole file picks an image by its own rule.
std::vector<uint8_t> LargestIcoImage(const std::vector<uint8_t>& Ico) {
  // Read little-endian 16- and 32-bit fields at byte offsets of the ICO header and directory.
  const auto U16 = [&](size_t At) { return static_cast<unsigned>(Ico[At] | (Ico[At + 1] << 8)); };
  const auto U32 = [&](size_t At) { return static_cast<uint32_t>(U16(At) | (U16(At + 2) << 16)); };
  // The image count sits at offset 4, and each 16-byte directory entry starts at 6 + 16 * Index.
  const size_t Count = U16(4);
  size_t Best = 0;
  uint64_t BestRank = 0;
  for (size_t Index = 0; Index < Count; ++Index) {
    const size_t At = 6 + 16 * Index;
    // A width or height byte of 0 stands for 256.
    const uint64_t Width = Ico[At] == 0 ? 256 : Ico[At], Height = Ico[At + 1] == 0 ? 256 : Ico[At + 1];
    // Area outranks bit count, which is capped at 255. A 32x32 at 32 bits ranks (1024 << 8) | 32 =
    // 262176, above a 16x16 at 32 bits (65568). On a tie the earlier entry stays.
    const uint64_t Rank = (Width * Height << 8) | std::min<unsigned>(U16(At + 6), 255);
    if (Rank > BestRank) {
      BestRank = Rank;
      Best = At;
    }
  }
  // The chosen entry holds its image's byte size at +8 and its file offset at +12.
  const uint32_t Size = U32(Best + 8), Offset = U32(Best + 12);
  // The new file is the 6-byte header with count 1, then the entry's first 12 bytes, then offset
  // 22, because the image follows straight after the single entry.
  std::vector<uint8_t> One(Ico.begin(), Ico.begin() + 6);
  One[4] = 1;
  One[5] = 0;
  One.insert(One.end(), Ico.begin() + static_cast<long>(Best), Ico.begin() + static_cast<long>(Best) + 12);
  const uint32_t NewOffset = 6 + 16;
  for (int Shift = 0; Shift < 32; Shift += 8) One.push_back(static_cast<uint8_t>(NewOffset >> Shift));
  One.insert(One.end(), Ico.begin() + Offset, Ico.begin() + Offset + Size);
  return One;
}

TPixbuf DecodeIcon(const std::vector<uint8_t>& Bytes, TIconFormat Format) {
  const std::vector<uint8_t> Image = Format == TIconFormat::Ico ? LargestIcoImage(Bytes) : Bytes;
  GError* Error = nullptr;
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new_with_type(Format == TIconFormat::Ico ? "ico" : "png", &Error);
  if (Loader && gdk_pixbuf_loader_write(Loader, Image.data(), Image.size(), &Error) &&
      gdk_pixbuf_loader_close(Loader, &Error)) {
    GdkPixbuf* Pixbuf = gdk_pixbuf_loader_get_pixbuf(Loader);
    // The loader owns its pixbuf, so a reference is taken before the loader is released.
    if (Pixbuf) g_object_ref(Pixbuf);
    g_object_unref(Loader);
    if (Pixbuf) return TPixbuf(Pixbuf);
    throw EHostError("the app's icon holds no image");
  }
  // On any failure the loader is closed and released, and the decoder's message becomes the error.
  const std::string Reason = Error ? Error->message : "unknown image format";
  if (Error) g_error_free(Error);
  if (Loader) {
    gdk_pixbuf_loader_close(Loader, nullptr);
    g_object_unref(Loader);
  }
  throw EHostError("the app's icon cannot be decoded: " + Reason);
}

// The image at the largest theme size that is not above its longer side (the smallest theme size for
// smaller images), square.
TPixbuf ThemeSized(TPixbuf Image, int& Size) {
  // For example, 100x50 gives Longer 100 and Size 96; the image is scaled to 96x48 and placed 24
  // rows down on a 96x96 square. A 10x10 image gets the smallest size, 16, and is scaled up.
  const int Width = gdk_pixbuf_get_width(Image.get()), Height = gdk_pixbuf_get_height(Image.get());
  const int Longer = std::max(Width, Height);
  Size = KThemeSizes[0];
  for (const int Candidate : KThemeSizes)
    if (Candidate <= Longer) Size = Candidate;
  // An image already square at a theme size is returned as it is.
  if (Width == Size && Height == Size) return Image;
  const int ScaledWidth = std::max(1, Width * Size / Longer), ScaledHeight = std::max(1, Height * Size / Longer);
  TPixbuf Scaled(gdk_pixbuf_scale_simple(Image.get(), ScaledWidth, ScaledHeight, GDK_INTERP_HYPER));
  TPixbuf Square(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, Size, Size));
  if (!Scaled || !Square) throw EHostError("out of memory scaling the app's icon");
  // Filling with 0 makes the margins around the scaled image fully transparent.
  gdk_pixbuf_fill(Square.get(), 0);
  // Adding an alpha channel makes the copied pixels match the square's RGBA layout.
  TPixbuf Alpha(gdk_pixbuf_add_alpha(Scaled.get(), FALSE, 0, 0, 0));
  gdk_pixbuf_copy_area(Alpha.get(), 0, 0, ScaledWidth, ScaledHeight, Square.get(), (Size - ScaledWidth) / 2,
                       (Size - ScaledHeight) / 2);
  return Square;
}

// A value of a desktop entry key: the escapes the desktop entry format gives for strings.
std::string EntryValue(const std::string& Text) {
  // Backslash, newline, tab and carriage return become escapes; every other character passes
  // through.
  std::string Out;
  for (const char Character : Text) {
    switch (Character) {
    case '\\': Out += "\\\\"; break;
    case '\n': Out += "\\n"; break;
    case '\t': Out += "\\t"; break;
    case '\r': Out += "\\r"; break;
    default: Out += Character;
    }
  }
  return Out;
}

// A given folder is made absolute. Otherwise XDG_DATA_HOME is used only when absolute, else
// HOME/.local/share; a relative HOME raises an error.
std::string DataHomeOf(const std::string& Given) {
  if (!Given.empty()) return TPathUtils::FullHostPath(Given);
  if (const char* Data = std::getenv("XDG_DATA_HOME"); Data && *Data == '/') return Data;
  const char* Home = std::getenv("HOME");
  if (!Home || *Home != '/') throw EHostError("neither XDG_DATA_HOME nor HOME names a folder to write into");
  return (fs::path(Home) / ".local/share").string();
}

void MakeFolders(const fs::path& Folder) {
  std::error_code Error;
  fs::create_directories(Folder, Error);
  if (Error) throw EHostError("cannot create the folder " + Folder.string() + ": " + Error.message());
}

} // namespace

std::string DesktopExecArgument(const std::string& Argument) {
  std::string Quoted = "\"";
  for (const char Character : Argument) {
    if (Character == '"' || Character == '`' || Character == '$' || Character == '\\') Quoted += '\\';
    // A field code starts with "%"; a literal one is doubled.
    Quoted += Character == '%' ? std::string("%%") : std::string(1, Character);
  }
  return EntryValue(Quoted + "\"");
}

TDesktopEntryResult WriteDesktopEntry(const TDesktopEntryOptions& Options) {
  if (Trim(Options.Source).empty()) throw EHostError("no workspace or executable given");
  const TAppIdentity App = ReadAppIdentity(Options.Source);
  const TProjectItem& Settings = *App.Settings;
  TDesktopEntryResult Result;
  Result.ClassName = DesktopClassName(Settings.FGUID);
  Result.Executable = App.Executable;
  const fs::path DataHome = DataHomeOf(Options.DataHome);

  // The icon first: an icon that cannot be decoded leaves no entry behind that points at nothing.
  std::string IconPng;
  if (!App.Icon.empty()) {
    const std::optional<TIconInfo> Info = ReadIconInfo(App.Icon);
    if (!Info) throw EHostError("the app's icon is neither a PNG nor an ICO image");
    // ThemeSized stores the chosen theme size in Result.IconSize, which also names the icon
    // folder.
    TPixbuf Image = ThemeSized(DecodeIcon(App.Icon, Info->Format), Result.IconSize);
    gchar* Buffer = nullptr;
    gsize Length = 0;
    GError* Error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(Image.get(), &Buffer, &Length, "png", &Error, nullptr)) {
      const std::string Reason = Error ? Error->message : "unknown error";
      if (Error) g_error_free(Error);
      throw EHostError("cannot encode the app's icon as PNG: " + Reason);
    }
    IconPng.assign(Buffer, Length);
    g_free(Buffer);
    const std::string Size = std::to_string(Result.IconSize);
    const fs::path IconFolder = DataHome / "icons/hicolor" / (Size + "x" + Size) / "apps";
    MakeFolders(IconFolder);
    Result.IconPath = (IconFolder / (Result.ClassName + ".png")).string();
  }

  // The name falls back from the app title to the window title, then to the executable's file
  // name.
  std::string Name = Trim(Settings.FAppTitle);
  if (Name.empty()) Name = Trim(Settings.FWinTitle);
  if (Name.empty()) Name = fs::path(App.Executable).filename().string();
  std::string Entry = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  Entry += "Name=" + EntryValue(Name) + "\n";
  if (!Trim(Settings.FDescription).empty()) Entry += "Comment=" + EntryValue(Trim(Settings.FDescription)) + "\n";
  Entry += "Exec=" + DesktopExecArgument(App.Executable) + "\n";
  Entry += "Path=" + EntryValue(fs::path(App.Executable).parent_path().string()) + "\n";
  // Icon names the theme icon by class name rather than by path, so it resolves through the
  // hicolor lookup.
  if (!Result.IconPath.empty()) Entry += "Icon=" + Result.ClassName + "\n";
  Entry += "StartupWMClass=" + Result.ClassName + "\n";
  Entry += "Categories=Utility;\nTerminal=false\n";

  const fs::path Applications = DataHome / "applications";
  MakeFolders(Applications);
  Result.EntryPath = (Applications / (Result.ClassName + ".desktop")).string();
  // The icon is written before the entry, so an entry that names an icon never exists without it.
  if (!Result.IconPath.empty()) WriteFileReplacing(Result.IconPath, IconPng);
  WriteFileReplacing(Result.EntryPath, Entry);
  return Result;
}

} // namespace Lanternfold
