// The dialog calls against the headless dialogs' scripted answers: defaults, the filter syntax, the overwrite
// prompt, cancel and errors; and all three namespaces of shell, registry and dialogs reached through the main
// window's dispatcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "bridge/FileDialogs.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;
using nlohmann::json;

namespace {

// Stands in for the page in the dialog tests. It hands out a channel whose deliverer records
// scripts in FScripts. Call runs the named route, then pumps its own headless application, so
// answers sent later through the channel have arrived before it returns.
class TDialogPage : public IAskingDocument {
public:
  TAnswerChannel AskingDocument() override { return TAnswerChannel(FApplication, FDeliver, 1); }
  // Makes the call of Type and returns what it answered (now, or through its channel).
  std::string Call(TFileDialogs& Dialogs, const std::string& Type, const json& Request) {
    FScripts.clear();
    for (auto& [Name, Handler] : Dialogs.Routes()) {
      if (Name == Type) {
        // Every dialog route returns empty text at once; its answer can come only through the
        // channel.
        EXPECT_EQ(Handler(TBridgeCall{Request, *this}), "");
      }
    }
    // Pumping lets a handler that posted its answer to the UI thread deliver it before FScripts is
    // read.
    FApplication.Pump();
    // A call answers at most once, and not at all when it has no usable callback id.
    EXPECT_LE(FScripts.size(), 1u);
    return FScripts.empty() ? std::string() : FScripts[0];
  }
  THeadlessApplication FApplication;
  std::vector<std::string> FScripts;
  // The deliverer ignores the document number. It captures this, so the page must outlive any
  // channel it hands out.
  std::shared_ptr<const TAnswerChannel::TDeliver> FDeliver = std::make_shared<const TAnswerChannel::TDeliver>(
      [this](uint64_t, const std::string& Script) { FScripts.push_back(Script); });
};

} // namespace

TEST(FileDialogs, FilterTextBecomesTheDialogsTypeList) {
  struct TCase {
    const char* Text;
    std::vector<TFileFilter> Filters;
  };
  // Parts alternate between a description and its patterns, separated by |. Patterns split on ;,
  // with surrounding blanks trimmed and empty ones dropped. A description is kept as given,
  // leading blank included, and an empty one takes the pattern text. An entry with no patterns is
  // skipped, and a trailing description with no pair is ignored.
  const TCase Cases[] = {
      {"All Files|*.*", {{"All Files", {"*.*"}}}},
      {"Text|*.txt;*.md| All|*", {{"Text", {"*.txt", "*.md"}}, {" All", {"*"}}}},
      {"Pictures|*.png; *.JPG ;;", {{"Pictures", {"*.png", "*.JPG"}}}},
      {"|*.csv", {{"*.csv", {"*.csv"}}}},
      {"Nothing||Text|*.txt|Dangling", {{"Text", {"*.txt"}}}},
      {"", {}},
      {"just a description", {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Text);
    EXPECT_EQ(ParseFileFilters(Case.Text), Case.Filters);
  }
}

TEST(FileDialogs, OpenAndSaveShowWhatThePageAskedAndAnswerTheChoice) {
  THeadlessDialogs Dialogs;
  TFileDialogs Calls(Dialogs);
  TDialogPage Page;
  // The chosen path contains quotes, to show that the answer escapes them inside the script's
  // string.
  Dialogs.FFile = "/home/u/a \"quoted\" name.txt";
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.openFile", {{"callbackId", "cb"}}),
            R"(window.cb("/home/u/a \"quoted\" name.txt");)");
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.saveFile",
                      {{"callbackId", "cb"}, {"title", "Export"}, {"fileName", "out.csv"},
                       {"fileTypes", "CSV|*.csv|All Files|*.*"}, {"overwritePrompt", false}}),
            R"(window.cb("/home/u/a \"quoted\" name.txt");)");
  // Members given as null count as missing and take the defaults, unlike the empty title in the
  // next call.
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.saveFile", {{"callbackId", "cb"}, {"title", nullptr}, {"fileTypes", nullptr},
                                                      {"overwritePrompt", nullptr}}),
            R"(window.cb("/home/u/a \"quoted\" name.txt");)");
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.openFile", {{"callbackId", "cb"}, {"title", ""}}),
            R"(window.cb("/home/u/a \"quoted\" name.txt");)");

  // Four dialogs were shown, recorded in order with the options each received.
  ASSERT_EQ(Dialogs.FCalls.size(), 4u);
  const TFileDialogOptions& Open = Dialogs.FCalls[0].Options;
  EXPECT_EQ(Dialogs.FCalls[0].Kind, "open");
  EXPECT_EQ(Open.Title, "Open File");
  EXPECT_EQ(Open.FileName, "");
  EXPECT_EQ(Open.Filters, (std::vector<TFileFilter>{{"All Files", {"*.*"}}}));
  const TFileDialogOptions& Save = Dialogs.FCalls[1].Options;
  EXPECT_EQ(Dialogs.FCalls[1].Kind, "save");
  EXPECT_EQ(Save.Title, "Export");
  EXPECT_EQ(Save.FileName, "out.csv");
  EXPECT_EQ(Save.Filters, (std::vector<TFileFilter>{{"CSV", {"*.csv"}}, {"All Files", {"*.*"}}}));
  EXPECT_FALSE(Save.OverwritePrompt);
  const TFileDialogOptions& Defaults = Dialogs.FCalls[2].Options;
  EXPECT_EQ(Defaults.Title, "Save File");
  EXPECT_EQ(Defaults.Filters, (std::vector<TFileFilter>{{"All Files", {"*.*"}}}));
  EXPECT_TRUE(Defaults.OverwritePrompt);
  EXPECT_EQ(Dialogs.FCalls[3].Options.Title, ""); // an empty title is the page's choice, not missing
}

