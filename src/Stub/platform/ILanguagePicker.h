#pragma once
// The language picker dialog as the toolkit shows it. What it holds and what its answer means is decided
// by the language logic (settings/Language.h); a backend only lays it out and runs it modally.
#include <optional>
#include <string>
#include <vector>

namespace Lanternfold {

// A drop-down list without free typing: its entries and the selected one (-1: none).
struct TLanguageCombo {
  std::vector<std::string> Items;
  int ItemIndex = -1;
};

// Layout, in pixels: Width x Height with a dialog border, centred on the screen; Prompt in a label at
// (20, 20), 300 x 30; the list at (20, 55), 200 wide; an "OK" button at (250, 55), 70 wide, the default
// button, closing the dialog with OK.
struct TLanguagePickerDialog {
  std::string Caption;
  std::string Prompt; // two lines separated by CR LF
  int Width = 350;
  int Height = 160;
  TLanguageCombo Combo;
};

class ILanguagePicker {
public:
  virtual ~ILanguagePicker() = default;
  // Shows the dialog modally. When it is closed with OK: the index of the list entry selected then (-1
  // when the list is empty); closed any other way: nullopt.
  virtual std::optional<int> ShowLanguagePicker(const TLanguagePickerDialog& Dialog) = 0;
};

} // namespace Lanternfold
