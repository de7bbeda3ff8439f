#include "PosixEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace Lanternfold {

namespace {
std::string WithSeparator(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

std::string HomeFolder() {
  if (const char* Home = std::getenv("HOME"); Home && *Home) return Home;
  if (const passwd* Entry = getpwuid(getuid()); Entry && Entry->pw_dir) return Entry->pw_dir;
  return "/tmp";
}
} // namespace

TPosixEnvironment::TPosixEnvironment(int Argc, char** Argv) {
  std::error_code Error;
  auto Path = std::filesystem::read_symlink("/proc/self/exe", Error);
  FExecutablePath = Error ? (Argc > 0 ? std::string(Argv[0]) : std::string()) : Path.string();
  for (int I = 1; I < Argc; ++I) FArguments.emplace_back(Argv[I]);
}

std::string TPosixEnvironment::TempFolder() const {
  const char* Tmp = std::getenv("TMPDIR");
  return WithSeparator(Tmp && *Tmp ? Tmp : "/tmp");
}

std::string TPosixEnvironment::LocalAppDataFolder() const {
  const char* DataHome = std::getenv("XDG_DATA_HOME");
  // Only an absolute XDG path counts; relative values are to be ignored.
  if (DataHome && DataHome[0] == '/') return WithSeparator(DataHome);
  return WithSeparator(HomeFolder() + "/.local/share");
}

std::string TPosixEnvironment::UserIdentity() const { return std::to_string(getuid()); }

} // namespace Lanternfold
