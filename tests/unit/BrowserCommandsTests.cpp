// The main window's browser commands: downloads (save-as or the Downloads folder, and what is reported), the
// context menu by browser.contextmenu with the application's own menu and its commands, the accelerator-key
// steps in their order, Help by advanced.popupAction, the screenshot and the address prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DownloadNames.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"

namespace fs = std::filesystem;
using namespace Lanternfold;
using Lanternfold::Testing::TTempFolder;

// SaveAsFileName keeps only the text after the last slash of the proposed name. When nothing is
// left, as for "" or "/home/u/", it offers "download" instead.
TEST(DownloadNames, SaveAsOffersTheProposedFileName) {
  EXPECT_EQ(SaveAsFileName("report.pdf"), "report.pdf");
  EXPECT_EQ(SaveAsFileName("/home/u/Downloads/report.pdf"), "report.pdf");
  EXPECT_EQ(SaveAsFileName(""), "download");
  EXPECT_EQ(SaveAsFileName("/home/u/"), "download");
}

// Each row pairs a site's proposed name with the name used on disk. Forward-slash and backslash
// paths are cut to their last part, tab and newline are dropped, leading dots go, and an empty
// result becomes "download". For example, "../../.bashrc" is cut to ".bashrc" and then loses its
// dot, giving "bashrc".
TEST(DownloadNames, ProposedNamesCannotLeaveTheFolder) {
  const struct {
    const char* Proposed;
    const char* Safe;
  } Rows[] = {{"a.txt", "a.txt"},        {"../../.bashrc", "bashrc"}, {"..", "download"},
              {"sub/dir/x.bin", "x.bin"}, {"a\\b\\c.txt", "c.txt"},    {"tab\there\n.txt", "tabhere.txt"},
              {"", "download"},           {".hidden", "hidden"}};
  for (const auto& Row : Rows) {
    // The trace labels a failure with the proposed name, so the failing row can be told apart.
    SCOPED_TRACE(Row.Proposed);
    EXPECT_EQ(SafeDownloadName(Row.Proposed), Row.Safe);
  }
}

// A free name comes back unchanged. A taken name gets " (n)" inserted before ".tar.gz", so the
// counter goes ahead of the whole double extension and not just before ".gz".
TEST(DownloadNames, UniqueNamesAndPartialFiles) {
  TTempFolder Folder("lf-downloads");
  const std::string Dir = Folder.Path().string();
  EXPECT_EQ(UniqueDownloadPath(Dir, "report.tar.gz"), Dir + "/report.tar.gz");
  std::ofstream(Folder.File("report.tar.gz")) << "1";
  EXPECT_EQ(UniqueDownloadPath(Dir, "report.tar.gz"), Dir + "/report (1).tar.gz");
  std::ofstream(Folder.File("report (1).tar.gz")) << "2";
  // A trailing slash on the folder does not double the separator. With "report" and "report (1)"
  // both taken, the count goes on to (2).
  EXPECT_EQ(UniqueDownloadPath(Dir + "/", "report.tar.gz"), Dir + "/report (2).tar.gz");
  fs::create_directory(Folder.Path() / "download"); // a folder of that name counts as taken too
  // An empty proposed name falls back to the base "download". Because a folder already holds that
  // name, the result is "download (1)", with no extension to keep.
  EXPECT_EQ(UniqueDownloadPath(Dir, ""), Dir + "/download (1)");

  const std::string Final = Dir + "/report.tar.gz";
  // The partial name is a dot-name beside the final file: "." + final name + "." + a part that
  // differs per call + ".part". The call only names the file and creates nothing, which is why the
  // same target can give two different partial paths.
  const std::string Partial = PartialDownloadPath(Final);
  EXPECT_EQ(fs::path(Partial).parent_path(), Folder.Path()) << "written beside its target";
  EXPECT_EQ(fs::path(Partial).filename().string().rfind(".report.tar.gz.", 0), 0u) << Partial;
  EXPECT_TRUE(Partial.ends_with(".part"));
  EXPECT_FALSE(fs::exists(Partial));
  EXPECT_NE(PartialDownloadPath(Final), Partial) << "each download gets a temporary file of its own";
}

