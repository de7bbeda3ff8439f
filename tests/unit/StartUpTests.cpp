// Start-up spine: window class name, command-line switches, single-instance rule, the program body's exits,
// the order of the main window's start-up and the close sequence, against the headless backend.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "UStartUp.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "platform/posix/UnixInstanceChannel.h"
#include "settings/ProjectManager.h"

namespace fs = std::filesystem;
using namespace Lanternfold;

namespace {

// Resources of a test "executable": its own SETTINGS over the host's built-in table.
class TTestResources : public IResourceSource {
public:
  TResourceTable FTable;
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    if (auto* Found = BuiltInResources().Find(Type, Name)) return Found;
    return FTable.Find(Type, Name);
  }
};

class TStartUpTest : public ::testing::Test {
protected:
  void SetUp() override {
    FRoot = fs::temp_directory_path() / ("lf-startup-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / "tmp");
    fs::create_directories(FRoot / "data");
    FHost.Environment.FTempFolder = (FRoot / "tmp").string() + "/";
    FHost.Environment.FLocalAppData = (FRoot / "data").string() + "/";
    FHost.Environment.FExecutablePath = (FRoot / "app" / "demo").string();
    // The "executable" is a real program without an appended archive, so loading content finds nothing to load.
    fs::create_directories(FRoot / "app");
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), FRoot / "app" / "demo");
    FSettings.FGUID = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    FSettings.FWinTitle = "Demo window";
    FSettings.FRequireInternet = false;
    SetProgramResources(&FResources);
  }
  void TearDown() override {
    SetProgramResources(nullptr);
    fs::remove_all(FRoot);
  }
  void StoreSettings() {
    FResources.FTable.Add(RT_RCDATA, "SETTINGS", TProjectManager::EncipherSettingsDocument(FSettings));
  }
  int RunProgram() {
    StoreSettings();
    return ProgramMain(FHost.Platform);
  }
  bool Called(const std::string& Call) const {
    auto Calls = FHost.Application.Calls();
    return std::find(Calls.begin(), Calls.end(), Call) != Calls.end();
  }

  fs::path FRoot;
  THeadlessPlatform FHost;
  TProjectItem FSettings{"Demo", "1.0", ""};
  TTestResources FResources;
};

} // namespace

TEST(WindowClassName, PathHashMatchesKnownValues) {
  EXPECT_EQ(HexUpper8(PathHash("abc")), "00018823");
  EXPECT_EQ(HexUpper8(PathHash("C:\\Apps\\demo.exe")), "B52AB260");
  EXPECT_EQ(WindowClassName("C:\\Apps\\demo.exe"), "{APP-demo.exe-B52AB260}");
  EXPECT_EQ(WindowClassName("/opt/apps/demo"), "{APP-demo-" + HexUpper8(PathHash("/opt/apps/demo")) + "}");
  // Two copies at different paths never share a name.
  EXPECT_NE(WindowClassName("/a/demo"), WindowClassName("/b/demo"));
  // The hash runs over UTF-16 code units: "é" is one unit (0xE9), not its two UTF-8 bytes.
  EXPECT_EQ(PathHash("\xC3\xA9"), 0xE9u);
  EXPECT_EQ(PathHash("\xF0\x9F\x98\x80"), (0xD83Du << 5) ^ 0xDE00u); // a surrogate pair is two units
}

