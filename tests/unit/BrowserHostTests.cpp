// The main window's browser logic against the headless engine: engine arguments, start address, zoom, the
// wait for the engine, configuration once created, the scripts of each navigation milestone and the caption.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BrowserRules.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "../unit_support/MainWindowHarness.h"

namespace fs = std::filesystem;
using namespace Lanternfold;

TEST(BrowserRules, RoutedAddressesNameNoFile) {
  const struct {
    const char* Uri;
    bool Routed;
  } Cases[] = {{"file:///", true},
               {"file:///about/team", true},
               {"file:///about/team/?tab=2#top", true},
               {"file:///users/42", true},
               {"file:///index.html", false},
               {"file:///js/app.js?v=1", false},
               {"file:///data/info.json#x", false},
               {"file:///v1.2/page", true}, // a dot in a folder name is no extension
               {"https://example.com/about", false}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Uri);
    EXPECT_EQ(IsRoutedAddress(Case.Uri), Case.Routed);
  }
}

// The autoplay flag and then the web-security flag are added only for "true" in any case, and both
// go ahead of the user's own arguments. "yes" counts as off, and with nothing set the result is
// the empty string.
TEST(BrowserRules, ArgumentsStartAddressZoomAndCaption) {
  TProjectItem S("A", "1", "G");
  S.FAutoPlay = "TRUE";
  S.FBrowserArgs = "--lang=de";
  EXPECT_EQ(BuildBrowserArguments(S), "--autoplay-policy=no-user-gesture-required --lang=de");
  S.FDisableWebSecurity = "true";
  EXPECT_EQ(BuildBrowserArguments(S), "--autoplay-policy=no-user-gesture-required --disable-web-security --lang=de");
  S.FAutoPlay = S.FDisableWebSecurity = "yes";
  S.FBrowserArgs = "";
  EXPECT_EQ(BuildBrowserArguments(S), "");

  const TCommandLine None;
  EXPECT_EQ(ChooseStartAddress(None, "index.html"), "file:///index.html");
  EXPECT_EQ(ChooseStartAddress(None, "sub\\page.html"), "file:///page.html");
  EXPECT_EQ(ChooseStartAddress(None, "sub/page.html"), "file:///sub/page.html");
  EXPECT_EQ(ChooseStartAddress(None, "C:page.html"), "file:///page.html");
  EXPECT_EQ(ChooseStartAddress(None, "HTTPS://Example.test/A"), "HTTPS://Example.test/A");
  EXPECT_EQ(ChooseStartAddress(None, "ftp://x.test/"), "ftp://x.test/");
  EXPECT_EQ(ChooseStartAddress(ParseCommandLine({"--STYLE", "x", "--URL", "https://u.test/"}), "index.html"),
            "https://u.test/");

  // The text is read with the given decimal separator, surrounding spaces trimmed, and clamped to
  // 0.1..5.0. Text that does not parse, or uses the other separator, gives 1.0. For example "9"
  // gives 5.0, "-3" and "0.05" give 0.1, and "1.5" read with ',' gives 1.0.
  struct TZoom {
    const char* Text;
    char Separator;
    double Expected;
  };
  for (const auto& Z : {TZoom{"1.0", '.', 1.0}, TZoom{"9", '.', 5.0}, TZoom{"0.05", '.', 0.1}, TZoom{"abc", '.', 1.0},
                        TZoom{"1.5", ',', 1.0}, TZoom{"1,5", ',', 1.5}, TZoom{"1,5", '.', 1.0}, TZoom{" 2.5 ", '.', 2.5},
                        TZoom{"", '.', 1.0}, TZoom{"-3", '.', 0.1}, TZoom{"1e0", '.', 1.0}, TZoom{"nan", '.', 1.0}}) {
    SCOPED_TRACE(Z.Text);
    EXPECT_DOUBLE_EQ(ParseZoomFactor(Z.Text, Z.Separator), Z.Expected);
  }

  // Title type "2" joins the two names with " : ", and "1" gives the document title alone. "0"
  // returns the fourth argument ("Old"). " 1" is not "1" and gives "My App".
  EXPECT_EQ(CaptionForTitle("2", "My App", "Home", "My App"), "My App : Home");
  EXPECT_EQ(CaptionForTitle("1", "My App", "Home", "My App"), "Home");
  EXPECT_EQ(CaptionForTitle(" 1", "My App", "Home", "My App"), "My App");
  EXPECT_EQ(CaptionForTitle("0", "My App", "Home", "Old"), "Old");
}

