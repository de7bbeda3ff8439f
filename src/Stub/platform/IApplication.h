#pragma once
// The window toolkit as the host uses it: the application object with its message loop and message boxes,
// and the main window. The core drives these; backends realise them (gtk) or record them (headless).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "IAboutWindow.h"
#include "IBrowserEngine.h"
#include "MenuModel.h"

namespace Lanternfold {

enum class TMessageKind { Information, Warning, Error };

// A window's outer rectangle, in screen pixels.
struct TWindowRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TWindowRect&) const = default;
};

// A point on the screen, in screen pixels.
struct TScreenPoint {
  int X = 0, Y = 0;
  bool operator==(const TScreenPoint&) const = default;
};

// The window's frame. A frameless window is None (fixed) or Sizeable without caption buttons.
enum class TBorderStyle { Sizeable, Single, None };

// The window's state as the window manager shows it.
enum class TWindowState { Normal, Minimized, Maximized };

// The drop shadow drawn behind the web area, around it by Blur and shifted by the offsets.
struct TShadowSettings {
  bool Visible = false;
  uint32_t Color = 0x000C0C0C; // 0x00BBGGRR
  uint8_t Opacity = 200;       // overall opacity, 0 (none) to 255 (the per-pixel alpha alone)
  int OffsetX = 10;
  int OffsetY = 10;
  int Blur = 5;
  bool operator==(const TShadowSettings&) const = default;
};

// Which caption buttons and menus the frame offers.
struct TCaptionButtons {
  bool SystemMenu = true; // the frame's window menu and close box
  bool Minimize = true;
  bool Maximize = true;
  bool operator==(const TCaptionButtons&) const = default;
};

// Events the main window raises into the host's window logic (TfrmMain), on the UI thread.
class IMainWindowEvents {
public:
  virtual ~IMainWindowEvents() = default;
  virtual void FormShow() = 0;
  // A close request (close box, window manager, Close()). Setting CanClose false keeps the window.
  virtual void FormCloseQuery(bool& CanClose) = 0;
  // The window manager's close command (the close box); it decides whether closing ends the program.
  virtual void SystemCloseCommand() = 0;
  // The user minimised the window (its minimise button, the taskbar, the window manager).
  virtual void ApplicationMinimize() = 0;
  // The window's size or state changed.
  virtual void FormResize() = 0;
  // The window is closing for good.
  virtual void FormClose() = 0;
  // A double click on the debug memo.
  virtual void DebugMemoDblClick() = 0;
  // An entry of the menu bar was chosen (the entry's id).
  virtual void MenuBarClick(int Id) = 0;
};

class IMainWindow {
public:
  virtual ~IMainWindow() = default;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual std::string Caption() const = 0;
  // 0 (invisible) .. 255 (opaque); realised where a compositor runs.
  virtual void SetAlpha(uint8_t Alpha) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual bool Visible() const = 0;
  virtual bool Minimized() const = 0;
  virtual bool Maximized() const = 0;
  virtual void Restore() = 0;
  virtual void Minimize() = 0;
  // Brings the window to the front and makes it the foreground window.
  virtual void BringToFront() = 0;
  // Asks the window to close; the request goes through FormCloseQuery.
  virtual void Close() = 0;
  // The debug memo docked at the bottom (development builds).
  virtual void SetDebugMemoVisible(bool Visible) = 0;
  virtual bool DebugMemoVisible() const = 0;
  virtual void AddDebugMemoLine(const std::string& Line) = 0;
  // The progress indicator shown while the browser starts (0..100, centred in the client area).
  virtual void SetProgressVisible(bool Visible) = 0;
  virtual void SetProgressPosition(int Position) = 0;
  // The browser engine hosted in the web area (one per window).
  virtual IBrowserEngine& Browser() = 0;
  // The window's outer rectangle.
  virtual TWindowRect Bounds() const = 0;

  // Dressing and placement. These serve start-up and the page's window commands alike.
  // Moves and sizes the outer rectangle (frame included).
  virtual void SetBounds(const TWindowRect& Bounds) = 0;
  // Sizes the window so that its client area is Width x Height.
  virtual void SetClientSize(int Width, int Height) = 0;
  // Sizes the outer rectangle (frame included), leaving the position to the window manager.
  virtual void SetOuterSize(int Width, int Height) = 0;
  virtual TWindowState State() const = 0;
  virtual void SetState(TWindowState State) = 0;
  virtual void SetBorderStyle(TBorderStyle Style) = 0;
  virtual TBorderStyle BorderStyle() const = 0;
  virtual void SetCaptionButtons(const TCaptionButtons& Buttons) = 0;
  virtual void SetStayOnTop(bool StayOnTop) = 0;
  virtual bool StayOnTop() const = 0;
  // Covers the whole monitor without a frame, or returns from that.
  virtual void SetFullScreen(bool FullScreen) = 0;
  virtual bool FullScreen() const = 0;
  // Whether the window has a button in the taskbar (and the window switcher).
  virtual void SetTaskbarButton(bool Shown) = 0;
  // The window's icon: an image file's bytes (PNG or ICO); empty: the toolkit's default.
  virtual void SetIcon(const std::vector<uint8_t>& Image) = 0;
  // The margin between the client area's edges and the web area, on all four sides.
  virtual void SetWebMargins(int Margin) = 0;
  // The drop shadow behind the web area; it follows the web area's place, size and visibility.
  virtual void SetWebShadow(const TShadowSettings& Shadow) = 0;
  // The picture behind the web area, stretched over the client area. The bytes are decoded by their content;
  // Animated plays a GIF's frames. A picture that cannot be decoded shows "Error: " + the reason at (10, 10)
  // instead. Returns false in that case.
  virtual bool SetBackgroundImage(const std::vector<uint8_t>& Image, bool Animated) = 0;
  // Centres the window on the work area of the monitor it is on, when it is first shown.
  virtual void CenterAtFirstShow() = 0;
  // The menu bar above the web area, rebuilt from Menu (empty: no menu bar). Choices come back as MenuBarClick.
  virtual void SetMenuBar(const TMenu& Menu) = 0;
  // The drag panel of a frameless window: a half-transparent layer over the client area; pressing the left
  // mouse button on it and dragging moves the window. CreateDragPanel makes it hidden (once).
  virtual void CreateDragPanel() = 0;
  virtual void SetDragPanelVisible(bool Visible) = 0;
};

