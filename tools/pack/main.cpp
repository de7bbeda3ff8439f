// lanternfold-pack: the packager's command line. The work itself is done by content/PackageWriter.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "HostError.h"
#include "content/PackageWriter.h"

using namespace Lanternfold;

namespace {

constexpr const char* KUsage =
    "Usage: lanternfold-pack <command> [options]\n"
    "\n"
    "Commands:\n"
    "  init DIR [-o PROJECT.web] [--force]\n"
    "      Write a workspace listing every file below DIR except hidden ones (names starting with\n"
    "      \".\"), with default settings, a fresh guid and content key, and DIR's index.html as start\n"
    "      page. The workspace goes to DIR/<DIR name>.web unless -o says otherwise; its folder is the\n"
    "      project folder the listed paths are relative to. An existing workspace is only replaced\n"
    "      with --force.\n"
    "  build PROJECT.web [-o OUT] [--host PATH]\n"
    "      Pack the workspace into an executable: the host with the enciphered settings and the\n"
    "      archive of the included, enabled internal files (enciphered ones as .wtex), and the external\n"
    "      files as enciphered .webex files beside it. OUT defaults to the workspace's name without\n"
    "      extension, beside it; the host defaults to the lanternfold beside this program.\n"
    "  inspect EXE\n"
    "      Print a packed executable's settings (deciphered) and its archive listing.\n"
    "\n"
    "Options:\n"
    "  -o, --output PATH   where init writes the workspace or build writes the executable\n"
    "  --host PATH         the host executable build packs into\n"
    "  --force             let init replace an existing workspace\n"
    "  -h, --help          show this help\n";

// Projects at least this large show a progress bar when standard error is a terminal.
constexpr uint64_t KProgressBytes = 16ull << 20;
constexpr size_t KProgressFiles = 1000;

struct TArguments {
  std::string Command;
  std::vector<std::string> Positional;
  std::string Output;
  std::string Host;
  bool Force = false;
  bool Help = false;
};

TArguments ParseArguments(int Argc, char** Argv) {
  TArguments Args;
  for (int Index = 1; Index < Argc; ++Index) {
    const std::string_view Arg = Argv[Index];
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
    else if (Arg == "--") {
      for (++Index; Index < Argc; ++Index) Args.Positional.emplace_back(Argv[Index]);
    } else if (Arg.size() > 1 && Arg[0] == '-') throw EHostError("unknown option: " + std::string(Arg));
    else if (Args.Command.empty()) Args.Command = Arg;
    else Args.Positional.emplace_back(Arg);
  }
  return Args;
}

// The one positional argument a command takes.
std::string OneArgument(const TArguments& Args, std::string_view What) {
  if (Args.Positional.empty()) throw EHostError(Args.Command + ": missing " + std::string(What) + " (see --help)");
  if (Args.Positional.size() > 1)
    throw EHostError(Args.Command + ": unexpected argument: " + Args.Positional[1] + " (see --help)");
  return Args.Positional.front();
}

void RejectOptions(const TArguments& Args, bool Output, bool Host, bool Force) {
  if (!Output && !Args.Output.empty()) throw EHostError(Args.Command + " takes no -o option");
  if (!Host && !Args.Host.empty()) throw EHostError(Args.Command + " takes no --host option");
  if (!Force && Args.Force) throw EHostError(Args.Command + " takes no --force option");
}

std::string DefaultHostPath() {
  std::error_code Error;
  const std::filesystem::path Self = std::filesystem::read_symlink("/proc/self/exe", Error);
  if (Error) throw EHostError("cannot find this program's folder to look for the host; give --host");
  return (Self.parent_path() / "lanternfold").string();
}

// A one-line bar on standard error, redrawn when the whole percentage changes.
class TProgressBar {
public:
  void operator()(const TPackProgress& Progress) {
    if (!FActive) {
      if (Progress.TotalBytes < KProgressBytes && Progress.TotalFiles < KProgressFiles) return;
      FActive = true;
    }
    const int Percent = static_cast<int>(Progress.Fraction * 100.0);
    if (Percent == FPercent) return;
    FPercent = Percent;
    constexpr int Width = 40;
    const int Filled = Percent * Width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(Filled), '#').c_str(),
                 std::string(static_cast<size_t>(Width - Filled), '-').c_str(), Percent);
    std::fflush(stderr);
  }
  void Finish() {
    if (FActive) std::fputc('\n', stderr);
    FActive = false;
  }

private:
  bool FActive = false;
  int FPercent = -1;
};

int Run(int Argc, char** Argv) {
  const TArguments Args = ParseArguments(Argc, Argv);
  if (Args.Help || Args.Command.empty() || Args.Command == "help") {
    std::fputs(KUsage, Args.Help || Args.Command == "help" ? stdout : stderr);
    return Args.Help || Args.Command == "help" ? 0 : 1;
  }

  if (Args.Command == "init") {
    RejectOptions(Args, true, false, true);
    const TInitResult Result = InitWorkspace({OneArgument(Args, "folder"), Args.Output, Args.Force});
    std::printf("wrote %s: %zu files\n", Result.WorkspacePath.c_str(), Result.FileCount);
    if (Result.HomePage.empty())
      std::fprintf(stderr, "lanternfold-pack: warning: no index.html in the folder; set \"homePage\" in %s\n",
                   Result.WorkspacePath.c_str());
    return 0;
  }

  if (Args.Command == "build") {
    RejectOptions(Args, true, true, false);
    TBuildOptions Options;
    Options.WorkspacePath = OneArgument(Args, "workspace file");
    Options.OutputPath = Args.Output;
    Options.HostPath = Args.Host.empty() ? DefaultHostPath() : Args.Host;
    TProgressBar Bar;
    if (isatty(STDERR_FILENO)) Options.Progress = [&Bar](const TPackProgress& Progress) { Bar(Progress); };
    TBuildResult Result;
    try {
      Result = BuildPackage(Options);
    } catch (...) {
      Bar.Finish();
      throw;
    }
    Bar.Finish();
    std::printf("wrote %s: %zu archive entries, %zu external files\n", Result.OutputPath.c_str(),
                Result.ArchiveEntries.size(), Result.ExternalFiles.size());
    return 0;
  }

  if (Args.Command == "inspect") {
    RejectOptions(Args, false, false, false);
    std::fputs(FormatPackageInfo(InspectPackage(OneArgument(Args, "executable"))).c_str(), stdout);
    return 0;
  }

  throw EHostError("unknown command: " + Args.Command + " (see --help)");
}

} // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "lanternfold-pack: error: %s\n", E.what());
    return 1;
  }
}