TEST(FileDialogs, CancelAndErrorsAnswerEmptyTextAndCallsWithoutIdShowNothing) {
  THeadlessDialogs Dialogs;
  TFileDialogs Calls(Dialogs);
  TDialogPage Page;
  // With no file or folder scripted, the headless dialogs behave as cancelled, and each call
  // answers empty text.
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.openFile", {{"callbackId", "cb"}}), R"(window.cb("");)");
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.saveFile", {{"callbackId", "cb"}}), R"(window.cb("");)");
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.selectFolder", {{"callbackId", "cb"}}), R"(window.cb("");)");
  Dialogs.FFile = "/x";
  // overwritePrompt that is no truth value: the call fails, and failures answer empty text.
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.saveFile", {{"callbackId", "cb"}, {"overwritePrompt", "no"}}),
            R"(window.cb("");)");
  Dialogs.FFolder = "/home/u/folder";
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.selectFolder", {{"callbackId", "cb"}, {"title", "Pick"}}),
            R"(window.cb("/home/u/folder");)");
  // The recorded calls are the three cancelled ones and the folder pick. The first folder pick
  // shows the default title.
  ASSERT_EQ(Dialogs.FCalls.size(), 4u);
  EXPECT_EQ(Dialogs.FCalls[2].Text, "Select Folder");
  EXPECT_EQ(Dialogs.FCalls[3].Text, "Pick");

  // Without a callbackId, or with an empty one, no dialog opens and nothing is answered.
  Dialogs.FCalls.clear();
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.openFile", {{"title", "t"}}), "");
  EXPECT_EQ(Page.Call(Calls, "web.dialogs.selectFolder", {{"callbackId", ""}}), "");
  EXPECT_TRUE(Dialogs.FCalls.empty());
}

// The main window routes the three namespaces to their handlers.
TEST(ShellRegistryDialogs, TheMainWindowRoutesEachNamespace) {
  Testing::TMainWindowHarness Main({"lf-srd", "{D}", "{APP-srd-test}", Testing::TProgramFile::None});
  THeadlessPlatform& Host = Main.FHost;
  Main.Start();
  ASSERT_TRUE(Main.FCreated);
  THeadlessEngine& Engine = Host.Application.MainWindow()->Engine();
  // Pumping and then clearing remove whatever start-up queued, so only the four answers are
  // counted.
  Host.Application.Pump();
  Engine.FScripts.clear();
  Host.Dialogs.FFolder = "/chosen";

  Engine.RaiseWebMessage(R"({"type":"web.registry.writeValue","callbackId":"w","key":"A\\B","name":"n","value":"v"})");
  Engine.RaiseWebMessage(R"({"type":"web.shell.command","callbackId":"s","command":"echo hi"})");
  Engine.RaiseWebMessage(R"({"type":"web.dialogs.selectFolder","callbackId":"d"})");
  Engine.RaiseWebMessage(R"({"type":"web.shell.execute","callbackId":"e","filePath":"/bin/true"})");
  // The answers may arrive in any order and some only after pumping, so up to 100 waits of 50 ms
  // collect them, and they are compared sorted.
  for (int I = 0; I < 100 && Engine.FScripts.size() < 4; ++I) Host.Application.PumpWait(50);
  std::vector<std::string> Seen = Engine.FScripts;
  std::sort(Seen.begin(), Seen.end());
  // The registry write answers two values, the shell command its output with null, and the execute
  // call true.
  EXPECT_EQ(Seen, (std::vector<std::string>{R"(window.d("/chosen");)", "window.e(true);",
                                            R"(window.s("hi\n", null);)", "window.w(true, true);"}));
  // The key and value names were written as A\B and n and are read back as a\b and N, so the
  // headless registry ignores letter case in both.
  EXPECT_EQ(Host.Registry.ReadString("a\\b", "N"), "v");
}
