// The page's browser and style commands (web.browser.*, web.styles.*): answers and error forms through the main
// window's dispatcher, the zoom text in the user's number format, the style switch that restarts the program,
// and the restart itself, which starts the new instance only once the old one has let go of its name.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "UStartUp.h"
#include "bridge/BrowserCommands.h"
#include "bridge/StyleCommands.h"
#include "content/ResourceTable.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "platform/posix/PosixProgramStarter.h"
#include "settings/ProjectManager.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Lanternfold;

namespace {

class TPageCommandsTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TPageCommandsTest()
      : TMainWindowHarness({"lf-page-commands", "{D}", "{APP-page-commands-test}", Testing::TProgramFile::None}) {
    FSettings.FMinToTrayOnClose = "True";
  }
  // Posts Message as the page would; the scripts the host ran in answer, and the engine calls it made.
  struct TOutcome {
    std::vector<std::string> Scripts, Calls;
  };
  TOutcome Post(const std::string& Message) {
    Engine().FScripts.clear();
    Engine().FCalls.clear();
    Engine().RaiseWebMessage(Message);
    TOutcome Outcome{Engine().FScripts, {}};
    for (const auto& Call : Engine().FCalls)
      if (Call != "ExecuteScript") Outcome.Calls.push_back(Call);
    return Outcome;
  }
  void WriteFile(const std::string& Name, const std::string& Text) {
    fs::create_directories(fs::path(FRoot.File(Name)).parent_path());
    std::ofstream(FRoot.File(Name), std::ios::binary) << Text;
  }
};

using TScripts = std::vector<std::string>;

} // namespace

TEST(ZoomText, ShortestFormInTheUsersSeparator) {
  const struct {
    double Factor;
    const char* Separator;
    const char* Text;
  } Rows[] = {{1.0, ".", "1"},      {1.25, ".", "1.25"}, {1.5, ",", "1,5"},  {0.1 + 0.2, ".", "0.3"},
              {0.0, ",", "0"},      {3, ",", "3"},       {0.75, "\xD9\xAB", "0\xD9\xAB" "75"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    EXPECT_EQ(ZoomText(Row.Factor, Row.Separator), Row.Text);
  }
}

TEST(ZoomText, ReadsOnlyPositiveNumbersInTheUsersFormat) {
  const struct {
    const char* Text;
    const char* Separator;
    std::optional<double> Factor;
  } Rows[] = {{"1.5", ".", 1.5},  {" 2 ", ".", 2.0},   {"+1.25", ".", 1.25}, {"1,5", ",", 1.5},
              {"1.5", ",", {}},   {"1,5", ".", {}},    {"abc", ".", {}},     {"", ".", {}},
              {"1.5x", ".", {}},  {"0", ".", {}},      {"-1", ".", {}},      {"inf", ".", {}},
              {"nan", ".", {}},   {"1e400", ".", {}},  {"2e-1", ".", 0.2},   {"0\xD9\xAB" "5", "\xD9\xAB", 0.5}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text + std::string(" with ") + Row.Separator);
    EXPECT_EQ(ZoomFromText(Row.Text, Row.Separator), Row.Factor);
  }
}

