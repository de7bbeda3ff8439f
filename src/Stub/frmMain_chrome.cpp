// The main window's chrome: dressing from the settings, the user's saved choices and run at login, placement
// and saving it at close, the tray icon with its built-in menu, minimising and hiding to the tray, the
// bring-up routine, and the background picture or fade-in after the window shows.
#include <chrono>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "content/ResourceTable.h"
#include "bridge/ScriptMenus.h"
#include "frmMain_unit.h"

namespace Lanternfold {

namespace {

// The tray menu's entries by the names the language table's menu list uses.
struct TTrayItemName {
  const char* Item;
  int Id;
};
constexpr TTrayItemName TrayItemNames[] = {
    {"ShowWindow1", TrayMenuId::ShowWindow},
    {"UsePopout1", TrayMenuId::UsePopout},
    {"PopoutPosition1", TrayMenuId::PopoutPosition},
    {"Left1", TrayMenuId::EdgeLeft},
    {"Top1", TrayMenuId::EdgeTop},
    {"Right1", TrayMenuId::EdgeRight},
    {"Bottom1", TrayMenuId::EdgeBottom},
    {"MinimizetoSystemTray2", TrayMenuId::MinimizeToSystemTray},
    {"RunatWindowStartup1", TrayMenuId::RunAtStartup},
    {"StartMinimized2", TrayMenuId::StartMinimized},
    {"StartMaximized2", TrayMenuId::StartMaximized},
    {"LanguageMenuItem", TrayMenuId::Language},
    {"DeveloperConsole1", TrayMenuId::DeveloperConsole},
    {"About2", TrayMenuId::About},
    {"Help1", TrayMenuId::Help},
    {"Exit2", TrayMenuId::Exit},
};

double MillisecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

// ---------------------------------------------------------------- dressing and placement

void TfrmMain::DressWindow() {
  const TWindowDressing D = DressingFromSettings(Settings());
  FShadow = D.Shadow;
  if (D.StayOnTop) FWindow->SetStayOnTop(true);
  FWindow->SetCaptionButtons({!D.DragPanel, D.MinimizeButton, D.MaximizeButton});
  FWindow->SetBorderStyle(D.Border);
  FWindow->SetState(D.Maximized ? TWindowState::Maximized : TWindowState::Normal);
  // The drag panel of a frameless window comes with the edge pop-out and drag mode.
  ApplyWindowIcon();
  FPlatform.Tray.SetHint(D.TrayHint);
  FPlatform.Tray.SetVisible(D.TrayIconVisible);
}

void TfrmMain::ApplyWindowIcon() {
  // The packager stores the app's icon file (PNG or ICO) as a program resource; without one the toolkit's
  // default icon stays.
  const auto* Icon = ProgramResources().FindResource(RT_RCDATA, AppIconResourceName);
  if (!Icon || Icon->empty()) return;
  FWindow->SetIcon(*Icon);
  FPlatform.Tray.SetIcon(*Icon);
}

void TfrmMain::ApplyUserChoices() {
  const TProjectItem& S = Settings();
  IRegistryStore& Registry = FPlatform.Registry;
  FChoices = ReadUserChoices(Registry, FValues.FRegistryBase);
  // The pop-out's edge poll comes with the edge pop-out.
  const std::optional<bool> Stored = ReadStoredRunAtLogin(Registry, FValues.FRegistryBase);
  FChoices.RunAtLogin = Stored.value_or(false);
  const TRunAtLoginPolicy Policy = StartupBehaviorPolicy(S.FStartupBehavior, Stored);
  FRunAtStartupVisible = Policy.ItemVisible;
  if (Policy.RunAtLogin) FChoices.RunAtLogin = *Policy.RunAtLogin;
  if (Policy.Action == TRunAtLoginPolicy::Register) ApplyRunAtLogin(true);
  if (Policy.Action == TRunAtLoginPolicy::Unregister) ApplyRunAtLogin(false);
  // Minimize to tray and start minimized are kept whatever ui.useTrayIcon says (so a run without the tray does
  // not wipe them at close), but they act only with the tray in use.
  if (SameText(S.FUseTrayIcon, "True")) {
    FPlatform.Tray.SetVisible(true);
    if (FChoices.StartMin && FPlatform.Tray.Available()) {
      FStartHidden = true;
      FWindow->SetTaskbarButton(false);
    } else if (FChoices.StartMin) {
      // No tray to come back from: the window starts minimised in the taskbar instead of hidden.
      FWindow->SetState(TWindowState::Minimized);
    }
  }
  if (FChoices.StartMax) FWindow->SetState(TWindowState::Maximized);
}

void TfrmMain::ApplyRunAtLogin(bool On) {
  if (On)
    FPlatform.RunAtLogin.Register(FValues.FAppIdentity, FPlatform.Environment.ExecutablePath(), Settings().FWinTitle);
  else
    FPlatform.RunAtLogin.Unregister(FValues.FAppIdentity);
}

void TfrmMain::PlaceWindow() {
  const TPlacement P = ComputePlacement(Settings(), ReadSavedPosition(FPlatform.Registry, FValues.FRegistryBase));
  if (!P.ApplySize) {
    FWindow->CenterAtFirstShow();
    return;
  }
  FWindow->SetClientSize(P.ClientWidth, P.ClientHeight);
  TWindowRect Outer = FWindow->Bounds();
  const bool SavedSize = P.OuterWidth || P.OuterHeight;
  if (P.OuterWidth) Outer.Width = *P.OuterWidth;
  if (P.OuterHeight) Outer.Height = *P.OuterHeight;
  switch (P.Position) {
  case TFirstShowPosition::Saved:
    Outer.Left = *P.Left;
    Outer.Top = *P.Top;
    FWindow->SetBounds(KeepOnWorkArea(Outer, FPlatform.Application.WorkArea()));
    break;
  case TFirstShowPosition::Centered:
    if (SavedSize) FWindow->SetOuterSize(Outer.Width, Outer.Height);
    FWindow->CenterAtFirstShow();
    break;
  case TFirstShowPosition::System:
    if (SavedSize) FWindow->SetOuterSize(Outer.Width, Outer.Height);
    break;
  }
}

void TfrmMain::SaveWindowState() {
  WriteUserChoices(FPlatform.Registry, FValues.FRegistryBase, FChoices);
  // A maximized or full-screen window keeps the bounds saved before.
  if (FWindow->Maximized() || FWindow->FullScreen()) return;
  WriteSavedPosition(FPlatform.Registry, FValues.FRegistryBase, FWindow->Bounds());
}

void TfrmMain::FormResize() {
  const TWindowState State = FWindow->State();
  if (State != TWindowState::Minimized) FLastWindowState = State;
}

// ---------------------------------------------------------------- tray menu

void TfrmMain::RegisterTrayCaptions() {
  for (const TTrayItemName& Name : TrayItemNames) {
    const int Id = Name.Id;
    TMenuCaptions::TIsVisible IsVisible;
    if (Id == TrayMenuId::Language) IsVisible = [this] { return SameText(Settings().FAllLanguages, "True"); };
    FTrayMenuCaptions.Register(
        Name.Item, [this, Id](const std::string& Caption) { FTrayCaptions[Id] = Caption; }, IsVisible);
  }
}

TMenu TfrmMain::PresetTrayMenu() const {
  TMenu Menu = BuildPresetTrayMenu(TrayMenuStateFromSettings(Settings(), FChoices, FRunAtStartupVisible));
  for (const auto& [Id, Caption] : FTrayCaptions)
    if (TMenuEntry* Entry = FindMenuEntry(Menu, Id); Entry && !Caption.empty()) Entry->Caption = Caption;
  return Menu;
}

// The tray icon shows the built-in menu when the settings enable the tray icon, otherwise the page's menu.
void TfrmMain::UpdateTrayMenu() {
  FPlatform.Tray.SetMenu(FScriptMenus->ShowsTrayMenu() ? FScriptMenus->TrayMenu() : PresetTrayMenu());
}

void TfrmMain::TrayMenuClick(int Id) {
  using namespace TrayMenuId;
  if (FScriptMenus->ShowsTrayMenu()) return ScriptTrayMenuClick(Id);
  switch (Id) {
  case ShowWindow: BringTheWindowUp(); return;
  case UsePopout: FChoices.UsePopOut = !FChoices.UsePopOut; break;
  case EdgeLeft: FChoices.Edge = TEdgePosition::Left; break;
  case EdgeTop: FChoices.Edge = TEdgePosition::Top; break;
  case EdgeRight: FChoices.Edge = TEdgePosition::Right; break;
  case EdgeBottom: FChoices.Edge = TEdgePosition::Bottom; break;
  case MinimizeToSystemTray: FChoices.MinToTray = !FChoices.MinToTray; break;
  case RunAtStartup:
    // Run at login changes at once; the other choices are saved at close.
    FChoices.RunAtLogin = !FChoices.RunAtLogin;
    ApplyRunAtLogin(FChoices.RunAtLogin);
    break;
  case StartMinimized: ToggleStartMinimized(FChoices); break;
  case StartMaximized: ToggleStartMaximized(FChoices); break;
  case Language:
    if (ChangeLanguage(Settings(), FPlatform.Registry, FValues.FRegistryBase, FPlatform.LanguagePicker,
                       FTrayMenuCaptions))
      break;
    return;
  case DeveloperConsole:
    if (IsTrue(Settings().FDeveloper)) Browser().OpenDevToolsWindow();
    return;
  case About: About1Click(); return;
  case Help:
    // Help arrives with its own issue; the lead wires it here.
    return;
  case Exit: ExitApplication(); return;
  default: return;
  }
  UpdateTrayMenu();
}

void TfrmMain::TrayIconActivate() { BringTheWindowUp(); }

// ---------------------------------------------------------------- minimising, tray, bring-up

void TfrmMain::HideToTray() {
  FWindow->SetState(TWindowState::Minimized);
  if (!FPlatform.Tray.Available()) {
    // No tray on this desktop: a hidden window could never come back, so it stays minimised.
    Trace("No tray available: the window is minimised instead of hidden");
    return;
  }
  FPlatform.Tray.SetVisible(true);
  FWindow->Hide();
}

void TfrmMain::ApplicationMinimize() {
  // Reached again when the toolkit reports the minimising this handler asked for; a hidden window is done.
  if (!FWindow->Visible()) return;
  if (SameText(Settings().FUseTrayIcon, "True") && FChoices.MinToTray) HideToTray();
}

void TfrmMain::MinimizeApplication() {
  FWindow->SetState(TWindowState::Minimized);
  ApplicationMinimize();
}

void TfrmMain::MinimizeToTray() {
  FChoices.MinToTray = true;
  UpdateTrayMenu();
  MinimizeApplication();
}

void TfrmMain::BringTheWindowUp() {
  if (!FWindow->Visible()) {
    FWindow->SetTaskbarButton(true);
    FPlatform.Tray.SetVisible(false);
    FWindow->Show();
    if (FChoices.UsePopOut)
      FWindow->SetBounds(PlaceAgainstEdge(FChoices.Edge, FWindow->Bounds(), FPlatform.Application.WorkArea()));
    FWindow->SetStayOnTop(true);
    FWindow->BringToFront();
    FWindow->SetState(FLastWindowState == TWindowState::Maximized ? TWindowState::Maximized : TWindowState::Normal);
  } else if (FWindow->Minimized()) {
    // "Show Window" on a window minimised where the desktop has no tray (or with minimize to tray off) shows it.
    FWindow->SetState(FLastWindowState == TWindowState::Maximized ? TWindowState::Maximized : TWindowState::Normal);
    FWindow->BringToFront();
  }
  FWindow->SetStayOnTop(false);
}

// ---------------------------------------------------------------- background and fade-in

void TfrmMain::StartFadeIn() {
  const TProjectItem& S = Settings();
  if (!S.FBackgroundImg.empty()) {
    const std::string Key = BackgroundImageKey(S.FBackgroundImg);
    if (const auto Bytes = FContent.GetMemoryFileStream(Key)) {
      // A picture that cannot be decoded shows its error text in place of the picture.
      if (!FWindow->SetBackgroundImage(std::vector<uint8_t>(Bytes->begin(), Bytes->end()), IsGifName(Key)))
        Trace("BackgroundImage: cannot decode ", Key);
      FWindow->SetAlpha(255);
      FWindow->SetWebMargins(AppMargin(S));
      return;
    }
    Trace("BackgroundImage: not found: ", Key);
  }
  const uint64_t Start = FPlatform.Application.TickCount();
  FFadeTimer = FPlatform.Application.SetTimer(FadeInStepMs, [this, Start] { FadeInTick(Start); });
}

void TfrmMain::FadeInTick(uint64_t Start) {
  const auto TickStart = std::chrono::steady_clock::now();
  const uint64_t Elapsed = FPlatform.Application.TickCount() - Start;
  // The margins are set within the first 50 ms, and on the first step in any case: a late first step (a busy
  // loop) must not leave the web area without its frame.
  if (Elapsed < FadeInMarginsMs || !FFadeMarginsSet) {
    FWindow->SetWebMargins(AppMargin(Settings()));
    FFadeMarginsSet = true;
  }
  FWindow->SetAlpha(FadeInAlpha(Elapsed));
  if (Elapsed >= FadeInLengthMs) {
    FPlatform.Application.KillTimer(FFadeTimer);
    FFadeTimer = 0;
  }
  if (TraceEnabled()) Trace("FadeIn: step at ", Elapsed, " ms took ", MillisecondsSince(TickStart), " ms");
}

} // namespace Lanternfold
