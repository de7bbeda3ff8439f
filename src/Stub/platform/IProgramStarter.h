#pragma once
// Starting a program as a new, independent process: the host starts its own executable again this way when a
// page switches the style, which takes effect in a new instance.
#include <string>
#include <vector>

namespace Lanternfold {

class IProgramStarter {
public:
  virtual ~IProgramStarter() = default;
  // Starts Executable with Arguments (1..n; argument 0 is Executable itself), each passed exactly as given,
  // in this process's working folder and environment. The new process does not end with this one. False when
  // it could not be started.
  virtual bool StartProgram(const std::string& Executable, const std::vector<std::string>& Arguments) = 0;
};

} // namespace Lanternfold
