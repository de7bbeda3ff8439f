/*
 * Each About window appends a record to the shared THeadlessAboutWindows when it is built and
 * keeps that record's position. SetImage and ShowModal write into that record by position, so the
 * record stays reachable after later windows grow the vector. ShowModal counts the window as open
 * only while the test's hook runs. CreateAboutWindow logs every attempt and throws EHostError
 * instead of creating the window when FailCreate is set.
 */
#include "HeadlessAboutWindow.h"

#include <algorithm>

#include "Headless.h"

namespace Lanternfold {

THeadlessAboutWindow::THeadlessAboutWindow(THeadlessAboutWindows& Windows, IAboutWindowEvents& Events)
    : FWindows(Windows), FEvents(Events), FIndex(Windows.Records.size()) {
  FWindows.Records.emplace_back();
}

bool THeadlessAboutWindow::SetImage(TAboutImage Which, std::span<const uint8_t> Bytes) {
  const std::string& Bad = FWindows.UndecodablePrefix;
  // Input shorter than the prefix cannot match it and is accepted.
  if (Bytes.size() >= Bad.size() && std::equal(Bad.begin(), Bad.end(), Bytes.begin())) return false;
  TAboutRecord& Record = FWindows.Records[FIndex];
  (Which == TAboutImage::Brand ? Record.BrandImage : Record.BackgroundImage).assign(Bytes.begin(), Bytes.end());
  return true;
}

void THeadlessAboutWindow::ShowModal(const TAboutContent& Content) {
  FWindows.Records[FIndex].Content = Content;
  FWindows.Records[FIndex].Shown = true;
  ++FWindows.Open;
  // The hook may show another About window, which adds a record; this one is reached by index.
  if (FWindows.WhileShown) FWindows.WhileShown(FEvents);
  --FWindows.Open;
}

std::unique_ptr<IAboutWindow> THeadlessApplication::CreateAboutWindow(IAboutWindowEvents& Events) {
  Record("About.Create");
  if (AboutWindows.FailCreate) throw EHostError("Cannot open the display");
  return std::make_unique<THeadlessAboutWindow>(AboutWindows, Events);
}

} // namespace Lanternfold