TEST(CommandLine, SwitchesCountOnlyAtTheirPositions) {
  struct TCase {
    std::vector<std::string> Args;
    bool Close, StyleFile, StyleName;
    std::string StyleArgument, Url;
  };
  const TCase Cases[] = {
      {{}, false, false, false, "", ""},
      {{"/CLOSE"}, true, false, false, "", ""},
      {{"/close"}, false, false, false, "", ""},
      {{"x", "/CLOSE"}, false, false, false, "", ""},
      {{"--STYLE"}, false, false, false, "", ""}, // a style switch needs two arguments
      {{"--STYLE", "Aqua Light"}, false, false, true, "Aqua Light", ""},
      {{"--STYLE-FILE", "/s/a.css"}, false, true, false, "/s/a.css", ""},
      {{"--STYLE", "", "--URL", "https://x.test/"}, false, false, true, "", "https://x.test/"},
      {{"--STYLE", "A", "--URL", ""}, false, false, true, "A", ""},
      {{"--STYLE", "A", "--URL"}, false, false, true, "A", ""},
      {{"--URL", "https://x.test/"}, false, false, false, "", ""},
      {{"a", "--URL", "https://x.test/"}, false, false, false, "", ""},
      {{"x", "y", "--URL", "https://x.test/"}, false, false, false, "", ""}, // argument 1 is neither switch
      {{"--style", "A"}, false, false, false, "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(::testing::PrintToString(C.Args));
    auto R = ParseCommandLine(C.Args);
    EXPECT_EQ(R.Close, C.Close);
    EXPECT_EQ(R.HasStyleFile, C.StyleFile);
    EXPECT_EQ(R.HasStyleName, C.StyleName);
    EXPECT_EQ(R.StyleArgument, C.StyleArgument);
    EXPECT_EQ(R.Url, C.Url);
  }
}

TEST(CommandLine, HandOverBlockIsUtf16WithZeroTerminators) {
  const std::vector<uint8_t> Expected = {'a', 0, 0, 0, 0xE9, 0, 'b', 0, 0, 0, 0, 0};
  EXPECT_EQ(BuildCommandLineBlock({"a", "\xC3\xA9" "b"}), Expected);
  EXPECT_EQ(BuildCommandLineBlock({}), (std::vector<uint8_t>{0, 0}));
  const std::vector<std::string> Args = {"--STYLE", "Charcoal Dark Slate", "--URL", "file:///a b.html", "\xE2\x82\xAC"};
  EXPECT_EQ(ParseCommandLineBlock(BuildCommandLineBlock(Args)), Args);
}

TEST_F(TStartUpTest, DamagedSettingsShowTheMessageAndFailWithoutAWindow) {
  const std::vector<std::vector<uint8_t>> Resources = {
      {},                                       // nothing
      {1, 2, 3},                                // shorter than the initialisation value
      THTMLEncryption::EncryptBytes(std::vector<uint8_t>{'{', '"', 'x'}, THTMLEncryption::GetPassword()), // bad JSON
      // A whole document under another password deciphers to noise (a few bytes of noise could pass for text).
      [] {
        const std::string Document = TProjectManager::ProjectToJSON(TProjectItem("App", "1.0", "{G}")).dump();
        return THTMLEncryption::EncryptBytes(std::vector<uint8_t>(Document.begin(), Document.end()),
                                             "other password");
      }(),
  };
  for (size_t I = 0; I <= Resources.size(); ++I) {
    SCOPED_TRACE(I);
    THeadlessPlatform Host;
    TTestResources Source;
    if (I < Resources.size()) Source.FTable.Add(RT_RCDATA, "SETTINGS", Resources[I]); // last case: no resource
    SetProgramResources(&Source);
    EXPECT_EQ(ProgramMain(Host.Platform), 1);
    EXPECT_EQ(Host.Application.Messages(), std::vector<std::string>{"Failed to Load Resource Settings!"});
    EXPECT_EQ(Host.Application.MainWindow(), nullptr);
  }
}

TEST_F(TStartUpTest, CloseSwitchEndsBeforeAnyWindow) {
  FHost.Environment.FArguments = {"/CLOSE"};
  EXPECT_EQ(RunProgram(), 0);
  EXPECT_FALSE(Called("CreateMainWindow " + WindowClassName(FHost.Environment.FExecutablePath)));
  EXPECT_TRUE(FHost.Application.Messages().empty());
}

TEST_F(TStartUpTest, OneInstanceRaisesTheRunningWindowAndStops) {
  // The first instance runs under the executable's class name, minimised.
  THeadlessPlatform First;
  First.Environment = FHost.Environment;
  StoreSettings();
  auto Manager = std::make_unique<TProjectManager>();
  ASSERT_TRUE(Manager->LoadProjectFromResource("Settings"));
  TfrmMain FirstForm(First.Platform, std::move(Manager), WindowClassName(First.Environment.FExecutablePath));
  ASSERT_TRUE(FirstForm.FormCreate());
  FirstForm.ShowAtStart();
  FirstForm.Window().Minimize();

  struct TCase {
    std::string OneInstance;
    std::vector<std::string> Args;
    bool SecondRuns;
  };
  const TCase Cases[] = {
      {"True", {}, false},          // raised, second ends
      {"True", {"--STYLE", "X"}, true}, // hand-over not accepted: both run
      {"true", {}, true},           // only exactly "True" enables the rule
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.OneInstance + " " + ::testing::PrintToString(C.Args));
    FirstForm.Window().Minimize();
    THeadlessPlatform Second;
    Second.Environment = FHost.Environment;
    Second.Environment.FArguments = C.Args;
    FSettings.FOneInstance = C.OneInstance;
    TTestResources Source;
    Source.FTable.Add(RT_RCDATA, "SETTINGS", TProjectManager::EncipherSettingsDocument(FSettings));
    SetProgramResources(&Source);
    // The second's window would close at once: its loop has nothing to run.
    ProgramMain(Second.Platform);
    EXPECT_EQ(Second.Application.MainWindow() != nullptr || !Second.Application.Calls().empty(), C.SecondRuns);
    if (C.OneInstance == "True") {
      EXPECT_FALSE(FirstForm.Window().Minimized()); // restored and raised
      const auto Sent = Second.InstanceChannel.FSent;
      ASSERT_FALSE(Sent.empty());
      if (!C.Args.empty()) {
        ASSERT_GE(Sent.size(), 2u);
        EXPECT_EQ(Sent[1].Message, WM_COPYDATA_CODE);
        EXPECT_EQ(Sent[1].DataKind, COPYDATA_COMMANDLINE);
        EXPECT_EQ(ParseCommandLineBlock(Sent[1].Payload), C.Args);
      } else {
        EXPECT_EQ(Sent.back().Message, WM_USER_BRINGUP);
      }
    } else {
      EXPECT_TRUE(Second.InstanceChannel.FSent.empty());
    }
  }
}

