// lanternfold-pack: the packager's command line. The work itself is done by content/PackageWriter and
// content/PackedExecutableInfo.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "DeveloperRun.h"
#include "HostError.h"
#include "content/ExeResources.h"
#include "content/PackedExecutableInfo.h"
#include "content/PackageWriter.h"
#include "content/ResourceTable.h"
#include "desktop/DesktopEntry.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"

#ifndef LANTERNFOLD_VERSION
// The fallback when the build does not define LANTERNFOLD_VERSION; --version prints whichever
// value is in effect.
#define LANTERNFOLD_VERSION "unknown"
#endif

using namespace Lanternfold;

namespace {

// Name is the word FindCommand matches, and Text is the block shown both in the full usage and in
// one command's help. Each Text starts with a two-space indent and ends with a newline so that the
// blocks can be joined as they are.
struct TCommandHelp {
  std::string_view Name;
  std::string_view Text;
};

// The order here is the order in which the usage lists the commands. Each Name must be the same
// word Run compares Args.Command with, or "help NAME" reports an unknown command.
constexpr TCommandHelp KCommands[] = {
    {"init",
     "  init DIR [-o PROJECT.web] [--force]\n"
     "      Write a workspace listing the files of the app in DIR, with default settings, a fresh guid and\n"
     "      content key, and DIR's index.html as home page. Left out: hidden files and folders (names\n"
     "      starting with \".\"), node_modules folders, workspaces, .webex files and executables an earlier\n"
     "      build wrote. The workspace goes to DIR/<DIR name>.web unless -o says otherwise. An existing\n"
     "      workspace is only replaced with --force, which starts over with a new guid and content key\n"
     "      (use update to keep them).\n"},
    {"update",
     "  update PROJECT.web [DIR]\n"
     "      Bring the workspace's file list up to date with the app's folder (DIR, or the folder init\n"
     "      listed): new files are added with default settings, files that have gone are dropped, and\n"
     "      every listed file keeps its settings. The guid, the content key and all settings stay.\n"
     "      The same files are left out as by init.\n"},
    {"build",
     "  build PROJECT.web [-o OUT] [--host PATH]\n"
     "      Pack the workspace into an executable: the host with the enciphered settings and the\n"
     "      archive of the included, enabled internal files (enciphered ones as .wtex), and the external\n"
     "      files as enciphered .webex files beside it. OUT defaults to <app folder>-build/<workspace\n"
     "      name>, beside the app's folder (never inside it). OUT ending in \"/\" is an existing folder\n"
     "      that receives the executable under that name; a missing folder is refused, never made into\n"
     "      a file. A build refuses to write over its own inputs (the workspace, the host, a listed file,\n"
     "      the app folder) and refuses a workspace without a file list, with no files to pack, or with\n"
     "      a homePage that is neither a packed file nor a web address. .webex files an earlier build to\n"
     "      the same OUT wrote and this one does not are removed. The host defaults to the lanternfold\n"
     "      beside this program. An interrupted build (Ctrl-C, SIGTERM) leaves nothing behind.\n"},
    {"inspect",
     "  inspect EXE [--show-key]\n"
     "      Print a packed executable's settings (deciphered; the content key hidden unless --show-key)\n"
     "      and its archive listing. Exits 1 for a file that is not a packed executable.\n"},
    {"run",
     "  run PROJECT.web [--watch] [--host PATH]\n"
     "      Run the app from its folder without packing it, with the developer tools on: the bare host\n"
     "      takes the workspace's settings and serves the listed files from disk, by the same rules as a\n"
     "      packed build. With --watch the page reloads when a listed file or the workspace changes\n"
     "      (files added to the folder count once update has listed them). Settings are read at start.\n"},
    {"desktop-entry",
     "  desktop-entry EXE|PROJECT.web [--data-home DIR]\n"
     "      Add the app to the desktop's launcher: write <class>.desktop (Name, Exec with the absolute\n"
     "      path, Icon, StartupWMClass) under $XDG_DATA_HOME/applications and the app's icon (a PNG, or an\n"
     "      ICO's largest image as PNG) under $XDG_DATA_HOME/icons/hicolor/<size>x<size>/apps. <class> is\n"
     "      lanternfold-<the guid in lower case>, the class the host gives the app's windows. Given a\n"
     "      workspace, Exec is the executable build writes by default. --data-home replaces\n"
     "      $XDG_DATA_HOME.\n"},
    {"help",
     "  help [COMMAND]\n"
     "      Show this help, or the help of one command.\n"},
};

// Appended after the full command list and after a single command's help alike, so it names every
// option and which command uses it.
constexpr const char* KOptions =
    "Options:\n"
    "  -o, --output PATH   where init writes the workspace or build writes the executable\n"
    "  --host PATH         the host executable build packs into\n"
    "  --force             let init replace an existing workspace\n"
    "  --show-key          let inspect show the content key\n"
    "  --watch             let run reload the page when a file of the app changes\n"
    "  --data-home DIR     the data folder desktop-entry writes into\n"
    "  -h, --help          show this help (after a command: that command's help)\n"
    "  --version           show the packager's version\n";

// The usage is built from the header, every command block in KCommands order, a blank line, and
// then the options.
std::string Usage() {
  std::string Text = "Usage: lanternfold-pack <command> [options]\n\nCommands:\n";
  for (const TCommandHelp& Command : KCommands) Text += Command.Text;
  return Text + "\n" + KOptions;
}

// A linear, case-sensitive exact match. nullptr makes Run report an unknown command.
const TCommandHelp* FindCommand(std::string_view Name) {
  for (const TCommandHelp& Command : KCommands)
    if (Command.Name == Name) return &Command;
  return nullptr;
}

// Projects at least this large show a progress bar when standard error is a terminal.
constexpr uint64_t KProgressBytes = 16ull << 20;
// Reaching either limit is enough to show the bar. For example, 20 MiB in 10 files or 1000 files
// of 1 KiB both show it, but 10 MiB in 200 files does not (KProgressBytes is 16 << 20 = 16777216
// bytes).
constexpr size_t KProgressFiles = 1000;

// Empty strings and false mean the option was not given. Command is the first word that is not an
// option, and every later word goes to Positional.
struct TArguments {
  std::string Command;
  std::vector<std::string> Positional;
  std::string Output;
  std::string Host;
  bool Force = false;
  bool ShowKey = false;
  bool Watch = false;
  std::string DataHome;
  bool Help = false;
  bool Version = false;
};

// Options may come before or after the command word, and a repeated option overwrites the earlier
// value. The offsets 9, 7 and 12 are the lengths of "--output=", "--host=" and "--data-home=". A
// lone "-" is not an option and counts as a word.
TArguments ParseArguments(int Argc, char** Argv) {
  TArguments Args;
  for (int Index = 1; Index < Argc; ++Index) {
    const std::string_view Arg = Argv[Index];
    // Takes the next argument as the value and advances Index so that the loop skips it. It takes
    // any next word, so "-o --force" sets Output to "--force". It throws only when the option is
    // the last argument.
    const auto Value = [&](std::string_view Name) {
      if (Index + 1 >= Argc) throw EHostError(std::string(Name) + " needs a value");
      return std::string(Argv[++Index]);
    };
    if (Arg == "-h" || Arg == "--help") Args.Help = true;
    else if (Arg == "-o" || Arg == "--output") Args.Output = Value(Arg);
    else if (Arg.starts_with("--output=")) Args.Output = std::string(Arg.substr(9));
    else if (Arg == "--host") Args.Host = Value(Arg);
    else if (Arg.starts_with("--host=")) Args.Host = std::string(Arg.substr(7));
    else if (Arg == "--force") Args.Force = true;
    else if (Arg == "--show-key") Args.ShowKey = true;
    else if (Arg == "--watch") Args.Watch = true;
    else if (Arg == "--data-home") Args.DataHome = Value(Arg);
    else if (Arg.starts_with("--data-home=")) Args.DataHome = std::string(Arg.substr(12));
    else if (Arg == "--version") Args.Version = true;
    else if (Arg == "--") {
      // Every argument after "--" goes to Positional, even one starting with "-" and even when no
      // command word has been seen yet. This inner loop also ends the outer one.
      for (++Index; Index < Argc; ++Index) Args.Positional.emplace_back(Argv[Index]);
    } else if (Arg.size() > 1 && Arg[0] == '-') throw EHostError("unknown option: " + std::string(Arg));
    else if (Args.Command.empty()) Args.Command = Arg;
    else Args.Positional.emplace_back(Arg);
  }
  return Args;
}

// The one positional argument a command takes.
std::string OneArgument(const TArguments& Args, std::string_view What) {
  // Commands with exactly one operand use this check. It rejects both a missing and an extra
  // operand, naming the first extra one.
  if (Args.Positional.empty()) throw EHostError(Args.Command + ": missing " + std::string(What) + " (see --help)");
  if (Args.Positional.size() > 1)
    throw EHostError(Args.Command + ": unexpected argument: " + Args.Positional[1] + " (see --help)");
  return Args.Positional.front();
}

// The flags say which options the command accepts. --watch and --data-home are checked by command
// name instead, so only run may take --watch and only desktop-entry may take --data-home. ShowKey
// defaults to false, so only inspect passes true.
void RejectOptions(const TArguments& Args, bool Output, bool Host, bool Force, bool ShowKey = false) {
  if (!Output && !Args.Output.empty()) throw EHostError(Args.Command + " takes no -o option");
  if (!Host && !Args.Host.empty()) throw EHostError(Args.Command + " takes no --host option");
  if (!Force && Args.Force) throw EHostError(Args.Command + " takes no --force option");
  if (!ShowKey && Args.ShowKey) throw EHostError(Args.Command + " takes no --show-key option");
  if (Args.Command != "run" && Args.Watch) throw EHostError(Args.Command + " takes no --watch option");
  if (Args.Command != "desktop-entry" && !Args.DataHome.empty())
    throw EHostError(Args.Command + " takes no --data-home option");
}

// Declared here because RunWorkspace calls it before its definition further down.
std::string DefaultHostPath();

// Starts the bare host on the workspace: checks what the host would refuse later, names the workspace in the
// host's environment and becomes the host, so signals and the exit code are the app's.
int RunWorkspace(const TArguments& Args) {
  // The path is expanded to a full one before it is put into the host's environment.
  const std::string Workspace = TPathUtils::FullHostPath(OneArgument(Args, "workspace file"));
  // The result is unused. The call is there so that a workspace this reader rejects fails here,
  // before the process is replaced.
  ReadWorkspaceSettings(Workspace);
  if (ListRunFiles(Workspace).empty())
    throw EHostError(Workspace + " lists no files to run (none is listed, included and enabled)");
  const std::string Host = Args.Host.empty() ? DefaultHostPath() : Args.Host;
  // access with X_OK checks both that the file exists and that it may be executed. errno then
  // explains the refusal.
  if (access(Host.c_str(), X_OK) != 0) throw EHostError("cannot run the host " + Host + ": " + std::strerror(errno));
  bool Packed = false;
  // A host that already carries a SETTINGS RCDATA resource is a packed app. If the resources
  // cannot be read at all, EHostError leaves Packed false and execv decides.
  try {
    Packed = ReadApplicationResources(Host).Find(RT_RCDATA, "SETTINGS") != nullptr;
  } catch (const EHostError&) {
    // Not an image with an application section: the host itself says whether it can run.
  }
  if (Packed) throw EHostError(Host + " is a packed app, which never runs a workspace; give the bare host");
  // The last argument, 1, overwrites any value inherited from the caller's environment.
  setenv(DeveloperRunWorkspaceVariable, Workspace.c_str(), 1);
  // When not watching, the variable is removed, so an inherited value cannot turn watching on.
  if (Args.Watch) setenv(DeveloperRunWatchVariable, "1", 1);
  else unsetenv(DeveloperRunWatchVariable);
  // execv replaces the process without flushing stdio buffers, so anything still buffered on
  // stdout would be lost.
  std::fflush(stdout);
  // The host gets only its own path as argv[0]. The workspace reaches it through the environment
  // set above.
  char* Argv[] = {const_cast<char*>(Host.c_str()), nullptr};
  execv(Host.c_str(), Argv);
  // execv returns only on failure, with errno set.
  throw EHostError("cannot run the host " + Host + ": " + std::strerror(errno));
}

// The signal that asked the build to stop; the build checks it between steps and removes what it wrote.
volatile std::sig_atomic_t GInterrupt = 0;

// The handler only stores the signal number in a volatile sig_atomic_t, which is all a handler may
// portably touch. The build polls the value through Options.Cancelled.
void OnInterrupt(int Signal) { GInterrupt = Signal; }

// SIGINT, SIGTERM and SIGHUP ask for a clean stop once; a second one ends the program at once (the
// handler is reset when it runs).
void CatchInterrupts() {
  struct sigaction Action {};
  Action.sa_handler = OnInterrupt;
  Action.sa_flags = SA_RESETHAND;
  // An empty mask blocks no further signals while the handler runs.
  sigemptyset(&Action.sa_mask);
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(Signal, &Action, nullptr);
}

std::string DefaultHostPath() {
  std::error_code Error;
  // On Linux, /proc/self/exe links to the running executable's file, so
  // /opt/lf/bin/lanternfold-pack yields /opt/lf/bin/lanternfold.
  const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error) throw EHostError("cannot find this program's folder to look for the host; give --host");
  return (Self.parent_path() / "lanternfold").string();
}

