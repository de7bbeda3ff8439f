/*
 * Wraps a GtkStatusIcon that starts hidden and whose activate and popup-menu signals call the
 * stored callbacks. Setters change its visibility, tooltip and title, and image. TrayPresent asks
 * the X server who owns the tray selection.
 */
#include "GtkLegacyTrayIcon.h"

#include <gdk/gdkx.h>

#include <string>

namespace Lanternfold {

// Silences GTK's deprecation warnings for everything up to the matching end macro.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

TLegacyTrayIcon::TLegacyTrayIcon(std::function<void()> OnActivate, std::function<void()> OnPopupMenu)
    : FOnActivate(std::move(OnActivate)), FOnPopupMenu(std::move(OnPopupMenu)) {
  FIcon = gtk_status_icon_new_from_icon_name("application-x-executable");
  gtk_status_icon_set_visible(FIcon, FALSE);
  // The unary plus turns the captureless lambda into a plain function pointer; the swapped
  // connection passes this as the first argument.
  g_signal_connect_swapped(FIcon, "activate", G_CALLBACK(+[](TLegacyTrayIcon* Self) {
                             if (Self->FOnActivate) Self->FOnActivate();
                           }),
                           this);
  g_signal_connect_swapped(FIcon, "popup-menu", G_CALLBACK(+[](TLegacyTrayIcon* Self, unsigned, unsigned) {
                             if (Self->FOnPopupMenu) Self->FOnPopupMenu();
                           }),
                           this);
}

TLegacyTrayIcon::~TLegacyTrayIcon() {
  // Disconnects before the unref, so no callback can reach this object after it is gone.
  g_signal_handlers_disconnect_matched(FIcon, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
  gtk_status_icon_set_visible(FIcon, FALSE);
  g_object_unref(FIcon);
}

bool TLegacyTrayIcon::TrayPresent() {
  GdkDisplay* Gdk = gdk_display_get_default();
  if (!Gdk || !GDK_IS_X11_DISPLAY(Gdk)) return false;
  Display* X = GDK_DISPLAY_XDISPLAY(Gdk);
  // Screen 0 gives the selection name "_NET_SYSTEM_TRAY_S0".
  const std::string Selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(X));
  return XGetSelectionOwner(X, gdk_x11_get_xatom_by_name_for_display(Gdk, Selection.c_str())) != None;
}

void TLegacyTrayIcon::SetShown(bool Shown) { gtk_status_icon_set_visible(FIcon, Shown); }

void TLegacyTrayIcon::SetHint(const std::string& Hint) {
  gtk_status_icon_set_tooltip_text(FIcon, Hint.c_str());
  gtk_status_icon_set_title(FIcon, Hint.c_str());
}

void TLegacyTrayIcon::SetIcon(GdkPixbuf* Icon) {
  if (Icon)
    gtk_status_icon_set_from_pixbuf(FIcon, Icon);
  else
    gtk_status_icon_set_from_icon_name(FIcon, "application-x-executable");
}

G_GNUC_END_IGNORE_DEPRECATIONS

} // namespace Lanternfold