namespace {

// Each test builds the main window on the headless platform through the harness, with a home page
// and a help website set. Settings are changed before Start. FForm.reset() drops the window, so a
// loop can start a fresh one that reads the new settings.
class TBrowserCommandsTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TBrowserCommandsTest()
      : TMainWindowHarness({"lf-commands", "{C}", "{APP-commands-test}", Testing::TProgramFile::None}) {
    FSettings.FHomePage = "index.html";
    FSettings.FWebsite = "https://example.test/help";
  }
  // The window is started and one application pump runs any queued start-up work. The engine's
  // call log is then cleared, so a test sees only the calls caused by its own actions.
  TfrmMain& Start() {
    TMainWindowHarness::Start();
    FHost.Application.Pump();
    Engine().FCalls.clear();
    return *FForm;
  }
  // The entry of the application's menu whose caption is Caption.
  const TMenuEntry* Entry(const TMenu& Menu, const std::string& Caption) {
    for (const auto& E : Menu)
      if (E.Caption == Caption) return &E;
    return nullptr;
  }
};

} // namespace

// The save-as dialog is used only when FUseSaveAsDownloader is "true" in any letter case. "False",
// empty and "yes" leave the download to the engine, with no dialog and Handled false. With the
// dialog, the offered name is SaveAsFileName of the proposal (for example "/tmp/x/report.pdf"
// gives "report.pdf"), and the chosen path becomes ResultPath with Handled set. A dialog with no
// answer sets Cancel instead of Handled.
TEST_F(TBrowserCommandsTest, SaveAsDownloads) {
  const struct {
    const char* Setting;
    const char* Proposed;
    std::optional<std::string> Answer;
    bool Dialog, Handled, Cancel;
    const char* Offered;
  } Rows[] = {
      {"True", "/tmp/x/report.pdf", "/home/u/r.pdf", true, true, false, "report.pdf"},
      {"true", "", "/home/u/d", true, true, false, "download"},
      {"TRUE", "report.pdf", std::nullopt, true, false, true, "report.pdf"}, // cancelled
      {"False", "report.pdf", "/home/u/r.pdf", false, false, false, ""},     // the engine's own handling
      {"", "report.pdf", "/home/u/r.pdf", false, false, false, ""},
      {"yes", "report.pdf", "/home/u/r.pdf", false, false, false, ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Setting + std::string(" ") + Row.Proposed);
    FSettings.FUseSaveAsDownloader = Row.Setting;
    Start();
    FHost.Dialogs.FCalls.clear();
    FHost.Dialogs.FFile = Row.Answer;
    // The headless engine fires its download-starting event, and the returned value holds what the
    // window wrote into it.
    const TDownloadStart D = Engine().RaiseDownload("https://example.test/f", Row.Proposed);
    EXPECT_EQ(D.Handled, Row.Handled);
    EXPECT_EQ(D.Cancel, Row.Cancel);
    // The conditional reads *Row.Answer only for handled rows, so the cancelled row's nullopt is
    // never dereferenced.
    EXPECT_EQ(D.ResultPath, Row.Handled ? *Row.Answer : "");
    // ASSERT stops the row before FCalls[0] is read when no dialog was expected.
    ASSERT_EQ(FHost.Dialogs.FCalls.size(), Row.Dialog ? 1u : 0u);
    if (Row.Dialog) {
      const auto& Shown = FHost.Dialogs.FCalls[0];
      EXPECT_EQ(Shown.Kind, "save");
      EXPECT_EQ(Shown.Options.Title, "Save File As");
      EXPECT_EQ(Shown.Options.FileName, Row.Offered);
      EXPECT_TRUE(Shown.Options.OverwritePrompt);
      EXPECT_TRUE(Shown.Options.Filters.empty());
    }
    // Dropping the form makes the next row's Start build a new window that reads the changed
    // setting.
    FForm.reset();
  }
}