// Every item is split into lines at LF, CR LF or a lone CR, and each line is ended with CR LF.
// Empty items vanish, but blank lines inside an item stay. A line ending at the end of an item
// adds no extra line, so "f\r\n" stays "f\r\n" and "e\r" becomes "e\r\n".
TEST(BrowserRules, ScriptItemsEndEveryLineWithCrLf) {
  EXPECT_EQ(JoinScriptItems({"a", "b\nc", "d\r\ne\r", "", "f\r\n"}), "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n");
  EXPECT_EQ(JoinScriptItems({"x\n\ny"}), "x\r\n\r\ny\r\n");
  EXPECT_EQ(JoinScriptItems({}), "");
}

namespace {

// The engine's start-up messages among everything shown (the test executable carries no packaged content, which
// the content store reports too).
std::vector<std::string> EngineMessages(const THeadlessApplication& Application) {
  // Only messages that start with "WebView2", the prefix of the engine start-up texts, are kept,
  // so the content store's own report is not counted.
  std::vector<std::string> Out;
  for (const auto& M : Application.Messages())
    if (M.rfind("WebView2", 0) == 0) Out.push_back(M);
  return Out;
}

// The fixture starts the main window through the harness, with index.html as the home page and
// settings set before Start.
class TBrowserHostTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  // The "executable" is a real program without an appended archive, so loading content finds nothing to load.
  TBrowserHostTest() : TMainWindowHarness({"lf-browser", "{B}", "{APP-browser-test}"}) {
    FSettings.FHomePage = "index.html";
  }
};

} // namespace

// The expected list fixes the order of engine calls. Developer tools are enabled before the
// environment is created. Zoom "9" is clamped to 5. "Dark" maps to color scheme 2. The status bar
// is first switched off and then on, and navigation comes last.
TEST_F(TBrowserHostTest, CreatedBrowserIsConfiguredInOrderThenNavigates) {
  FSettings.FZoomFactor = "9";
  FSettings.FBrowserColorScheme = "Dark";
  FSettings.FUseStatusBar = "True";
  FSettings.FDeveloper = "TRUE";
  auto& Form = Start();
  auto& E = Engine();
  // The engine's user data folder is EdgeCache under the profile root, the same path passed to
  // CreateEnvironment below.
  EXPECT_EQ(E.FOptions.UserDataFolder, Form.Values().FProfileRoot + "EdgeCache");
  const std::vector<std::string> Expected = {
      "SetDeveloperToolsEnabled 1", "InstalledRuntimeVersion",
      "CreateEnvironment " + Form.Values().FProfileRoot + "EdgeCache []", "CreateBrowser",
      "SetZoomFactor 5.000000", "SetVirtualHostNameToFolderMapping web.server " + Form.Values().FApplicationFolder,
      "SetPreferredColorScheme 2", "AddWebResourceRequestedFilter file:///*", "SetStatusBarEnabled 0",
      "SetStatusBarEnabled 1", "Navigate file:///index.html"};
  EXPECT_EQ(E.FCalls, Expected);
  EXPECT_TRUE(FHost.Application.MainWindow()->ProgressVisible());
}

// The enciphered files beside the program are read off the UI thread while the engine starts, and are in the
// store by the first navigation: the start page itself may be one of them.
TEST_F(TBrowserHostTest, EncipheredFilesBesideTheProgramAreServedFromTheFirstNavigation) {
  FSettings.FHomePage = "sub/page.html";
  FSettings.FContentHash = "content-key";
  const std::string Page = "<p>beside the program</p>";
  // The page is stored enciphered under app/sub as page.html.webex. The store then finds it under
  // the backslash name "sub\\page.html", and the resource handler answers 200 with the deciphered
  // bytes.
  fs::create_directories(FRoot.Path() / "app" / "sub");
  {
    // The page is enciphered with the same text as FContentHash, so the window can decipher it.
    const auto Bytes = THTMLEncryption::EncryptBytes(std::vector<uint8_t>(Page.begin(), Page.end()), "content-key");
    std::ofstream(FRoot.Path() / "app" / "sub" / "page.html.webex", std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }
  auto& Form = Start();
  ASSERT_EQ(Engine().FCalls.back(), "Navigate file:///sub/page.html");
  EXPECT_TRUE(Form.Content().FindTextFile("sub\\page.html"));
  const TWebResourceResponse Answer = Form.WVBrowser1WebResourceRequested("file:///sub/page.html");
  EXPECT_EQ(Answer.Status, 200);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Answer.BodyData), Answer.BodySize), Page);
}

