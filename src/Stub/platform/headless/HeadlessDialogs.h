#pragma once
// Test double of the host's dialogs: records every dialog shown and answers from fields the test sets.
#include <optional>
#include <string>
#include <vector>

#include "platform/IDialogs.h"

namespace Lanternfold {

class THeadlessDialogs : public IDialogs {
public:
  struct TCall {
    std::string Kind; // "open", "save", "folder", "question" or "url"
    std::string Text; // the title or the question (the address prompt: title, a line feed, the prompt)
    TFileDialogOptions Options; // file dialogs: everything they were given
  };
  std::optional<std::string> OpenFile(const TFileDialogOptions& Options) override {
    FCalls.push_back({"open", Options.Title, Options});
    return FFile;
  }
  std::optional<std::string> SaveFile(const TFileDialogOptions& Options) override {
    FCalls.push_back({"save", Options.Title, Options});
    return FFile;
  }
  std::optional<std::string> SelectFolder(const std::string& Title) override {
    FCalls.push_back({"folder", Title, {}});
    return FFolder;
  }
  bool AskYesNo(const std::string& Text) override {
    FCalls.push_back({"question", Text, {}});
    return FYes;
  }

  bool ShowUrlInputDialog(const std::string& Title, const std::string& Prompt, std::string& Text) override {
    FCalls.push_back({"url", Title + "\n" + Prompt, {}});
    if (!FUrlInput) return false;
    Text = *FUrlInput;
    return true;
  }

  std::vector<TCall> FCalls;
  std::optional<std::string> FFile;   // the file the "user" picks in an open or save dialog; nothing: cancelled
  std::optional<std::string> FFolder; // the folder the "user" picks; nothing: the picker is cancelled
  bool FYes = false;                  // the answer to a question
  std::optional<std::string> FUrlInput; // the text the "user" confirms in the address prompt; nothing: Cancel
};

} // namespace Lanternfold
