/*
 * Each dialog is recorded, then the next scripted answer is consumed. A missing answer or Cancel
 * gives no result. OK gives the preselected index, or the first entry matching Select with letter
 * case ignored.
 */
#include "platform/headless/HeadlessLanguagePicker.h"

#include "TextUtils.h"

namespace Lanternfold {

std::optional<int> THeadlessLanguagePicker::ShowLanguagePicker(const TLanguagePickerDialog& Dialog) {
  FShown.push_back(Dialog);
  if (FAnswers.empty()) return std::nullopt;
  const TAnswer Answer = FAnswers.front();
  FAnswers.pop_front();
  if (!Answer.Ok) return std::nullopt;
  int Index = Dialog.Combo.ItemIndex;
  if (Answer.Select) {
    for (size_t I = 0; I < Dialog.Combo.Items.size(); ++I)
      if (SameText(Dialog.Combo.Items[I], *Answer.Select)) {
        Index = static_cast<int>(I);
        break;
      }
  }
  return Index;
}

} // namespace Lanternfold
