#pragma once
// Test double of the desktop shell: records every request and answers from fields the test sets.
#include <string>
#include <vector>

#include "platform/IShell.h"

namespace Lanternfold {

class THeadlessShell : public IShell {
public:
  struct TCall {
    std::string Kind; // "open", "start", "execute" or "show"
    std::string Target;
    std::vector<std::string> Arguments;
  };
  int OpenTarget(const std::string& Target) override {
    FCalls.push_back({"open", Target, {}});
    return FResult;
  }
  std::string DefaultBrowserPath() override { return FDefaultBrowser; }
  int StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) override {
    FCalls.push_back({"start", Program, Arguments});
    return FResult;
  }
  int Execute(const std::string& FilePath, const std::string& Arguments) override {
    FCalls.push_back({"execute", FilePath, {Arguments}});
    return FResult;
  }
  int ShowInFileManager(const std::string& Path, bool IsFolder) override {
    FCalls.push_back({"show", Path, {IsFolder ? "folder" : "file"}});
    return FResult;
  }

  std::vector<TCall> FCalls;
  int FResult = ShellSucceeded;
  std::string FDefaultBrowser;
};

} // namespace Lanternfold
