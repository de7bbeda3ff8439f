#pragma once
// Test double of the tray icon: keeps what the host set and lets tests activate it and choose menu entries.
#include <string>
#include <vector>

#include "platform/ITrayIcon.h"

namespace Lanternfold {

class THeadlessTrayIcon : public ITrayIcon {
public:
  void SetEvents(ITrayIconEvents* Events) override { FEvents = Events; }
  void SetVisible(bool Visible) override { FVisible = Visible; }
  bool Visible() const override { return FVisible; }
  void SetHint(const std::string& Hint) override { FHint = Hint; }
  void SetIcon(std::span<const uint8_t> Image) override { FIcon.assign(Image.begin(), Image.end()); }
  void SetMenu(const TMenu& Menu) override { FMenu = Menu; }
  bool Available() const override { return FAvailable; }

  // Test side: what a user does with the icon.
  void Activate() {
    if (FEvents) FEvents->TrayIconActivate();
  }
  void ChooseMenuEntry(int Id) {
    if (FEvents) FEvents->TrayMenuClick(Id);
  }
  ITrayIconEvents* FEvents = nullptr;
  bool FVisible = false;
  bool FAvailable = true; // tests set false for a desktop without a tray
  std::string FHint;
  std::vector<uint8_t> FIcon;
  TMenu FMenu;
};

} // namespace Lanternfold
