// The page's window commands (web.window.* and the window commands of web.app.*) against the headless window:
// answers and error forms, names matched exactly, the bounds a setSize keeps, the full-screen entry's steps and
// its saved placement, and (through the main window) the routes and the application's minimise rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "bridge/WindowCommands.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "settings/RegistrySettings.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;
using nlohmann::json;

namespace {

// An event sink whose handlers all do nothing, handed to every headless window in these tests so
// that window events run no application code.
class TNoWindowEvents : public IMainWindowEvents {
public:
  void FormShow() override {}
  void FormCloseQuery(bool&) override {}
  void SystemCloseCommand() override {}
  void ApplicationMinimize() override {}
  void FormResize() override {}
  void FormClose() override {}
  void DebugMemoDblClick() override {}
  void MenuBarClick(int) override {}
};

// A window whose Bounds() fails, as a toolkit error would.
class TFailingWindow : public THeadlessWindow {
public:
  using THeadlessWindow::THeadlessWindow;
  // Throws on every read of the bounds, so each command that reads the bounds takes its error
  // answer instead of acting on the window.
  TWindowRect Bounds() const override { throw std::runtime_error("no window"); }
};

class TWindowCommandsTest : public ::testing::Test {
protected:
  // Every test starts from a window at left 100, top 50, 800 by 600, on a 1600 by 900 work area;
  // the full-screen step numbers below are derived from these two rectangles.
  TWindowCommandsTest() {
    FWindow->SetBounds({100, 50, 800, 600});
    FHost.Application.FWorkArea = {0, 0, 1600, 900};
  }
  // Builds the four host callbacks in the order TWindowCommands takes them: the window, the
  // application's minimise (counted here), the work area, and the pause between steps (recorded
  // here instead of waited). The lambdas capture this, so they read the fixture's members at call
  // time.
  TWindowCommandsHost Host() {
    return {[this]() -> IMainWindow& { return *FWindow; }, [this] { ++FMinimizes; },
            [this] { return FHost.Application.WorkArea(); }, [this](unsigned Ms) { FPauses.push_back(Ms); }};
  }
  // Runs the command Type with the request's other members and returns its answer script.
  std::string Run(const std::string& Type, json Request = json::object()) {
    // Only a request without a callbackId gets the default "cb", so every answer reads
    // "window.cb(...)"; a test that sets its own id, even an empty or null one, keeps it.
    if (!Request.contains("callbackId")) Request["callbackId"] = "cb";
    return RunAsSent(Type, Request);
  }
  // Sends the request unchanged and finds the handler by an exact match on its route name; an
  // unknown name fails the test and yields an empty answer.
  std::string RunAsSent(const std::string& Type, const json& Request) {
    for (auto& [Name, Handler] : FCommands.Routes())
      if (Name == Type) return Handler(TBridgeCall{Request, FNoAsker});
    ADD_FAILURE() << "no route " << Type;
    return {};
  }
  // Keeps only the recorded calls that begin with "Window." (rfind at position 0 is a starts-with
  // test), so markers and other recorded calls are left out of the counts.
  std::vector<std::string> WindowCalls() {
    std::vector<std::string> Result;
    for (const std::string& Call : FHost.Application.Calls())
      if (Call.rfind("Window.", 0) == 0) Result.push_back(Call);
    return Result;
  }
  // Any command that tried to answer later through the document would throw here, so each test
  // also checks that the window commands answer at once.
  struct TNoAsker : IAskingDocument {
    TAnswerChannel AskingDocument() override { throw std::logic_error("window commands answer at once"); }
  } FNoAsker;

  THeadlessPlatform FHost;
  TNoWindowEvents FEvents;
  std::unique_ptr<THeadlessWindow> FWindow =
      std::make_unique<THeadlessWindow>(FHost.Application, "{APP-window-test}", FEvents);
  // Counts calls of the host's minimise callback, which web.app.windowMinimize uses instead of the
  // window's own state.
  int FMinimizes = 0;
  // Each pause the full-screen entry asks for, in milliseconds, in order.
  std::vector<unsigned> FPauses;
  // Declared last so that FHost, FEvents and FWindow already exist when the host callbacks and the
  // environment are handed to the commands.
  TWindowCommands FCommands{Host(), FHost.Environment};
};

} // namespace

