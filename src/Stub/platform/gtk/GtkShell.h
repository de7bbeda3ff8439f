#pragma once
// The desktop shell through GIO: default applications for addresses and files, and program starts.
#include "platform/IShell.h"

namespace Lanternfold {

class TGioShell : public IShell {
public:
  int OpenTarget(const std::string& Target) override;
  std::string DefaultBrowserPath() override;
  int StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) override;
};

} // namespace Lanternfold