TEST_F(TBrowserHostTest, WindowFadesInOneSecondAfterTheFirstShow) {
  Start();
  auto* Window = FHost.Application.MainWindow();
  EXPECT_EQ(Window->Alpha(), 0);
  // AdvanceClock moves the headless clock. The window stays fully transparent until the one-second
  // delay has passed, and 600 ms more brings alpha to 255.
  FHost.Application.AdvanceClock(1000 + 16 * 16); // a little past half the fade
  EXPECT_GT(Window->Alpha(), 0);
  EXPECT_LT(Window->Alpha(), 255);
  FHost.Application.AdvanceClock(600);
  EXPECT_EQ(Window->Alpha(), 255);
}

// Only the exact text "Dark" sets a scheme, so "dark" leaves the engine's scheme unset.
TEST_F(TBrowserHostTest, ColorSchemeIsComparedExactly) {
  FSettings.FBrowserColorScheme = "dark";
  Start();
  EXPECT_FALSE(Engine().FColorSchemeSet);
}

// FReadyOnCreate false keeps the environment from becoming ready. Nothing is reported at 4900 ms.
// By 5900 ms exactly one message is shown: the generic text when the engine's error text is empty,
// or that text otherwise. The progress indicator is hidden and no browser is created.
TEST_F(TBrowserHostTest, WaitsForTheEngineThenGivesUpAfterFiveSeconds) {
  for (const std::string Error : {"", "no GPU"}) {
    SCOPED_TRACE(Error);
    // Each case builds its own platform and form on the fixture's environment, so the engine can
    // be held back before FormCreate runs.
    THeadlessPlatform Host;
    Host.Environment = FHost.Environment;
    auto Manager = std::make_unique<TProjectManager>();
    Manager->Current() = FSettings;
    TfrmMain Form(Host.Platform, std::move(Manager), "{APP-wait}");
    auto& E = Host.Application.MainWindow()->Engine();
    E.FReadyOnCreate = false;
    ASSERT_TRUE(Form.FormCreate());
    Form.ShowAtStart();
    EXPECT_FALSE(E.BrowserCreated());
    Host.Application.AdvanceClock(4900);
    EXPECT_TRUE(EngineMessages(Host.Application).empty());
    E.FErrorText = Error;
    Host.Application.AdvanceClock(1000);
    ASSERT_EQ(EngineMessages(Host.Application).size(), 1u);
    EXPECT_EQ(EngineMessages(Host.Application)[0], Error.empty()
                                                  ? "WebView2 failed to start. The browser engine could not be initialized."
                                                  : "WebView2 failed to start: no GPU");
    EXPECT_FALSE(Host.Application.MainWindow()->ProgressVisible());
    EXPECT_FALSE(E.BrowserCreated());
    EXPECT_FALSE(Host.Application.MainWindow()->Closed()); // the window stays, without a browser
  }
  // Ready within the wait: the browser is created on a later tick.
  THeadlessPlatform Host;
  // Here the environment becomes ready at 1000 ms, and 300 ms later the browser exists with no
  // message shown.
  Host.Environment = FHost.Environment;
  auto Manager = std::make_unique<TProjectManager>();
  Manager->Current() = FSettings;
  TfrmMain Form(Host.Platform, std::move(Manager), "{APP-wait2}");
  auto& E = Host.Application.MainWindow()->Engine();
  E.FReadyOnCreate = false;
  ASSERT_TRUE(Form.FormCreate());
  Form.ShowAtStart();
  Host.Application.AdvanceClock(1000);
  E.FEnvironmentReady = true;
  Host.Application.AdvanceClock(300);
  EXPECT_TRUE(E.BrowserCreated());
  EXPECT_TRUE(EngineMessages(Host.Application).empty());
}

