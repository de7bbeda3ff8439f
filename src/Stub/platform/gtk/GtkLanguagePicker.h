#pragma once
// The language picker as a GTK dialog: a prompt, a drop-down list without free typing and an OK button.
#include "GtkApplication.h"
#include "platform/ILanguagePicker.h"

namespace Lanternfold {

class TGtkLanguagePicker : public ILanguagePicker {
public:
  explicit TGtkLanguagePicker(TGtkApplication& Application) : FApplication(Application) {}
  std::optional<int> ShowLanguagePicker(const TLanguagePickerDialog& Dialog) override;

private:
  TGtkApplication& FApplication;
};

} // namespace Lanternfold
