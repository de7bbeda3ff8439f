#pragma once
// The headless backend: a test double of every platform interface. It records what the host asks of the
// toolkit, lets tests raise window events, answers message boxes from a script and runs posted work when the
// test pumps the loop.
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HostError.h"
#include "HeadlessAboutWindow.h"
#include "HeadlessCommandRunner.h"
#include "HeadlessDialogs.h"
#include "HeadlessEngine.h"
#include "HeadlessLanguagePicker.h"
#include "HeadlessNotifications.h"
#include "HeadlessRegistryStore.h"
#include "HeadlessProgramStarter.h"
#include "HeadlessRunAtLogin.h"
#include "HeadlessShell.h"
#include "HeadlessTrayIcon.h"
#include "platform/TPlatform.h"

namespace Lanternfold {

class THeadlessApplication;

class THeadlessWindow : public IMainWindow {
public:
  THeadlessWindow(THeadlessApplication& Application, std::string ClassName, IMainWindowEvents& Events);
  ~THeadlessWindow() override;
  void SetCaption(const std::string& Caption) override;
  std::string Caption() const override { return FCaption; }
  void SetAlpha(uint8_t Alpha) override;
  void Show() override;
  void Hide() override;
  bool Visible() const override { return FVisible; }
  bool Minimized() const override { return FMinimized; }
  bool Maximized() const override { return FMaximized; }
  void Restore() override;
  void Minimize() override;
  void BringToFront() override;
  void Close() override;
  void SetDebugMemoVisible(bool Visible) override;
  bool DebugMemoVisible() const override { return FMemoVisible; }
  void AddDebugMemoLine(const std::string& Line) override;
  void SetProgressVisible(bool Visible) override;
  void SetProgressPosition(int Position) override { FProgressPosition = Position; }
  IBrowserEngine& Browser() override { return FEngine; }
  TWindowRect Bounds() const override { return FBounds; }
  void SetBounds(const TWindowRect& Bounds) override;
  // The headless window has no frame: its client area is the whole window.
  void SetClientSize(int Width, int Height) override;
  void SetOuterSize(int Width, int Height) override;
  TWindowState State() const override;
  void SetState(TWindowState State) override;
  void SetBorderStyle(TBorderStyle Style) override;
  TBorderStyle BorderStyle() const override { return FBorderStyle; }
  void SetCaptionButtons(const TCaptionButtons& Buttons) override;
  void SetStayOnTop(bool StayOnTop) override;
  bool StayOnTop() const override { return FStayOnTop; }
  void SetFullScreen(bool FullScreen) override;
  bool FullScreen() const override { return FFullScreen; }
  void SetTaskbarButton(bool Shown) override;
  void SetIcon(const std::vector<uint8_t>& Image) override;
  void SetWebMargins(int Margin) override;
  void SetWebShadow(const TShadowSettings& Shadow) override;
  bool SetBackgroundImage(const std::vector<uint8_t>& Image, bool Animated) override;
  void CenterAtFirstShow() override;
  void SetMenuBar(const TMenu& Menu) override;
  void CreateDragPanel() override;
  void SetDragPanelVisible(bool Visible) override;