TEST_F(TWindowCommandsTest, ReadersAnswerTheWindowAsItIs) {
  // A quote and a backslash in the caption must come back escaped as a JSON string inside the
  // answer script.
  FWindow->SetCaption("Say \"hi\"\\ now");
  FWindow->SetState(TWindowState::Maximized);
  FWindow->SetBorderStyle(TBorderStyle::None);
  EXPECT_EQ(Run("web.window.getTitle"), R"(window.cb("Say \"hi\"\\ now");)");
  // The answer's member order is top, left, width, height, while the rectangle literal is written
  // as left, top, width, height.
  EXPECT_EQ(Run("web.window.getSize"), R"(window.cb({"top":50,"left":100,"width":800,"height":600});)");
  EXPECT_EQ(Run("web.window.getState"), R"(window.cb("maximized");)");
  EXPECT_EQ(Run("web.window.getBorder"), R"(window.cb("none");)");
  // No corner preference was set in this test, so the reader answers "default".
  EXPECT_EQ(Run("web.window.getRoundedCorners"), R"(window.cb("default");)");
  FWindow->SetState(TWindowState::Minimized);
  EXPECT_EQ(Run("web.window.getState"), R"(window.cb("minimized");)");
}

// A missing or null member keeps the current value, and a string of digits is read as a number
// (even "+7"). A fraction, a non-number, a value that does not fit ("9999999999"), a boolean or an
// empty string answers false and leaves the bounds untouched, even when another member of the same
// request (top 10) was valid.
TEST_F(TWindowCommandsTest, SetSizeKeepsMissingFieldsAndRefusesNonIntegersBeforeMoving) {
  struct TCase {
    const char* Request;
    const char* Answer;
    TWindowRect Expected;
  } Cases[] = {
      {R"({"width": 640})", "true", {100, 50, 640, 600}},
      {R"({"top": null, "left": -20, "height": "480"})", "true", {-20, 50, 800, 480}},
      {R"({"top": 0, "left": 0, "width": 1024, "height": 768})", "true", {0, 0, 1024, 768}},
      {R"({"top": "+7"})", "true", {100, 7, 800, 600}},
      {R"({"top": 10, "width": 12.5})", "false", {100, 50, 800, 600}},
      {R"({"left": "abc"})", "false", {100, 50, 800, 600}},
      {R"({"height": "9999999999"})", "false", {100, 50, 800, 600}},
      {R"({"width": true})", "false", {100, 50, 800, 600}},
      {R"({"width": ""})", "false", {100, 50, 800, 600}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    // Reset before each case, because the accepted cases move the window.
    FWindow->SetBounds({100, 50, 800, 600});
    EXPECT_EQ(Run("web.window.setSize", json::parse(Case.Request)), std::string("window.cb(") + Case.Answer + ");");
    EXPECT_EQ(FWindow->Bounds(), Case.Expected);
  }
}

// Names are compared case-sensitively: "Normal" and "NONE" and "round" are unknown, still answer
// true, and the getter keeps reporting the previous value.
TEST_F(TWindowCommandsTest, NamesMatchExactlyAndUnknownNamesChangeNothingButAnswerTrue) {
  struct TCase {
    const char* Setter;
    const char* Member;
    const char* Value;
    const char* Getter;
    const char* Reads;
  } Cases[] = {
      {"web.window.setState", "state", "maximized", "web.window.getState", "maximized"},
      {"web.window.setState", "state", "Normal", "web.window.getState", "maximized"},
      {"web.window.setState", "state", "normal", "web.window.getState", "normal"},
      {"web.window.setBorder", "border", "dialog", "web.window.getBorder", "dialog"},
      {"web.window.setBorder", "border", "NONE", "web.window.getBorder", "dialog"},
      {"web.window.setBorder", "border", "sizetoolwindow", "web.window.getBorder", "sizetoolwindow"},
      {"web.window.setBorder", "border", "toolwindow", "web.window.getBorder", "toolwindow"},
      {"web.window.setRoundedCorners", "corners", "small", "web.window.getRoundedCorners", "small"},
      {"web.window.setRoundedCorners", "corners", "round", "web.window.getRoundedCorners", "small"},
      {"web.window.setRoundedCorners", "corners", "off", "web.window.getRoundedCorners", "off"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Setter) + " " + Case.Value);
    EXPECT_EQ(Run(Case.Setter, {{Case.Member, Case.Value}}), "window.cb(true);");
    EXPECT_EQ(Run(Case.Getter), std::string("window.cb(\"") + Case.Reads + "\");");
  }
  // The six styles are realised with the window's three frames.
  const std::pair<const char*, TBorderStyle> Frames[] = {
      {"none", TBorderStyle::None},         {"single", TBorderStyle::Single},
      {"sizeable", TBorderStyle::Sizeable}, {"dialog", TBorderStyle::Single},
      {"toolwindow", TBorderStyle::Single}, {"sizetoolwindow", TBorderStyle::Sizeable}};
  // dialog and toolwindow both use the Single frame and sizetoolwindow uses Sizeable, yet the
  // getter above answered the chosen names, so the chosen name is reported while the frame still
  // matches it.
  for (const auto& [Name, Frame] : Frames) {
    Run("web.window.setBorder", {{"border", Name}});
    EXPECT_EQ(FWindow->BorderStyle(), Frame) << Name;
  }
  // A frame changed by other means is reported by its own name, not by the last name chosen.
  Run("web.window.setBorder", {{"border", "dialog"}});
  FWindow->SetBorderStyle(TBorderStyle::Sizeable);
  EXPECT_EQ(Run("web.window.getBorder"), R"(window.cb("sizeable");)");
}