TEST_F(TStartUpTest, FormCreateComputesValuesInOrderAndCloseCleansUp) {
  TTraceCapture Traces;
  StoreSettings();
  auto Manager = std::make_unique<TProjectManager>();
  ASSERT_TRUE(Manager->LoadProjectFromResource("Settings"));
  TfrmMain Form(FHost.Platform, std::move(Manager), WindowClassName(FHost.Environment.FExecutablePath));
  ASSERT_TRUE(Form.FormCreate());

  const auto& V = Form.Values();
  EXPECT_EQ(V.FApplicationFolder, (FRoot / "app").string() + "/");
  EXPECT_EQ(V.FWorkingFolder, FHost.Environment.FTempFolder + FSettings.FGUID);
  EXPECT_EQ(V.FRegistryBase, "Software\\Quillmoor\\Lanternfold\\" + FSettings.FGUID);
  EXPECT_EQ(V.FProfileRoot, FHost.Environment.FLocalAppData + "Quillmoor/Lanternfold/" + FSettings.FGUID + "/");
  EXPECT_EQ(V.FContentKey, FSettings.FContentHash);
  EXPECT_TRUE(fs::is_directory(V.FWorkingFolder));
  EXPECT_TRUE(fs::is_directory(V.FProfileRoot));
  EXPECT_TRUE(Traces.Contains("webViewPath=" + V.FWorkingFolder));
  EXPECT_TRUE(Traces.Contains("param0=" + FHost.Environment.FExecutablePath));
  EXPECT_EQ(Form.Window().Caption(), "Demo window");
  EXPECT_EQ(Form.Window().DebugMemoVisible(), DebugMode);

  // Transparent before anything else shows.
  auto Calls = FHost.Application.Calls();
  auto Alpha = std::find(Calls.begin(), Calls.end(), "Window.SetAlpha 0");
  auto Caption = std::find(Calls.begin(), Calls.end(), "Window.SetCaption Demo window");
  ASSERT_NE(Alpha, Calls.end());
  EXPECT_LT(Alpha, Caption);

  // The default settings close on the close box ("False" closing behaviour) and remove the working folder.
  fs::create_directories(V.FWorkingFolder + "/nested");
  std::ofstream(V.FWorkingFolder + "/nested/file.txt") << "x";
  Form.SystemCloseCommand();
  EXPECT_TRUE(Form.ExitRequested());
  EXPECT_FALSE(fs::exists(V.FWorkingFolder));
  EXPECT_TRUE(fs::exists(V.FProfileRoot)); // the profile stays unless the settings ask otherwise
}