  // Test side: raise the close box as a user would.
  IMainWindowEvents& Events() { return FEvents; }
  const std::string& ClassName() const { return FClassName; }
  uint8_t Alpha() const { return FAlpha; }
  bool Closed() const { return FClosed; }
  const std::vector<std::string>& MemoLines() const { return FMemoLines; }
  THeadlessEngine& Engine() { return FEngine; }
  bool ProgressVisible() const { return FProgressVisible; }
  int ProgressPosition() const { return FProgressPosition; }
  // The user minimises the window from its frame or the taskbar.
  void UserMinimize();
  const TCaptionButtons& CaptionButtons() const { return FButtons; }
  bool TaskbarButton() const { return FTaskbarButton; }
  const std::vector<uint8_t>& Icon() const { return FIcon; }
  int WebMargins() const { return FWebMargins; }
  const TShadowSettings& WebShadow() const { return FWebShadow; }
  const std::vector<uint8_t>& BackgroundImage() const { return FBackground; }
  bool BackgroundAnimated() const { return FBackgroundAnimated; }
  bool CenteredAtFirstShow() const { return FCenterAtFirstShow; }
  // A background picture is taken as undecodable when it starts with these bytes (tests of the error text).
  std::string FUndecodablePrefix = "not an image";
  std::string BackgroundError() const { return FBackgroundError; }
  // The menu bar as last set; a user's choice is Events().MenuBarClick(Id).
  const TMenu& MenuBar() const { return FMenuBar; }
  bool HasDragPanel() const { return FHasDragPanel; }
  bool DragPanelVisible() const { return FDragPanelVisible; }

private:
  THeadlessApplication& FApplication;
  std::string FClassName;
  IMainWindowEvents& FEvents;
  std::string FCaption;
  uint8_t FAlpha = 255;
  bool FVisible = false, FMinimized = false, FMaximized = false, FClosed = false, FMemoVisible = false;
  std::vector<std::string> FMemoLines;
  THeadlessEngine FEngine;
  bool FProgressVisible = false;
  int FProgressPosition = 0;
  TBorderStyle FBorderStyle = TBorderStyle::Sizeable;
  TCaptionButtons FButtons;
  bool FStayOnTop = false, FFullScreen = false, FTaskbarButton = true, FCenterAtFirstShow = false;
  bool FShownOnce = false;
  bool FHasDragPanel = false, FDragPanelVisible = false;
  std::vector<uint8_t> FIcon, FBackground;
  bool FBackgroundAnimated = false;
  std::string FBackgroundError;
  int FWebMargins = 0;
  TShadowSettings FWebShadow; // none until the window is dressed
  TMenu FMenuBar;

public:
  TWindowRect FBounds{100, 100, 1000, 700}; // tests set it
};

// A child window: records what the host does with it; the test closes it as a user would.
class THeadlessChildWindow : public IChildWindow {
public:
  THeadlessChildWindow(THeadlessApplication& Application, IChildWindowEvents& Events, IChildWindow* Owner);
  ~THeadlessChildWindow() override;
  void SetCaption(const std::string& Caption) override;
  std::string Caption() const override { return FCaption; }
  void SetBounds(const TWindowRect& Bounds) override { FBounds = Bounds; }
  TWindowRect Bounds() const override { return FBounds; }
  // The headless window has no frame: its client area is the whole window.
  void SetClientSize(int Width, int Height) override;
  void Show() override;
  bool Visible() const override { return FVisible; }
  void Close() override;
  IBrowserEngine& Browser() override { return FEngine; }

  THeadlessEngine& Engine() { return FEngine; }
  IChildWindow* Owner() const { return FOwner; }
  bool Closed() const { return FClosed; }

private:
  THeadlessApplication& FApplication;
  IChildWindowEvents& FEvents;
  IChildWindow* FOwner;
  std::string FCaption;
  TWindowRect FBounds;
  bool FVisible = false, FClosed = false;
  THeadlessEngine FEngine;
};

class THeadlessApplication : public IApplication {
public:
  void SetTitle(const std::string& Title) override { FTitle = Title; }
  std::string Title() const override { return FTitle; }
  void ShowMessage(const std::string& Text, TMessageKind Kind) override;
  bool ShowRuntimeInstallDialog(const std::string& FirstLine, const std::string& SecondLine,
                                const std::string& ThirdLine) override;
  std::unique_ptr<IMainWindow> CreateMainWindow(const std::string& ClassName, IMainWindowEvents& Events) override;
  std::unique_ptr<IChildWindow> CreateChildWindow(IChildWindowEvents& Events, IChildWindow* Owner) override;
  std::unique_ptr<IAboutWindow> CreateAboutWindow(IAboutWindowEvents& Events) override;
  TWindowRect WorkArea() const override { return FWorkArea; }
  TScreenPoint CursorPosition() const override { return FCursor; }
  int MonitorCount() const override { return FMonitorCount; }
  // Runs posted work until Terminate, the main window closes, or nothing is left to do.
  void Run() override;
  void Terminate() override {
    FTerminated = true;
    Record("Terminate");
  }
  bool ApplyStyle(const std::string& StyleSheet) override {
    if (!FStylesParse) return false;
    FStyles.push_back(StyleSheet);
    return true;
  }
  void Post(std::function<void()> Work, unsigned DelayMs = 0) override;
  uint32_t SetTimer(unsigned IntervalMs, std::function<void()> Tick) override;
  void KillTimer(uint32_t Id) override;
  uint64_t TickCount() const override { return FClock; }

