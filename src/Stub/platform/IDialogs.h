#pragma once
// The host's own dialogs that answer a question: choosing a folder, a question with Yes and No. Each is modal,
// owned by the main window, and shown on the UI thread; the toolkit keeps delivering other events meanwhile.
#include <optional>
#include <string>

namespace Lanternfold {

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // The system's folder picker titled Title. The chosen folder, or nothing when the user cancels.
  virtual std::optional<std::string> SelectFolder(const std::string& Title) = 0;
  // A confirmation box showing Text with the buttons Yes and No; true only for Yes (No, Escape and the close
  // box answer false).
  virtual bool AskYesNo(const std::string& Text) = 0;
};

} // namespace Lanternfold
