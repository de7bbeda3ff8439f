// Pop-ups: the decision a new-window request gets by advanced.popupAction in the main window and in a child
// window, the child window's placement and captions, what it serves, and its life with its owner.
#include <gtest/gtest.h>

#include <fstream>

#include "content/ContentStore.h"
#include "forms/ChildForm.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "../unit_support/MainWindowHarness.h"

using namespace Lanternfold;

TEST(PopupRules, EveryValueInBothColumns) {
  using A = TPopupAction;
  const struct {
    const char* Value;
    A Main, Child;
  } Rows[] = {{"1", A::Refuse, A::Refuse},
              {"2", A::SameWindow, A::SameWindow},
              {"3", A::NewBrowserWindow, A::Refuse},
              {"4", A::DefaultBrowser, A::Refuse},
              {"5", A::ChildForm, A::ChildForm},
              {"", A::DefaultBrowser, A::Refuse},
              {" 5", A::DefaultBrowser, A::Refuse}, // compared exactly
              {"abc", A::DefaultBrowser, A::Refuse}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Value);
    EXPECT_EQ(MainWindowPopupAction(Row.Value), Row.Main);
    EXPECT_EQ(ChildWindowPopupAction(Row.Value), Row.Child);
  }
}

TEST(PopupRules, ChildPlacement) {
  const TWindowRect Desktop{0, 0, 1920, 1040};
  const TWindowRect Owner{100, 50, 1000, 701};
  const TWindowRect Current{288, 180, 624, 441};
  const struct {
    const char* Name;
    TWindowFeatures Features;
    std::optional<TWindowRect> Owner;
    TWindowRect Bounds;
    bool ClientSize;
  } Cases[] = {
      // 80 % of the owner, rounded, centred on it (integer division).
      {"default", {}, Owner, {200, 120, 800, 561}, false},
      {"no owner keeps the design size", {}, std::nullopt, Current, false},
      {"size from the features", {false, 0, 0, true, 300, 200}, Owner, {288, 180, 300, 200}, true},
      {"at least 100 each", {false, 0, 0, true, 50, 50}, Owner, {288, 180, 100, 100}, true},
      {"position and size", {true, 10, 20, true, 300, 200}, Owner, {10, 20, 300, 200}, true},
      // Kept on the desktop by the window's width and height before sizing.
      {"position past the right edge", {true, 1900, 1000, true, 300, 200}, Owner, {1296, 599, 300, 200}, true},
      {"negative position", {true, -40, -5, true, 300, 200}, Owner, {0, 0, 300, 200}, true},
      // Without a size the owner's 80 % replaces a position from the features.
      {"position only", {true, 10, 20, false, 0, 0}, Owner, {200, 120, 800, 561}, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TChildPlacement P = PlaceChildForm(Case.Features, Case.Owner, Desktop, Current);
    EXPECT_EQ(P.Bounds, Case.Bounds);
    EXPECT_EQ(P.ClientSize, Case.ClientSize);
  }
  // A desktop whose left edge is right of 0 keeps the window right of it.
  const TChildPlacement Right = PlaceChildForm({true, 0, 0, true, 300, 200}, Owner, {1920, 0, 3840, 1040}, Current);
  EXPECT_EQ(Right.Bounds.Left, 1920);
}

TEST(PopupRules, ChildCaptionByTitleType) {
  EXPECT_EQ(ChildCaptionForTitle("0", "App", "Win", "Page"), "App");
  EXPECT_EQ(ChildCaptionForTitle("1", "App", "Win", "Page"), "Page");
  EXPECT_EQ(ChildCaptionForTitle("2", "App", "Win", "Page"), "Win : Page");
  EXPECT_EQ(ChildCaptionForTitle("3", "App", "Win", "Page"), std::nullopt);
  EXPECT_EQ(ChildCaptionForTitle("", "App", "Win", "Page"), std::nullopt);
}

TEST(PopupRules, ChildServesTheStoreOnly) {
  TContentStore Store;
  Store.StoreFile("page.html", {'<', 'p', '>'});
  Store.StoreFile("img/a.png", {0x89, 'P', 'N', 'G', 0});
  const auto Page = ServeChildResource("file:///page.html?x=1", &Store);
  EXPECT_EQ(Page.Status, 200);
  EXPECT_EQ(Page.Reason, "OK");
  EXPECT_EQ(Page.ContentType, "text/html; charset=utf-8");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Page.Data()), Page.Size()), "<p>");
  const auto Image = ServeChildResource("file:///img/a.png", &Store);
  EXPECT_EQ(Image.Status, 200);
  EXPECT_EQ(Image.Size(), 5u);
  // A file on disk is never a fallback.
  const auto Missing = ServeChildResource("file:///etc/hostname", &Store);
  EXPECT_EQ(Missing.Status, 404);
  EXPECT_EQ(Missing.Reason, "Not Found");
  EXPECT_EQ(Missing.Size(), 0u);
  const auto Gone = ServeChildResource("file:///page.html", nullptr);
  EXPECT_EQ(Gone.Status, 500);
  EXPECT_EQ(Gone.Reason, "Internal Server Error");
  EXPECT_EQ(ServeChildResource("https://example.test/", &Store).Status, 0);
}

