#include "PosixEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <langinfo.h>
#include <locale.h>
#include <sstream>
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

std::string ConfigHome() {
  const char* ConfigHome = std::getenv("XDG_CONFIG_HOME");
  if (ConfigHome && ConfigHome[0] == '/') return ConfigHome;
  return HomeFolder() + "/.config";
}

// The folder the user's XDG configuration names for Key, or Fallback (under the home folder) when it names none.
std::string UserDirectory(const std::string& Key, const std::string& Fallback) {
  const std::string Home = HomeFolder();
  std::ifstream File(ConfigHome() + "/user-dirs.dirs", std::ios::binary);
  std::ostringstream Text;
  if (File) Text << File.rdbuf();
  std::string Folder = UserDirectoryFromConfig(Text.str(), Key, Home);
  if (Folder.empty()) Folder = Fallback.empty() ? Home : Home + "/" + Fallback;
  while (Folder.size() > 1 && Folder.back() == '/') Folder.pop_back();
  return Folder;
}
} // namespace

std::string UserDirectoryFromConfig(const std::string& ConfigText, const std::string& Key, const std::string& Home) {
  std::istringstream Lines(ConfigText);
  std::string Line;
  std::string Found;
  while (std::getline(Lines, Line)) {
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    const size_t Start = Line.find_first_not_of(" \t");
    if (Start == std::string::npos || Line[Start] == '#') continue;
    if (Line.compare(Start, Key.size() + 2, Key + "=\"") != 0) continue;
    const size_t ValueStart = Start + Key.size() + 2;
    const size_t ValueEnd = Line.find('"', ValueStart);
    if (ValueEnd == std::string::npos) continue;
    std::string Value = Line.substr(ValueStart, ValueEnd - ValueStart);
    if (Value.rfind("$HOME", 0) == 0 && (Value.size() == 5 || Value[5] == '/'))
      Value = Home + Value.substr(5);
    else if (Value.empty() || Value[0] != '/')
      continue;
    Found = Value; // the last assignment wins, as in a shell
  }
  return Found;
}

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

// Without a configured folder the desktop is ~/Desktop and the documents folder the home folder itself, as the
// XDG user-dirs tools answer.
std::string TPosixEnvironment::UserDesktopFolder() const { return UserDirectory("XDG_DESKTOP_DIR", "Desktop"); }
std::string TPosixEnvironment::UserDocumentsFolder() const { return UserDirectory("XDG_DOCUMENTS_DIR", ""); }

std::string TPosixEnvironment::DecimalSeparator() const {
  // A locale object of its own: the process's global locale is left as the toolkit set it.
  locale_t Numeric = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (Numeric == static_cast<locale_t>(0)) return ".";
  const char* Radix = ::nl_langinfo_l(RADIXCHAR, Numeric);
  std::string Separator = Radix && *Radix ? Radix : ".";
  ::freelocale(Numeric);
  return Separator;
}

} // namespace Lanternfold
