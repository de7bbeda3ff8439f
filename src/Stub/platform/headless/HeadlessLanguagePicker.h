#pragma once
// The language picker of the headless backend: answers from a script and records every dialog shown.
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/ILanguagePicker.h"

namespace Lanternfold {

class THeadlessLanguagePicker final : public ILanguagePicker {
public:
  struct TAnswer {
    bool Ok = false;
    std::optional<std::string> Select; // with Ok: the entry to select first (letter case ignored)
  };
  // OK with the preselected entry; OK after selecting Name (an entry not in the list leaves the selection
  // as it was); closed without OK.
  static TAnswer Ok() { return {true, std::nullopt}; }
  static TAnswer OkWith(std::string Name) { return {true, std::move(Name)}; }
  static TAnswer Cancel() { return {false, std::nullopt}; }

  std::deque<TAnswer> FAnswers;               // consumed front first; when empty the dialog is closed without OK
  std::vector<TLanguagePickerDialog> FShown; // every dialog shown, in order

  std::optional<int> ShowLanguagePicker(const TLanguagePickerDialog& Dialog) override;
};

} // namespace Lanternfold
