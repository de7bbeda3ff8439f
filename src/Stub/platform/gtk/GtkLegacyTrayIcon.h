#pragma once
// The tray icon on desktops that run an XEMBED system tray and no StatusNotifierItem watcher: GTK's own status
// icon. GTK marks it as deprecated because such trays are going away; it is kept only for those desktops.
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace Lanternfold {

class TLegacyTrayIcon {
public:
  TLegacyTrayIcon(std::function<void()> OnActivate, std::function<void()> OnPopupMenu);
  ~TLegacyTrayIcon();
  TLegacyTrayIcon(const TLegacyTrayIcon&) = delete;
  TLegacyTrayIcon& operator=(const TLegacyTrayIcon&) = delete;

  // Whether the display has a system tray: an X server on which some program owns the tray manager selection
  // of the default screen. False on other displays and before the toolkit has opened one.
  static bool TrayPresent();

  void SetShown(bool Shown);
  void SetHint(const std::string& Hint);
  // Null: the themed program icon.
  void SetIcon(GdkPixbuf* Icon);

private:
  std::function<void()> FOnActivate, FOnPopupMenu;
  GtkStatusIcon* FIcon = nullptr;
};

} // namespace Lanternfold