namespace {

class TPopupTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TPopupTest() : TMainWindowHarness({"lf-popup", "{B}", "{APP-popup-test}"}) {
    FSettings.FHomePage = "index.html";
    FSettings.FAppTitle = "Demo App";
  }
  TfrmMain& Start(const std::string& PopupAction) {
    FSettings.FPopupAction = PopupAction;
    return TMainWindowHarness::Start();
  }
  THeadlessEngine& Main() { return Engine(); }
  const std::vector<THeadlessChildWindow*>& Children() { return FHost.Application.ChildWindows(); }
};

} // namespace

TEST_F(TPopupTest, MainWindowActsByTheSetting) {
  const std::string Uri = "https://example.test/p";
  const struct {
    const char* Value;
    bool Navigates;
    const char* ShellKind; // "" none
  } Rows[] = {{"1", false, ""}, {"2", true, ""}, {"3", false, "open"}, {"4", false, "open"}, {"x", false, "open"}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Value);
    FHost.Shell.FCalls.clear();
    Start(Row.Value);
    Main().FCalls.clear();
    const TNewWindowRequest R = Main().RaiseNewWindow(Uri);
    EXPECT_TRUE(R.Handled);
    EXPECT_EQ(R.NewWindow, nullptr);
    EXPECT_TRUE(Children().empty());
    EXPECT_EQ(Main().Called("Navigate " + Uri), Row.Navigates);
    ASSERT_EQ(FHost.Shell.FCalls.size(), *Row.ShellKind ? 1u : 0u);
    if (*Row.ShellKind) {
      EXPECT_EQ(FHost.Shell.FCalls[0].Kind, Row.ShellKind);
    }
    FForm.reset();
  }
  // "3" without a default browser opens the address itself; with one, that browser in a new window.
  FHost.Shell.FCalls.clear();
  FHost.Shell.FDefaultBrowser = "/usr/bin/webbrowser";
  Start("3");
  Main().RaiseNewWindow(Uri);
  ASSERT_EQ(FHost.Shell.FCalls.size(), 1u);
  EXPECT_EQ(FHost.Shell.FCalls[0].Target, "/usr/bin/webbrowser");
}

