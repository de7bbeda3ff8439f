#pragma once
// Program entry: the window class name, the command-line switches, the single-instance rule and the steps
// that lead from process start to the main window's message loop.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TPlatform.h"

namespace Lanternfold {

// 32-bit path hash over the UTF-16 code units of the executable's full path: rotate left by 5, xor the unit.
uint32_t PathHash(std::string_view ExecutablePath);
// "{APP-<file name>-<hash as 8 upper-case hex digits>}".
std::string WindowClassName(std::string_view ExecutablePath);

// The application's name on the desktop: "lanternfold-" and the guid's letters and digits in lower case
// ("lanternfold-app" for a guid without any). The host gives its windows this class (WM_CLASS, and the
// application id on Wayland), and the packager's desktop entry names its file, its icon and its
// StartupWMClass after it, so the desktop ties the running windows to the entry.
std::string DesktopClassName(std::string_view Guid);

// The switches the host honours, by position (case-sensitive).
struct TCommandLine {
  bool Close = false;           // argument 1 is "/CLOSE"
  bool HasStyleFile = false;    // "--STYLE-FILE" path
  bool HasStyleName = false;    // "--STYLE" name
  std::string StyleArgument;    // argument 2 when a style switch is given
  std::string Url;              // argument 4 after "--URL" in position 3, when not empty
};
TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments);

enum class TInstanceDecision { Continue, Stop };
// Finds a running instance under ClassName; without arguments it is raised and this process stops; with
// arguments they are handed over and this process stops only when the hand-over is accepted (answer 1).
TInstanceDecision SingleInstanceStep(IInstanceChannel& Channel, const std::string& ClassName,
                                     const std::vector<std::string>& Arguments);

// The program body: loads the settings, applies the single-instance rule and "/CLOSE", creates the main
// window and runs the message loop. Returns the process exit code.
int ProgramMain(TPlatform& Platform);

// Message box text when the settings resource cannot be loaded.
inline constexpr std::string_view SettingsLoadFailedText = "Failed to Load Resource Settings!";
inline constexpr std::string_view ApplicationTitle = "Marrowgate";

} // namespace Lanternfold
