// The bridge's dispatcher in the main window: what it answers, what it drops, and the plain commands it carries
// out itself, against the headless platform.
#include <gtest/gtest.h>

#include <thread>

#include "bridge/AnswerChannel.h"
#include "bridge/VariablesStore.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "platform/posix/PosixEnvironment.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;

namespace {

// Each test builds the main window through the harness on the headless platform; the constructor
// only sets inputs, so a test can still change the host or the settings before it calls Start.
class TDispatcherTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TDispatcherTest() : TMainWindowHarness({"lf-dispatch", "{D}", "{APP-dispatch-test}"}) {
    // Given with a doubled separator at the end: the directory getters answer with one.
    FHost.Environment.FTempFolder = FRoot.File("tmp") + "//";
    // Closing is set to hide the window in the tray, so the close-command test shows that
    // web.app.close still ends the program instead of hiding it.
    FSettings.FMinToTrayOnClose = "True";
  }
  TfrmMain& Start() {
    TMainWindowHarness::Start();
    // Scripts the engine ran while the page loaded are cleared, so later checks of FScripts see
    // only what the test's own messages caused.
    Engine().FScripts.clear();
    return *FForm;
  }
};

} // namespace

TEST_F(TDispatcherTest, MessagesWithoutAHandlerAreDroppedSilently) {
  Start();
  // Each of these must produce no script. They cover JSON that is not an object, broken or empty
  // text, a type that is not a string, an unknown or wrongly cased type, a missing type, a command
  // with a trailing blank, and pipe commands whose argument is missing, extra or not decodable.
  const char* Dropped[] = {
      "42", "\"web.app.close\"", "[\"web.app.close\"]", "true", "null", "{}", "{bad json", "",
      R"({"type": 5, "callbackId": "cb"})", R"({"type": "web.nothing", "callbackId": "cb"})",
      R"({"type": "WEB.VARIABLES.GETVAR", "callbackId": "cb", "varName": "a"})",
      R"({"callbackId": "cb", "varName": "a"})", "web.directory.getTempDir ", "UserMain.OpenWithDefaultBrowser",
      "UserMain.SharedBufferDataUpdated|anything", "UserMain.OpenUrlNewWindow|a.test|b", "UserMain.DisplayAbout|x",
      "UserMain.OpenWithDefaultBrowser|bad%zzescape"};
  for (const char* Message : Dropped) {
    SCOPED_TRACE(Message);
    EXPECT_TRUE(Post(Message).empty());
  }
  // Dropped messages must also have no side effects: no shell call, no exit request, and the
  // window still open.
  EXPECT_TRUE(FHost.Shell.FCalls.empty());
  EXPECT_FALSE(FForm->ExitRequested());
  EXPECT_FALSE(FHost.Application.MainWindow()->Closed());
}

