#pragma once
// The page's commands for the main window: web.window.* (caption, bounds, state, border and corner preference)
// and the window commands of web.app.* (maximize, minimize, restore, full screen and its test, the command line).
//
// Every handler answers "window.<callbackId>(...);" with the answer of its command; a request without a usable
// callbackId gets no answer and changes nothing. The window is reached through IMainWindow; the class keeps what
// the window itself does not hold: the placement saved on entering full screen, the border name the page chose
// (the window realises six border styles with three frames) and the corner preference.
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/BridgeRoutes.h"
#include "platform/IApplication.h"
#include "platform/IProcessEnvironment.h"

namespace Lanternfold {

// The border styles a page names, in their order: none, single, sizeable, dialog, toolwindow, sizetoolwindow.
enum class TFormBorder : uint8_t { None, Single, Sizeable, Dialog, ToolWindow, SizeToolWindow };
// The corner preference a page names: default, off, on, small.
enum class TCornerPreference : uint8_t { Default, Off, On, Small };

std::string_view FormBorderName(TFormBorder Border);
std::optional<TFormBorder> FormBorderFromName(std::string_view Name); // exact, case-sensitive
std::string_view CornerPreferenceName(TCornerPreference Corners);
std::optional<TCornerPreference> CornerPreferenceFromName(std::string_view Name);
// The frame that realises a border style: the fixed ones (single, dialog, toolwindow) are Single, the resizable
// ones Sizeable, none None.
TBorderStyle FrameOf(TFormBorder Border);

// The placement saved on entering full screen, restored on leaving it.
struct TWindowStateRecord {
  TWindowState WindowState = TWindowState::Normal;
  TFormBorder BorderStyle = TFormBorder::Sizeable;
  int Left = 0, Top = 0, Width = 800, Height = 600;
  bool Saved = false;

  void Clear() { *this = TWindowStateRecord{}; }
  bool IsValid() const { return Saved && Width > 0 && Height > 0; }
};

// What the commands need besides the window's own operations.
struct TWindowCommandsHost {
  std::function<IMainWindow&()> Window;            // the main window (made after the routes are gathered)
  std::function<void()> MinimizeApplication;       // the application's minimise rule (tray, ...)
  std::function<TWindowRect()> ScreenArea;         // the area a full-screen window covers
  std::function<void(unsigned)> Pause;             // waits between the steps of the full-screen animation
};

class TWindowCommands {
public:
  TWindowCommands(TWindowCommandsHost Host, const IProcessEnvironment& Environment);
  TBridgeRoutes Routes();

  // web.window.*
  std::string GetTitle(const nlohmann::json& Request);
  std::string SetTitle(const nlohmann::json& Request);
  std::string GetSize(const nlohmann::json& Request);
  std::string SetSize(const nlohmann::json& Request);
  std::string GetState(const nlohmann::json& Request);
  std::string SetState(const nlohmann::json& Request);
  std::string GetBorder(const nlohmann::json& Request);
  std::string SetBorder(const nlohmann::json& Request);
  std::string GetRoundedCorners(const nlohmann::json& Request);
  std::string SetRoundedCorners(const nlohmann::json& Request);
  // web.app.* window commands
  std::string WindowMaximize(const nlohmann::json& Request);
  std::string WindowMinimize(const nlohmann::json& Request);
  std::string WindowRestore(const nlohmann::json& Request);
  std::string EnterFullScreen(const nlohmann::json& Request);
  std::string ExitFullScreen(const nlohmann::json& Request);
  std::string IsFullScreen(const nlohmann::json& Request);
  std::string GetCmdArgs(const nlohmann::json& Request);

  // The border style as the page names it: the one it chose while the window's frame is still the frame of
  // that choice, otherwise the name of the frame the window has.
  TFormBorder Border() const;
  void ApplyBorder(TFormBorder Border);
  const TWindowStateRecord& FullScreenRecord() const { return FF11WindowRecord; }
  TCornerPreference Corners() const { return FCorners; }

private:
  // Runs Action with the request's callbackId and answers with its result; the error answer when it throws.
  // No usable callbackId: nothing runs.
  std::string Answer(const nlohmann::json& Request, const std::function<std::string()>& Action,
                     std::string_view ErrorAnswer);
  IMainWindow& Window() { return FHost.Window(); }

  TWindowCommandsHost FHost;
  const IProcessEnvironment& FEnvironment;
  TWindowStateRecord FF11WindowRecord;
  TFormBorder FBorder = TFormBorder::Sizeable;
  TCornerPreference FCorners = TCornerPreference::Default;
};

} // namespace Lanternfold
