#pragma once
// Test double of the desktop shell: records every request and answers from fields the test sets.
#include <string>
#include <vector>

#include "platform/IShell.h"

namespace Lanternfold {

class THeadlessShell : public IShell {
public:
  struct TCall {
    std::string Kind; // "open" or "start"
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

  std::vector<TCall> FCalls;
  int FResult = ShellSucceeded;
  std::string FDefaultBrowser;
};

} // namespace Lanternfold