TEST_F(TPageCommandsTest, BrowserCommandsActOnTheBrowserAndAnswer) {
  Start();
  ASSERT_TRUE(Engine().BrowserCreated());
  Engine().FSource = "file:///page.html";
  Engine().FDocumentTitle = "A \"quoted\" \\ title";
  Engine().FCanGoBack = true;
  Engine().FUserAgent = "Agent/1";
  Engine().FZoom = 1.25;
  const std::string Home = FForm->StartAddress();
  ASSERT_FALSE(Home.empty());
  const struct {
    std::string Request;
    TScripts Scripts;
    TScripts Calls;
  } Rows[] = {
      {R"({"type":"web.browser.navigate","callbackId":"c","url":"https://example.test/a?b=1"})",
       {"window.c(true);"}, {"Navigate https://example.test/a?b=1"}},
      {R"({"type":"web.browser.back","callbackId":"c"})", {"window.c(true);"}, {"GoBack"}},
      {R"({"type":"web.browser.forward","callbackId":"c"})", {"window.c(true);"}, {"GoForward"}},
      {R"({"type":"web.browser.home","callbackId":"c"})", {"window.c(true);"}, {"Navigate " + Home}},
      {R"({"type":"web.browser.reload","callbackId":"c"})", {"window.c(true);"}, {"Reload"}},
      {R"({"type":"web.browser.reloadNoCache","callbackId":"c"})", {"window.c(true);"}, {"ReloadIgnoringCache"}},
      {R"({"type":"web.browser.stop","callbackId":"c"})", {"window.c(true);"}, {"Stop"}},
      {R"({"type":"web.browser.getCurrentUrl","callbackId":"c"})", {"window.c(\"file:///page.html\");"}, {}},
      {R"({"type":"web.browser.getPageTitle","callbackId":"c"})", {R"(window.c("A \"quoted\" \\ title");)"}, {}},
      {R"({"type":"web.browser.canGoBack","callbackId":"c"})", {"window.c(true);"}, {}},
      {R"({"type":"web.browser.canGoForward","callbackId":"c"})", {"window.c(false);"}, {}},
      {R"({"type":"web.browser.getUserAgent","callbackId":"c"})", {"window.c(\"Agent/1\");"}, {}},
      {R"({"type":"web.browser.setUserAgent","callbackId":"c","userAgent":"Other/2 \"x\""})", {"window.c(true);"},
       {"SetUserAgent Other/2 \"x\""}},
      {R"({"type":"web.browser.getZoom","callbackId":"c"})", {"window.c(\"1.25\");"}, {}},
      {R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":"1.5"})", {"window.c(true);"},
       {"SetZoomFactor 1.500000"}},
      {R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":2})", {"window.c(true);"},
       {"SetZoomFactor 2.000000"}},
      // Text that is no positive number is an error, answered false, and the zoom stays.
      {R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":"big"})", {"window.c(false);"}, {}},
      {R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":"0"})", {"window.c(false);"}, {}},
      {R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":-1})", {"window.c(false);"}, {}},
      // A missing parameter, a missing or unusable callbackId: no answer, nothing done.
      {R"({"type":"web.browser.navigate","callbackId":"c"})", {}, {}},
      {R"({"type":"web.browser.navigate","callbackId":"c","url":null})", {}, {}},
      {R"({"type":"web.browser.setUserAgent","callbackId":"c"})", {}, {}},
      {R"({"type":"web.browser.setZoom","callbackId":"c"})", {}, {}},
      {R"({"type":"web.browser.navigate","url":"https://example.test/"})", {}, {}},
      {R"({"type":"web.browser.reload","callbackId":""})", {}, {}},
      {R"({"type":"web.browser.stop","callbackId":"x);alert(1"})", {}, {}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Request);
    Engine().FSource = "file:///page.html"; // navigations of earlier rows moved it
    const auto Outcome = Post(Row.Request);
    EXPECT_EQ(Outcome.Scripts, Row.Scripts);
    EXPECT_EQ(Outcome.Calls, Row.Calls);
  }
}

TEST_F(TPageCommandsTest, ZoomFollowsTheUsersNumberFormat) {
  FHost.Environment.FDecimalSeparator = ",";
  Start();
  Engine().FZoom = 1.5;
  EXPECT_EQ(Post(R"({"type":"web.browser.getZoom","callbackId":"c"})").Scripts, TScripts{"window.c(\"1,5\");"});
  // The text getZoom gives reads back; a point is no separator in this format; a JSON number is a number.
  EXPECT_EQ(Post(R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":"1,75"})").Calls,
            TScripts{"SetZoomFactor 1.750000"});
  EXPECT_EQ(Post(R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":"1.75"})").Scripts,
            TScripts{"window.c(false);"});
  EXPECT_EQ(Post(R"({"type":"web.browser.setZoom","callbackId":"c","zoomFactor":1.25})").Calls,
            TScripts{"SetZoomFactor 1.250000"});
}

TEST(BrowserCommands, ABrowserNotYetCreatedIsLeftAlone) {
  THeadlessEngine Engine; // no browser created
  THeadlessEnvironment Environment;
  TBrowserCommands Commands(Engine, Environment, [] { return std::string("file:///index.html"); });
  struct TNoDocument : IAskingDocument {
    TAnswerChannel AskingDocument() override { throw std::logic_error("no later answers here"); }
  } Asker;
  const auto Routes = Commands.Routes();
  const auto Run = [&](const std::string& Type) {
    const nlohmann::json Request = {{"type", Type}, {"callbackId", "c"}, {"url", "https://x.test/"}};
    for (const auto& [Name, Handler] : Routes)
      if (Name == Type) return Handler(TBridgeCall{Request, Asker});
    return std::string("no route");
  };
  EXPECT_EQ(Run("web.browser.getCurrentUrl"), "window.c(\"\");");
  EXPECT_EQ(Run("web.browser.getZoom"), "window.c(\"0\");");
  EXPECT_EQ(Run("web.browser.home"), "window.c(false);");
  EXPECT_EQ(Run("web.browser.canGoBack"), "window.c(false);");
  EXPECT_EQ(Run("web.browser.getUserAgent"), "window.c(null);");
  EXPECT_EQ(Run("web.browser.navigate"), "window.c(true);");
  EXPECT_EQ(Run("web.browser.reload"), "window.c(true);");
  EXPECT_TRUE(Engine.FCalls.empty());
  EXPECT_EQ(Routes.size(), 15u); // every web.browser request has its route
}