// Only a success into the Downloads folder is reported, as information naming the final path. A
// success at a place the user chose, and a cancel, show nothing. A failure is shown as an error
// with the URL and the error text, whether or not save-as was used.
TEST_F(TBrowserCommandsTest, DownloadOutcomesAreReportedUnlessTheUserChoseOrCancelled) {
  Start();
  const struct {
    const char* Name;
    TDownloadOutcome Outcome;
    const char* Message; // "" none
  } Rows[] = {
      {"saved to Downloads", {"https://e.test/a", "/home/u/Downloads/a (1).zip", true, false, false, ""},
       "Information: Download complete:\n/home/u/Downloads/a (1).zip"},
      {"saved where the user chose", {"https://e.test/a", "/home/u/a.zip", true, false, true, ""}, ""},
      {"cancelled", {"https://e.test/a", "/home/u/a.zip", false, true, true, ""}, ""},
      {"failed", {"https://e.test/a", "/home/u/Downloads/a.zip", false, false, false, "disk full"},
       "Error: The download failed:\nhttps://e.test/a\ndisk full"},
      {"failed after save-as", {"https://e.test/a", "/ro/a.zip", false, false, true, "read-only"},
       "Error: The download failed:\nhttps://e.test/a\nread-only"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    const size_t Before = FHost.Application.Messages().size();
    Engine().RaiseDownloadFinished(Row.Outcome);
    // The message box must not open inside the engine's callback. It appears only after the
    // application pumps its queue.
    EXPECT_EQ(FHost.Application.Messages().size(), Before) << "no box inside the engine's event";
    FHost.Application.Pump();
    // *Row.Message is true for a non-empty C string, so rows with "" expect no new message.
    ASSERT_EQ(FHost.Application.Messages().size(), Before + (*Row.Message ? 1 : 0));
    if (*Row.Message) {
      EXPECT_EQ(FHost.Application.Calls().back(), std::string("Message ") + Row.Message);
    }
  }
}

// Six engine items are tried. "Inspect _Element" and "inspect me" are removed for editable
// targets, while "INSPECT" stays, so the match is on those two spellings only. For other targets,
// "0" swallows the menu, "1" shows the application's own menu, and "2", empty or " 1" leave the
// engine's menu untouched. When editability is unknown, the setting decides as for a non-editable
// target.
TEST_F(TBrowserCommandsTest, ContextMenuBySetting) {
  const std::vector<std::string> EngineMenu{"_Back", "", "Inspect _Element", "Copy", "inspect me", "INSPECT"};
  const struct {
    const char* Setting;
    bool Editable, Known;
    bool Handled, OwnMenu;
    std::vector<bool> Removed;
  } Rows[] = {
      // Editable targets: the engine's menu without "Inspect"/"inspect", whatever the setting.
      {"0", true, true, false, false, {false, false, true, false, true, false}},
      {"1", true, true, false, false, {false, false, true, false, true, false}},
      {"2", true, true, false, false, {false, false, true, false, true, false}},
      {"0", false, true, true, false, {}},   // no menu at all
      {"1", false, true, true, true, {}},    // the application's own
      {"2", false, true, false, false, {}},  // the engine's, Inspect included
      {"", false, true, false, false, {}},
      {" 1", false, true, false, false, {}}, // compared exactly
      {"1", true, false, true, true, {}},    // editability unknown: by the setting
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Setting) + (Row.Editable ? " editable" : ""));
    FSettings.FContextMenu = Row.Setting;
    Start();
    const TContextMenuRequest R = Engine().RaiseContextMenu(Row.Editable, EngineMenu, Row.Known);
    EXPECT_EQ(R.Handled, Row.Handled);
    // Rows with the application's own menu need both a non-empty host menu and a choice callback.
    // Other rows must have neither.
    EXPECT_EQ(!R.HostMenu.empty(), Row.OwnMenu);
    EXPECT_EQ(static_cast<bool>(R.HostMenuChosen), Row.OwnMenu);
    std::vector<bool> Removed;
    for (const auto& Item : R.Items) Removed.push_back(Item.Remove);
    // An empty Removed column stands for "nothing removed" and is expanded to one false per engine
    // item.
    EXPECT_EQ(Removed, Row.Removed.empty() ? std::vector<bool>(EngineMenu.size(), false) : Row.Removed);
    FForm.reset();
  }
}

