#pragma once
// The tray icon's menu as a GTK pop-up menu, for the legacy tray icon and for hosts that ask the program to show
// the menu itself.
#include <gtk/gtk.h>

#include <functional>

#include "platform/MenuModel.h"

namespace Lanternfold {

// A new menu (floating reference) of the entries; choosing an entry calls OnClick with its id. OnClick must
// outlive the menu.
GtkWidget* BuildGtkTrayMenu(const TMenu& Menu, const std::function<void(int Id)>* OnClick);

} // namespace Lanternfold