TEST_F(TStartUpTest, CloseBoxHidesUnlessClosingEndsTheProgram) {
  for (const std::string Value : {"", "True", "no"}) {
    SCOPED_TRACE(Value);
    THeadlessPlatform Host;
    Host.Environment = FHost.Environment;
    FSettings.FMinToTrayOnClose = Value;
    StoreSettings();
    auto Manager = std::make_unique<TProjectManager>();
    ASSERT_TRUE(Manager->LoadProjectFromResource("Settings"));
    TfrmMain Form(Host.Platform, std::move(Manager), "{APP-close}");
    ASSERT_TRUE(Form.FormCreate());
    Form.ShowAtStart();
    Form.SystemCloseCommand();
    EXPECT_FALSE(Form.ExitRequested());
    EXPECT_FALSE(Host.Application.MainWindow()->Closed());
    EXPECT_TRUE(Form.Window().Minimized()); // hidden to the tray, the application minimised
    EXPECT_FALSE(Form.Window().Visible());
    EXPECT_TRUE(Host.Tray.FVisible);
    EXPECT_TRUE(fs::exists(Form.Values().FWorkingFolder));
    Form.ExitApplication(); // "Exit" always ends it
    EXPECT_TRUE(Host.Application.MainWindow()->Closed());
  }
}

TEST_F(TStartUpTest, DeleteUserDataFolderAtExit) {
  FSettings.FDelUserDataFolder = "TRUE";
  StoreSettings();
  auto Manager = std::make_unique<TProjectManager>();
  ASSERT_TRUE(Manager->LoadProjectFromResource("Settings"));
  TfrmMain Form(FHost.Platform, std::move(Manager), "{APP-del}");
  ASSERT_TRUE(Form.FormCreate());
  fs::create_directories(UserDataFolder(Form.Values()) + "/Cache");
  Form.ExitApplication();
  EXPECT_FALSE(fs::exists(UserDataFolder(Form.Values())));
  EXPECT_TRUE(fs::exists(Form.Values().FProfileRoot));
}

TEST_F(TStartUpTest, InternetRequirementEndsWithCodeZeroBeforeTheWindowShows) {
  FSettings.FRequireInternet = true;
  FHost.ConnectionCheck.FAvailable = false;
  EXPECT_EQ(RunProgram(), 0);
  ASSERT_FALSE(FHost.Application.Messages().empty());
  EXPECT_EQ(FHost.Application.Messages().back(), "This app requires an active Internet connection");
  EXPECT_FALSE(Called("Window.Show"));
  EXPECT_EQ(FHost.ConnectionCheck.FChecks, 1);

  // With the connection up the window shows, and without the requirement nothing is checked.
  THeadlessPlatform Online;
  Online.Environment = FHost.Environment;
  EXPECT_EQ(ProgramMain(Online.Platform), 0);
  EXPECT_EQ(Online.ConnectionCheck.FChecks, 1);
  for (const auto& M : Online.Application.Messages()) EXPECT_NE(M, "This app requires an active Internet connection");
}