// Each entry of the window's own popup menu is checked in order: its caption, whether it is a
// separator ("-" in the table), its command id for non-separators, and its shortcut text.
TEST_F(TBrowserCommandsTest, OwnMenuHasEveryItemWithLanguageCaptions) {
  Start();
  const TMenu Menu = FForm->BrowsePopupMenu();
  using F = TfrmMain;
  const struct {
    const char* Caption;
    int Id;
    const char* Shortcut;
  } Expected[] = {{"About", F::cmdAbout, ""},
                  {"-", 0, ""},
                  {"Language", F::cmdLanguage, ""},
                  {"Help", F::cmdHelp, ""},
                  {"-", 0, ""},
                  {"Cu&t", F::cmdCut, "Ctrl+X"},
                  {"&Copy", F::cmdCopy, "Ctrl+C"},
                  {"&Paste", F::cmdPaste, "Ctrl+V"},
                  {"-", 0, ""},
                  {"&Undo", F::cmdUndo, "Ctrl+Z"},
                  {"&Redo", F::cmdRedo, "Ctrl+Y"},
                  {"-", 0, ""},
                  {"&Home (Alt + Home)", F::cmdHome, ""},
                  {"Back (Alt + \xE2\x86\x90)", F::cmdBack, ""},
                  {"&Forward (Alt + \xE2\x86\x92)", F::cmdForward, ""},
                  {"-", 0, ""},
                  {"Take Screenshot", F::cmdTakeScreenshot, "Ctrl+Shift+S"},
                  {"Print", F::cmdPrint, "Ctrl+P"},
                  {"-", 0, ""},
                  {"Minimize to Tray", F::cmdMinimizeToTray, ""},
                  {"Exit Application", F::cmdExitApplication, ""}};
  // The size is ASSERTed first so that indexing Menu[I] and Expected[I] stays in range.
  ASSERT_EQ(Menu.size(), std::size(Expected));
  for (size_t I = 0; I < Menu.size(); ++I) {
    SCOPED_TRACE(Expected[I].Caption);
    EXPECT_EQ(Menu[I].Caption, Expected[I].Caption);
    EXPECT_EQ(Menu[I].Kind == TMenuEntryKind::Separator, std::string(Expected[I].Caption) == "-");
    if (Menu[I].Kind != TMenuEntryKind::Separator) {
      EXPECT_EQ(Menu[I].Id, Expected[I].Id);
    }
    EXPECT_EQ(Menu[I].ShortcutText, Expected[I].Shortcut);
  }
  // The language entry shows (with its table caption) only when the user may choose a language.
  EXPECT_FALSE(Menu[2].Visible);
  FForm.reset();
  FSettings.FAllLanguages = "true";
  Start();
  EXPECT_TRUE(FForm->BrowsePopupMenu()[2].Visible);
  EXPECT_EQ(FForm->BrowsePopupMenu()[2].Caption, "Language...");
}

