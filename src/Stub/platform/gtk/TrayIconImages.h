#pragma once
// Images of the tray icon and its menu, decoded with GdkPixbuf: the icon at the sizes a tray picks from, and the
// menu entries' images as the PNG bytes an exported menu carries.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Lanternfold {

struct TIconPixmap {
  int FWidth = 0, FHeight = 0;
  std::vector<uint8_t> FArgb; // ARGB32, network byte order
};

// An image file's bytes decoded (PNG, ICO and whatever else the installed loaders read); null when they are no
// image. The caller owns the reference.
GdkPixbuf* DecodeImage(std::span<const uint8_t> Bytes);

// The image scaled to Size pixels high, its width in proportion (at least 1). A new reference.
GdkPixbuf* ScaledToHeight(GdkPixbuf* Image, int Size);

// The icon at the heights trays ask for (16 to 64 pixels) and at its own height when larger (up to 256), so that
// the desktop scales down rather than up.
std::vector<TIconPixmap> IconPixmaps(GdkPixbuf* Image);

// A menu entry's image as PNG bytes at 24 x 24 pixels; empty when the bytes are no image.
std::string MenuImagePng(const std::string& Image);

} // namespace Lanternfold
