/*
 * Turns project settings and stored user choices into the main window's dressing, placement,
 * fade-in and tray menu. Settings arrive as text fields of TProjectItem and are parsed with
 * fallbacks, such as 900 × 500 for the window size. User choices and the window position live in
 * an IRegistryStore, under "<base>\Settings" and "<base>\Settings\FormPosition". The read and
 * write functions in each pair share the same value names. The tray menu is built from a
 * TTrayMenuState snapshot, and its entries are found again by id.
 */
#include "chrome/WindowChrome.h"

#include <algorithm>
#include <exception>

#include "TextUtils.h"
#include "chrome/ColorText.h"
#include "settings/RegistrySettings.h"

namespace Lanternfold {

namespace {

// Client size used when the setting is missing or not a number; the margin is then added on both
// sides.
constexpr int DefaultWinWidth = 900;
constexpr int DefaultWinHeight = 500;
constexpr int DefaultAppMargin = 30;

// Value names under the Settings key; reading and writing use the same constants, so a rename
// affects both.
constexpr std::string_view UsePopOutValue = "UsePopOut";
constexpr std::string_view PopPosValue = "popPos";
constexpr std::string_view AutoRunValue = "AutoRunAtStartup";
constexpr std::string_view MinToTrayValue = "MinToTray";
constexpr std::string_view StartMinValue = "StartMin";
constexpr std::string_view StartMaxValue = "StartMax";

// Used where a missing value must stay distinguishable from a default: the run-at-login choice and
// the saved position.
std::optional<int> ReadOptionalInteger(IRegistryStore& Registry, std::string_view Key, std::string_view Name) {
  // A value of another type or an unreadable store counts as missing, as with the registry helpers.
  try {
    return Registry.ReadInteger(Key, Name);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TMenuEntry Command(int Id, std::string Caption) {
  TMenuEntry Entry;
  Entry.Id = Id;
  Entry.Caption = std::move(Caption);
  return Entry;
}

TMenuEntry Check(int Id, std::string Caption, bool Checked) {
  TMenuEntry Entry = Command(Id, std::move(Caption));
  Entry.Kind = TMenuEntryKind::Check;
  Entry.Checked = Checked;
  return Entry;
}

// Built on Check, which is built on Command, so a radio entry keeps its id, caption and checked
// state, and all edge radios share EdgeRadioGroup.
TMenuEntry Radio(int Id, std::string Caption, bool Checked) {
  TMenuEntry Entry = Check(Id, std::move(Caption), Checked);
  Entry.Kind = TMenuEntryKind::Radio;
  Entry.RadioGroup = EdgeRadioGroup;
  return Entry;
}

} // namespace

// ---------------------------------------------------------------- dressing

int AppMargin(const TProjectItem& Settings) {
  // Non-numeric text gives 30; a negative number gives 0.
  return std::max(0, StrToIntDef(Settings.FAppMargin, DefaultAppMargin));
}

TWindowDressing DressingFromSettings(const TProjectItem& S) {
  TWindowDressing D;
  D.Shadow.Visible = SameText(S.FUseShadow, "True");
  // The colour, opacity, offsets and blur are read only for a visible shadow; otherwise D.Shadow
  // keeps its defaults.
  if (D.Shadow.Visible) {
    if (const auto Color = ColorFromText(S.FShadowColor)) D.Shadow.Color = *Color;
    // The opacity is a byte: a number outside 0..255 is clamped to the nearer end rather than wrapped, so
    // "300" gives a fully opaque shadow and "-5" none (wrapping would make 256 invisible and -1 opaque).
    D.Shadow.Opacity = static_cast<uint8_t>(std::clamp(StrToIntDef(S.FShadowAlpha, 200), 0, 255));
    D.Shadow.OffsetX = StrToIntDef(S.FShadowOffsetX, 10);
    D.Shadow.OffsetY = StrToIntDef(S.FShadowOffsetY, 10);
    D.Shadow.Blur = StrToIntDef(S.FShadowBlur, 5);
  }
  D.StayOnTop = IsTrue(S.FWinStayOnTop);
  // Only the text "false", in any case, hides a button; an empty setting keeps it.
  D.MinimizeButton = !SameText(S.FWinShowMinBtn, "false");
  D.MaximizeButton = !SameText(S.FWinShowMaxBtn, "false");
  const bool Fixed = SameText(S.FWinResizable, "false");
  D.Border = Fixed ? TBorderStyle::Single : TBorderStyle::Sizeable;
  D.Maximized = IsTrue(S.FWinFullScreen);
  // A frameless window that is also fixed gets no border; a resizable one stays Sizeable. Either
  // way it loses both buttons and gets a drag panel.
  if (IsTrue(S.FWinFrameless)) {
    D.Border = Fixed ? TBorderStyle::None : TBorderStyle::Sizeable;
    D.MinimizeButton = D.MaximizeButton = false;
    D.DragPanel = true;
  }
  D.TrayIconVisible = SameText(S.FUseTrayIcon, "True");
  D.TrayHint = S.FWinTitle;
  return D;
}

// ---------------------------------------------------------------- user choices

std::string_view EdgeName(TEdgePosition Edge) {
  switch (Edge) {
  case TEdgePosition::Left: return "epLeft";
  case TEdgePosition::Top: return "epTop";
  case TEdgePosition::Right: return "epRight";
  case TEdgePosition::Bottom: return "epBottom";
  }
  // Reached only for a value outside the enumerators.
  return "epLeft";
}

std::optional<TEdgePosition> ParseEdge(std::string_view Text) {
  for (TEdgePosition Edge : {TEdgePosition::Left, TEdgePosition::Top, TEdgePosition::Right, TEdgePosition::Bottom})
    if (SameText(Text, EdgeName(Edge))) return Edge;
  return std::nullopt;
}

std::string SettingsKeyPath(std::string_view RegistryBase) { return std::string(RegistryBase) + "\\Settings"; }

std::string FormPositionKeyPath(std::string_view RegistryBase) {
  return std::string(RegistryBase) + "\\Settings\\FormPosition";
}

TUserChoices ReadUserChoices(IRegistryStore& Registry, std::string_view RegistryBase) {
  const std::string Key = SettingsKeyPath(RegistryBase);
  TUserChoices C;
  C.UsePopOut = ReadRegBool(Registry, Key, UsePopOutValue, false);
  // A missing value reads as "epTop", but stored text that does not parse falls back to Left.
  C.Edge = ParseEdge(ReadRegString(Registry, Key, PopPosValue, "epTop")).value_or(TEdgePosition::Left);
  C.MinToTray = ReadRegBool(Registry, Key, MinToTrayValue, false);
  C.StartMin = ReadRegBool(Registry, Key, StartMinValue, false);
  C.StartMax = ReadRegBool(Registry, Key, StartMaxValue, false);
  return C;
}

std::optional<bool> ReadStoredRunAtLogin(IRegistryStore& Registry, std::string_view RegistryBase) {
  // A missing value returns nullopt, so StartupBehaviorPolicy can apply its own default.
  const auto Value = ReadOptionalInteger(Registry, SettingsKeyPath(RegistryBase), AutoRunValue);
  if (!Value) return std::nullopt;
  return *Value != 0;
}

void WriteUserChoices(IRegistryStore& Registry, std::string_view RegistryBase, const TUserChoices& C) {
  const std::string Key = SettingsKeyPath(RegistryBase);
  WriteRegBool(Registry, Key, UsePopOutValue, C.UsePopOut);
  WriteRegString(Registry, Key, PopPosValue, EdgeName(C.Edge));
  // RunAtLogin is written here but read back only through ReadStoredRunAtLogin, not
  // ReadUserChoices.
  WriteRegBool(Registry, Key, AutoRunValue, C.RunAtLogin);
  WriteRegBool(Registry, Key, MinToTrayValue, C.MinToTray);
  WriteRegBool(Registry, Key, StartMinValue, C.StartMin);
  WriteRegBool(Registry, Key, StartMaxValue, C.StartMax);
}

TRunAtLoginPolicy StartupBehaviorPolicy(std::string_view StartupBehavior, std::optional<bool> Stored) {
  TRunAtLoginPolicy P;
  // 0 hides the item and unregisters; 1 and 2 show it and follow the stored choice; 3 hides it and
  // registers; other numbers keep TRunAtLoginPolicy's defaults.
  switch (StrToIntDef(StartupBehavior, 0)) {
  case 0:
    P.ItemVisible = false;
    P.RunAtLogin = false;
    P.Action = TRunAtLoginPolicy::Unregister;
    break;
  case 1:
  case 2: {
    // With nothing stored, "2" means on and "1" means off; a stored choice wins either way.
    const bool On = Stored.value_or(StrToIntDef(StartupBehavior, 0) == 2);
    P.RunAtLogin = On;
    P.Action = On ? TRunAtLoginPolicy::Register : TRunAtLoginPolicy::Unregister;
    break;
  }
  case 3:
    P.ItemVisible = false;
    P.RunAtLogin = true;
    P.Action = TRunAtLoginPolicy::Register;
    break;
  default:
    break; // other numbers change nothing
  }
  return P;
}

void ToggleStartMinimized(TUserChoices& C) {
  // Keeps the two exclusive when one is switched on. Example: StartMax on and StartMin off becomes
  // StartMax off and StartMin on.
  if (C.StartMax && !C.StartMin) C.StartMax = false;
  C.StartMin = !C.StartMin;
}

void ToggleStartMaximized(TUserChoices& C) {
  if (C.StartMin && !C.StartMax) C.StartMin = false;
  C.StartMax = !C.StartMax;
}

// ---------------------------------------------------------------- placement

TSavedPosition ReadSavedPosition(IRegistryStore& Registry, std::string_view RegistryBase) {
  const std::string Key = FormPositionKeyPath(RegistryBase);
  // Each coordinate is optional on its own; a partly stored position stays partial.
  return {ReadOptionalInteger(Registry, Key, "Left"), ReadOptionalInteger(Registry, Key, "Top"),
          ReadOptionalInteger(Registry, Key, "Width"), ReadOptionalInteger(Registry, Key, "Height")};
}

void WriteSavedPosition(IRegistryStore& Registry, std::string_view RegistryBase, const TWindowRect& Bounds) {
  const std::string Key = FormPositionKeyPath(RegistryBase);
  WriteRegInteger(Registry, Key, "Left", Bounds.Left);
  WriteRegInteger(Registry, Key, "Top", Bounds.Top);
  WriteRegInteger(Registry, Key, "Width", Bounds.Width);
  WriteRegInteger(Registry, Key, "Height", Bounds.Height);
}

TPlacement ComputePlacement(const TProjectItem& S, const TSavedPosition& Saved) {
  TPlacement P;
  // A full-screen window keeps the system size and is centred, whatever was saved.
  if (IsTrue(S.FWinFullScreen)) {
    P.ApplySize = false;
    P.Position = TFirstShowPosition::Centered;
    return P;
  }
  const int Margin = AppMargin(S);
  P.Left = Saved.Left;
  P.Top = Saved.Top;
  // Example: width "800" with margin "30" gives 860; a width of "0" or less gives 1 + 60.
  P.ClientWidth = std::max(1, StrToIntDef(S.FWinWidth, DefaultWinWidth)) + 2 * Margin;
  P.ClientHeight = std::max(1, StrToIntDef(S.FWinHeight, DefaultWinHeight)) + 2 * Margin;
  const bool SaveUserWinPos = IsTrue(S.FSaveUserWinPos);
  // A saved size of nothing (a damaged store) is no size to restore.
  if (SameText(S.FWinResizable, "True") && SaveUserWinPos) {
    if (Saved.Width && *Saved.Width > 0) P.OuterWidth = Saved.Width;
    if (Saved.Height && *Saved.Height > 0) P.OuterHeight = Saved.Height;
  }
  // The order sets priority: CenterWin beats a disabled save, which beats a saved position; a
  // position needs both Left and Top.
  if (IsTrue(S.FCenterWin))
    P.Position = TFirstShowPosition::Centered;
  else if (SameText(S.FSaveUserWinPos, "false"))
    P.Position = TFirstShowPosition::System;
  else if (Saved.Left && Saved.Top)
    P.Position = TFirstShowPosition::Saved;
  else
    P.Position = TFirstShowPosition::Centered;
  return P;
}

TWindowRect CenterOnWorkArea(const TWindowRect& Window, const TWindowRect& WorkArea) {
  TWindowRect R = Window;
  // std::max keeps the top-left corner on the work area when the window is larger. Example: a work
  // area 1000 wide and a window 1200 wide give -100, so 0.
  R.Left = std::max(WorkArea.Left, WorkArea.Left + (WorkArea.Width - Window.Width) / 2);
  R.Top = std::max(WorkArea.Top, WorkArea.Top + (WorkArea.Height - Window.Height) / 2);
  return R;
}

TWindowRect KeepOnWorkArea(const TWindowRect& Window, const TWindowRect& WorkArea) {
  // Strict comparisons, so a window that only touches the work area's edge counts as off it and is
  // centred.
  const bool Overlaps = Window.Left < WorkArea.Left + WorkArea.Width && Window.Left + Window.Width > WorkArea.Left &&
                        Window.Top < WorkArea.Top + WorkArea.Height && Window.Top + Window.Height > WorkArea.Top;
  return Overlaps ? Window : CenterOnWorkArea(Window, WorkArea);
}

TWindowRect PlaceAgainstEdge(TEdgePosition Edge, const TWindowRect& Window, const TWindowRect& WorkArea) {
  TWindowRect R = Window;
  switch (Edge) {
  case TEdgePosition::Left:
    R.Left = 0;
    R.Top = 0;
    break;
  case TEdgePosition::Top:
    R.Left = WorkArea.Width / 2 - Window.Width / 2;
    R.Top = 0;
    break;
  case TEdgePosition::Right:
    // Puts the window's right edge flush with the work area's right edge.
    R.Left = WorkArea.Left + WorkArea.Width - Window.Width;
    R.Top = 0;
    break;
  case TEdgePosition::Bottom:
    R.Left = 0;
    R.Top = WorkArea.Top + WorkArea.Height - Window.Height;
    break;
  }
  return R;
}

// ---------------------------------------------------------------- fade-in

uint8_t FadeInAlpha(uint64_t ElapsedMs) {
  if (ElapsedMs >= FadeInLengthMs) return 255;
  // A cubic ease-in: halfway through the fade, T = 0.5 gives 0.125 × 255, which is alpha 31.
  const double T = static_cast<double>(ElapsedMs) / FadeInLengthMs;
  return static_cast<uint8_t>(T * T * T * 255);
}

std::string BackgroundImageKey(std::string_view Setting) {
  // Only the part after the last "/" or "\" is kept: "img/back.png" becomes "appback-back.png".
  const size_t Slash = Setting.find_last_of("/\\");
  return "appback-" + std::string(Slash == std::string_view::npos ? Setting : Setting.substr(Slash + 1));
}

bool IsGifName(std::string_view Name) { return Name.size() >= 4 && SameText(Name.substr(Name.size() - 4), ".gif"); }

// ---------------------------------------------------------------- tray menu

TTrayMenuState TrayMenuStateFromSettings(const TProjectItem& S, const TUserChoices& Choices,
                                         bool RunAtStartupVisible) {
  TTrayMenuState State;
  State.Choices = Choices;
  State.RunAtStartupVisible = RunAtStartupVisible;
  State.LanguageVisible = SameText(S.FAllLanguages, "True");
  State.DeveloperConsoleVisible = SameText(S.FDeveloper, "True");
  // About is shown unless the setting is exactly "True", in any case.
  State.AboutVisible = !SameText(S.FDisableAboutFrm, "True");
  return State;
}

TMenu BuildPresetTrayMenu(const TTrayMenuState& State) {
  using namespace TrayMenuId;
  const TUserChoices& C = State.Choices;
  TMenu Menu;
  // The order of the pushes is the menu's order on screen.
  Menu.push_back(Command(ShowWindow, "Show Window"));
  Menu.push_back(MenuSeparator());
  Menu.push_back(Check(UsePopout, "Use Popout", C.UsePopOut));
  TMenuEntry Position = Command(PopoutPosition, "Popout Position");
  Position.Items = {Radio(EdgeLeft, "Left", C.Edge == TEdgePosition::Left),
                    Radio(EdgeTop, "Top", C.Edge == TEdgePosition::Top),
                    Radio(EdgeRight, "Right", C.Edge == TEdgePosition::Right),
                    Radio(EdgeBottom, "Bottom", C.Edge == TEdgePosition::Bottom)};
  Menu.push_back(std::move(Position));
  Menu.push_back(MenuSeparator());
  Menu.push_back(Check(MinimizeToSystemTray, "Minimize to System Tray", C.MinToTray));
  TMenuEntry RunAt = Check(RunAtStartup, "Run at Windows Startup", C.RunAtLogin);
  // A hidden entry stays in the menu, so FindMenuEntry can still find it by id.
  RunAt.Visible = State.RunAtStartupVisible;
  Menu.push_back(std::move(RunAt));
  Menu.push_back(Check(StartMinimized, "Start Minimized", C.StartMin));
  Menu.push_back(Check(StartMaximized, "Start Maximized", C.StartMax));
  Menu.push_back(MenuSeparator());
  TMenuEntry LanguageItem = Command(Language, "Language...");
  LanguageItem.Visible = State.LanguageVisible;
  Menu.push_back(std::move(LanguageItem));
  TMenuEntry Console = Command(DeveloperConsole, "Developer Console");
  Console.Visible = State.DeveloperConsoleVisible;
  Menu.push_back(std::move(Console));
  Menu.push_back(MenuSeparator());
  TMenuEntry AboutItem = Command(About, "About");
  AboutItem.Visible = State.AboutVisible;
  Menu.push_back(std::move(AboutItem));
  Menu.push_back(Command(Help, "Help"));
  Menu.push_back(Command(Exit, "Exit"));
  return Menu;
}

TMenuEntry* FindMenuEntry(TMenu& Menu, int Id) {
  for (TMenuEntry& Entry : Menu) {
    // Separators are skipped, so their Id never matches. The search is depth-first and the first
    // match wins, which lets it find the edge radios inside the Popout Position submenu.
    if (Entry.Kind != TMenuEntryKind::Separator && Entry.Id == Id) return &Entry;
    if (TMenuEntry* Inner = FindMenuEntry(Entry.Items, Id)) return Inner;
  }
  return nullptr;
}

} // namespace Lanternfold