TEST_F(TBrowserCommandsTest, OwnMenuCommandsReachTheEngine) {
  Start();
  using F = TfrmMain;
  const struct {
    int Command;
    std::vector<std::string> Calls;
  } Rows[] = {
      {F::cmdCut, {"SetFocus", "EditingCommand Cut"}},
      {F::cmdCopy, {"SetFocus", "EditingCommand Copy"}},
      {F::cmdPaste, {"SetFocus", "EditingCommand Paste"}},
      {F::cmdUndo, {"SetFocus", "EditingCommand Undo"}},
      {F::cmdRedo, {"SetFocus", "EditingCommand Redo"}},
      {F::cmdPrint, {"SetFocus", "EditingCommand Print"}},
      {F::cmdHome, {"Navigate file:///index.html"}},
      {F::cmdBack, {}}, // the browser cannot go back
      {F::cmdForward, {}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Command);
    Engine().FCalls.clear();
    FForm->BrowsePopupMenuClick(Row.Command);
    EXPECT_EQ(Engine().FCalls, Row.Calls);
  }
  // The chained assignment sets both navigation flags to true in one statement.
  Engine().FCanGoBack = Engine().FCanGoForward = true;
  Engine().FCalls.clear();
  FForm->BrowsePopupMenuClick(F::cmdBack);
  FForm->BrowsePopupMenuClick(F::cmdForward);
  EXPECT_EQ(Engine().FCalls, (std::vector<std::string>{"GoBack", "GoForward"}));

  // A choice in the popped-up menu arrives through the request's callback.
  FSettings.FContextMenu = "1";
  FForm.reset();
  Start();
  // With setting "1", a non-editable context menu returns HostMenuChosen. Calling it with a
  // command id runs the same command as a direct menu click.
  const TContextMenuRequest R = Engine().RaiseContextMenu(false, {});
  R.HostMenuChosen(F::cmdCopy);
  EXPECT_TRUE(Engine().Called("EditingCommand Copy"));

  // Minimize to Tray minimizes the main window. Exit sets ExitRequested and closes the window at
  // once, with no pump needed.
  FForm->BrowsePopupMenuClick(F::cmdMinimizeToTray);
  EXPECT_TRUE(FHost.Application.MainWindow()->Minimized());
  FForm->BrowsePopupMenuClick(F::cmdExitApplication);
  EXPECT_TRUE(FForm->ExitRequested());
  EXPECT_TRUE(FHost.Application.MainWindow()->Closed());
}

// Action "2" opens the help site inside the browser (Navigate, then SetFocus), and "1" does
// nothing. "3", "4", "5", unknown text and empty hand the site to the shell. With no website set,
// even "2" does nothing.
TEST_F(TBrowserCommandsTest, HelpByPopupAction) {
  const std::string Site = "https://example.test/help";
  const struct {
    const char* Action;
    const char* Website;
    bool Navigates;
    const char* Shell; // "" none
  } Rows[] = {{"1", "site", false, ""},     {"2", "site", true, ""},      {"3", "site", false, "open"},
              {"4", "site", false, "open"}, {"5", "site", false, "open"}, {"abc", "site", false, "open"},
              {"", "site", false, "open"},  {"2", "", false, ""}}; // no website: nothing at all
  for (const auto& Row : Rows) {
    SCOPED_TRACE(std::string(Row.Action) + " " + Row.Website);
    FSettings.FPopupAction = Row.Action;
    // The Website column only says whether a site is set. The address used is always Site.
    FSettings.FWebsite = *Row.Website ? Site : "";
    Start();
    FHost.Shell.FCalls.clear();
    FForm->Help1Click();
    EXPECT_EQ(Engine().Called("Navigate " + Site), Row.Navigates);
    EXPECT_EQ(Engine().Called("SetFocus"), Row.Navigates);
    // Only the target of the shell call is compared. The "open" text in the table serves as a
    // yes/no flag.
    ASSERT_EQ(FHost.Shell.FCalls.size(), *Row.Shell ? 1u : 0u);
    if (*Row.Shell) {
      EXPECT_EQ(FHost.Shell.FCalls[0].Target, Site);
    }
    FForm.reset();
  }
}