TEST_F(TPageCommandsTest, StyleListAndTheActiveStyle) {
  Start();
  EXPECT_EQ(Post(R"({"type":"web.styles.listStyles","callbackId":"c"})").Scripts,
            TScripts{R"(window.c(["ASHGROVE DARK"]);)"});
  // The settings name no built-in style: the toolkit's own look.
  EXPECT_EQ(Post(R"({"type":"web.styles.getStyle","callbackId":"c"})").Scripts, TScripts{R"(window.c("Default");)"});
  EXPECT_TRUE(FHost.Application.Styles().empty());
  EXPECT_TRUE(Post(R"({"type":"web.styles.getStyle"})").Scripts.empty());
}

TEST_F(TPageCommandsTest, SetStyleAppliesAnswersAsSentAndRestartsAtTheSameAddress) {
  Start();
  Engine().FSource = "file:///second.html?x=\"1\"";
  EXPECT_EQ(Post(R"({"type":"web.styles.setStyle","callbackId":"c","styleName":"ashgrove Dark"})").Scripts,
            TScripts{R"(window.c("ashgrove Dark");)"});
  ASSERT_EQ(FHost.Application.Styles().size(), 1u);
  EXPECT_NE(FHost.Application.Styles()[0].find("background-color"), std::string::npos);
  EXPECT_EQ(Post(R"({"type":"web.styles.getStyle","callbackId":"c"})").Scripts,
            TScripts{R"(window.c("ASHGROVE DARK");)"});
  // The window closes only after the answer, when the posted work runs; the program then ends for good.
  EXPECT_FALSE(FHost.Application.MainWindow()->Closed());
  FHost.Application.Pump();
  EXPECT_TRUE(FHost.Application.MainWindow()->Closed());
  EXPECT_TRUE(FForm->ExitRequested());
  EXPECT_EQ(FForm->RestartArguments(),
            (TScripts{"--STYLE", "ASHGROVE DARK", "--URL", "file:///second.html?x=\"1\""}));
}

TEST_F(TPageCommandsTest, StyleRequestsThatFailNeitherChangeTheLookNorRestart) {
  Start();
  WriteFile("app/empty.css", "");
  WriteFile("app/broken.css", "window { color: }");
  fs::create_directories(FRoot.Path() / "app" / "folder.css");
  const struct {
    std::string Request;
    TScripts Scripts;
    bool StylesParse = true;
  } Rows[] = {
      {R"({"type":"web.styles.setStyle","callbackId":"c","styleName":"No Such Style"})", {R"(window.c("");)"}},
      {R"({"type":"web.styles.setStyle","callbackId":"c","styleName":""})", {R"(window.c("");)"}},
      {R"({"type":"web.styles.setStyle","callbackId":"c","styleName":"ASHGROVE DARK"})", {R"(window.c("");)"}, false},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":"missing.css"})", {"window.c(false);"}},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":"empty.css"})", {"window.c(false);"}},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":"folder.css"})", {"window.c(false);"}},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":"broken.css"})", {"window.c(false);"},
       false},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":""})", {"window.c(false);"}},
      {R"({"type":"web.styles.setStyle","callbackId":"c"})", {}},
      {R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":null})", {}},
      {R"({"type":"web.styles.setStyle","styleName":"ASHGROVE DARK"})", {}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Request);
    FHost.Application.FStylesParse = Row.StylesParse;
    EXPECT_EQ(Post(Row.Request).Scripts, Row.Scripts);
    FHost.Application.Pump();
    EXPECT_TRUE(FHost.Application.Styles().empty());
    EXPECT_TRUE(FForm->RestartArguments().empty());
    EXPECT_FALSE(FHost.Application.MainWindow()->Closed());
  }
  EXPECT_EQ(Post(R"({"type":"web.styles.getStyle","callbackId":"c"})").Scripts, TScripts{R"(window.c("Default");)"});
}

TEST_F(TPageCommandsTest, StyleFromAFileRestartsWithItsFullPath) {
  Start();
  WriteFile("app/looks/Mine.css", "window { background-color: #123456; }");
  Engine().FSource = "file:///index.html";
  EXPECT_EQ(Post(R"({"type":"web.styles.loadStyleFromFile","callbackId":"c","filePath":"looks/Mine.css"})").Scripts,
            TScripts{"window.c(true);"});
  EXPECT_EQ(FHost.Application.Styles(), TScripts{"window { background-color: #123456; }"});
  EXPECT_EQ(Post(R"({"type":"web.styles.getStyle","callbackId":"c"})").Scripts, TScripts{R"(window.c("Mine");)"});
  FHost.Application.Pump();
  EXPECT_EQ(FForm->RestartArguments(),
            (TScripts{"--STYLE-FILE", FRoot.File("app/looks/Mine.css"), "--URL", "file:///index.html"}));
}