// An id that is missing, empty, null, or not a bare name ("a(1)//") must stop the command before
// it runs and leave it without an answer.
TEST_F(TWindowCommandsTest, WithoutAUsableCallbackIdNothingRunsAndNothingIsAnswered) {
  const std::string Commands[] = {"web.window.setTitle",   "web.window.setSize",    "web.window.setState",
                                  "web.window.setBorder",  "web.app.windowMaximize", "web.app.windowMinimize",
                                  "web.app.enterFullScreen", "web.app.exitFullScreen", "web.app.getCmdArgs"};
  const json Ids[] = {json::object(), {{"callbackId", ""}}, {{"callbackId", nullptr}}, {{"callbackId", "a(1)//"}}};
  FHost.Application.Record("-- start");
  const size_t Before = WindowCalls().size();
  for (const std::string& Command : Commands)
    for (json Request : Ids) {
      // Adds every member any of these commands reads, so a command that wrongly ran would act and
      // leave a trace.
      Request.update({{"title", "x"}, {"width", 10}, {"state", "maximized"}, {"border", "none"}});
      EXPECT_EQ(RunAsSent(Command, Request), "") << Command << " " << Request.dump();
    }
  EXPECT_EQ(WindowCalls().size(), Before);
  EXPECT_EQ(FMinimizes, 0);
  // Covers enterFullScreen too: had it run, it would have saved the placement.
  EXPECT_FALSE(FCommands.FullScreenRecord().Saved);
}