TEST_F(TBrowserCommandsTest, KeyStepsInOrder) {
  // These are Windows virtual-key codes: letters use their upper-case ASCII codes, and F1 is 112,
  // F4 115, F12 123, Escape 27 and Delete 46.
  enum : unsigned { F1 = 112, W = 87, Esc = 27, F12 = 123, C = 67, I = 73, J = 74, U = 85, Del = 46, P = 80 };
  enum : unsigned { E = 69, O = 79, F4 = 115, N = 78, X = 88 };
  struct TRow {
    const char* Name;
    unsigned Key;
    bool Ctrl, Shift, Alt;
    bool Developer;
    bool Handled;
  };
  const TRow Rows[] = {
      // The developer keys are kept from the page unless in developer mode.
      {"F12", F12, false, false, false, false, true},
      {"F12 developer", F12, false, false, false, true, false},
      {"Ctrl+Shift+C", C, true, true, false, false, true},
      {"Ctrl+Shift+J", J, true, true, false, false, true},
      {"Ctrl+Shift+I", I, true, true, false, false, true},
      {"Ctrl+Shift+Alt+I", I, true, true, true, false, true},
      {"Ctrl+Shift+I developer", I, true, true, false, true, false},
      {"Ctrl+I", I, true, false, false, false, false},
      {"Ctrl+U", U, true, false, false, false, true},
      {"Ctrl+Shift+U", U, true, true, false, false, false},
      {"Shift+Escape", Esc, false, true, false, false, true},
      {"Ctrl+Shift+Escape", Esc, true, true, false, false, false},
      {"Ctrl+Shift+Delete", Del, true, true, false, false, true},
      {"Ctrl+Shift+P", P, true, true, false, false, true},
      {"Ctrl+Shift+E", E, true, true, false, false, true},
      {"Ctrl+Shift+O", O, true, true, false, false, true},
      {"Alt+F4", F4, false, false, true, false, true},
      {"Alt+F4 developer", F4, false, false, true, true, false},
      {"F4", F4, false, false, false, false, false},
      {"Ctrl+Shift+N", N, true, true, false, false, true},
      {"Ctrl+X", X, true, false, false, false, false},
      // Alt+W is kept whether the prompt is on or not (off here); Ctrl+Alt+W is not the prompt's.
      {"Alt+W", W, false, false, true, false, true},
      {"Ctrl+Alt+W", W, true, false, true, false, false},
      {"F1", F1, false, false, false, false, true},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    FSettings.FDeveloper = Row.Developer ? "TRUE" : "False";
    FSettings.FPopupAction = "1"; // Help does nothing
    Start();
    // RaiseKey returns the handled flag that the window's key steps set for this combination.
    EXPECT_EQ(Engine().RaiseKey(Row.Key, Row.Ctrl, Row.Shift, Row.Alt), Row.Handled);
    // FUseUrlInput is left unset here, so Alt+W must be kept without showing the URL prompt.
    EXPECT_TRUE(FHost.Dialogs.FCalls.empty()) << "the address prompt is off";
    FForm.reset();
  }
}

TEST_F(TBrowserCommandsTest, KeyStepsActions) {
  // F1 runs Help (here: the default browser).
  FSettings.FPopupAction = "4";
  Start();
  // F1 with popup action "4" sends the help website to the shell, and the key counts as handled.
  EXPECT_TRUE(Engine().RaiseKey(112));
  ASSERT_EQ(FHost.Shell.FCalls.size(), 1u);
  EXPECT_EQ(FHost.Shell.FCalls[0].Target, FSettings.FWebsite);

  // The drag panel: shown while Ctrl and Alt are down (Ctrl+Alt+W included), hidden by any other key; the steps
  // go on after it.
  std::vector<bool> Panel;
  FForm->SetDragPanel([&](bool Show) { Panel.push_back(Show); });
  EXPECT_FALSE(Engine().RaiseKey(87, true, false, true));
  EXPECT_FALSE(Engine().RaiseKey(65));
  EXPECT_TRUE(Engine().RaiseKey(73, true, true, true)); // Ctrl+Shift+Alt+I: shown, and still swallowed
  EXPECT_TRUE(Engine().RaiseKey(112)); // F1 ends before the panel step
  EXPECT_EQ(Panel, (std::vector<bool>{true, false, true}));

  // Escape without escExit goes to the page and closes nothing.
  EXPECT_FALSE(Engine().RaiseKey(27));
  // Even after the queue is pumped, Escape without FEscExit has asked for no exit.
  FHost.Application.Pump();
  EXPECT_FALSE(FForm->ExitRequested());
  FForm.reset();

  // With escExit (any letter case) Escape reaches the page, and the window closes for good once posted.
  FSettings.FEscExit = "tRUE";
  Start();
  // FEscExit matches "true" in any letter case. Shift+Escape is kept in the earlier table, yet
  // here it returns false: the escape-exit step runs first and passes the key on. The exit is
  // requested at once, but the window closes only when the posted close is pumped.
  EXPECT_FALSE(Engine().RaiseKey(27, false, true)); // Shift+Escape too: step 4 comes first
  EXPECT_TRUE(FForm->ExitRequested());
  EXPECT_FALSE(FHost.Application.MainWindow()->Closed());
  FHost.Application.Pump();
  EXPECT_TRUE(FHost.Application.MainWindow()->Closed());
}