// A one-line bar on standard error, redrawn when the whole percentage changes.
class TProgressBar {
public:
  // The first call to reach either threshold switches the bar on, and it stays on until Finish.
  // Percent is truncated, so a Fraction of 0.999 shows 99, and the bar is redrawn only when that
  // whole number changes.
  void operator()(const TPackProgress& Progress) {
    if (!FActive) {
      if (Progress.TotalBytes < KProgressBytes && Progress.TotalFiles < KProgressFiles) return;
      FActive = true;
    }
    const int Percent = static_cast<int>(Progress.Fraction * 100.0);
    if (Percent == FPercent) return;
    FPercent = Percent;
    constexpr int Width = 40;
    // At 37%, Filled is 37 * 40 / 100 = 14, giving 14 '#' and 26 '-'.
    const int Filled = Percent * Width / 100;
    // "\r" returns to the start of the line so each draw overwrites the last. %3d keeps the
    // percentage three characters wide.
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(Filled), '#').c_str(),
                 std::string(static_cast<size_t>(Width - Filled), '-').c_str(), Percent);
    std::fflush(stderr);
  }
  // Ends the bar's line so that the next message starts on a line of its own, and prints nothing
  // if the bar never appeared. FPercent is not reset.
  void Finish() {
    if (FActive) std::fputc('\n', stderr);
    FActive = false;
  }