  // Test side.
  bool FRuntimeDialogAnswer = false; // the scripted answer of the runtime dialog ("Download & Install" = true)
  bool FStylesParse = true;          // false: every style sheet is refused as one that does not parse
  // Moves the manual clock forward, running due timers and delayed work in time order.
  void AdvanceClock(uint64_t Ms);
  bool TimerActive(uint32_t Id) const { return FTimers.count(Id) != 0; }
  size_t ActiveTimers() const { return FTimers.size(); }
  // Runs the posted work that is due now; returns how many items ran.
  size_t Pump();
  // Waits (up to TimeoutMs) until work is posted, then pumps it.
  size_t PumpWait(unsigned TimeoutMs);
  // Every action the host took, in order ("Window.SetAlpha 0", "Message Error: ..."): the record tests read.
  std::vector<std::string> Calls() const;
  void Record(std::string Call);
  const std::vector<std::string>& Messages() const { return FMessages; }
  const std::vector<std::string>& Styles() const { return FStyles; }
  THeadlessWindow* MainWindow() { return FMainWindow; }
  // The child windows that exist, oldest first.
  const std::vector<THeadlessChildWindow*>& ChildWindows() const { return FChildWindows; }
  void ChildWindowDestroyed(THeadlessChildWindow* Window);
  TWindowRect FWorkArea{0, 0, 1920, 1040};
  TScreenPoint FCursor{960, 520}; // the mouse pointer, moved by the test
  int FMonitorCount = 1;
  // The About windows shown, and what the test does while one is open (it closes when this returns).
  THeadlessAboutWindows AboutWindows;
  void WindowDestroyed(THeadlessWindow* Window);

private:
  std::string FTitle;
  std::vector<std::string> FMessages;
  std::vector<std::string> FStyles;
  mutable std::mutex FLock;
  std::condition_variable FPosted;
  std::deque<std::function<void()>> FQueue;
  std::vector<std::string> FCalls;
  THeadlessWindow* FMainWindow = nullptr;
  std::vector<THeadlessChildWindow*> FChildWindows;
  bool FTerminated = false;
  struct TTimer {
    unsigned Interval;
    uint64_t Due;
    std::function<void()> Tick;
    bool Repeat;
  };
  std::map<uint32_t, TTimer> FTimers;
  uint32_t FNextTimer = 1;
  uint64_t FClock = 0;
};

class THeadlessEnvironment : public IProcessEnvironment {
public:
  std::string FExecutablePath = "/opt/demo/demo";
  std::vector<std::string> FArguments;
  std::string FTempFolder = "/tmp/";
  std::string FLocalAppData = "/tmp/lanternfold-headless-data/";
  std::string FUserIdentity = "1000";

  std::string ExecutablePath() const override { return FExecutablePath; }
  std::vector<std::string> Arguments() const override { return FArguments; }
  std::string TempFolder() const override { return FTempFolder; }
  std::string LocalAppDataFolder() const override { return FLocalAppData; }
  std::string UserIdentity() const override { return FUserIdentity; }
  std::string UserDesktopFolder() const override { return UserFolder(FDesktopFolder); }
  std::string UserDocumentsFolder() const override { return UserFolder(FDocumentsFolder); }
  std::string DecimalSeparator() const override { return FDecimalSeparator; }
  std::string FDecimalSeparator = ".";
  bool FUserFoldersFail = false; // the system cannot name the user's folders
  std::string FDesktopFolder = "/home/user/Desktop";
  std::string FDocumentsFolder = "/home/user/Documents";

private:
  std::string UserFolder(const std::string& Folder) const {
    if (FUserFoldersFail) throw EHostError("The user's folders are not known");
    return Folder;
  }
};

// In-process stand-in for the instance channel: every THeadlessInstanceChannel of one test process shares one
// name table, so two "processes" of a test find each other.
class THeadlessInstanceChannel : public IInstanceChannel {
public:
  ~THeadlessInstanceChannel() override { StopListening(); }
  bool Listen(const std::string& Name, IInstanceReceiver& Receiver) override;
  void StopListening() override;
  std::optional<int32_t> Send(const std::string& Name, const TInstanceMessage& Message) override;
  std::vector<TInstanceMessage> FSent; // what this side sent

private:
  std::string FName;
};

class THeadlessConnectionCheck : public IConnectionCheck {
public:
  bool FAvailable = true;
  int FChecks = 0;
  bool InternetAvailable() override {
    ++FChecks;
    return FAvailable;
  }
};

// One bundle of doubles, ready to hand to the host as its platform.
struct THeadlessPlatform {
  THeadlessApplication Application;
  THeadlessEnvironment Environment;
  THeadlessInstanceChannel InstanceChannel;
  THeadlessConnectionCheck ConnectionCheck;
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker LanguagePicker;
  THeadlessShell Shell;
  THeadlessDialogs Dialogs;
  THeadlessCommandRunner Commands;
  THeadlessTrayIcon Tray;
  THeadlessNotifications Notifications;
  THeadlessRunAtLogin RunAtLogin;
  THeadlessProgramStarter ProgramStarter;
  TPlatform Platform{Application, Environment, InstanceChannel, ConnectionCheck, Registry, LanguagePicker, Shell,
                     Dialogs, Commands, Tray, Notifications, RunAtLogin, ProgramStarter};
};

} // namespace Lanternfold