// An empty runtime version means no runtime is installed. The runtime dialog's answer decides
// whether the install message is shown. Either way the application is terminated, no browser is
// created and the window is never shown.
TEST_F(TBrowserHostTest, MissingRuntimeEndsWithOrWithoutTheInstallMessage) {
  for (bool Download : {false, true}) {
    THeadlessPlatform Host;
    Host.Environment = FHost.Environment;
    Host.Application.FRuntimeDialogAnswer = Download;
    auto Manager = std::make_unique<TProjectManager>();
    Manager->Current() = FSettings;
    TfrmMain Form(Host.Platform, std::move(Manager), "{APP-runtime}");
    Host.Application.MainWindow()->Engine().FRuntimeVersion = "";
    Form.FormCreate();
    Form.ShowAtStart();
    EXPECT_EQ(Host.Application.Messages().size(), Download ? 1u : 0u);
    if (Download) {
      EXPECT_EQ(Host.Application.Messages()[0], "Please install WebView2 Runtime and restart the application.");
    }
    auto Calls = Host.Application.Calls();
    EXPECT_NE(std::find(Calls.begin(), Calls.end(), "Terminate"), Calls.end());
    EXPECT_FALSE(Host.Application.MainWindow()->Engine().BrowserCreated());
    EXPECT_FALSE(Host.Application.MainWindow()->Visible());
  }
}

// Each navigation runs up to three scripts. The first is the client script followed by javascript,
// in CR LF lines. The second is the showAbout script followed by javascript2. The third is
// javascript3 followed by the body-end comment. After the first completion the user agent is set,
// the browser is expanded and the progress indicator is hidden.
TEST_F(TBrowserHostTest, ScriptsRunAtEachMilestoneAndUserAgentAfterFirstCompletion) {
  FSettings.FJavaScript = "var a = 1;\nvar b = 2;";
  FSettings.FJavaScript2 = "";
  FSettings.FJavaScript3 = "done();";
  FSettings.FUserAgent = "Custom/1.0";
  Start();
  auto& E = Engine();
  E.FScripts.clear();
  E.RaiseNavigation("file:///index.html");
  ASSERT_EQ(E.FScripts.size(), 3u);
  // Navigation start: the client script, then browser.javascript, every line ended with CR LF.
  EXPECT_EQ(E.FScripts[0].substr(E.FScripts[0].size() - 24), "var a = 1;\r\nvar b = 2;\r\n");
  // The two joined lines are 12 characters each, 24 in all, so a longer script shows the client
  // script came first.
  EXPECT_GT(E.FScripts[0].size(), 24u);
  EXPECT_EQ(E.FScripts[1], std::string(ShowAboutScript) + "\r\n"); // empty javascript2: showAbout alone
  EXPECT_EQ(E.FScripts[2], "done();\r\n" + std::string(BodyEndComment) + "\r\n");
  EXPECT_EQ(E.FUserAgent, "Custom/1.0");
  EXPECT_TRUE(FForm->BrowserExpanded());
  EXPECT_FALSE(FHost.Application.MainWindow()->ProgressVisible());

  // A reload runs all three again; a failed navigation still runs the completion script. The user agent is
  // set once.
  E.FCalls.clear();
  E.FScripts.clear();
  E.RaiseNavigation("file:///index.html");
  E.RaiseNavigation("https://unknown.invalid/", false);
  // Three scripts for the reload plus two for the failed navigation make five. The last of these
  // is the completion script.
  EXPECT_EQ(E.FScripts.size(), 5u);
  EXPECT_EQ(E.FScripts.back(), "done();\r\n" + std::string(BodyEndComment) + "\r\n");
  EXPECT_FALSE(E.Called("SetUserAgent Custom/1.0"));
}

// Title type "2" shows "window title : document title" when the engine reports a title change.
TEST_F(TBrowserHostTest, CaptionFollowsTitleType) {
  FSettings.FWinTitle = "My App";
  FSettings.FTitleType = "2";
  auto& Form = Start();
  Engine().FDocumentTitle = "Home";
  Form.WVBrowser1DocumentTitleChanged();
  EXPECT_EQ(Form.Window().Caption(), "My App : Home");
}
