#pragma once
// The host's own dialogs that answer a question: choosing a file to open or to save, choosing a folder, a
// question with Yes and No. Each is modal,
// owned by the main window, and shown on the UI thread; the toolkit keeps delivering other events meanwhile.
#include <optional>
#include <string>
#include <vector>

namespace Lanternfold {

// One entry of a file dialog's type list: "Text files" with the patterns "*.txt" and "*.md". Patterns are
// matched without regard to letter case; "*.*" matches every file, as "*" does.
struct TFileFilter {
  std::string Description;
  std::vector<std::string> Patterns;
  bool operator==(const TFileFilter&) const = default;
};

struct TFileDialogOptions {
  std::string Title;
  std::string FileName;             // the initial file name; a full path also names the initial folder
  std::vector<TFileFilter> Filters; // the first is selected; none: every file is shown
  bool OverwritePrompt = true;      // save dialog: ask before an existing file is chosen
};

class IDialogs {
public:
  virtual ~IDialogs() = default;
  // The system's open-file and save-file dialogs. The chosen file's full path, or nothing when the user
  // cancels or the dialog cannot be shown.
  virtual std::optional<std::string> OpenFile(const TFileDialogOptions& Options) = 0;
  virtual std::optional<std::string> SaveFile(const TFileDialogOptions& Options) = 0;
  // The system's folder picker titled Title. The chosen folder, or nothing when the user cancels.
  virtual std::optional<std::string> SelectFolder(const std::string& Title) = 0;
  // A confirmation box showing Text with the buttons Yes and No; true only for Yes (No, Escape and the close
  // box answer false).
  virtual bool AskYesNo(const std::string& Text) = 0;
  // The address prompt: a small window captioned Title showing Prompt above one line of text that starts as
  // Text, with OK (the default button) and Cancel. True for OK, with Text set to what was entered; anything
  // else answers false and leaves Text as it was.
  virtual bool ShowUrlInputDialog(const std::string& Title, const std::string& Prompt, std::string& Text) = 0;
};

} // namespace Lanternfold
