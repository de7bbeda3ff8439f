// The edge pop-out and drag mode: the edge rules as tables, then the 200 ms poll, bring-up and hiding, the menu
// item and the drag panel's keys on the main window against the headless platform and its manual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "chrome/EdgePopout.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "settings/RegistrySettings.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"
#include "../unit_support/ZipBuilder.h"

using namespace Lanternfold;

// ---------------------------------------------------------------- rules

TEST(EdgePopoutRules, PointerAtEdgeWithAndWithoutTheMonitorMargin) {
  EXPECT_EQ(EdgeMargin(1), 0);
  EXPECT_EQ(EdgeMargin(2), 10);
  EXPECT_EQ(EdgeMargin(3), 10);
  // A work area below a 30-pixel top panel: x 0..1919, y 30..1039 (right and bottom exclusive at 1920, 1040).
  const TWindowRect Work{0, 30, 1920, 1010};
  using E = TEdgePosition;
  struct TCase {
    E Edge;
    TScreenPoint Pointer;
    int Monitors;
    bool AtEdge;
  } Cases[] = {
      {E::Left, {0, 500}, 1, true},      {E::Left, {1, 500}, 1, false},
      {E::Left, {10, 500}, 2, true},     {E::Left, {11, 500}, 2, false}, // two monitors: 10 pixels of margin
      {E::Left, {-5, 500}, 1, true},                                     // a monitor left of the primary one
      {E::Top, {900, 30}, 1, true},      {E::Top, {900, 31}, 1, false},  // measured from the work area's top
      {E::Top, {900, 0}, 1, true},       {E::Top, {900, 40}, 2, true},   {E::Top, {900, 41}, 2, false},
      {E::Right, {1918, 500}, 1, true},  {E::Right, {1917, 500}, 1, false}, // 2 pixels more than the left edge
      {E::Right, {1908, 500}, 2, true},  {E::Right, {1907, 500}, 2, false},
      {E::Bottom, {900, 1040}, 1, true}, {E::Bottom, {900, 1039}, 1, false}, // the exclusive bottom
      {E::Bottom, {900, 1030}, 2, true}, {E::Bottom, {900, 1029}, 2, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(EdgeName(C.Edge)) + " at " + std::to_string(C.Pointer.X) + "," +
                 std::to_string(C.Pointer.Y) + " monitors " + std::to_string(C.Monitors));
    EXPECT_EQ(PointerAtEdge(C.Edge, C.Pointer, Work, EdgeMargin(C.Monitors)), C.AtEdge);
  }
}

TEST(EdgePopoutRules, PointInWindowAndPollStep) {
  const TWindowRect Window{100, 50, 200, 100};
  EXPECT_TRUE(PointInRect({100, 50}, Window));   // left and top inclusive
  EXPECT_TRUE(PointInRect({299, 149}, Window));
  EXPECT_FALSE(PointInRect({300, 100}, Window)); // right and bottom exclusive
  EXPECT_FALSE(PointInRect({150, 150}, Window));
  EXPECT_FALSE(PointInRect({99, 100}, Window));

  using A = TEdgePollAction;
  struct TCase {
    bool AtEdge, MouseInForm, InWindow;
    A Action;
  } Cases[] = {
      {true, false, false, A::BringUp}, {true, false, true, A::BringUp},
      {true, true, false, A::None},     {true, true, true, A::None},      // already up
      {false, true, false, A::Hide},    {false, true, true, A::None},     // still over the window
      {false, false, false, A::None},   {false, false, true, A::None},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(EdgePollStep(C.AtEdge, C.MouseInForm, C.InWindow), C.Action)
        << C.AtEdge << C.MouseInForm << C.InWindow;
}

// ---------------------------------------------------------------- the main window

namespace {

class TEdgePopoutTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TEdgePopoutTest()
      : TMainWindowHarness({"lf-popout", "{C0FFEE00-0000-4000-8000-000000000002}", "{APP-popout-test}",
                            Testing::TProgramFile::PackagedIndex}) {
    FSettings.FWinWidth = "400";
    FSettings.FWinHeight = "300";
    FSettings.FAppMargin = "0";
  }
  std::string SettingsKey() const { return "Software\\Quillmoor\\Lanternfold\\" + FSettings.FGUID + "\\Settings"; }
  // The pop-out on at the given edge, with the tray in use and minimize to tray as given, stored as a previous
  // run left them.
  void StoreChoices(const char* Edge, bool MinToTray) {
    WriteRegBool(FHost.Registry, SettingsKey(), "UsePopOut", true);
    WriteRegString(FHost.Registry, SettingsKey(), "popPos", Edge);
    WriteRegBool(FHost.Registry, SettingsKey(), "MinToTray", MinToTray);
  }
  // The pointer moves, and one poll interval passes.
  void MovePointer(int X, int Y) {
    FHost.Application.FCursor = {X, Y};
    FHost.Application.AdvanceClock(EdgePollIntervalMs);
  }
  const TMenuEntry& TrayEntry(int Id) { return *FindMenuEntry(FHost.Tray.FMenu, Id); }
};

} // namespace

