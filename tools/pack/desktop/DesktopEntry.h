#pragma once
// The packager's desktop entry: a freedesktop ".desktop" file and the app's icon written into the user's data
// folder, so that the desktop's launcher lists the app with its name and icon and groups its windows.
#include <string>

namespace Lanternfold {

struct TDesktopEntryOptions {
  std::string Source;   // a packed executable, or a workspace (then the executable is where build writes)
  std::string DataHome; // empty: $XDG_DATA_HOME, else ~/.local/share
};

struct TDesktopEntryResult {
  std::string ClassName;  // DesktopClassName of the app's guid: the file names and StartupWMClass
  std::string EntryPath;  // <data home>/applications/<class>.desktop
  std::string IconPath;   // <data home>/icons/hicolor/<size>x<size>/apps/<class>.png; empty without an icon
  int IconSize = 0;
  std::string Executable; // the Exec line's program (absolute)
};

// Writes the entry (Type, Name, Comment, Exec, Icon, StartupWMClass, Categories, Terminal) and the icon:
// a PNG as it is, or the largest image of an ICO, as a PNG of the icon theme's nearest standard size not
// above it (scaled down, and centred on a transparent square when it is not square). Both files are
// written beside their place and renamed into it. Fails with EHostError naming the fault.
TDesktopEntryResult WriteDesktopEntry(const TDesktopEntryOptions& Options);

// The text of one Exec argument: always quoted, with the characters the desktop entry format reserves escaped.
std::string DesktopExecArgument(const std::string& Argument);

} // namespace Lanternfold
