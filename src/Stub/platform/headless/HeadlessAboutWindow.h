#pragma once
// Test double of the About window: records what it was given and stays "open" while the test's hook runs.
#include <functional>
#include <string>
#include <vector>

#include "platform/IAboutWindow.h"

namespace Lanternfold {

// What one About window was given, kept after the window is gone.
struct TAboutRecord {
  TAboutContent Content;
  std::vector<uint8_t> BrandImage, BackgroundImage;
  bool Shown = false;
};

struct THeadlessAboutWindows {
  // Every About window created, in order.
  std::vector<TAboutRecord> Records;
  // Runs while a window is shown modally (the window closes when it returns): the test may click its links
  // through Events, pump the application or send bridge messages.
  std::function<void(IAboutWindowEvents& Events)> WhileShown;
  // Pictures starting with these bytes do not decode.
  std::string UndecodablePrefix = "not an image";
  int Open = 0; // windows shown and not yet closed
  // The toolkit cannot make the window (no display): creating one throws.
  bool FailCreate = false;
};

class THeadlessAboutWindow : public IAboutWindow {
public:
  THeadlessAboutWindow(THeadlessAboutWindows& Windows, IAboutWindowEvents& Events);
  bool SetImage(TAboutImage Which, std::span<const uint8_t> Bytes) override;
  void ShowModal(const TAboutContent& Content) override;

private:
  THeadlessAboutWindows& FWindows;
  IAboutWindowEvents& FEvents;
  size_t FIndex;
};

} // namespace Lanternfold
