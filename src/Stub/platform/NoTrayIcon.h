#pragma once
// The tray icon of a desktop that shows none: it keeps what it is told and is never available, so the host
// minimises where it would hide to the tray.
#include <string>

#include "ITrayIcon.h"

namespace Lanternfold {

class TNoTrayIcon : public ITrayIcon {
public:
  void SetEvents(ITrayIconEvents*) override {}
  void SetVisible(bool Visible) override { FVisible = Visible; }
  bool Visible() const override { return FVisible; }
  void SetHint(const std::string&) override {}
  void SetIcon(std::span<const uint8_t>) override {}
  void SetMenu(const TMenu&) override {}
  bool Available() const override { return false; }

private:
  bool FVisible = false;
};

} // namespace Lanternfold
