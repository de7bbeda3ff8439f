/*
 * Starts a program directly with posix_spawn. It builds a null-terminated argument vector whose
 * first entry is the executable path itself and returns whether the spawn call succeeded; a failed
 * spawn is traced with its error number.
 */
#include "PosixProgramStarter.h"

#include <csignal>
#include <spawn.h>
#include <sys/types.h>

#include "Diagnostics.h"

extern char** environ;

namespace Lanternfold {

bool TPosixProgramStarter::StartProgram(const std::string& Executable, const std::vector<std::string>& Arguments) {
  std::vector<char*> Argv;
  Argv.reserve(Arguments.size() + 2);
  Argv.push_back(const_cast<char*>(Executable.c_str()));
  for (const auto& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);

  // The toolkit's threads block signals and may ignore SIGPIPE; the new process starts with neither.
  posix_spawnattr_t Attributes;
  if (posix_spawnattr_init(&Attributes) != 0) return false;
  sigset_t Empty, All;
  sigemptyset(&Empty);
  sigfillset(&All);
  posix_spawnattr_setsigmask(&Attributes, &Empty);
  posix_spawnattr_setsigdefault(&Attributes, &All);
  // Without these flags the empty mask and the default-handling set above would not be applied to
  // the child.
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t Child = 0;
  // The path is used as given, with no PATH search; with no file actions, descriptors lacking
  // close-on-exec pass to the child.
  const int Error = posix_spawn(&Child, Executable.c_str(), nullptr, &Attributes, Argv.data(), environ);
  posix_spawnattr_destroy(&Attributes);
  if (Error != 0) {
    Trace("StartProgram: ", Executable, ": error ", Error);
    return false;
  }
  return true;
}

} // namespace Lanternfold