TEST_F(TPopupTest, ChildFormOpensSizedServesTheStoreAndClosesFromThePage) {
  FSettings.FTitleType = "1";
  auto& Form = Start("5");
  FHost.Application.MainWindow()->FBounds = {100, 50, 1000, 701};
  Main().FCalls.clear();
  const TNewWindowRequest R = Main().RaiseNewWindow("file:///child.html", {false, 0, 0, true, 50, 50});
  ASSERT_EQ(Children().size(), 1u);
  THeadlessChildWindow& Child = *Children()[0];
  // The child's browser became the request's new window, owned by the main window.
  EXPECT_TRUE(R.Handled);
  EXPECT_EQ(R.NewWindow, &Child.Engine());
  EXPECT_EQ(Child.Owner(), nullptr);
  EXPECT_TRUE(Main().Called("Stop"));
  EXPECT_FALSE(Main().Called("Navigate file:///child.html"));
  EXPECT_EQ(Child.Caption(), "Demo App");
  EXPECT_EQ(Child.Engine().FCalls,
            (std::vector<std::string>{"CreateBrowserForRequest file:///child.html",
                                      "AddWebResourceRequestedFilter file:///*"}));
  // No bridge: nothing of the host's is run in it.
  EXPECT_TRUE(Child.Engine().FScripts.empty());
  EXPECT_FALSE(Child.Visible());
  Child.Engine().RaiseReadyToShow();
  EXPECT_TRUE(Child.Visible());
  EXPECT_EQ(Child.Bounds().Width, 100);
  EXPECT_EQ(Child.Bounds().Height, 100);

  // Its requests: the store only, even where a file of that name lies beside the program.
  std::ofstream(FRoot.Path() / "app" / "ondisk.html") << "<p>disk</p>";
  EXPECT_EQ(Child.Engine().FEvents->WVBrowser1WebResourceRequested("file:///ondisk.html").Status, 404);
  EXPECT_EQ(Main().FEvents->WVBrowser1WebResourceRequested("file:///ondisk.html").Status, 200);

  // The title follows titleType.
  Child.Engine().FDocumentTitle = "Child page";
  Child.Engine().FEvents->WVBrowser1DocumentTitleChanged();
  EXPECT_EQ(Child.Caption(), "Child page");

  // window.close: closed from the loop, then freed.
  Child.Engine().FEvents->WVBrowser1WindowCloseRequested();
  EXPECT_EQ(Children().size(), 1u);
  FHost.Application.Pump();
  FHost.Application.Pump();
  EXPECT_TRUE(Children().empty());
  EXPECT_TRUE(Form.ChildForms().Items().empty());
}

TEST_F(TPopupTest, ChildColumnAndOwnership) {
  Start("5");
  FHost.Application.MainWindow()->FBounds = {0, 0, 1000, 500};
  Main().RaiseNewWindow("file:///a.html");
  ASSERT_EQ(Children().size(), 1u);
  THeadlessChildWindow* First = Children()[0];
  // Without features: 80 % of the main window, centred on it.
  First->Engine().RaiseReadyToShow();
  EXPECT_EQ(First->Bounds(), (TWindowRect{100, 50, 800, 400}));

  // A child's own request with "5": a second child, owned by the first, captioned with the address.
  const TNewWindowRequest R = First->Engine().RaiseNewWindow("file:///b.html");
  ASSERT_EQ(Children().size(), 2u);
  THeadlessChildWindow* Second = Children()[1];
  EXPECT_EQ(R.NewWindow, &Second->Engine());
  EXPECT_EQ(Second->Owner(), First);
  EXPECT_EQ(Second->Caption(), "Demo App : file:///b.html");
  EXPECT_TRUE(First->Engine().Called("Stop"));

  // The user closes the first child: its own child goes with it.
  First->Close();
  FHost.Application.Pump();
  EXPECT_TRUE(Children().empty());
}

TEST_F(TPopupTest, ChildRefusesEverythingButTwoAndFive) {
  // The child reads the main window's setting at its own request.
  for (const std::string Value : {"1", "3", "4", "x", "2"}) {
    SCOPED_TRACE(Value);
    FHost.Shell.FCalls.clear();
    Start("5");
    Main().RaiseNewWindow("file:///a.html");
    THeadlessChildWindow* Child = Children()[0];
    FManager->Current().FPopupAction = Value;
    const TNewWindowRequest R = Child->Engine().RaiseNewWindow("https://example.test/");
    EXPECT_TRUE(R.Handled);
    EXPECT_EQ(R.NewWindow, nullptr);
    EXPECT_EQ(Children().size(), 1u);
    EXPECT_TRUE(FHost.Shell.FCalls.empty());
    EXPECT_EQ(Child->Engine().Called("Navigate https://example.test/"), Value == "2");
    FForm.reset();
  }
}
