/*
 * Decodes image bytes with GdkPixbuf and prepares them for the tray. IconPixmaps scales one
 * decoded image to a set of heights and converts each to ARGB bytes through ArgbNetworkOrder.
 * MenuImagePng re-encodes a menu image as a 24 by 24 PNG. DecodeImage and ScaledToHeight hand back
 * references that the caller must release, which IconPixmaps and MenuImagePng do after each use.
 */
#include "TrayIconImages.h"

#include <algorithm>

#include "TrayIconFormat.h"

namespace Lanternfold {

GdkPixbuf* DecodeImage(std::span<const uint8_t> Bytes) {
  if (Bytes.empty()) return nullptr;
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
  GdkPixbuf* Image = nullptr;
  if (gdk_pixbuf_loader_write(Loader, Bytes.data(), Bytes.size(), nullptr) &&
      gdk_pixbuf_loader_close(Loader, nullptr)) {
    // The loader owns this pixbuf, so the extra reference keeps it alive after the loader is
    // released.
    Image = gdk_pixbuf_loader_get_pixbuf(Loader);
    if (Image) g_object_ref(Image);
  } else {
    gdk_pixbuf_loader_close(Loader, nullptr); // a loader must be closed even after a failed write
  }
  g_object_unref(Loader);
  return Image;
}

GdkPixbuf* ScaledToHeight(GdkPixbuf* Image, int Size) {
  const int Width = gdk_pixbuf_get_width(Image), Height = gdk_pixbuf_get_height(Image);
  // An image already at the size comes back as an extra reference, so the caller can release the
  // result in every case.
  if (Height == Size) return GDK_PIXBUF(g_object_ref(Image));
  // Example: a 100 x 50 image at Size 16 gives 100 * 16 / 50 = 32 wide. The 64-bit product avoids
  // overflow, and a zero height is treated as 1.
  const int NewWidth = std::max(1, static_cast<int>(static_cast<int64_t>(Width) * Size / std::max(1, Height)));
  return gdk_pixbuf_scale_simple(Image, NewWidth, Size, GDK_INTERP_BILINEAR);
}

std::vector<TIconPixmap> IconPixmaps(GdkPixbuf* Image) {
  std::vector<TIconPixmap> Pixmaps;
  if (!Image) return Pixmaps;
  std::vector<int> Sizes = {16, 22, 24, 32, 48, 64};
  const int Own = std::min(gdk_pixbuf_get_height(Image), 256);
  // Example: a 128-pixel image adds 128, a 512-pixel one adds 256, and a 40-pixel one adds
  // nothing, since 40 is not above 64.
  if (Own > Sizes.back()) Sizes.push_back(Own);
  for (const int Size : Sizes) {
    GdkPixbuf* Scaled = ScaledToHeight(Image, Size);
    if (!Scaled) continue;
    TIconPixmap Pixmap;
    Pixmap.FWidth = gdk_pixbuf_get_width(Scaled);
    Pixmap.FHeight = gdk_pixbuf_get_height(Scaled);
    // Only 8-bit RGB(A) exists in GdkPixbuf today; the converter refuses any other layout.
    if (gdk_pixbuf_get_bits_per_sample(Scaled) == 8)
      Pixmap.FArgb = ArgbNetworkOrder(gdk_pixbuf_read_pixels(Scaled), Pixmap.FWidth, Pixmap.FHeight,
                                      gdk_pixbuf_get_rowstride(Scaled), gdk_pixbuf_get_n_channels(Scaled));
    g_object_unref(Scaled);
    // A size whose conversion came back empty is left out.
    if (!Pixmap.FArgb.empty()) Pixmaps.push_back(std::move(Pixmap));
  }
  return Pixmaps;
}

std::string MenuImagePng(const std::string& Image) {
  GdkPixbuf* Decoded = DecodeImage({reinterpret_cast<const uint8_t*>(Image.data()), Image.size()});
  if (!Decoded) return {};
  // Forced to 24 x 24 whatever the image's proportions.
  GdkPixbuf* Scaled = gdk_pixbuf_scale_simple(Decoded, 24, 24, GDK_INTERP_BILINEAR);
  g_object_unref(Decoded);
  std::string Png;
  gchar* Buffer = nullptr;
  gsize Size = 0;
  if (Scaled && gdk_pixbuf_save_to_buffer(Scaled, &Buffer, &Size, "png", nullptr, nullptr)) Png.assign(Buffer, Size);
  g_free(Buffer);
  if (Scaled) g_object_unref(Scaled);
  return Png;
}

} // namespace Lanternfold
