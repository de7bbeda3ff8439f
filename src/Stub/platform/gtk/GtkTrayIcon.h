#pragma once
// The tray icon on Linux desktops: a StatusNotifierItem with its exported menu where the desktop runs a watcher,
// GTK's legacy status icon where it runs only an XEMBED system tray, and nothing (not available) elsewhere. Which
// one shows is decided anew at each change of visibility and whenever a watcher appears or goes.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/ITrayIcon.h"

namespace Lanternfold {

class TStatusNotifierItem;
class TLegacyTrayIcon;

class TGtkTrayIcon : public ITrayIcon {
public:
  enum class TBackend { None, StatusNotifierItem, Legacy };

  TGtkTrayIcon();
  ~TGtkTrayIcon() override;
  TGtkTrayIcon(const TGtkTrayIcon&) = delete;
  TGtkTrayIcon& operator=(const TGtkTrayIcon&) = delete;

  void SetEvents(ITrayIconEvents* Events) override { FEvents = Events; }
  void SetVisible(bool Visible) override;
  bool Visible() const override { return FVisible; }
  void SetHint(const std::string& Hint) override;
  void SetIcon(std::span<const uint8_t> Image) override;
  void SetMenu(const TMenu& Menu) override;
  bool Available() const override;

  // Where the icon shows now (for the trace and the tests).
  TBackend Backend() const { return FBackend; }

private:
  void Update();
  // Runs Event later on the UI thread, unless the icon is gone by then: events arrive inside bus calls and
  // toolkit signals, and what the host does with them (closing, rebuilding the menu) must not run inside those.
  void Deliver(std::function<void(ITrayIconEvents&)> Event);
  void PopupMenu();

  ITrayIconEvents* FEvents = nullptr;
  bool FVisible = false;
  std::string FHint;
  GdkPixbuf* FIcon = nullptr; // decoded image; null: the program's default icon
  TMenu FMenu;
  TBackend FBackend = TBackend::None;
  std::unique_ptr<TStatusNotifierItem> FItem;
  std::unique_ptr<TLegacyTrayIcon> FLegacy; // made on first use (it needs the display)
  GtkWidget* FPopup = nullptr;              // the last menu popped up, kept until the next one
  std::function<void(int)> FPopupClick;
  std::shared_ptr<TGtkTrayIcon*> FAlive;    // deferred events hold a weak reference to it
};

} // namespace Lanternfold
