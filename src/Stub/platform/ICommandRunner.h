#pragma once
// Running command lines through the system's command interpreter (/bin/sh -c), hidden with their output
// gathered, or visible in a terminal window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace Lanternfold {

struct TCommandResult {
  std::string Output;    // standard output and standard error as the bytes arrived, interleaved
  uint32_t ExitCode = 0; // the interpreter's exit status; 128 + N when signal N ended it
  bool TimedOut = false; // the limit ended the command's whole process group
};

class ICommandRunner {
public:
  virtual ~ICommandRunner() = default;

  // Runs Command hidden through the interpreter in its own process group, standard output and standard
  // error through one pipe, standard input left as the host's. WorkingDir empty: the host's current folder.
  // Returns when the interpreter has ended (output its background children write later is not waited for),
  // when Limit has passed (the whole group is then killed), or when Stop becomes true (likewise). Raises
  // EHostError "Failed to create pipe" or "Failed to execute command: " + the system's reason.
  virtual TCommandResult RunHidden(const std::string& Command, const std::string& WorkingDir,
                                   std::chrono::milliseconds Limit, const std::atomic<bool>& Stop) = 0;

  // Starts Script through the interpreter inside a terminal emulator window and returns without waiting.
  // Raises EHostError "Failed to execute command: " + the system's reason when no terminal can be started.
  virtual void RunVisible(const std::string& Script, const std::string& WorkingDir) = 0;
};

} // namespace Lanternfold