TEST(ProcessValues, ContentKeyAndUnsafeIdentities) {
  THeadlessEnvironment Env;
  Env.FTempFolder = "/tmp/x/";
  Env.FLocalAppData = "/home/u/.local/share/";
  TProjectItem S("A", "1", "{G}");
  S.FContentHash = " \t ";
  auto V = ComputeProcessValues(S, Env, "{APP-demo-0000}");
  EXPECT_EQ(V.FContentKey, "{G}"); // blank content hash: the guid keys the content
  EXPECT_EQ(V.FWorkingFolder, "/tmp/x/{G}");
  // A guid that is blank or could leave the temporary folder never names the folders the exit removes.
  for (const std::string Guid : {"", "  ", ".", "..", "../..", "a/b", "a\\b"}) {
    SCOPED_TRACE(Guid);
    S.FGUID = Guid;
    V = ComputeProcessValues(S, Env, "{APP-demo-0000}");
    EXPECT_EQ(V.FWorkingFolder, "/tmp/x/{APP-demo-0000}");
    EXPECT_EQ(V.FProfileRoot, "/home/u/.local/share/Quillmoor/Lanternfold/{APP-demo-0000}/");
    EXPECT_EQ(V.FRegistryBase, "Software\\Quillmoor\\Lanternfold\\" + Guid);
  }
}

TEST(StartStyle, StyleFileThenStyleNameThenSettings) {
  TProjectItem S("A", "1", "G");
  S.FStyle = "Charcoal Dark Slate";
  auto C = ChooseStartStyle(ParseCommandLine({}), S);
  EXPECT_EQ(C.Kind, TStyleChoice::BuiltIn);
  EXPECT_EQ(C.Name, "CHARCOAL DARK SLATE");
  C = ChooseStartStyle(ParseCommandLine({"--STYLE", "Aqua"}), S);
  EXPECT_EQ(C.Name, "AQUA");
  C = ChooseStartStyle(ParseCommandLine({"--STYLE-FILE", "/x/My.css"}), S);
  EXPECT_EQ(C.Kind, TStyleChoice::File);
  EXPECT_EQ(C.Name, "/x/My.css");
  EXPECT_TRUE(ChooseStartStyle(ParseCommandLine({"--STYLE", ""}), S).Name.empty());
}

// The real channel: two channel objects of one process talk over the abstract socket; the answer is
// computed on the "UI thread" (the test pumping posted work).
TEST(UnixInstanceChannel, RequestsReachTheReceiverOnThePostedThread) {
  struct TReceiver : IInstanceReceiver {
    std::vector<TInstanceMessage> Got;
    std::thread::id Thread;
    int32_t InstanceMessageReceived(const TInstanceMessage& M) override {
      Got.push_back(M);
      Thread = std::this_thread::get_id();
      return M.Message == WM_USER_BRINGUP ? 1 : 0;
    }
  } Receiver;
  THeadlessApplication Ui;
  TUnixInstanceChannel Server(Ui, std::to_string(getuid()));
  TUnixInstanceChannel Client(Ui, std::to_string(getuid()));
  const std::string Name = "{APP-test-" + std::to_string(getpid()) + "}";
  EXPECT_FALSE(Client.Send(Name, {WM_USER_BRINGUP, 0, {}}).has_value()); // nobody listens yet
  ASSERT_TRUE(Server.Listen(Name, Receiver));
  TUnixInstanceChannel Third(Ui, std::to_string(getuid()));
  EXPECT_FALSE(Third.Listen(Name, Receiver)); // the name is taken

  std::optional<int32_t> BringUp, HandOver;
  std::thread Sender([&] {
    BringUp = Client.Send(Name, {WM_USER_BRINGUP, 0, {}});
    HandOver = Client.Send(Name, {WM_COPYDATA_CODE, COPYDATA_COMMANDLINE, BuildCommandLineBlock({"x"})});
  });
  size_t Handled = 0;
  for (int I = 0; I < 100 && Handled < 2; ++I) Handled += Ui.PumpWait(100);
  Sender.join();
  EXPECT_EQ(BringUp, 1);
  EXPECT_EQ(HandOver, 0);
  ASSERT_EQ(Receiver.Got.size(), 2u);
  EXPECT_EQ(Receiver.Thread, std::this_thread::get_id());
  EXPECT_EQ(ParseCommandLineBlock(Receiver.Got[1].Payload), std::vector<std::string>{"x"});

  Server.StopListening();
  EXPECT_FALSE(Client.Send(Name, {WM_USER_BRINGUP, 0, {}}).has_value());
  // Very long names are cut to the socket address limit the same way on both sides.
  EXPECT_LE(Client.SocketName(std::string(300, 'n')).size(), 107u);
}