private:
  bool FActive = false;
  // Starting at -1 ensures the first active call draws, even at 0%.
  int FPercent = -1;
};

// --version takes precedence over everything, then help in any form, then the commands. Errors are
// thrown for main to report.
int Run(int Argc, char** Argv) {
  const TArguments Args = ParseArguments(Argc, Argv);
  if (Args.Version) {
    std::printf("lanternfold-pack %s\n", LANTERNFOLD_VERSION);
    return 0;
  }
  // "help X" and "X --help" both show one command's help, and "help" alone shows the full usage.
  if (Args.Command == "help" || (Args.Help && !Args.Command.empty())) {
    const std::string Topic = Args.Command == "help" ? (Args.Positional.empty() ? "" : Args.Positional.front())
                                                     : Args.Command;
    if (Topic.empty()) {
      std::fputs(Usage().c_str(), stdout);
      return 0;
    }
    const TCommandHelp* Command = FindCommand(Topic);
    if (!Command) throw EHostError("unknown command: " + Topic + " (see --help)");
    // Text is a string_view, which need not end in a null character, so it is copied into a
    // std::string before being passed to %s.
    std::printf("Usage:\n%s\n%s", std::string(Command->Text).c_str(), KOptions);
    return 0;
  }
  // With no command, the usage goes to stderr and the exit code is 1. With --help alone, it goes
  // to stdout with exit code 0.
  if (Args.Help || Args.Command.empty()) {
    std::fputs(Usage().c_str(), Args.Help ? stdout : stderr);
    return Args.Help ? 0 : 1;
  }

  if (Args.Command == "init") {
    // The arguments are Output, Host and Force: init takes -o and --force.
    RejectOptions(Args, true, false, true);
    const TInitResult Result = InitWorkspace({OneArgument(Args, "folder"), Args.Output, Args.Force});
    std::printf("wrote %s: %zu files\n", Result.WorkspacePath.c_str(), Result.FileCount);
    if (Result.HomePage.empty())
      std::fprintf(stderr, "lanternfold-pack: warning: no index.html in the folder; set \"homePage\" in %s\n",
                   Result.WorkspacePath.c_str());
    return 0;
  }

  if (Args.Command == "update") {
    RejectOptions(Args, false, false, false);
    // update takes one or two operands, so OneArgument does not fit. An empty second value is
    // passed when DIR is not given.
    if (Args.Positional.empty()) throw EHostError("update: missing workspace file (see --help)");
    if (Args.Positional.size() > 2)
      throw EHostError("update: unexpected argument: " + Args.Positional[2] + " (see --help)");
    const TUpdateResult Result =
        UpdateWorkspace({Args.Positional[0], Args.Positional.size() > 1 ? Args.Positional[1] : std::string()});
    for (const std::string& Name : Result.Added) std::printf("added %s\n", Name.c_str());
    for (const std::string& Name : Result.Removed) std::printf("removed %s\n", Name.c_str());
    std::printf("wrote %s: %zu files (%zu added, %zu removed) from %s\n", Result.WorkspacePath.c_str(),
                Result.FileCount, Result.Added.size(), Result.Removed.size(), Result.Folder.c_str());
    return 0;
  }

  if (Args.Command == "build") {
    RejectOptions(Args, true, true, false);
    TBuildOptions Options;
    Options.WorkspacePath = OneArgument(Args, "workspace file");
    Options.OutputPath = Args.Output;
    Options.HostPath = Args.Host.empty() ? DefaultHostPath() : Args.Host;
    // BuildPackage polls this between steps. It becomes true once a caught signal has stored its
    // number.
    Options.Cancelled = [] { return GInterrupt != 0; };
    TProgressBar Bar;
    // The progress callback is installed only when stderr is a terminal. It captures Bar by
    // reference, and Bar outlives the BuildPackage call.
    if (isatty(STDERR_FILENO)) Options.Progress = [&Bar](const TPackProgress& Progress) { Bar(Progress); };
    // Handlers are installed only for build, right before it starts. Every other command keeps the
    // default signal behaviour.
    CatchInterrupts();
    TBuildResult Result;
    try {
      Result = BuildPackage(Options);
    } catch (...) {
      // Finishing the bar first lets the following message start on a fresh line.
      Bar.Finish();
      if (GInterrupt != 0) {
        // Everything written is gone again; end the way the signal would have ended the program.
        std::fputs("lanternfold-pack: build interrupted; nothing was written\n", stderr);
        const int Signal = GInterrupt;
        // The default action is restored and the signal re-raised, so the process ends by that
        // signal and its parent sees it (a shell reports 130 for SIGINT).
        signal(Signal, SIG_DFL);
        raise(Signal);
      }
      // Any other failure is rethrown, and main prints it and exits with 1.
      throw;
    }
    Bar.Finish();
    std::printf("wrote %s: %zu archive entries, %zu external files\n", Result.OutputPath.c_str(),
                Result.ArchiveEntries.size(), Result.ExternalFiles.size());
    return 0;
  }

  if (Args.Command == "run") {
    RejectOptions(Args, false, true, false);
    // RunWorkspace only ever leaves by throwing, since on success the process has become the host.
    return RunWorkspace(Args);
  }

  if (Args.Command == "desktop-entry") {
    // No flags are set here; --data-home is allowed for this command by name inside RejectOptions.
    RejectOptions(Args, false, false, false);
    const TDesktopEntryResult Result = WriteDesktopEntry({OneArgument(Args, "executable or workspace"), Args.DataHome});
    std::printf("wrote %s\n", Result.EntryPath.c_str());
    if (!Result.IconPath.empty()) std::printf("wrote %s\n", Result.IconPath.c_str());
    std::printf("window class %s\n", Result.ClassName.c_str());
    // Given a workspace, the executable may not have been built yet. That case only warns, and the
    // exit code stays 0.
    if (access(Result.Executable.c_str(), X_OK) != 0)
      std::fprintf(stderr, "lanternfold-pack: warning: %s does not exist yet; build it before starting the app\n",
                   Result.Executable.c_str());
    return 0;
  }

  if (Args.Command == "inspect") {
    // The fifth argument lets inspect take --show-key.
    RejectOptions(Args, false, false, false, true);
    std::fputs(FormatPackageInfo(InspectPackage(OneArgument(Args, "executable"), Args.ShowKey)).c_str(), stdout);
    return 0;
  }

  // Reached for a command word that matches none of the branches above.
  throw EHostError("unknown command: " + Args.Command + " (see --help)");
}

} // namespace

// Every std::exception, including EHostError from argument parsing, is printed as
// "lanternfold-pack: error: ..." and ends with exit code 1.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "lanternfold-pack: error: %s\n", E.what());
    return 1;
  }
}