// With FUseUrlInput "TRUE", Alt+W (key 87 with Alt) shows a "url" prompt, and the typed text is
// navigated to as given, space included. A cancelled prompt still counts as handled: a second
// prompt is shown, but nothing is navigated.
TEST_F(TBrowserCommandsTest, AddressPrompt) {
  FSettings.FUseUrlInput = "TRUE";
  Start();
  FHost.Dialogs.FUrlInput = "https://example.test/typed path";
  EXPECT_TRUE(Engine().RaiseKey(87, false, false, true));
  ASSERT_EQ(FHost.Dialogs.FCalls.size(), 1u);
  EXPECT_EQ(FHost.Dialogs.FCalls[0].Kind, "url");
  EXPECT_EQ(FHost.Dialogs.FCalls[0].Text, "Enter Website Address\nPlease enter a URL:");
  EXPECT_TRUE(Engine().Called("Navigate https://example.test/typed path")) << "the text goes on unchanged";

  Engine().FCalls.clear();
  FHost.Dialogs.FUrlInput.reset(); // cancelled
  EXPECT_TRUE(Engine().RaiseKey(87, false, true, true)); // Shift does not matter
  EXPECT_EQ(FHost.Dialogs.FCalls.size(), 2u);
  EXPECT_TRUE(Engine().FCalls.empty());
}

TEST_F(TBrowserCommandsTest, ScreenshotWritesThePngOnlyWhenCaptured) {
  TTempFolder Folder("lf-shot");
  Start();
  // Cancelled: nothing captured.
  FForm->TakeScreenshot1Click();
  // The first click has no chosen file, so the dialog is shown once and the capture is not asked
  // for.
  ASSERT_EQ(FHost.Dialogs.FCalls.size(), 1u);
  const auto& Shown = FHost.Dialogs.FCalls[0].Options;
  EXPECT_EQ(Shown.Filters, (std::vector<TFileFilter>{{"PNG files (*.png)", {"*.png"}}}));
  EXPECT_FALSE(Engine().Called("CapturePreview"));

  const struct {
    const char* Chosen;
    const char* Written;
  } Rows[] = {{"shot.png", "shot.png"}, {"plain", "plain.png"}, {"old.PNG", "old.PNG"}, {"a.b/c", "a.b/c.png"}};
  // The "a.b" folder must exist for the "a.b/c" row to be written. "old.PNG" is created first, so
  // that row shows an existing file being overwritten. ".PNG" counts as an extension in any case,
  // while the dot in "a.b" does not, so "c" gets ".png" appended.
  fs::create_directory(Folder.Path() / "a.b");
  std::ofstream(Folder.File("old.PNG")) << "older picture";
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Chosen);
    FHost.Dialogs.FFile = Folder.File(Row.Chosen);
    FForm->TakeScreenshot1Click();
    std::ifstream In(Folder.File(Row.Written), std::ios::binary);
    const std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    EXPECT_EQ(Bytes, "\x89PNG");
  }
  // A failed capture leaves no file and says so.
  Engine().FCaptureBytes.clear();
  // With FCaptureBytes emptied, the capture comes back empty. The window treats this as a failure:
  // it writes no file and shows a message.
  FHost.Dialogs.FFile = Folder.File("failed.png");
  FForm->TakeScreenshot1Click();
  EXPECT_FALSE(fs::exists(Folder.File("failed.png")));
  ASSERT_FALSE(FHost.Application.Messages().empty());
  EXPECT_NE(FHost.Application.Messages().back().find("screenshot was not saved"), std::string::npos);
}
