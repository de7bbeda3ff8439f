#pragma once
// The headless program starter: records every start instead of making a process.
#include <functional>
#include <string>
#include <vector>

#include "platform/IProgramStarter.h"

namespace Lanternfold {

class THeadlessProgramStarter : public IProgramStarter {
public:
  struct TStart {
    std::string Executable;
    std::vector<std::string> Arguments;
  };
  std::vector<TStart> FStarts;
  bool FStartSucceeds = true;
  std::function<void()> FOnStart; // runs at each start, so a test can see the state the start happens in

  bool StartProgram(const std::string& Executable, const std::vector<std::string>& Arguments) override {
    FStarts.push_back({Executable, Arguments});
    if (FOnStart) FOnStart();
    return FStartSucceeds;
  }
};

} // namespace Lanternfold