// Events of a child window (a pop-up of a page), raised into its logic (TChildForm).
class IChildWindowEvents {
public:
  virtual ~IChildWindowEvents() = default;
  // The user or the window manager closed the window; it is gone (its browser too) when this returns.
  virtual void FormClose() = 0;
};

// A plain window owned by the main window or another child window, holding one browser that fills it.
class IChildWindow {
public:
  virtual ~IChildWindow() = default;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual std::string Caption() const = 0;
  virtual void SetBounds(const TWindowRect& Bounds) = 0;
  virtual TWindowRect Bounds() const = 0;
  // Sizes the window so that its client area is Width x Height.
  virtual void SetClientSize(int Width, int Height) = 0;
  virtual void Show() = 0;
  virtual bool Visible() const = 0;
  // Closes the window as the close box does (FormClose follows).
  virtual void Close() = 0;
  virtual IBrowserEngine& Browser() = 0;
};

class IApplication {
public:
  virtual ~IApplication() = default;
  // Caption of the program's message boxes.
  virtual void SetTitle(const std::string& Title) = 0;
  // The class the desktop knows the program's windows by (see DesktopClassName); takes effect for windows
  // made afterwards. Backends without such a notion ignore it.
  virtual void SetProgramClass(const std::string& /*Name*/) {}
  virtual std::string Title() const = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& Text, TMessageKind Kind) = 0;
  // The dialog shown when the browser engine runtime is missing, with its three texts. "Download & Install"
  // opens the runtime's download page with the system's default handler and answers true; Cancel, Escape
  // and the close box answer false.
  virtual bool ShowRuntimeInstallDialog(const std::string& FirstLine, const std::string& SecondLine,
                                        const std::string& ThirdLine) = 0;
  // Creates the main window; ClassName identifies it to other processes of the same executable.
  virtual std::unique_ptr<IMainWindow> CreateMainWindow(const std::string& ClassName, IMainWindowEvents& Events) = 0;
  // Creates a hidden child window owned by Owner (null: the main window); it stays above its owner. Its browser
  // shares the main browser's engine environment.
  virtual std::unique_ptr<IChildWindow> CreateChildWindow(IChildWindowEvents& Events, IChildWindow* Owner) = 0;
  // Creates the About window, hidden, owned by the main window.
  virtual std::unique_ptr<IAboutWindow> CreateAboutWindow(IAboutWindowEvents& Events) = 0;
  // The desktop's work area (the screen without panels).
  virtual TWindowRect WorkArea() const = 0;
  // Where the mouse pointer is on the screen, and how many monitors the desktop has (the edge pop-out's poll).
  virtual TScreenPoint CursorPosition() const = 0;
  virtual int MonitorCount() const = 0;
  // Runs the message loop until Terminate is called or the main window has closed.
  virtual void Run() = 0;
  virtual void Terminate() = 0;
  // Makes a style sheet the active look of every window (empty text: back to the default look). A sheet that
  // does not parse changes nothing and answers false.
  virtual bool ApplyStyle(const std::string& StyleSheet) = 0;
  // Runs Work on the UI thread after DelayMs milliseconds (0: as soon as the loop is idle). Thread-safe.
  virtual void Post(std::function<void()> Work, unsigned DelayMs = 0) = 0;
  // Repeating timers on the UI thread. SetTimer returns an id (never 0); KillTimer of an unknown id does nothing.
  virtual uint32_t SetTimer(unsigned IntervalMs, std::function<void()> Tick) = 0;
  virtual void KillTimer(uint32_t Id) = 0;
  // Milliseconds of a monotonic clock.
  virtual uint64_t TickCount() const = 0;
};

// Tests the Internet connection by forcing an attempt to reach a fixed public address.
class IConnectionCheck {
public:
  virtual ~IConnectionCheck() = default;
  virtual bool InternetAvailable() = 0;
};

} // namespace Lanternfold