TEST_F(TEdgePopoutTest, TopEdgeBringsTheHiddenWindowUpAndLeavingHidesItAgain) {
  FSettings.FUseTrayIcon = "True";
  StoreChoices("epTop", true);
  Start();
  ASSERT_TRUE(FForm->EdgePollRunning());
  Window().UserMinimize(); // hidden to the tray
  ASSERT_FALSE(Window().Visible());
  const int Width = Window().Bounds().Width;

  MovePointer(960, 300);
  EXPECT_FALSE(Window().Visible()) << "not at the edge";
  MovePointer(960, 0);
  ASSERT_TRUE(Window().Visible());
  EXPECT_FALSE(Window().Minimized());
  EXPECT_FALSE(FHost.Tray.FVisible);
  // Horizontally centred against the top of the work area.
  EXPECT_EQ(Window().Bounds().Top, 0);
  EXPECT_EQ(Window().Bounds().Left, 1920 / 2 - Width / 2);

  MovePointer(960, 100); // off the edge but over the window: it stays
  EXPECT_TRUE(Window().Visible());
  MovePointer(960, 700); // outside the window: back to the tray
  EXPECT_FALSE(Window().Visible());
  EXPECT_TRUE(FHost.Tray.FVisible);
  MovePointer(960, 0); // and up again
  EXPECT_TRUE(Window().Visible());
}

TEST_F(TEdgePopoutTest, WithoutTheTrayLeavingDoesNotHideAndReturningDoesNotMove) {
  StoreChoices("epLeft", true); // ui.useTrayIcon is off
  Start();
  Window().SetBounds({500, 400, 400, 300});
  MovePointer(0, 600);
  MovePointer(1200, 200); // left the window
  EXPECT_TRUE(Window().Visible());
  EXPECT_FALSE(Window().Minimized());
  MovePointer(0, 600);
  EXPECT_EQ(Window().Bounds(), (TWindowRect{500, 400, 400, 300})) << "already visible: not moved";
}

TEST_F(TEdgePopoutTest, RightEdgeOnTwoMonitorsAndTheStoredEdgeText) {
  FSettings.FUseTrayIcon = "True";
  StoreChoices("EPRIGHT", true); // any letter case selects the edge
  FHost.Application.FMonitorCount = 2;
  Start();
  EXPECT_TRUE(TrayEntry(TrayMenuId::EdgeRight).Checked);
  Window().UserMinimize();
  MovePointer(1907, 500);
  EXPECT_FALSE(Window().Visible());
  MovePointer(1908, 500); // 1920 - 10 - 2
  ASSERT_TRUE(Window().Visible());
  EXPECT_EQ(Window().Bounds().Left + Window().Bounds().Width, 1920);
}

