/*
 * Answers the web.window and web.app calls for the main window. Routes binds each request type to
 * a member handler, and every handler runs its work through Answer, which turns the result or a
 * failure into an answer script. Names and enums convert through the two name arrays and StateName
 * and StateFromName. Besides the window the host supplies, the class keeps three pieces of state:
 * the border last chosen through ApplyBorder (FBorder), the corner preference (FCorners), and the
 * placement EnterFullScreen saves for ExitFullScreen (FF11WindowRecord).
 */
#include "bridge/WindowCommands.h"

#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"

using nlohmann::json;

namespace Lanternfold {

namespace {

// The order must match TFormBorder's enumerators: FormBorderName indexes this array by the enum's
// value, and FormBorderFromName casts an index back into the enum.
constexpr std::array<std::string_view, 6> BorderNames{"none",   "single",     "sizeable",
                                                      "dialog", "toolwindow", "sizetoolwindow"};
// Indexed by TCornerPreference's value in both directions, like BorderNames, so the order must
// follow the enum.
constexpr std::array<std::string_view, 4> CornerNames{"default", "off", "on", "small"};

// Normal, and any value the switch does not name, falls through to "normal".
std::string_view StateName(TWindowState State) {
  switch (State) {
  case TWindowState::Minimized: return "minimized";
  case TWindowState::Maximized: return "maximized";
  case TWindowState::Normal: break;
  }
  return "normal";
}

// Names match exactly, so "Maximized" or " normal" give nullopt and callers leave the window as it
// is.
std::optional<TWindowState> StateFromName(std::string_view Name) {
  if (Name == "normal") return TWindowState::Normal;
  if (Name == "minimized") return TWindowState::Minimized;
  if (Name == "maximized") return TWindowState::Maximized;
  return std::nullopt;
}

// A setSize field: absent or null keeps Current; otherwise the whole text must be a decimal integer that fits.
std::optional<int> BoundField(const json& Request, std::string_view Name, int Current) {
  // A request that is not an object has no fields, so every bound keeps its current value.
  if (!Request.is_object()) return Current;
  const auto Member = Request.find(Name);
  if (Member == Request.end() || Member->is_null()) return Current;
  const std::string Text = RequestText(Request, Name);
  const char* First = Text.data();
  const char* Last = First + Text.size();
  // One leading "+" is allowed because from_chars rejects it. A lone "+" leaves First equal to
  // Last and is refused below.
  if (First != Last && *First == '+') ++First;
  int Value = 0;
  const auto [End, Error] = std::from_chars(First, Last, Value);
  // For example, "12px" stops before "p" so End differs from Last, and "2147483648" gives
  // result_out_of_range for a 32-bit int. Both yield nullopt, and SetSize then answers false.
  if (Error != std::errc() || End != Last || First == Last) return std::nullopt;
  return Value;
}

// Linear interpolation, rounded to the nearest pixel. From 100 To 0 at T 0.4 gives lround(100 -
// 40) = 60, and T 1.0 always lands exactly on To.
int Step(int From, int To, double T) { return static_cast<int>(std::lround(From + (To - From) * T)); }

} // namespace

// Border must be one of the six enumerators; the value indexes the array directly.
std::string_view FormBorderName(TFormBorder Border) { return BorderNames[static_cast<size_t>(Border)]; }

std::optional<TFormBorder> FormBorderFromName(std::string_view Name) {
  for (size_t I = 0; I < BorderNames.size(); ++I)
    if (BorderNames[I] == Name) return static_cast<TFormBorder>(I);
  return std::nullopt;
}

std::string_view CornerPreferenceName(TCornerPreference Corners) { return CornerNames[static_cast<size_t>(Corners)]; }

std::optional<TCornerPreference> CornerPreferenceFromName(std::string_view Name) {
  for (size_t I = 0; I < CornerNames.size(); ++I)
    if (CornerNames[I] == Name) return static_cast<TCornerPreference>(I);
  return std::nullopt;
}

// Six border names collapse into three frame styles, with Single, Dialog and ToolWindow all drawn
// as Single. The frame alone cannot say which name was chosen, which is why FBorder is kept.
TBorderStyle FrameOf(TFormBorder Border) {
  switch (Border) {
  case TFormBorder::None: return TBorderStyle::None;
  case TFormBorder::Sizeable:
  case TFormBorder::SizeToolWindow: return TBorderStyle::Sizeable;
  case TFormBorder::Single:
  case TFormBorder::Dialog:
  case TFormBorder::ToolWindow: break;
  }
  return TBorderStyle::Single;
}

TWindowCommands::TWindowCommands(TWindowCommandsHost Host, const IProcessEnvironment& Environment)
    : FHost(std::move(Host)), FEnvironment(Environment) {}

// Each route captures this, so the routes must not outlive this object.
TBridgeRoutes TWindowCommands::Routes() {
  using THandler = std::string (TWindowCommands::*)(const json&);
  auto Route = [this](std::string_view Type, THandler Handler) {
    return std::pair<std::string_view, TBridgeHandler>{
        Type, [this, Handler](const TBridgeCall& Call) { return (this->*Handler)(Call.Request); }};
  };
  return {
      Route("web.window.getTitle", &TWindowCommands::GetTitle),
      Route("web.window.setTitle", &TWindowCommands::SetTitle),
      Route("web.window.getSize", &TWindowCommands::GetSize),
      Route("web.window.setSize", &TWindowCommands::SetSize),
      Route("web.window.getState", &TWindowCommands::GetState),
      Route("web.window.setState", &TWindowCommands::SetState),
      Route("web.window.getBorder", &TWindowCommands::GetBorder),
      Route("web.window.setBorder", &TWindowCommands::SetBorder),
      Route("web.window.getRoundedCorners", &TWindowCommands::GetRoundedCorners),
      Route("web.window.setRoundedCorners", &TWindowCommands::SetRoundedCorners),
      Route("web.app.windowMaximize", &TWindowCommands::WindowMaximize),
      Route("web.app.windowMinimize", &TWindowCommands::WindowMinimize),
      Route("web.app.windowRestore", &TWindowCommands::WindowRestore),
      Route("web.app.enterFullScreen", &TWindowCommands::EnterFullScreen),
      Route("web.app.exitFullScreen", &TWindowCommands::ExitFullScreen),
      Route("web.app.isFullScreen", &TWindowCommands::IsFullScreen),
      Route("web.app.getCmdArgs", &TWindowCommands::GetCmdArgs),
  };
}

// Only std::exception is caught. The failure answer replaces the action's value, so the page still
// gets its callback with a fixed fallback instead of an error text.
std::string TWindowCommands::Answer(const json& Request, const std::function<std::string()>& Action,
                                    std::string_view ErrorAnswer) {
  const std::string CallbackId = RequestText(Request, "callbackId");
  // An identifier that cannot be answered is treated as none: the command does not run unanswered.
  if (!IsScriptIdentifier(CallbackId)) return {};
  try {
    return AnswerScript(CallbackId, {Action()});
  } catch (const std::exception&) {
    return AnswerScript(CallbackId, {ErrorAnswer});
  }
}

// ---------------------------------------------------------------- web.window

std::string TWindowCommands::GetTitle(const json& Request) {
  return Answer(Request, [this] { return ScriptString(Window().Caption()); }, ScriptString(""));
}

std::string TWindowCommands::SetTitle(const json& Request) {
  return Answer(Request, [&] {
    Window().SetCaption(RequestText(Request, "title"));
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::GetSize(const json& Request) {
  return Answer(Request, [this] {
    const TWindowRect R = Window().Bounds();
    // The page receives the object itself, members in the order top, left, width, height.
    const nlohmann::ordered_json Size{{"top", R.Top}, {"left", R.Left}, {"width", R.Width}, {"height", R.Height}};
    return Size.dump();
  }, ScriptNull);
}

std::string TWindowCommands::SetSize(const json& Request) {
  return Answer(Request, [&] {
    // Missing fields come from the current bounds. With bounds {10,20,640,480} and a request of
    // {"width":"800"}, the window becomes 800 wide and keeps its top, left and height.
    TWindowRect R = Window().Bounds();
    // Every field is read before anything moves, so a field that is not an integer changes nothing.
    const auto Top = BoundField(Request, "top", R.Top);
    const auto Left = BoundField(Request, "left", R.Left);
    const auto Width = BoundField(Request, "width", R.Width);
    const auto Height = BoundField(Request, "height", R.Height);
    if (!Top || !Left || !Width || !Height) return std::string(ScriptBool(false));
    R = {*Left, *Top, *Width, *Height};
    // One move-and-resize carries the four values; the window manager sees a single request.
    Window().SetBounds(R);
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::GetState(const json& Request) {
  return Answer(Request, [this] { return ScriptString(StateName(Window().State())); }, ScriptString("normal"));
}

std::string TWindowCommands::SetState(const json& Request) {
  return Answer(Request, [&] {
    // An unknown name is no error: nothing changes.
    if (const auto State = StateFromName(RequestText(Request, "state"))) Window().SetState(*State);
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

TFormBorder TWindowCommands::Border() const {
  const TBorderStyle Frame = FHost.Window().BorderStyle();
  // While the real frame still matches the stored choice, the finer name is reported. For example,
  // FBorder Dialog with a Single frame answers "dialog".
  if (FrameOf(FBorder) == Frame) return FBorder;
  // The frame was changed by other means (start-up dressing, drag mode): report the frame's own name.
  switch (Frame) {
  // Single covers three names, so a foreign Single frame is reported by that plain name.
  case TBorderStyle::None: return TFormBorder::None;
  case TBorderStyle::Single: return TFormBorder::Single;
  case TBorderStyle::Sizeable: break;
  }
  return TFormBorder::Sizeable;
}

void TWindowCommands::ApplyBorder(TFormBorder Border) {
  // FBorder is set before the frame changes, so Border() sees the two agree and reports the chosen
  // name.
  FBorder = Border;
  Window().SetBorderStyle(FrameOf(Border));
}

std::string TWindowCommands::GetBorder(const json& Request) {
  return Answer(Request, [this] { return ScriptString(FormBorderName(Border())); }, ScriptString("sizeable"));
}

std::string TWindowCommands::SetBorder(const json& Request) {
  return Answer(Request, [&] {
    if (const auto Border = FormBorderFromName(RequestText(Request, "border"))) ApplyBorder(*Border);
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

// X11 window managers and compositors draw the frame's corners themselves and offer a window no way to ask for
// a shape, so the preference is kept and answered by name and has no visible effect here.
std::string TWindowCommands::GetRoundedCorners(const json& Request) {
  return Answer(Request, [this] { return ScriptString(CornerPreferenceName(FCorners)); }, ScriptString("default"));
}

std::string TWindowCommands::SetRoundedCorners(const json& Request) {
  return Answer(Request, [&] {
    if (const auto Corners = CornerPreferenceFromName(RequestText(Request, "corners"))) FCorners = *Corners;
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

// ---------------------------------------------------------------- web.app

std::string TWindowCommands::WindowMaximize(const json& Request) {
  return Answer(Request, [this] {
    Window().SetState(TWindowState::Maximized);
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::WindowMinimize(const json& Request) {
  return Answer(Request, [this] {
    // Goes through the host's minimize, not through Window().SetState(Minimized).
    FHost.MinimizeApplication();
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::WindowRestore(const json& Request) {
  return Answer(Request, [this] {
    Window().SetState(TWindowState::Normal);
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::EnterFullScreen(const json& Request) {
  return Answer(Request, [this] {
    IMainWindow& W = Window();
    // Saved on every call, also in full screen already: the last placement is the one restored.
    const TWindowRect Start = W.Bounds();
    // Border() is read here, before ApplyBorder(None) below. Read afterwards, it would save None
    // and ExitFullScreen would restore a frameless window.
    FF11WindowRecord = {W.State(), Border(), Start.Left, Start.Top, Start.Width, Start.Height, true};
    ApplyBorder(TFormBorder::None);
    // Grows the window over the screen in five steps, 10 ms apart.
    const TWindowRect Screen = FHost.ScreenArea();
    // The steps run at T = 0.2, 0.4, 0.6, 0.8 and 1.0, and the last one equals the screen area.
    // Pauses come only between steps: four of them, about 40 ms in all.
    for (int I = 1; I <= 5; ++I) {
      const double T = I / 5.0;
      W.SetBounds({Step(Start.Left, Screen.Left, T), Step(Start.Top, Screen.Top, T),
                   Step(Start.Width, Screen.Width, T), Step(Start.Height, Screen.Height, T)});
      if (I < 5) FHost.Pause(10);
    }
    // The maximized state comes after the window already covers the screen, so the state change
    // needs no further resize.
    W.SetState(TWindowState::Maximized);
    W.BringToFront();
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::ExitFullScreen(const json& Request) {
  return Answer(Request, [this] {
    IMainWindow& W = Window();
    if (FF11WindowRecord.IsValid()) {
      const TWindowStateRecord R = FF11WindowRecord;
      // The saved border goes back first, then the state, and the saved rectangle last, so the
      // restored placement is the final thing set.
      ApplyBorder(R.BorderStyle);
      W.SetState(R.WindowState);
      W.SetBounds({R.Left, R.Top, R.Width, R.Height});
      // Once cleared, a second exit takes the else branch: a sizeable frame in the normal state.
      FF11WindowRecord.Clear();
    } else {
      // Without a saved placement the window gets the default sizeable frame and normal state; its
      // size stays as it is.
      ApplyBorder(TFormBorder::Sizeable);
      W.SetState(TWindowState::Normal);
    }
    return std::string(ScriptBool(true));
  }, ScriptBool(false));
}

std::string TWindowCommands::IsFullScreen(const json& Request) {
  return Answer(Request, [this] {
    // Worked out from the current border and state, not from the record. A window made frameless
    // and maximized through setBorder and setState also reports true.
    return std::string(ScriptBool(Border() == TFormBorder::None && Window().State() == TWindowState::Maximized));
  }, ScriptBool(false));
}

std::string TWindowCommands::GetCmdArgs(const json& Request) {
  return Answer(Request, [this] {
    // The executable path comes first, then each argument after a "|". For example, "/opt/app"
    // with "a" and "b" gives "/opt/app|a|b".
    std::string Joined = FEnvironment.ExecutablePath();
    for (const std::string& Argument : FEnvironment.Arguments()) Joined += "|" + Argument;
    return ScriptString(Joined);
  }, ScriptString(""));
}

} // namespace Lanternfold
