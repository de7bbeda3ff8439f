#pragma once
// Command lines through /bin/sh -c: hidden with their output read through one pipe as it arrives, or inside a
// terminal emulator window.
#include <string>
#include <vector>

#include "platform/ICommandRunner.h"

namespace Lanternfold {

class TPosixCommandRunner : public ICommandRunner {
public:
  TCommandResult RunHidden(const std::string& Command, const std::string& WorkingDir,
                           std::chrono::milliseconds Limit, const std::atomic<bool>& Stop) override;
  // The terminal is the first of x-terminal-emulator and a few common emulators found on the search path.
  void RunVisible(const std::string& Script, const std::string& WorkingDir) override;
};

// The program and arguments that run Script through /bin/sh -c inside the terminal emulator Terminal (a
// program name from the list RunVisible tries), whose option for "run this command" differs.
std::vector<std::string> TerminalArguments(const std::string& Terminal, const std::string& Script);

} // namespace Lanternfold
