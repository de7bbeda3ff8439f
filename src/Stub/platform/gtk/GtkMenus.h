#pragma once
// Builds GTK menus from the host's menu model: plain items, items with an image (decoded by GdkPixbuf and
// scaled to 24 x 24), submenus, separators, and the enabled state. A choice reports the entry's id.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <span>

#include "platform/MenuModel.h"

namespace Lanternfold {

// Receives the id of the chosen entry. The builder keeps a pointer to it: it must outlive the built items.
using TMenuChoice = std::function<void(int)>;

// Replaces the items of Shell (a menu bar or a menu) with Menu's entries, submenus included.
void FillGtkMenu(GtkMenuShell* Shell, const TMenu& Menu, const TMenuChoice& OnChoose);

// The image file's bytes decoded and scaled to Size x Size pixels (a new reference); null when the bytes are
// empty or no image the installed codecs read.
GdkPixbuf* MenuImagePixbuf(std::span<const uint8_t> Bytes, int Size = 24);

} // namespace Lanternfold