TEST_F(TPageCommandsTest, TheNewInstanceHonoursTheStyleAndAddress) {
  WriteFile("chosen.css", "window { color: #abcdef; }");
  const struct {
    TScripts Arguments;
    std::string Style, Address;
    size_t SheetsApplied;
  } Rows[] = {
      {{"--STYLE", "ashgrove dark", "--URL", "file:///second.html"}, "ASHGROVE DARK", "file:///second.html", 1},
      {{"--STYLE-FILE", FRoot.File("chosen.css"), "--URL", "https://example.test/p"}, "chosen",
       "https://example.test/p", 1},
      {{"--STYLE", "nothing such"}, "Default", "", 0},
      {{"--STYLE-FILE", FRoot.File("none.css")}, "Default", "", 0},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Arguments[1]);
    THeadlessPlatform Host;
    Host.Environment = FHost.Environment;
    Host.Environment.FArguments = Row.Arguments;
    auto Manager = std::make_unique<TProjectManager>();
    Manager->Current() = FSettings;
    TfrmMain Form(Host.Platform, std::move(Manager), "{APP-new-instance-test}");
    ASSERT_TRUE(Form.FormCreate());
    Form.ShowAtStart();
    EXPECT_EQ(Host.Application.Styles().size(), Row.SheetsApplied);
    auto& Engine = Host.Application.MainWindow()->Engine();
    Engine.FScripts.clear();
    Engine.RaiseWebMessage(R"({"type":"web.styles.getStyle","callbackId":"c"})");
    EXPECT_EQ(Engine.FScripts, TScripts{"window.c(\"" + Row.Style + "\");"});
    if (!Row.Address.empty()) {
      EXPECT_EQ(Form.StartAddress(), Row.Address);
    }
  }
}

// The style switch through the whole program body: the page asks, the window closes, and only then is the
// program started again, when the instance name is free for the new instance to listen under.
TEST_F(TPageCommandsTest, RestartStartsTheNewInstanceAfterTheOldOneHasLetGo) {
  struct TResources : IResourceSource {
    TResourceTable FTable;
    const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
      if (auto* Found = BuiltInResources().Find(Type, Name)) return Found;
      return FTable.Find(Type, Name);
    }
  } Resources;
  FSettings.FOneInstance = "True";
  Resources.FTable.Add(RT_RCDATA, "SETTINGS", TProjectManager::EncipherSettingsDocument(FSettings));
  SetProgramResources(&Resources);
  const std::string ClassName = WindowClassName(FHost.Environment.FExecutablePath);
  bool NameWasFree = false, WindowWasGone = false;
  FHost.ProgramStarter.FOnStart = [&] {
    THeadlessInstanceChannel NewInstance;
    struct : IInstanceReceiver {
      int32_t InstanceMessageReceived(const TInstanceMessage&) override { return 0; }
    } Receiver;
    NameWasFree = NewInstance.Listen(ClassName, Receiver);
    WindowWasGone = FHost.Application.MainWindow() == nullptr;
  };
  FHost.Application.Post([this] {
    Engine().FSource = "file:///index.html";
    Engine().RaiseWebMessage(R"({"type":"web.styles.setStyle","callbackId":"c","styleName":"Ashgrove Dark"})");
  });
  EXPECT_EQ(ProgramMain(FHost.Platform), 0);
  SetProgramResources(nullptr);
  ASSERT_EQ(FHost.ProgramStarter.FStarts.size(), 1u);
  EXPECT_EQ(FHost.ProgramStarter.FStarts[0].Executable, FHost.Environment.FExecutablePath);
  EXPECT_EQ(FHost.ProgramStarter.FStarts[0].Arguments,
            (TScripts{"--STYLE", "ASHGROVE DARK", "--URL", "file:///index.html"}));
  EXPECT_TRUE(NameWasFree);
  EXPECT_TRUE(WindowWasGone);
}

TEST(PosixProgramStarter, ArgumentsArriveExactly) {
  Testing::TTempFolder Folder("lf-starter");
  const std::string Out = Folder.File("args.txt");
  TPosixProgramStarter Starter;
  const TScripts Arguments = {"-c", "printf '%s|' \"$@\" >\"$0.part\" && mv \"$0.part\" \"$0\"", Out,
                              "--URL", "file:///a b.html?q=\"1\"&x='2'", ""};
  ASSERT_TRUE(Starter.StartProgram("/bin/sh", Arguments));
  for (int I = 0; I < 400 && !fs::exists(Out); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::ifstream In(Out, std::ios::binary);
  const std::string Text{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  EXPECT_EQ(Text, "--URL|file:///a b.html?q=\"1\"&x='2'||");
  EXPECT_FALSE(Starter.StartProgram(Folder.File("no-such-program"), {}));
}