TEST_F(TWindowCommandsTest, ToolkitErrorsGiveTheErrorAnswers) {
  // A separate command set whose window fails; its work area is an empty rectangle and its pauses
  // do nothing.
  TFailingWindow Failing(FHost.Application, "{APP-failing}", FEvents);
  TWindowCommands Commands({[&]() -> IMainWindow& { return Failing; }, [] {}, [] { return TWindowRect{}; },
                            [](unsigned) {}},
                           FHost.Environment);
  const std::pair<std::string_view, const char*> Cases[] = {
      {"web.window.getSize", "window.cb(null);"},
      {"web.window.setSize", "window.cb(false);"},
      {"web.app.enterFullScreen", "window.cb(false);"},
  };
  // width 5 gives setSize something to apply, so its false comes from the failing window and not
  // from a refused request.
  json Request{{"callbackId", "cb"}, {"width", 5}};
  size_t Answered = 0;
  for (auto& [Name, Handler] : Commands.Routes())
    for (const auto& [Type, Answer] : Cases)
      if (Name == Type) {
        EXPECT_EQ(Handler(TBridgeCall{Request, FNoAsker}), Answer) << Type;
        ++Answered;
      }
  // Three matches show that each listed route exists and that none is routed twice.
  EXPECT_EQ(Answered, std::size(Cases));
}

// From left 100, top 50, 800 by 600 to the 1600 by 900 work area in five equal steps: left falls
// by 100/5 = 20, top by 50/5 = 10, width grows by 800/5 = 160 and height by 300/5 = 60 each step.
// The frame is removed first, four 10 ms pauses separate the five moves, and the window is then
// maximized and brought to the front.
TEST_F(TWindowCommandsTest, EnterFullScreenGrowsInFiveStepsAndExitRestoresThePlacement) {
  // A Single frame before entry, so the saved record shows which frame to restore.
  Run("web.window.setBorder", {{"border", "single"}});
  FHost.Application.Record("-- enter");
  EXPECT_EQ(Run("web.app.enterFullScreen"), "window.cb(true);");
  const std::vector<std::string> Expected{
      "Window.SetBorderStyle None",         "Window.SetBounds 80 40 960 660",  "Window.SetBounds 60 30 1120 720",
      "Window.SetBounds 40 20 1280 780",    "Window.SetBounds 20 10 1440 840", "Window.SetBounds 0 0 1600 900",
      "Window.SetState Maximized",          "Window.BringToFront"};
  const auto Calls = FHost.Application.Calls();
  const auto Start = std::find(Calls.begin(), Calls.end(), "-- enter");
  std::vector<std::string> After;
  for (auto It = Start + 1; It != Calls.end(); ++It)
    if (It->rfind("Window.", 0) == 0) After.push_back(*It);
  EXPECT_EQ(After, Expected);
  EXPECT_EQ(FPauses, (std::vector<unsigned>{10, 10, 10, 10}));
  EXPECT_EQ(Run("web.app.isFullScreen"), "window.cb(true);");
  // The record saved before the first step holds the frame and the bounds the window had before
  // entering.
  const TWindowStateRecord& Saved = FCommands.FullScreenRecord();
  EXPECT_TRUE(Saved.IsValid());
  EXPECT_EQ(Saved.BorderStyle, TFormBorder::Single);
  EXPECT_EQ((TWindowRect{Saved.Left, Saved.Top, Saved.Width, Saved.Height}), (TWindowRect{100, 50, 800, 600}));

  // Leaving restores the saved frame, the normal state and the original bounds, and then clears
  // the record.
  EXPECT_EQ(Run("web.app.exitFullScreen"), "window.cb(true);");
  EXPECT_EQ(FWindow->BorderStyle(), TBorderStyle::Single);
  EXPECT_EQ(Run("web.window.getBorder"), R"(window.cb("single");)");
  EXPECT_EQ(FWindow->State(), TWindowState::Normal);
  EXPECT_EQ(FWindow->Bounds(), (TWindowRect{100, 50, 800, 600}));
  EXPECT_FALSE(FCommands.FullScreenRecord().Saved);
  EXPECT_EQ(Run("web.app.isFullScreen"), "window.cb(false);");
}

