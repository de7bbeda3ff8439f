/*
 * Manages run-at-login as one desktop-entry file per identity in the autostart folder. Register
 * checks the identity and the executable path, builds the entry text with a quoted and escaped
 * Exec line, creates the folder and writes the file through TFileReplacement. Unregister deletes
 * the file and Registered tests for it. All three go through EntryPath, so an identity that is
 * unfit as a file name never gets an entry.
 */
#include "platform/posix/XdgAutostart.h"

#include <cstdlib>
#include <exception>
#include <filesystem>

#include "TextUtils.h"
#include "bridge/FileOperations.h"

namespace Lanternfold {

namespace {

std::string ConfigHome() {
  // A relative XDG_CONFIG_HOME is ignored; with HOME unset as well the result is "/.config".
  if (const char* Xdg = std::getenv("XDG_CONFIG_HOME"); Xdg && Xdg[0] == '/') return Xdg;
  const char* Home = std::getenv("HOME");
  return std::string(Home ? Home : "") + "/.config";
}

// Rejects blank names, "." and "..", and anything holding a separator or NUL, so an entry cannot
// land outside the folder.
bool IsSafeFileName(const std::string& Name) {
  return !Trim(Name).empty() && Name != "." && Name != ".." && Name.find_first_of("/\\") == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

// A desktop-entry string value: backslash, tab, and a leading blank written as escapes.
std::string EscapeString(const std::string& Text) {
  std::string Out;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    if (C == '\\') Out += "\\\\";
    else if (C == '\t') Out += "\\t";
    else if (C == ' ' && I == 0) Out += "\\s";
    else Out += C;
  }
  return Out;
}

} // namespace

std::string DesktopEntryExec(const std::string& Path) {
  // The three-character literal keeps the NUL in the set; a plain C string would end before it.
  if (Path.empty() || Path.find_first_of(std::string("\n\r\0", 3)) != std::string::npos) return {};
  // The Exec syntax: an argument with reserved characters goes in double quotes, inside which '"', '`', '$' and
  // '\' are escaped with a backslash; a '%' is doubled (field codes). The whole value is then a string value.
  static constexpr std::string_view Reserved = " \t\"'\\><~|&;$*?#()`=";
  std::string Argument;
  for (char C : Path) {
    // For example, /opt/my app/a$b%1 becomes "/opt/my app/a\$b%%1" in quotes, because of the
    // blank, and EscapeString then doubles that added backslash.
    if (C == '"' || C == '`' || C == '$' || C == '\\') Argument += '\\';
    if (C == '%') Argument += '%';
    Argument += C;
  }
  if (Path.find_first_of(Reserved) != std::string::npos) Argument = "\"" + Argument + "\"";
  return EscapeString(Argument);
}

std::string AutostartEntryText(const std::string& ExecutablePath, const std::string& Name) {
  std::string Title = Name;
  for (char& C : Title)
    if (C == '\n' || C == '\r') C = ' ';
  return "[Desktop Entry]\nType=Application\nName=" + EscapeString(Title) +
         "\nExec=" + DesktopEntryExec(ExecutablePath) + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

TXdgAutostart::TXdgAutostart(std::string Folder) : FFolder(std::move(Folder)) {
  if (FFolder.empty()) FFolder = ConfigHome() + "/autostart";
}

std::string TXdgAutostart::EntryPath(const std::string& Identity) const {
  if (!IsSafeFileName(Identity)) return {};
  return FFolder + "/" + Identity + ".desktop";
}

bool TXdgAutostart::Register(const std::string& Identity, const std::string& ExecutablePath, const std::string& Name) {
  const std::string Path = EntryPath(Identity);
  // Both inputs are checked before anything on disk is created.
  if (Path.empty() || DesktopEntryExec(ExecutablePath).empty()) return false;
  try {
    std::error_code Ignored;
    // Folder errors are ignored here; any exception from writing the entry ends as false below.
    std::filesystem::create_directories(FFolder, Ignored);
    TFileReplacement File(Path);
    File.Write(AutostartEntryText(ExecutablePath, Name));
    File.Commit();
    return true;
  } catch (const std::exception&) {
    return false; // failures are silent, as with the registry
  }
}

bool TXdgAutostart::Unregister(const std::string& Identity) {
  const std::string Path = EntryPath(Identity);
  // An identity that cannot name a file has no entry, so there is nothing to remove.
  if (Path.empty()) return true;
  std::error_code Error;
  std::filesystem::remove(Path, Error);
  // Success means the file is absent afterwards, whether or not remove found it; an error from
  // exists also reads as absent.
  return !std::filesystem::exists(Path, Error);
}

bool TXdgAutostart::Registered(const std::string& Identity) const {
  const std::string Path = EntryPath(Identity);
  std::error_code Error;
  return !Path.empty() && std::filesystem::exists(Path, Error);
}

} // namespace Lanternfold