TEST_F(TEdgePopoutTest, MenuItemStartsAndStopsThePollAndIsSavedAtClose) {
  FSettings.FUseTrayIcon = "True";
  WriteRegBool(FHost.Registry, SettingsKey(), "MinToTray", true);
  Start();
  EXPECT_FALSE(FForm->EdgePollRunning());
  Window().UserMinimize();
  MovePointer(960, 0); // pop-out off: the edge does nothing
  EXPECT_FALSE(Window().Visible());

  FHost.Tray.ChooseMenuEntry(TrayMenuId::EdgeBottom);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::UsePopout);
  EXPECT_TRUE(TrayEntry(TrayMenuId::UsePopout).Checked);
  EXPECT_TRUE(FForm->EdgePollRunning());
  MovePointer(960, 1040);
  ASSERT_TRUE(Window().Visible());
  EXPECT_EQ(Window().Bounds().Top + Window().Bounds().Height, 1040);

  Window().SetStayOnTop(true);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::UsePopout); // off: the poll stops, the window is a normal window
  EXPECT_FALSE(FForm->EdgePollRunning());
  EXPECT_FALSE(Window().StayOnTop());
  MovePointer(960, 500);
  EXPECT_TRUE(Window().Visible()) << "left where it is";

  FHost.Tray.ChooseMenuEntry(TrayMenuId::UsePopout);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::Exit);
  ASSERT_TRUE(Window().Closed());
  EXPECT_FALSE(FForm->EdgePollRunning()) << "a closed window does not come back at the edge";
  EXPECT_TRUE(ReadRegBool(FHost.Registry, SettingsKey(), "UsePopOut", false));
  EXPECT_EQ(ReadRegString(FHost.Registry, SettingsKey(), "popPos", ""), "epBottom");
}

TEST_F(TEdgePopoutTest, FramelessWindowDragModeKeys) {
  enum : unsigned { vkCtrl = 17, vkAlt = 18, vkLeft = 37, vkUp = 38, vkRight = 39, vkDown = 40, vkA = 65 };
  FSettings.FWinFrameless = "True";
  Start();
  THeadlessEngine& Engine = Window().Engine();
  ASSERT_TRUE(Window().HasDragPanel());
  EXPECT_FALSE(Window().DragPanelVisible());
  Window().SetBounds({300, 200, 400, 300});

  EXPECT_FALSE(Engine.RaiseKey(vkAlt, true, false, true)); // Ctrl held, Alt pressed
  EXPECT_TRUE(Window().DragPanelVisible());
  struct TStep {
    unsigned Key;
    TWindowRect After;
  } Steps[] = {{vkLeft, {295, 200, 400, 300}},
               {vkUp, {295, 195, 400, 300}},
               {vkRight, {300, 195, 400, 300}},
               {vkDown, {300, 200, 400, 300}}};
  for (const TStep& Step : Steps) {
    EXPECT_TRUE(Engine.RaiseKey(Step.Key, true, false, true)) << Step.Key;
    EXPECT_EQ(Window().Bounds(), Step.After) << Step.Key;
    EXPECT_TRUE(Window().DragPanelVisible());
  }
  EXPECT_FALSE(Engine.RaiseKey(vkLeft, false, false, false)); // a plain arrow is the page's, the panel goes
  EXPECT_FALSE(Window().DragPanelVisible());
  EXPECT_EQ(Window().Bounds(), (TWindowRect{300, 200, 400, 300}));
  EXPECT_FALSE(Engine.RaiseKey(vkA, true, false, false));
  EXPECT_FALSE(Window().DragPanelVisible());
}

TEST_F(TEdgePopoutTest, FramedWindowHasNoDragMode) {
  Start();
  EXPECT_FALSE(Window().HasDragPanel());
  Window().SetBounds({300, 200, 400, 300});
  EXPECT_FALSE(Window().Engine().RaiseKey(37, true, false, true));
  EXPECT_EQ(Window().Bounds(), (TWindowRect{300, 200, 400, 300}));
}
