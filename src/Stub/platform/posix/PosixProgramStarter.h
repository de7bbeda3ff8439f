#pragma once
#include "platform/IProgramStarter.h"

namespace Lanternfold {

// Starts programs with posix_spawn: the argument vector reaches the new process as given (no shell, so no
// quoting), with this process's environment, a clear signal mask and default signal handling.
class TPosixProgramStarter : public IProgramStarter {
public:
  bool StartProgram(const std::string& Executable, const std::vector<std::string>& Arguments) override;
};

} // namespace Lanternfold
