#pragma once
// The notification-area (tray) icon of the application: an icon with a hint and a menu. On Linux desktops it is
// a StatusNotifierItem on the session bus (the desktop's primary click is Activate), with the legacy tray icon
// where no watcher runs.
#include <cstdint>
#include <span>
#include <string>

#include "MenuModel.h"

namespace Lanternfold {

// Events of the tray icon, raised on the UI thread.
class ITrayIconEvents {
public:
  virtual ~ITrayIconEvents() = default;
  // The desktop's primary action on the icon (a click on a StatusNotifierItem, a double click on a legacy icon).
  virtual void TrayIconActivate() = 0;
  // An entry of the icon's menu was chosen.
  virtual void TrayMenuClick(int Id) = 0;
};

class ITrayIcon {
public:
  virtual ~ITrayIcon() = default;
  // Where the icon's events go (null: nowhere). The main window sets itself while it exists.
  virtual void SetEvents(ITrayIconEvents* Events) = 0;
  virtual void SetVisible(bool Visible) = 0;
  virtual bool Visible() const = 0;
  // The icon's hint (title and tool tip).
  virtual void SetHint(const std::string& Hint) = 0;
  // The icon's image: an image file's bytes (PNG or ICO); empty: the program's default icon.
  virtual void SetIcon(std::span<const uint8_t> Image) = 0;
  // The menu the icon shows; a choice comes back as TrayMenuClick with the entry's id.
  virtual void SetMenu(const TMenu& Menu) = 0;
  // Whether the desktop shows tray icons at all. Without a tray, hiding a window to the tray would lose it:
  // the host minimises instead.
  virtual bool Available() const = 0;
};

} // namespace Lanternfold
