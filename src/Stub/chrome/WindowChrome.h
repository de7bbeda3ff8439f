#pragma once
// The main window's chrome as rules without a toolkit: how the settings dress the window, the user's saved
// choices and the run-at-login policy, where the window is placed at start, where it goes against a screen
// edge, the fade-in curve and the built-in tray menu. TfrmMain applies these through IMainWindow and ITrayIcon.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IApplication.h"
#include "platform/IRegistryStore.h"
#include "platform/MenuModel.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

// ---------------------------------------------------------------- dressing

// What the settings make of the window at start.
struct TWindowDressing {
  TShadowSettings Shadow; // declared with the window interface, which draws it
  bool StayOnTop = false;
  bool MinimizeButton = true;
  bool MaximizeButton = true;
  TBorderStyle Border = TBorderStyle::Sizeable;
  bool Maximized = false; // window.fullScreen: the window starts maximized
  bool DragPanel = false; // frameless: the page area doubles as the drag handle
  bool TrayIconVisible = false;
  std::string TrayHint;
  bool operator==(const TWindowDressing&) const = default;
};
TWindowDressing DressingFromSettings(const TProjectItem& Settings);

// ui.appMargin as a number (default 30; negative margins are taken as none).
int AppMargin(const TProjectItem& Settings);

// ---------------------------------------------------------------- user choices

enum class TEdgePosition { Left, Top, Right, Bottom };
// "epLeft" .. "epBottom"; ParseEdge compares without regard to case and gives nullopt for any other text.
std::string_view EdgeName(TEdgePosition Edge);
std::optional<TEdgePosition> ParseEdge(std::string_view Text);

// The six choices the main window keeps in "<registry base>\Settings".
struct TUserChoices {
  bool UsePopOut = false;
  TEdgePosition Edge = TEdgePosition::Left; // an unknown or missing text selects Left
  bool RunAtLogin = false;
  bool MinToTray = false;
  bool StartMin = false;
  bool StartMax = false;
  bool operator==(const TUserChoices&) const = default;
};
std::string SettingsKeyPath(std::string_view RegistryBase);
std::string FormPositionKeyPath(std::string_view RegistryBase);
// Reads the pop-out choices and the start options (run at login is decided by the start-up policy).
TUserChoices ReadUserChoices(IRegistryStore& Registry, std::string_view RegistryBase);
void WriteUserChoices(IRegistryStore& Registry, std::string_view RegistryBase, const TUserChoices& Choices);
// The stored run-at-login choice ("AutoRunAtStartup"); nullopt when none is stored.
std::optional<bool> ReadStoredRunAtLogin(IRegistryStore& Registry, std::string_view RegistryBase);

// advanced.startupBehavior: whether the "Run at Startup" item shows, and what happens to the login entry.
struct TRunAtLoginPolicy {
  enum TAction { Keep, Register, Unregister } Action = Keep;
  bool ItemVisible = true;
  std::optional<bool> RunAtLogin; // nullopt: left as it was
  bool operator==(const TRunAtLoginPolicy&) const = default;
};
// Stored is the user's stored choice ("AutoRunAtStartup"), nullopt when none is stored.
TRunAtLoginPolicy StartupBehaviorPolicy(std::string_view StartupBehavior, std::optional<bool> Stored);

// "Start Minimized" / "Start Maximized": the two never both end up on.
void ToggleStartMinimized(TUserChoices& Choices);
void ToggleStartMaximized(TUserChoices& Choices);

// ---------------------------------------------------------------- placement

// The saved outer bounds ("FormPosition"); each value may be missing.
struct TSavedPosition {
  std::optional<int> Left, Top, Width, Height;
};
TSavedPosition ReadSavedPosition(IRegistryStore& Registry, std::string_view RegistryBase);
void WriteSavedPosition(IRegistryStore& Registry, std::string_view RegistryBase, const TWindowRect& Bounds);

// Where the window goes at first show.
enum class TFirstShowPosition {
  Centered, // the middle of the work area
  System,   // the window manager chooses
  Saved,    // the saved position (Left/Top of the placement)
};
struct TPlacement {
  bool ApplySize = true; // false: full screen keeps the designed size
  int ClientWidth = 0, ClientHeight = 0;
  std::optional<int> Left, Top;               // from the saved position
  std::optional<int> OuterWidth, OuterHeight; // the saved size, for a resizable window
  TFirstShowPosition Position = TFirstShowPosition::Centered;
  bool operator==(const TPlacement&) const = default;
};
// A complete saved position wins over centring unless advanced.centerWin asks for it or
// advanced.saveUserWinPos is "false" (then the window manager places the window).
TPlacement ComputePlacement(const TProjectItem& Settings, const TSavedPosition& Saved);

// The window in the middle of the work area, never left of or above its left and top edges.
TWindowRect CenterOnWorkArea(const TWindowRect& Window, const TWindowRect& WorkArea);
// A saved rectangle that no longer shows any part inside the work area (a monitor that has gone) is moved back
// inside it; otherwise it is kept as it is.
TWindowRect KeepOnWorkArea(const TWindowRect& Window, const TWindowRect& WorkArea);
// The pop-out window against an edge of the work area.
TWindowRect PlaceAgainstEdge(TEdgePosition Edge, const TWindowRect& Window, const TWindowRect& WorkArea);

// ---------------------------------------------------------------- fade-in

inline constexpr unsigned FadeInDelayMs = 1000;
inline constexpr unsigned FadeInStepMs = 16;
inline constexpr uint64_t FadeInLengthMs = 500;
inline constexpr uint64_t FadeInMarginsMs = 50;
// trunc(t^3 x 255) with t = elapsed / 500 ms; 255 from 500 ms on.
uint8_t FadeInAlpha(uint64_t ElapsedMs);
// The packaged name of the background image: "appback-" + the file-name part of ui.backgroundImg.
std::string BackgroundImageKey(std::string_view Setting);
// A ".gif" name (any letter case) is shown as an animation.
bool IsGifName(std::string_view Name);

// ---------------------------------------------------------------- tray menu

// Ids of the built-in tray menu's entries.
namespace TrayMenuId {
inline constexpr int ShowWindow = 1;
inline constexpr int UsePopout = 2;
inline constexpr int PopoutPosition = 3;
inline constexpr int EdgeLeft = 4;
inline constexpr int EdgeTop = 5;
inline constexpr int EdgeRight = 6;
inline constexpr int EdgeBottom = 7;
inline constexpr int MinimizeToSystemTray = 8;
inline constexpr int RunAtStartup = 9;
inline constexpr int StartMinimized = 10;
inline constexpr int StartMaximized = 11;
inline constexpr int Language = 12;
inline constexpr int DeveloperConsole = 13;
inline constexpr int About = 14;
inline constexpr int Help = 15;
inline constexpr int Exit = 16;
} // namespace TrayMenuId
inline constexpr int EdgeRadioGroup = 1;

// What the tray menu shows besides its fixed entries.
struct TTrayMenuState {
  TUserChoices Choices;
  bool RunAtStartupVisible = true;
  bool LanguageVisible = false;
  bool DeveloperConsoleVisible = false;
  bool AboutVisible = true;
};
TTrayMenuState TrayMenuStateFromSettings(const TProjectItem& Settings, const TUserChoices& Choices,
                                         bool RunAtStartupVisible);
// The built-in tray menu, with the English captions.
TMenu BuildPresetTrayMenu(const TTrayMenuState& State);
// The entry with the id (searching submenus); null when there is none.
TMenuEntry* FindMenuEntry(TMenu& Menu, int Id);

} // namespace Lanternfold