TEST_F(TDispatcherTest, RequestsReachTheirHandlerAndAreAnswered) {
  Start();
  // setVar answers true and getVar answers the stored value as a JSON string, each through the
  // callback that callbackId names.
  EXPECT_EQ(Post(R"({"type":"web.variables.setVar","callbackId":"cb1","varName":"Color","varValue":"red"})"),
            std::vector<std::string>{"window.cb1(true);"});
  EXPECT_EQ(Post(R"({"type":"web.variables.getVar","callbackId":"cb2","varName":"Color"})"),
            std::vector<std::string>{"window.cb2(\"red\");"});
  // The store outlives navigations.
  Engine().RaiseNavigation("file:///other.html");
  EXPECT_EQ(Post(R"({"type":"web.variables.getVar","callbackId":"cb3","varName":"Color"})"),
            std::vector<std::string>{"window.cb3(\"red\");"});
  // A files request is routed the same way as the variables requests and answers through its own
  // callback.
  EXPECT_EQ(Post(R"({"type":"web.files.fileExists","callbackId":"cb4","filePath":"demo"})"),
            std::vector<std::string>{"window.cb4(true);"});
  // An identifier that is not a plain name gets no answer at all.
  EXPECT_TRUE(Post(R"({"type":"web.variables.getVar","callbackId":"alert(1)//","varName":"Color"})").empty());
}

TEST_F(TDispatcherTest, DirectoryGettersAnswerTheirFixedCallbacksWithOneTrailingSeparator) {
  // The desktop folder is given already ending in a separator, and the answer keeps exactly one.
  FHost.Environment.FDesktopFolder = "/home/u/Desktop/";
  Start();
  // The application folder is expected as the harness's app folder with one separator added.
  const std::string App = FRoot.File("app") + "/";
  struct TCase {
    const char* Command;
    std::string Expected;
  } Cases[] = {
      {"web.directory.getUserDesktopDir", "window.webDirectoryGetUserDesktopDirCallback(\"/home/u/Desktop/\");"},
      {"web.directory.getAppExeDir", "window.webDirectoryGetAppExeDirCallback(\"" + App + "\");"},
      {"web.directory.getAppDataDir",
       "window.webDirectoryGetAppDataDirCallback(\"" + FForm->Values().FProfileRoot + "\");"},
      {"web.directory.getUserDocumentsDir",
       "window.webDirectoryGetUserDocumentsDirCallback(\"/home/user/Documents/\");"},
      {"web.directory.getTempDir", "window.webDirectoryGetTempDirCallback(\"" + FRoot.File("tmp") + "/\");"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Command);
    EXPECT_EQ(Post(Case.Command), std::vector<std::string>{Case.Expected});
  }
  // When the user folders cannot be looked up, the documents getter answers null rather than an
  // empty string or a fallback path.
  FHost.Environment.FUserFoldersFail = true;
  EXPECT_EQ(Post("web.directory.getUserDocumentsDir"),
            std::vector<std::string>{"window.webDirectoryGetUserDocumentsDirCallback(null);"});
}

TEST_F(TDispatcherTest, CloseCommandEndsTheProgramEvenWhenClosingHidesToTheTray) {
  Start();
  // The close command answers no script. It asks the program to exit and closes the main window,
  // although the fixture set closing to hide in the tray.
  EXPECT_TRUE(Post("web.app.close").empty());
  EXPECT_TRUE(FForm->ExitRequested());
  EXPECT_TRUE(FHost.Application.MainWindow()->Closed());
}

TEST_F(TDispatcherTest, CloseQueryTriggerCallsThePageHook) {
  Start();
  // Only the presence of the hook call in the single script is checked, so code wrapped around it
  // may change.
  const auto Scripts = Post("web.events.triggerCloseQuery");
  ASSERT_EQ(Scripts.size(), 1u);
  EXPECT_NE(Scripts[0].find("window.web.events.onCloseQuery()"), std::string::npos);
}

TEST_F(TDispatcherTest, AddressCommandsOpenTheDecodedAddressWithHttps) {
  Start();
  Post("UserMain.OpenWithDefaultBrowser|www.example.test%2Fa%20b%3Fq%3D1");
  Post("UserMain.OpenUrlNewWindow|www.example.test%2Fnew");
  // With no default browser set, the new-window request above fell back to a plain open. With one
  // set, the browser is started with --new-window and the address.
  FHost.Shell.FDefaultBrowser = "/usr/bin/browser";
  Post("UserMain.OpenUrlNewWindow|www.example.test%2Fnew");
  ASSERT_EQ(FHost.Shell.FCalls.size(), 3u);
  EXPECT_EQ(FHost.Shell.FCalls[0].Kind, "open");
  EXPECT_EQ(FHost.Shell.FCalls[0].Target, "https://www.example.test/a b?q=1");
  EXPECT_EQ(FHost.Shell.FCalls[1].Kind, "open");
  EXPECT_EQ(FHost.Shell.FCalls[1].Target, "https://www.example.test/new");
  EXPECT_EQ(FHost.Shell.FCalls[2].Kind, "start");
  EXPECT_EQ(FHost.Shell.FCalls[2].Target, "/usr/bin/browser");
  EXPECT_EQ(FHost.Shell.FCalls[2].Arguments, (std::vector<std::string>{"--new-window", "https://www.example.test/new"}));
  // Successful opens must not add the error message; messages from start-up may come before.
  EXPECT_TRUE(FHost.Application.Messages().empty() ||
              FHost.Application.Messages().back().find("Error opening URL") == std::string::npos);

  // When the shell reports no association, the last message shown carries the shell's error code.
  FHost.Shell.FResult = ShellNoAssociation;
  Post("UserMain.OpenWithDefaultBrowser|x.test");
  ASSERT_FALSE(FHost.Application.Messages().empty());
  EXPECT_EQ(FHost.Application.Messages().back(), "Error opening URL. Error code: 31");
}

// $HOME is replaced only when it stands as a whole word, so $HOMEX is left as it is. CRLF endings
// are accepted. A value that is not absolute, or a key that is missing, gives empty text. A
// repeated key takes its last value.
TEST(UserFolders, ReadFromTheXdgUserDirsFile) {
  const std::string Config = "# written by xdg-user-dirs-update\n"
                             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\r\n"
                             "XDG_DOCUMENTS_DIR=\"/data/docs\"\n"
                             "XDG_MUSIC_DIR=\"relative/ignored\"\n"
                             "XDG_PICTURES_DIR=\"$HOMEX/no\"\n"
                             "XDG_DOCUMENTS_DIR=\"$HOME\"\n";
  EXPECT_EQ(UserDirectoryFromConfig(Config, "XDG_DESKTOP_DIR", "/home/u"), "/home/u/Schreibtisch");
  EXPECT_EQ(UserDirectoryFromConfig(Config, "XDG_DOCUMENTS_DIR", "/home/u"), "/home/u"); // the last line wins
  EXPECT_EQ(UserDirectoryFromConfig(Config, "XDG_MUSIC_DIR", "/home/u"), "");
  EXPECT_EQ(UserDirectoryFromConfig(Config, "XDG_PICTURES_DIR", "/home/u"), "");
  EXPECT_EQ(UserDirectoryFromConfig(Config, "XDG_VIDEOS_DIR", "/home/u"), "");
}

// A handler that answers later keeps the asking document's channel; the answer may come from any thread and
// reaches the page only while that document is shown, never the document after it, nor a window that is gone.
TEST_F(TDispatcherTest, LaterAnswersReachOnlyTheDocumentThatAsked) {
  Start();
  const auto ChannelOfShownDocument = [&] {
    // Setting FSender to the shown document makes AskingDocument capture that document's channel.
    // Clearing it afterwards leaves the engine as it is between messages.
    Engine().FSender = Engine().FDocument; // as while the shown document's message is handled
    TAnswerChannel Channel = FForm->AskingDocument();
    Engine().FSender = 0;
    return Channel;
  };
  // A channel built with no deliverer for document 0 reports 0 as its document.
  EXPECT_EQ(TAnswerChannel(FHost.Application, {}, 0).Document(), 0u);

  const TAnswerChannel Asking = ChannelOfShownDocument();
  // Sending from another thread only queues the script; it runs when the UI thread pumps.
  std::thread([&] { Asking.Send("window.cb1(1);"); }).join();
  EXPECT_TRUE(Engine().FScripts.empty()); // nothing runs off the UI thread
  FHost.Application.Pump();
  EXPECT_EQ(Engine().FScripts, std::vector<std::string>{"window.cb1(1);"});

  // This channel is taken before navigating away. After the navigation its answer is recorded in
  // FDroppedAnswers instead of being run in the next document.
  const TAnswerChannel Left = ChannelOfShownDocument();
  Engine().RaiseNavigation("file:///next.html");
  Engine().FScripts.clear();
  std::thread([&] { Left.Send("window.cb2(2);"); }).join();
  FHost.Application.Pump();
  EXPECT_TRUE(Engine().FScripts.empty());
  EXPECT_EQ(Engine().FDroppedAnswers, std::vector<std::string>{"window.cb2(2);"});

  const TAnswerChannel Orphan = ChannelOfShownDocument();
  // The channel outlives the form; its later Send still queues one item on the application.
  FForm.reset();
  Orphan.Send("window.cb3(3);");
  EXPECT_EQ(FHost.Application.Pump(), 1u); // it ran on the UI thread and, the window being gone, went nowhere
}
