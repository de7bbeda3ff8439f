#pragma once
// The host's question dialogs in GTK: the open-file, save-file and folder pickers (GtkFileChooserNative, which
// goes through the desktop portal where one runs) and the Yes/No question (GtkMessageDialog), both modal to the main window.
#include "GtkApplication.h"
#include "platform/IDialogs.h"

namespace Lanternfold {

class TGtkDialogs : public IDialogs {
public:
  explicit TGtkDialogs(TGtkApplication& Application) : FApplication(Application) {}
  std::optional<std::string> OpenFile(const TFileDialogOptions& Options) override;
  std::optional<std::string> SaveFile(const TFileDialogOptions& Options) override;
  std::optional<std::string> SelectFolder(const std::string& Title) override;
  bool AskYesNo(const std::string& Text) override;
  // GtkUrlInputDialog.cpp.
  bool ShowUrlInputDialog(const std::string& Title, const std::string& Prompt, std::string& Text) override;

private:
  std::optional<std::string> ChooseFile(GtkFileChooserAction Action, const TFileDialogOptions& Options);
  TGtkApplication& FApplication;
};

} // namespace Lanternfold
