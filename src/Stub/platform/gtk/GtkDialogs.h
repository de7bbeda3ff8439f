#pragma once
// The host's question dialogs in GTK: the folder picker (GtkFileChooserNative, which goes through the desktop
// portal where one runs) and the Yes/No question (GtkMessageDialog), both modal to the main window.
#include "GtkApplication.h"
#include "platform/IDialogs.h"

namespace Lanternfold {

class TGtkDialogs : public IDialogs {
public:
  explicit TGtkDialogs(TGtkApplication& Application) : FApplication(Application) {}
  std::optional<std::string> SelectFolder(const std::string& Title) override;
  bool AskYesNo(const std::string& Text) override;

private:
  TGtkApplication& FApplication;
};

} // namespace Lanternfold
