// Hidden commands: the interpreter runs in a process group of its own with standard output and standard error
// on one pipe. The host waits on the pipe and on a process descriptor of the interpreter at once (poll), so it
// reads output as it arrives, notices the interpreter's end even while a background child still holds the
// pipe open, and keeps the time limit when the command is silent.
#include "PosixCommandRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Diagnostics.h"
#include "HostError.h"

namespace Lanternfold {

namespace {

using TClock = std::chrono::steady_clock;

// Closes a descriptor when it goes out of scope.
struct TFd {
  int Fd = -1;
  TFd() = default;
  explicit TFd(int Value) : Fd(Value) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  void Reset() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
};

[[noreturn]] void RaiseExecuteError(int Error) {
  throw EHostError("Failed to execute command: " + std::string(std::strerror(Error)));
}

// What happened to a child before it ran its program: the errno of a failed chdir or exec, written to a
// close-on-exec pipe. Returns 0 when the program started (the pipe closed without data).
int StartFailure(int ReadFd) {
  int Error = 0;
  ssize_t Got;
  do Got = ::read(ReadFd, &Error, sizeof Error);
  while (Got < 0 && errno == EINTR);
  return Got == static_cast<ssize_t>(sizeof Error) ? Error : 0;
}

// In the child: report Error to the parent and end without running anything of the parent's.
[[noreturn]] void ChildFail(int ReportFd, int Error) {
  (void)!::write(ReportFd, &Error, sizeof Error);
  ::_exit(127);
}

uint32_t ExitCodeOf(int Status) {
  if (WIFEXITED(Status)) return static_cast<uint32_t>(WEXITSTATUS(Status));
  if (WIFSIGNALED(Status)) return 128u + static_cast<uint32_t>(WTERMSIG(Status));
  return 1;
}

// Waits for Pid without being cut short by signals.
int WaitFor(pid_t Pid) {
  int Status = 0;
  while (::waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return Status;
}

// Output beyond this ends the command: the host would otherwise grow without bound for a command such as
// "yes" until the time limit.
constexpr size_t KOutputLimit = 64u << 20;

// Reads what the pipe holds now, without waiting, but at most MaxBytes, so that a command that writes
// without pause cannot keep the caller from its deadline. False when the pipe has reached its end.
bool ReadAvailable(int Fd, std::string& Output, size_t MaxBytes) {
  char Buffer[65536];
  for (size_t Read = 0; Read < MaxBytes;) {
    const ssize_t Got = ::read(Fd, Buffer, std::min(sizeof Buffer, MaxBytes - Read));
    if (Got > 0) {
      Output.append(Buffer, static_cast<size_t>(Got));
      Read += static_cast<size_t>(Got);
      continue;
    }
    if (Got == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

const char* const KTerminals[] = {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal",
                                  "mate-terminal",       "tilix",          "kitty",   "alacritty",
                                  "lxterminal",          "xterm"};

// The full path of Program on $PATH, or empty text.
std::string FindOnPath(const std::string& Program) {
  const char* Path = ::getenv("PATH");
  std::string Folders = Path && *Path ? Path : "/usr/local/bin:/usr/bin:/bin";
  size_t Start = 0;
  while (Start <= Folders.size()) {
    size_t End = Folders.find(':', Start);
    if (End == std::string::npos) End = Folders.size();
    std::string Folder = Folders.substr(Start, End - Start);
    if (Folder.empty()) Folder = ".";
    const std::string Candidate = Folder + "/" + Program;
    if (::access(Candidate.c_str(), X_OK) == 0) return Candidate;
    Start = End + 1;
  }
  return {};
}

} // namespace

std::vector<std::string> TerminalArguments(const std::string& Terminal, const std::string& Script) {
  // Most emulators take "-e program arguments..."; these name the command after "--" or "-x".
  std::string Option = "-e";
  if (Terminal == "gnome-terminal" || Terminal == "tilix" || Terminal == "mate-terminal") Option = "--";
  else if (Terminal == "xfce4-terminal") Option = "-x";
  else if (Terminal == "kitty") Option = "";
  std::vector<std::string> Arguments{Terminal};
  if (!Option.empty()) Arguments.push_back(Option);
  for (const char* Part : {"/bin/sh", "-c"}) Arguments.emplace_back(Part);
  Arguments.push_back(Script);
  return Arguments;
}

TCommandResult TPosixCommandRunner::RunHidden(const std::string& Command, const std::string& WorkingDir,
                                              std::chrono::milliseconds Limit, const std::atomic<bool>& Stop) {
  const auto Deadline = TClock::now() + Limit;
  int Output[2], Report[2];
  if (::pipe2(Output, O_CLOEXEC) != 0) throw EHostError("Failed to create pipe");
  TFd ReadEnd(Output[0]), WriteEnd(Output[1]);
  if (::pipe2(Report, O_CLOEXEC) != 0) throw EHostError("Failed to create pipe");
  TFd ReportRead(Report[0]), ReportWrite(Report[1]);

  const pid_t Child = ::fork();
  if (Child < 0) RaiseExecuteError(errno);
  if (Child == 0) {
    // Only async-signal-safe calls from here on: the host has other threads.
    ::setpgid(0, 0);
    if (::dup2(WriteEnd.Fd, STDOUT_FILENO) < 0 || ::dup2(WriteEnd.Fd, STDERR_FILENO) < 0)
      ChildFail(ReportWrite.Fd, errno);
    if (!WorkingDir.empty() && ::chdir(WorkingDir.c_str()) != 0) ChildFail(ReportWrite.Fd, errno);
    const char* const Argv[] = {"/bin/sh", "-c", Command.c_str(), nullptr};
    ::execv("/bin/sh", const_cast<char* const*>(Argv));
    ChildFail(ReportWrite.Fd, errno);
  }
  // Set the group from this side too, so a kill of the group cannot come before the child has made it.
  ::setpgid(Child, Child);
  // Only the command and its children hold the write end now; the pipe ends when they have all closed it.
  WriteEnd.Reset();
  ReportWrite.Reset();
  if (const int Error = StartFailure(ReportRead.Fd)) {
    WaitFor(Child);
    RaiseExecuteError(Error);
  }
  ::fcntl(ReadEnd.Fd, F_SETFL, ::fcntl(ReadEnd.Fd, F_GETFL) | O_NONBLOCK);
  // A process descriptor becomes readable when the interpreter ends; kernels without one fall back to
  // looking every 10 ms.
  TFd ProcessFd(static_cast<int>(::syscall(SYS_pidfd_open, Child, 0)));

  // Everything the interpreter wrote before it ended fits in the pipe's buffer.
  const int PipeSize = ::fcntl(ReadEnd.Fd, F_GETPIPE_SZ);
  const size_t Remainder = PipeSize > 0 ? static_cast<size_t>(PipeSize) : 1u << 20;

  TCommandResult Result;
  bool PipeOpen = true, Ended = false;
  int Status = 0;
  for (;;) {
    if (PipeOpen) PipeOpen = ReadAvailable(ReadEnd.Fd, Result.Output, 1u << 20);
    if (Result.Output.size() > KOutputLimit) {
      ::kill(-Child, SIGKILL);
      WaitFor(Child);
      throw EHostError("Command output exceeded " + std::to_string(KOutputLimit >> 20) +
                       " MiB; the command was ended");
    }
    if (!Ended && ::waitpid(Child, &Status, WNOHANG) == Child) Ended = true;
    if (Ended) {
      // The interpreter has gone and what it wrote is in the pipe. Background children that still hold the
      // pipe are not waited for, nor is what they write later.
      if (PipeOpen) ReadAvailable(ReadEnd.Fd, Result.Output, Remainder);
      break;
    }
    const auto Now = TClock::now();
    if (Now >= Deadline || Stop.load()) {
      ::kill(-Child, SIGKILL);
      WaitFor(Child);
      if (PipeOpen) ReadAvailable(ReadEnd.Fd, Result.Output, Remainder);
      Result.TimedOut = !Stop.load();
      Result.ExitCode = 1;
      return Result;
    }
    // Wake for output, for the interpreter's end, for the deadline, and every 50 ms for Stop.
    auto Wait = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Now).count() + 1;
    Wait = std::min<long long>(Wait, ProcessFd.Fd >= 0 ? 50 : 10);
    pollfd Fds[2] = {{PipeOpen ? ReadEnd.Fd : -1, POLLIN, 0}, {ProcessFd.Fd, POLLIN, 0}};
    ::poll(Fds, 2, static_cast<int>(Wait));
  }
  Result.ExitCode = ExitCodeOf(Status);
  return Result;
}

void TPosixCommandRunner::RunVisible(const std::string& Script, const std::string& WorkingDir) {
  std::string Terminal, Program;
  for (const char* Candidate : KTerminals) {
    Program = FindOnPath(Candidate);
    if (!Program.empty()) {
      Terminal = Candidate;
      break;
    }
  }
  if (Program.empty()) RaiseExecuteError(ENOENT);
  const std::vector<std::string> Arguments = TerminalArguments(Terminal, Script);
  std::vector<char*> Argv;
  for (const auto& Argument : Arguments) Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);

  int Report[2];
  if (::pipe2(Report, O_CLOEXEC) != 0) throw EHostError("Failed to create pipe");
  TFd ReportRead(Report[0]), ReportWrite(Report[1]);
  // Started through an intermediate child that ends at once, so the terminal is nobody's zombie and lives on
  // in a session of its own when the host ends.
  const pid_t Middle = ::fork();
  if (Middle < 0) RaiseExecuteError(errno);
  if (Middle == 0) {
    ::setsid();
    const pid_t Terminal = ::fork();
    if (Terminal < 0) ChildFail(ReportWrite.Fd, errno);
    if (Terminal > 0) ::_exit(0);
    if (!WorkingDir.empty() && ::chdir(WorkingDir.c_str()) != 0) ChildFail(ReportWrite.Fd, errno);
    ::execv(Program.c_str(), Argv.data());
    ChildFail(ReportWrite.Fd, errno);
  }
  ReportWrite.Reset();
  WaitFor(Middle);
  if (const int Error = StartFailure(ReportRead.Fd)) RaiseExecuteError(Error);
  Trace("Shell: command window started with ", Terminal);
}

} // namespace Lanternfold