TEST_F(TWindowCommandsTest, FullScreenEdgeCases) {
  // Entered twice: the second entry saved the full-screen placement, so leaving stays full screen.
  Run("web.app.enterFullScreen");
  Run("web.app.enterFullScreen");
  Run("web.app.exitFullScreen");
  EXPECT_EQ(Run("web.app.isFullScreen"), "window.cb(true);");
  // Left without a saved placement: a sizeable, normal window.
  Run("web.app.exitFullScreen");
  EXPECT_EQ(FWindow->BorderStyle(), TBorderStyle::Sizeable);
  EXPECT_EQ(FWindow->State(), TWindowState::Normal);
  // Whatever brought the window there: no frame and maximized is full screen.
  Run("web.window.setBorder", {{"border", "none"}});
  Run("web.window.setState", {{"state", "maximized"}});
  EXPECT_EQ(Run("web.app.isFullScreen"), "window.cb(true);");
  // windowRestore leaves the window without a frame, yet a window that is not maximized no longer
  // counts as full screen.
  Run("web.app.windowRestore");
  EXPECT_EQ(Run("web.app.isFullScreen"), "window.cb(false);");
  EXPECT_EQ(Run("web.app.windowMaximize"), "window.cb(true);");
  EXPECT_EQ(FWindow->State(), TWindowState::Maximized);
  // Minimising goes through the host's callback once and leaves the window's state to the
  // application.
  EXPECT_EQ(Run("web.app.windowMinimize"), "window.cb(true);");
  EXPECT_EQ(FMinimizes, 1);
}

TEST_F(TWindowCommandsTest, GetCmdArgsJoinsTheProgramAndItsArgumentsUnmarked) {
  FHost.Environment.FExecutablePath = "/opt/demo/demo";
  // With no arguments the answer is the program path alone, with no separator after it.
  EXPECT_EQ(Run("web.app.getCmdArgs"), R"(window.cb("/opt/demo/demo");)");
  FHost.Environment.FArguments = {"--a", "x|y", "say \"q\" C:\\t", ""};
  // Parts are joined with "|" without quoting, so "x|y" reads like two arguments and the empty
  // last argument leaves a trailing "|".
  EXPECT_EQ(Run("web.app.getCmdArgs"), R"(window.cb("/opt/demo/demo|--a|x|y|say \"q\" C:\\t|");)");
}

// Through the main window: the commands are routed, and minimising follows the application's rule (hidden in
// the tray when the tray is in use and minimize to tray is on).
TEST(WindowCommandsRoutingTest, MainWindowRoutesTheCommandsAndMinimisesThroughTheTrayRule) {
  // A full main window on the headless platform, with its own settings and registry, so messages
  // take the form's real route.
  Testing::TMainWindowHarness Main({"lf-window-commands", "{D}", "{APP-window-commands}"});
  THeadlessPlatform& Host = Main.FHost;
  // The tray is in use and MinToTray is stored as true under the application's GUID key, which
  // together make minimising hide the window into the tray.
  Main.FSettings.FUseTrayIcon = "True";
  WriteRegBool(Host.Registry, "Software\\Quillmoor\\Lanternfold\\" + Main.FSettings.FGUID + "\\Settings", "MinToTray",
               true);
  TfrmMain& Form = Main.Start();
  ASSERT_TRUE(Main.FCreated);
  THeadlessEngine& Engine = Host.Application.MainWindow()->Engine();
  // Cleared so that only the answers to the two messages below are compared.
  Engine.FScripts.clear();
  Form.WVBrowser1WebMessageReceived(R"({"type":"web.window.setTitle","callbackId":"t1","title":"New"})");
  Form.WVBrowser1WebMessageReceived(R"({"type":"web.app.windowMinimize","callbackId":"m1"})");
  // Both commands answer at once, in the order the messages arrived.
  EXPECT_EQ(Engine.FScripts, (std::vector<std::string>{"window.t1(true);", "window.m1(true);"}));
  EXPECT_EQ(Host.Application.MainWindow()->Caption(), "New");
  // Minimised to the tray: the main window is hidden and the tray icon is shown.
  EXPECT_FALSE(Host.Application.MainWindow()->Visible());
  EXPECT_TRUE(Host.Tray.Visible());
}
