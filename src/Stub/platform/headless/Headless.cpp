/*
 * Implements headless test doubles for the main window, child windows, the application loop and
 * the instance channel. Each host-facing action appends a text line to the application's call
 * record through Record, which tests read back with Calls. Windows keep their state in fields and
 * raise event callbacks where a real toolkit would, and they report their own destruction so the
 * application drops pointers to them. Posted work runs only when a test pumps the queue, and
 * delayed work and timers run on a manual clock that only AdvanceClock moves, with a pump after
 * each tick. Instance channels share one process-wide name table guarded by its own mutex.
 */
#include "Headless.h"

#include <chrono>
#include <cstdio>
#include <condition_variable>

#include "chrome/WindowChrome.h"

namespace Lanternfold {

// ---------------------------------------------------------------- window

THeadlessWindow::THeadlessWindow(THeadlessApplication& Application, std::string ClassName, IMainWindowEvents& Events)
    : FApplication(Application), FClassName(std::move(ClassName)), FEvents(Events) {}

// Clears the application's main-window pointer only if it points here, so Run and MainWindow never
// reach a destroyed window.
THeadlessWindow::~THeadlessWindow() { FApplication.WindowDestroyed(this); }

void THeadlessWindow::SetCaption(const std::string& Caption) {
  FCaption = Caption;
  FApplication.Record("Window.SetCaption " + Caption);
}

void THeadlessWindow::SetAlpha(uint8_t Alpha) {
  FAlpha = Alpha;
  FApplication.Record("Window.SetAlpha " + std::to_string(Alpha));
}

void THeadlessWindow::Show() {
  bool WasVisible = FVisible;
  FVisible = true;
  FApplication.Record("Window.Show");
  // Centering happens only on the first Show after CenterAtFirstShow; later shows keep whatever
  // bounds the window has by then.
  if (!FShownOnce && FCenterAtFirstShow) FBounds = CenterOnWorkArea(FBounds, FApplication.WorkArea());
  FShownOnce = true;
  // FormShow fires only on a hidden-to-visible change, so two Show calls in a row raise it once.
  if (!WasVisible) FEvents.FormShow();
}

void THeadlessWindow::Hide() {
  FVisible = false;
  FApplication.Record("Window.Hide");
}

void THeadlessWindow::Restore() {
  FMinimized = FMaximized = false;
  FApplication.Record("Window.Restore");
}

void THeadlessWindow::Minimize() {
  FMinimized = true;
  FApplication.Record("Window.Minimize");
}

void THeadlessWindow::SetBounds(const TWindowRect& Bounds) {
  FBounds = Bounds;
  FApplication.Record("Window.SetBounds " + std::to_string(Bounds.Left) + " " + std::to_string(Bounds.Top) + " " +
                      std::to_string(Bounds.Width) + " " + std::to_string(Bounds.Height));
}

// Sets the same width and height as SetOuterSize, since client and outer sizes coincide here; only
// the recorded call name differs.
void THeadlessWindow::SetClientSize(int Width, int Height) {
  FBounds.Width = Width;
  FBounds.Height = Height;
  FApplication.Record("Window.SetClientSize " + std::to_string(Width) + " " + std::to_string(Height));
}

void THeadlessWindow::SetOuterSize(int Width, int Height) {
  FBounds.Width = Width;
  FBounds.Height = Height;
  FApplication.Record("Window.SetOuterSize " + std::to_string(Width) + " " + std::to_string(Height));
}

TWindowState THeadlessWindow::State() const {
  return FMinimized ? TWindowState::Minimized : FMaximized ? TWindowState::Maximized : TWindowState::Normal;
}

void THeadlessWindow::SetState(TWindowState State) {
  // The table is indexed by the enum's underlying value, so its order must follow the enumerators'
  // order.
  static const char* const Names[] = {"Normal", "Minimized", "Maximized"};
  FMinimized = State == TWindowState::Minimized;
  FMaximized = State == TWindowState::Maximized;
  FApplication.Record(std::string("Window.SetState ") + Names[static_cast<int>(State)]);
  // FormResize is raised on every call, even when the state does not change.
  FEvents.FormResize();
}

void THeadlessWindow::SetBorderStyle(TBorderStyle Style) {
  static const char* const Names[] = {"Sizeable", "Single", "None"};
  FBorderStyle = Style;
  FApplication.Record(std::string("Window.SetBorderStyle ") + Names[static_cast<int>(Style)]);
}

void THeadlessWindow::SetCaptionButtons(const TCaptionButtons& Buttons) {
  FButtons = Buttons;
  FApplication.Record(std::string("Window.SetCaptionButtons ") + (Buttons.SystemMenu ? "menu" : "-") + " " +
                      (Buttons.Minimize ? "min" : "-") + " " + (Buttons.Maximize ? "max" : "-"));
}

void THeadlessWindow::SetStayOnTop(bool StayOnTop) {
  FStayOnTop = StayOnTop;
  FApplication.Record(std::string("Window.SetStayOnTop ") + (StayOnTop ? "1" : "0"));
}

void THeadlessWindow::CreateDragPanel() {
  FHasDragPanel = true;
  FApplication.Record("Window.CreateDragPanel");
}

void THeadlessWindow::SetDragPanelVisible(bool Visible) {
  // Without an earlier CreateDragPanel the call is ignored and nothing is recorded.
  if (!FHasDragPanel) return;
  FDragPanelVisible = Visible;
  FApplication.Record(std::string("Window.SetDragPanelVisible ") + (Visible ? "1" : "0"));
}

void THeadlessWindow::SetFullScreen(bool FullScreen) {
  FFullScreen = FullScreen;
  FApplication.Record(std::string("Window.SetFullScreen ") + (FullScreen ? "1" : "0"));
}

void THeadlessWindow::SetTaskbarButton(bool Shown) {
  FTaskbarButton = Shown;
  FApplication.Record(std::string("Window.SetTaskbarButton ") + (Shown ? "1" : "0"));
}

void THeadlessWindow::SetIcon(const std::vector<uint8_t>& Image) {
  FIcon = Image;
  FApplication.Record("Window.SetIcon " + std::to_string(Image.size()));
}

void THeadlessWindow::SetWebMargins(int Margin) {
  FWebMargins = Margin;
  FApplication.Record("Window.SetWebMargins " + std::to_string(Margin));
}

void THeadlessWindow::SetWebShadow(const TShadowSettings& Shadow) {
  FWebShadow = Shadow;
  char Color[16];
  // Only the low 24 bits are printed, as six hex digits: a Color of 0x80FF0000 records as
  // "FF0000".
  std::snprintf(Color, sizeof Color, "%06X", static_cast<unsigned>(Shadow.Color & 0xFFFFFF));
  FApplication.Record(std::string("Window.SetWebShadow ") + (Shadow.Visible ? "visible" : "hidden") + " color=" +
                      Color + " opacity=" + std::to_string(Shadow.Opacity) + " offset=" +
                      std::to_string(Shadow.OffsetX) + "," + std::to_string(Shadow.OffsetY) +
                      " blur=" + std::to_string(Shadow.Blur));
}

bool THeadlessWindow::SetBackgroundImage(const std::vector<uint8_t>& Image, bool Animated) {
  FBackground = Image;
  FBackgroundAnimated = Animated;
  // The bytes are copied into a string and rfind at position 0 tests for a prefix: an image
  // starting with "not an image" yields 0 and counts as undecodable.
  const bool Decodable = std::string(Image.begin(), Image.end()).rfind(FUndecodablePrefix, 0) != 0;
  // A successful call clears the text, so BackgroundError always reflects the latest picture only.
  FBackgroundError = Decodable ? "" : "Error: the picture cannot be decoded";
  FApplication.Record(std::string("Window.SetBackgroundImage ") + std::to_string(Image.size()) +
                      (Animated ? " animated" : "") + (Decodable ? "" : " failed"));
  return Decodable;
}

void THeadlessWindow::CenterAtFirstShow() {
  FCenterAtFirstShow = true;
  FApplication.Record("Window.CenterAtFirstShow");
}

void THeadlessWindow::UserMinimize() {
  FMinimized = true;
  // The "User." prefix separates this from a host-requested Minimize, and only this path raises
  // ApplicationMinimize.
  FApplication.Record("User.Minimize");
  FEvents.ApplicationMinimize();
}

void THeadlessWindow::BringToFront() { FApplication.Record("Window.BringToFront"); }

void THeadlessWindow::Close() {
  // Recorded before the checks, so refused or repeated closes still show up in Calls.
  FApplication.Record("Window.Close");
  if (FClosed) return;
  bool CanClose = true;
  // The handler may set CanClose to false, leaving the window open, visible and not Closed.
  FEvents.FormCloseQuery(CanClose);
  if (!CanClose) return;
  FEvents.FormClose();
  FVisible = false;
  FClosed = true;
}

void THeadlessWindow::SetDebugMemoVisible(bool Visible) {
  FMemoVisible = Visible;
  FApplication.Record(std::string("Window.SetDebugMemoVisible ") + (Visible ? "1" : "0"));
}

// Memo lines are stored for MemoLines but never added to the call record.
void THeadlessWindow::AddDebugMemoLine(const std::string& Line) { FMemoLines.push_back(Line); }

void THeadlessWindow::SetProgressVisible(bool Visible) {
  FProgressVisible = Visible;
  FApplication.Record(std::string("Window.SetProgressVisible ") + (Visible ? "1" : "0"));
}

void THeadlessWindow::SetMenuBar(const TMenu& Menu) {
  FMenuBar = Menu;
  FApplication.Record("Window.SetMenuBar " + std::to_string(Menu.size()));
}

// ---------------------------------------------------------------- child window

THeadlessChildWindow::THeadlessChildWindow(THeadlessApplication& Application, IChildWindowEvents& Events,
                                           IChildWindow* Owner)
    : FApplication(Application), FEvents(Events), FOwner(Owner) {}

THeadlessChildWindow::~THeadlessChildWindow() { FApplication.ChildWindowDestroyed(this); }

void THeadlessChildWindow::SetCaption(const std::string& Caption) {
  FCaption = Caption;
  FApplication.Record("ChildWindow.SetCaption " + Caption);
}

// Unlike the main window, this size change is not recorded in Calls.
void THeadlessChildWindow::SetClientSize(int Width, int Height) {
  FBounds.Width = Width;
  FBounds.Height = Height;
}

void THeadlessChildWindow::Show() {
  FVisible = true;
  FApplication.Record("ChildWindow.Show");
}

// A child window closes without a close query; FormClose runs after the flags are set, so its
// handler already sees Closed as true.
void THeadlessChildWindow::Close() {
  FApplication.Record("ChildWindow.Close");
  if (FClosed) return;
  FClosed = true;
  FVisible = false;
  FEvents.FormClose();
}

// ---------------------------------------------------------------- application

std::unique_ptr<IChildWindow> THeadlessApplication::CreateChildWindow(IChildWindowEvents& Events, IChildWindow* Owner) {
  auto Window = std::make_unique<THeadlessChildWindow>(*this, Events, Owner);
  // The application keeps a non-owning pointer; the child's destructor removes it through
  // ChildWindowDestroyed.
  FChildWindows.push_back(Window.get());
  Record("CreateChildWindow");
  return Window;
}

void THeadlessApplication::ChildWindowDestroyed(THeadlessChildWindow* Window) {
  std::erase(FChildWindows, Window);
}

void THeadlessApplication::ShowMessage(const std::string& Text, TMessageKind Kind) {
  // Indexed by the enum's underlying value, like the window's name tables.
  static const char* const Kinds[] = {"Information", "Warning", "Error"};
  FMessages.push_back(Text);
  Record(std::string("Message ") + Kinds[static_cast<int>(Kind)] + ": " + Text);
}

bool THeadlessApplication::ShowRuntimeInstallDialog(const std::string& FirstLine, const std::string& SecondLine,
                                                    const std::string& ThirdLine) {
  Record("RuntimeInstallDialog " + FirstLine + " | " + SecondLine + " | " + ThirdLine);
  // No dialog is shown; the answer is whatever the test put in FRuntimeDialogAnswer.
  return FRuntimeDialogAnswer;
}

std::unique_ptr<IMainWindow> THeadlessApplication::CreateMainWindow(const std::string& ClassName,
                                                                    IMainWindowEvents& Events) {
  Record("CreateMainWindow " + ClassName);
  auto Window = std::make_unique<THeadlessWindow>(*this, ClassName, Events);
  // Only the latest main window is tracked; creating a second one replaces the pointer.
  FMainWindow = Window.get();
  return Window;
}

void THeadlessApplication::WindowDestroyed(THeadlessWindow* Window) {
  if (FMainWindow == Window) FMainWindow = nullptr;
}

void THeadlessApplication::Run() {
  Record("Run");
  // Stops when terminated, when no main window exists or it has closed, or when a pump runs
  // nothing, so Run never waits for work from other threads and never moves the clock.
  while (!FTerminated && FMainWindow && !FMainWindow->Closed())
    if (Pump() == 0) break;
}

void THeadlessApplication::Post(std::function<void()> Work, unsigned DelayMs) {
  // Delayed work becomes a one-shot timer due at FClock + DelayMs; it takes an id from the same
  // counter as SetTimer but the id is not returned. No notify is needed because it runs only from
  // AdvanceClock.
  if (DelayMs > 0) {
    // Delayed work runs on the manual clock, as a one-shot timer.
    std::lock_guard Guard(FLock);
    FTimers[FNextTimer++] = TTimer{DelayMs, FClock + DelayMs, std::move(Work), false};
    return;
  }
  {
    std::lock_guard Guard(FLock);
    FQueue.push_back(std::move(Work));
  }
  // Notifies after releasing the lock, waking any PumpWait blocked on an empty queue.
  FPosted.notify_all();
}

uint32_t THeadlessApplication::SetTimer(unsigned IntervalMs, std::function<void()> Tick) {
  std::lock_guard Guard(FLock);
  const uint32_t Id = FNextTimer++;
  // The first tick is one interval after the current clock: at clock 500 with interval 100 it is
  // due at 600, then 700 and so on.
  FTimers[Id] = TTimer{IntervalMs, FClock + IntervalMs, std::move(Tick), true};
  return Id;
}

void THeadlessApplication::KillTimer(uint32_t Id) {
  std::lock_guard Guard(FLock);
  FTimers.erase(Id);
}

void THeadlessApplication::AdvanceClock(uint64_t Ms) {
  const uint64_t Target = FClock + Ms;
  for (;;) {
    // The earliest due timer within the target time runs next; ties go to the older timer.
    uint32_t NextId = 0;
    // Starting one past Target admits only timers due at or before Target; the map iterates ids in
    // ascending order and the strict < keeps the first, so ties go to the older timer.
    uint64_t NextDue = Target + 1;
    std::function<void()> Tick;
    {
      std::lock_guard Guard(FLock);
      for (const auto& [Id, Timer] : FTimers)
        if (Timer.Due < NextDue) {
          NextDue = Timer.Due;
          NextId = Id;
        }
      // Id 0 is never handed out, because FNextTimer starts at 1, so 0 means nothing is due.
      if (NextId == 0) break;
      // The clock jumps to the due time, so TickCount inside the tick equals that timer's due
      // time.
      FClock = NextDue;
      auto It = FTimers.find(NextId);
      // The callback is copied because the tick may kill its own timer or add others, which would
      // erase or invalidate the map entry.
      Tick = It->second.Tick;
      // A repeating timer is rescheduled from its due time, not from Target: from clock 0,
      // AdvanceClock(350) with interval 100 ticks at 100, 200 and 300 and leaves the next due at
      // 400.
      if (It->second.Repeat)
        It->second.Due = NextDue + It->second.Interval;
      else
        FTimers.erase(It);
    }
    // Runs outside the lock, since the tick may call Post, SetTimer or KillTimer, which lock the
    // non-recursive mutex.
    Tick();
    // Work the tick posted runs before the next timer is chosen.
    Pump();
  }
  // The clock ends at Target whether or not any timer ran.
  FClock = Target;
}

size_t THeadlessApplication::Pump() {
  size_t Ran = 0;
  for (;;) {
    std::function<void()> Work;
    {
      std::lock_guard Guard(FLock);
      // Items are taken one at a time under the lock and run unlocked, so work posted by running
      // work is run in the same Pump and counted.
      if (FQueue.empty()) return Ran;
      Work = std::move(FQueue.front());
      FQueue.pop_front();
    }
    Work();
    ++Ran;
  }
}

size_t THeadlessApplication::PumpWait(unsigned TimeoutMs) {
  {
    std::unique_lock Guard(FLock);
    // The predicate covers work posted before the wait starts and spurious wakeups; the lock is
    // released before Pump runs.
    FPosted.wait_for(Guard, std::chrono::milliseconds(TimeoutMs), [this] { return !FQueue.empty(); });
  }
  return Pump();
}

std::vector<std::string> THeadlessApplication::Calls() const {
  // Returns a copy taken under the lock, so a reader on another thread gets a consistent snapshot.
  std::lock_guard Guard(FLock);
  return FCalls;
}

void THeadlessApplication::Record(std::string Call) {
  std::lock_guard Guard(FLock);
  FCalls.push_back(std::move(Call));
}

// ---------------------------------------------------------------- instance channel

namespace {
std::mutex GNamesLock;
// A function-local static built on first use; every channel in the process shares this one table.
std::map<std::string, IInstanceReceiver*>& Names() {
  static std::map<std::string, IInstanceReceiver*> Table;
  return Table;
}
} // namespace

bool THeadlessInstanceChannel::Listen(const std::string& Name, IInstanceReceiver& Receiver) {
  std::lock_guard Guard(GNamesLock);
  // Emplace fails on a duplicate name, leaving the first listener registered and this channel's
  // FName unchanged.
  if (!Names().emplace(Name, &Receiver).second) return false;
  FName = Name;
  return true;
}

void THeadlessInstanceChannel::StopListening() {
  std::lock_guard Guard(GNamesLock);
  // A channel that never listened has an empty FName and removes nothing.
  if (!FName.empty()) Names().erase(FName);
  FName.clear();
}

std::optional<int32_t> THeadlessInstanceChannel::Send(const std::string& Name, const TInstanceMessage& Message) {
  // Recorded before the lookup, so sends to an unknown name still appear in FSent.
  FSent.push_back(Message);
  IInstanceReceiver* Receiver = nullptr;
  {
    std::lock_guard Guard(GNamesLock);
    auto It = Names().find(Name);
    if (It == Names().end()) return std::nullopt;
    Receiver = It->second;
  }
  // The receiver is called outside GNamesLock, so it may itself Listen, StopListening or Send.
  return Receiver->InstanceMessageReceived(Message);
}

} // namespace Lanternfold
