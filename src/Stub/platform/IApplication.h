#pragma once
// The window toolkit as the host uses it: the application object with its message loop and message boxes,
// and the main window. The core drives these; backends realise them (gtk) or record them (headless).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Lanternfold {

enum class TMessageKind { Information, Warning, Error };

// Events the main window raises into the host's window logic (TfrmMain), on the UI thread.
class IMainWindowEvents {
public:
  virtual ~IMainWindowEvents() = default;
  virtual void FormShow() = 0;
  // A close request (close box, window manager, Close()). Setting CanClose false keeps the window.
  virtual void FormCloseQuery(bool& CanClose) = 0;
  // The window manager's close command (the close box); it decides whether closing ends the program.
  virtual void SystemCloseCommand() = 0;
  // The window is closing for good.
  virtual void FormClose() = 0;
  // A double click on the debug memo.
  virtual void DebugMemoDblClick() = 0;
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
};

class IApplication {
public:
  virtual ~IApplication() = default;
  // Caption of the program's message boxes.
  virtual void SetTitle(const std::string& Title) = 0;
  virtual std::string Title() const = 0;
  // A modal message box with an OK button.
  virtual void ShowMessage(const std::string& Text, TMessageKind Kind) = 0;
  // Creates the main window; ClassName identifies it to other processes of the same executable.
  virtual std::unique_ptr<IMainWindow> CreateMainWindow(const std::string& ClassName, IMainWindowEvents& Events) = 0;
  // Runs the message loop until Terminate is called or the main window has closed.
  virtual void Run() = 0;
  virtual void Terminate() = 0;
  // Makes a style sheet the active look of every window (empty text: back to the default look).
  virtual void ApplyStyle(const std::string& StyleSheet) = 0;
  // Runs Work on the UI thread after DelayMs milliseconds (0: as soon as the loop is idle).
  virtual void Post(std::function<void()> Work, unsigned DelayMs = 0) = 0;
};

// Tests the Internet connection by forcing an attempt to reach a fixed public address.
class IConnectionCheck {
public:
  virtual ~IConnectionCheck() = default;
  virtual bool InternetAvailable() = 0;
};

} // namespace Lanternfold
