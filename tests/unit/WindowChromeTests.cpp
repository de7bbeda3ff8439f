// The main window's chrome: the dressing, placement, start-up policy, fade and tray-menu rules as pure functions,
// then the window logic against the headless platform (tray, closing, minimising, saving at close, the
// background picture), and the XDG autostart entry that stands for the Run value.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "chrome/WindowChrome.h"
#include "content/ResourceTable.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "platform/posix/XdgAutostart.h"
#include "settings/RegistrySettings.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"
#include "../unit_support/ZipBuilder.h"

using namespace Lanternfold;

// ---------------------------------------------------------------- pure rules

TEST(WindowChromeRules, DressingFollowsTheSettings) {
  // Each row names a settings combination: the six texts go into the project item as they stand,
  // and the last six fields are what DressingFromSettings is expected to give back.
  struct TCase {
    const char* Name;
    // These are texts rather than bools so that letter case, "no" and the empty string reach the
    // parser. The rows show that any letter case of true or false is read, while "no" is not read
    // as false and leaves the buttons shown.
    const char *Frameless, *Resizable, *MinBtn, *MaxBtn, *FullScreen, *StayOnTop;
    TBorderStyle Border;
    bool Min, Max, Drag, Maximized, OnTop;
  } Cases[] = {
      {"defaults", "False", "True", "True", "True", "False", "False", TBorderStyle::Sizeable, true, true, false,
       false, false},
      {"fixed border", "False", "FALSE", "True", "True", "False", "False", TBorderStyle::Single, true, true, false,
       false, false},
      {"no minimize button", "False", "True", "FALSE", "True", "False", "False", TBorderStyle::Sizeable, false,
       true, false, false, false},
      {"'no' keeps the button", "False", "True", "no", "no", "False", "False", TBorderStyle::Sizeable, true, true,
       false, false, false},
      {"frameless and fixed: no frame", "true", "false", "True", "True", "False", "False", TBorderStyle::None,
       false, false, true, false, false},
      {"frameless, resizable empty: sizeable", "TRUE", "", "True", "True", "False", "False",
       TBorderStyle::Sizeable, false, false, true, false, false},
      {"full screen starts maximized, on top", "False", "True", "True", "True", "true", "True",
       TBorderStyle::Sizeable, true, true, false, true, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A fresh item for each row, so a setting from an earlier row cannot carry over into the next.
    TProjectItem S("A", "1", "{G}");
    S.FWinFrameless = C.Frameless;
    S.FWinResizable = C.Resizable;
    S.FWinShowMinBtn = C.MinBtn;
    S.FWinShowMaxBtn = C.MaxBtn;
    S.FWinFullScreen = C.FullScreen;
    S.FWinStayOnTop = C.StayOnTop;
    // Per the rows, frameless drops both caption buttons and turns on the drag panel. A fixed
    // border gives Single, or None when also frameless, and full screen gives Maximized.
    const TWindowDressing D = DressingFromSettings(S);
    EXPECT_EQ(D.Border, C.Border);
    EXPECT_EQ(D.MinimizeButton, C.Min);
    EXPECT_EQ(D.MaximizeButton, C.Max);
    EXPECT_EQ(D.DragPanel, C.Drag);
    EXPECT_EQ(D.Maximized, C.Maximized);
    EXPECT_EQ(D.StayOnTop, C.OnTop);
  }
}

TEST(WindowChromeRules, ShadowSettingsAreReadOnlyWhenTheShadowShows) {
  // The colour, alpha and blur are set before useShadow is turned on, so equality with a default
  // TShadowSettings shows that none of them was parsed.
  TProjectItem S("A", "1", "{G}");
  S.FShadowColor = "clRed";
  S.FShadowAlpha = "120";
  S.FShadowBlur = "x";
  EXPECT_EQ(DressingFromSettings(S).Shadow, TShadowSettings{}); // off: nothing read
  S.FUseShadow = "true";
  const TShadowSettings On = DressingFromSettings(S).Shadow;
  EXPECT_TRUE(On.Visible);
  EXPECT_EQ(On.Color, 0x000000FFu);
  EXPECT_EQ(On.Opacity, 120);
  EXPECT_EQ(On.Blur, 5); // not a number: the default
  // A colour text that fails to parse leaves the default colour in place rather than producing
  // zero.
  S.FShadowColor = "not a colour";
  EXPECT_EQ(DressingFromSettings(S).Shadow.Color, TShadowSettings{}.Color); // unparsable: unchanged
}

TEST(WindowChromeRules, ShadowOpacityIsClampedToAByte) {
  TProjectItem S("A", "1", "{G}");
  S.FUseShadow = "True";
  // The rows run from the byte's bounds outward. Values above 255 clamp to 255 and negatives clamp
  // to 0, while empty, non-numeric or out-of-range text falls back to 200.
  const struct {
    const char* Alpha;
    int Opacity;
  } Cases[] = {
      {"0", 0},      {"255", 255}, {"128", 128},
      {"256", 255},  // wrapping would give 0: an invisible shadow
      {"300", 255},  {"-1", 0},     // wrapping would give 255: fully opaque
      {"-300", 0},   {"99999999999", 200}, // too large for a number: the default
      {"", 200},     {"half", 200},
  };
  // One item is reused across the rows and only FShadowAlpha changes, so each row tests the alpha
  // alone with the shadow on.
  for (const auto& C : Cases) {
    S.FShadowAlpha = C.Alpha;
    EXPECT_EQ(DressingFromSettings(S).Shadow.Opacity, C.Opacity) << "shadowAlpha \"" << C.Alpha << '"';
  }
}

TEST(WindowChromeRules, StartupBehaviorPolicy) {
  using P = TRunAtLoginPolicy;
  // Each row holds a startupBehavior text, the stored user choice (nullopt when nothing was ever
  // written) and the expected action with two flags.
  struct TCase {
    const char* Behavior;
    std::optional<bool> Stored;
    // Per the rows: "0" and text that is not a number unregister. "1" registers only when the
    // stored choice is true, and "2" registers unless the stored choice is false. "3" registers
    // even against a stored false, and an unknown "7" keeps whatever entry exists.
    P Expected;
  } Cases[] = {
      {"0", true, {P::Unregister, false, false}},
      {"junk", true, {P::Unregister, false, false}}, // not a number: 0
      {"1", std::nullopt, {P::Unregister, true, false}},
      {"1", true, {P::Register, true, true}},
      {"2", std::nullopt, {P::Register, true, true}},
      {"2", false, {P::Unregister, true, false}},
      {"3", false, {P::Register, false, true}},
      {"7", true, {P::Keep, true, std::nullopt}},
  };
  for (const TCase& C : Cases) {
    // The trace joins the behaviour with the stored value, for example "2 none" for the row that
    // has no stored choice.
    SCOPED_TRACE(std::string(C.Behavior) + (C.Stored ? (*C.Stored ? " on" : " off") : " none"));
    EXPECT_EQ(StartupBehaviorPolicy(C.Behavior, C.Stored), C.Expected);
  }
}

TEST(WindowChromeRules, StartMinimizedAndMaximizedNeverBothOn) {
  // Turning one start choice on turns the other off, while turning a choice off leaves the other
  // as it was. For example, with both on, clicking Maximized gives Min on and Max off.
  struct TCase {
    bool Min, Max;
    bool ClickMax; // else "Start Minimized"
    bool ExpectMin, ExpectMax;
  } Cases[] = {
      {true, false, true, false, true}, {false, false, true, false, true}, {false, true, true, false, false},
      {false, true, false, true, false}, {true, false, false, false, false}, {true, true, true, true, false},
  };
  for (const TCase& C : Cases) {
    TUserChoices U;
    U.StartMin = C.Min;
    U.StartMax = C.Max;
    if (C.ClickMax)
      ToggleStartMaximized(U);
    else
      ToggleStartMinimized(U);
    // The three input flags are streamed as the failure message so that a failing row can be
    // identified.
    EXPECT_EQ(U.StartMin, C.ExpectMin) << C.Min << C.Max << C.ClickMax;
    EXPECT_EQ(U.StartMax, C.ExpectMax) << C.Min << C.Max << C.ClickMax;
  }
}

TEST(WindowChromeRules, PlacementFromSettingsAndSavedPosition) {
  // Saved positions are written as left, top, width and height. None is a value-initialised
  // position, used for rows where nothing was saved.
  const TSavedPosition Saved{100, 80, 700, 400};
  const TSavedPosition None{};
  struct TCase {
    const char* Name;
    const char *Width, *Height, *Margin, *Resizable, *SavePos, *Center, *FullScreen;
    TSavedPosition Saved;
    // The expected placement is, in order: whether a client size is applied, that width and
    // height, the left and top, the restored width and height, and how the first show is placed.
    // An empty value means the field is left unset.
    TPlacement Expected;
  } Cases[] = {
      {"800 wide with margin 20 gives 840", "800", "500", "20", "True", "True", "False", "False", Saved,
       {true, 840, 540, 100, 80, 700, 400, TFirstShowPosition::Saved}},
      {"defaults for text that is no number", "wide", "", "x", "True", "True", "False", "False", None,
       {true, 960, 560, {}, {}, {}, {}, TFirstShowPosition::Centered}},
      {"size restored only when resizable is exactly true", "900", "500", "0", "", "True", "False", "False", Saved,
       {true, 900, 500, 100, 80, {}, {}, TFirstShowPosition::Saved}},
      {"centerWin wins", "900", "500", "0", "True", "True", "TRUE", "False", Saved,
       {true, 900, 500, 100, 80, 700, 400, TFirstShowPosition::Centered}},
      {"saveUserWinPos false: the system places it", "900", "500", "0", "True", "false", "False", "False", Saved,
       {true, 900, 500, 100, 80, {}, {}, TFirstShowPosition::System}},
      {"full screen: centred, designed size", "900", "500", "30", "True", "True", "False", "True", Saved,
       {false, 0, 0, {}, {}, {}, {}, TFirstShowPosition::Centered}},
      {"a saved size of nothing is not restored", "900", "500", "0", "True", "True", "False", "False",
       TSavedPosition{5, 6, 0, -3}, {true, 900, 500, 5, 6, {}, {}, TFirstShowPosition::Saved}},
  };
  // The first row traces the margin: 800 + 2×20 = 840 wide and 500 + 2×20 = 540 high, and the
  // saved position and size are all used at the first show.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TProjectItem S("A", "1", "{G}");
    S.FWinWidth = C.Width;
    S.FWinHeight = C.Height;
    S.FAppMargin = C.Margin;
    S.FWinResizable = C.Resizable;
    S.FSaveUserWinPos = C.SavePos;
    S.FCenterWin = C.Center;
    S.FWinFullScreen = C.FullScreen;
    EXPECT_EQ(ComputePlacement(S, C.Saved), C.Expected);
  }
}

TEST(WindowChromeRules, CentringKeepingOnScreenAndEdges) {
  // The work area starts 30 pixels down and is 1920 by 1010, so its bottom lies at 1040.
  const TWindowRect Work{0, 30, 1920, 1010};
  // Centring ignores the old left and top: x = (1920 − 920) / 2 = 500 and y = 30 + (1010 − 610) /
  // 2 = 230.
  EXPECT_EQ(CenterOnWorkArea({5, 5, 920, 610}, Work), (TWindowRect{500, 230, 920, 610}));
  // Larger than the work area: not left of or above it.
  EXPECT_EQ(CenterOnWorkArea({5, 5, 2500, 1200}, Work), (TWindowRect{0, 30, 2500, 1200}));
  // Overhanging is allowed: 1800 + 400 runs past the right edge, yet the window does not move.
  EXPECT_EQ(KeepOnWorkArea({1800, 900, 400, 300}, Work), (TWindowRect{1800, 900, 400, 300})); // partly on
  // A window wholly off the area is centred: x = (1920 − 400) / 2 = 760 and y = 30 + (1010 − 300)
  // / 2 = 385.
  EXPECT_EQ(KeepOnWorkArea({3000, 100, 400, 300}, Work), (TWindowRect{760, 385, 400, 300})); // monitor gone
  // Against an edge, the passed left and top are dropped. Left and Top both put y at 0, not at the
  // work area's top of 30.
  EXPECT_EQ(PlaceAgainstEdge(TEdgePosition::Left, {9, 9, 400, 300}, Work), (TWindowRect{0, 0, 400, 300}));
  // Top centres the window horizontally: (1920 − 400) / 2 = 760.
  EXPECT_EQ(PlaceAgainstEdge(TEdgePosition::Top, {9, 9, 400, 300}, Work), (TWindowRect{760, 0, 400, 300}));
  // Right: x = 1920 − 400 = 1520, with y at 0.
  EXPECT_EQ(PlaceAgainstEdge(TEdgePosition::Right, {9, 9, 400, 300}, Work), (TWindowRect{1520, 0, 400, 300}));
  // Bottom: y = 30 + 1010 − 300 = 740, with x at 0.
  EXPECT_EQ(PlaceAgainstEdge(TEdgePosition::Bottom, {9, 9, 400, 300}, Work), (TWindowRect{0, 740, 400, 300}));
}

TEST(WindowChromeRules, FadeCurveAndBackgroundNames) {
  // The pairs are elapsed milliseconds and alpha. They fit 255 × (t / 500)³ rounded down: 250 ms
  // gives 31.9, so 31, and 400 ms gives 130.56, so 130. From 500 ms on, alpha stays at 255.
  const std::pair<uint64_t, int> Alpha[] = {{0, 0}, {16, 0}, {250, 31}, {400, 130}, {499, 253}, {500, 255},
                                            {9000, 255}};
  for (const auto& [Elapsed, Expected] : Alpha) EXPECT_EQ(FadeInAlpha(Elapsed), Expected) << Elapsed;
  // The key is "appback-" followed by the name after the last backslash or slash, keeping the
  // letter case of the extension.
  EXPECT_EQ(BackgroundImageKey("C:\\pics\\back.PNG"), "appback-back.PNG");
  EXPECT_EQ(BackgroundImageKey("img/wave.gif"), "appback-wave.gif");
  EXPECT_EQ(BackgroundImageKey("plain.jpg"), "appback-plain.jpg");
  // The GIF test looks at the name's ending and ignores case, but it needs the dot, so
  // "appback-gif" and a bare "gif" both fail.
  EXPECT_TRUE(IsGifName("appback-wave.GIF"));
  EXPECT_FALSE(IsGifName("appback-gif"));
  EXPECT_FALSE(IsGifName("gif"));
}

TEST(WindowChromeRules, EdgeNamesReadAndWritten) {
  // EdgeName and ParseEdge round-trip for each of the four edges.
  for (TEdgePosition E : {TEdgePosition::Left, TEdgePosition::Top, TEdgePosition::Right, TEdgePosition::Bottom})
    EXPECT_EQ(ParseEdge(EdgeName(E)), E);
  EXPECT_EQ(ParseEdge("eptop"), TEdgePosition::Top); // any letter case
  // Extra letters after a valid name make the whole text unreadable.
  EXPECT_EQ(ParseEdge("epTopX"), std::nullopt);
  // The two fallbacks differ: a missing value gives Top, while a stored value that does not parse
  // gives Left.
  THeadlessRegistryStore Registry;
  EXPECT_EQ(ReadUserChoices(Registry, "B").Edge, TEdgePosition::Top); // missing: "epTop"
  // The user choices are read from the "Settings" subkey under the key passed to ReadUserChoices,
  // here "B".
  WriteRegString(Registry, "B\\Settings", "popPos", "Middle");
  EXPECT_EQ(ReadUserChoices(Registry, "B").Edge, TEdgePosition::Left); // unknown: Left
}

TEST(WindowChromeRules, TrayMenuHasEveryItemInOrder) {
  TProjectItem S("A", "1", "{G}");
  TUserChoices C;
  C.Edge = TEdgePosition::Right;
  C.StartMax = true;
  // The third argument decides whether the run-at-startup item is visible. With false and default
  // settings, the language and developer items are hidden as well, while About stays visible.
  TMenu Menu = BuildPresetTrayMenu(TrayMenuStateFromSettings(S, C, false));
  std::vector<std::string> Captions;
  // Hidden entries stay in the menu and are marked " (hidden)", so one list checks order and
  // visibility together. "-" entries are separators.
  for (const TMenuEntry& E : Menu) Captions.push_back(E.Caption + (E.Visible ? "" : " (hidden)"));
  const std::vector<std::string> Expected = {"Show Window",
                                             "-",
                                             "Use Popout",
                                             "Popout Position",
                                             "-",
                                             "Minimize to System Tray",
                                             "Run at Windows Startup (hidden)",
                                             "Start Minimized",
                                             "Start Maximized",
                                             "-",
                                             "Language... (hidden)",
                                             "Developer Console (hidden)",
                                             "-",
                                             "About",
                                             "Help",
                                             "Exit"};
  EXPECT_EQ(Captions, Expected);
  // Index 3 is "Popout Position" in the list above. Its four children form one radio group, and
  // only the chosen edge, Right, is checked.
  const TMenuEntry& Position = Menu[3];
  ASSERT_EQ(Position.Items.size(), 4u);
  for (const TMenuEntry& Edge : Position.Items) {
    EXPECT_EQ(Edge.Kind, TMenuEntryKind::Radio);
    EXPECT_EQ(Edge.RadioGroup, EdgeRadioGroup);
    EXPECT_EQ(Edge.Checked, Edge.Caption == "Right");
  }
  // The StartMax choice appears as a check item, and it is checked.
  EXPECT_TRUE(FindMenuEntry(Menu, TrayMenuId::StartMaximized)->Checked);
  EXPECT_EQ(FindMenuEntry(Menu, TrayMenuId::StartMaximized)->Kind, TMenuEntryKind::Check);

  // Turning on all languages and developer mode, and disabling the About form, flips the
  // visibility of the three matching items.
  S.FAllLanguages = "TRUE";
  S.FDeveloper = "true";
  S.FDisableAboutFrm = "True";
  Menu = BuildPresetTrayMenu(TrayMenuStateFromSettings(S, C, true));
  EXPECT_TRUE(FindMenuEntry(Menu, TrayMenuId::Language)->Visible);
  EXPECT_TRUE(FindMenuEntry(Menu, TrayMenuId::DeveloperConsole)->Visible);
  EXPECT_TRUE(FindMenuEntry(Menu, TrayMenuId::RunAtStartup)->Visible);
  EXPECT_FALSE(FindMenuEntry(Menu, TrayMenuId::About)->Visible);
}

// ---------------------------------------------------------------- the window logic

namespace {

// The host's built-in resources under a test's own.
class TTestResources : public IResourceSource {
public:
  // Looked up before the built-in table, so a test can supply its own entry under an existing type
  // and name.
  TResourceTable FTable;
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    if (auto* Found = FTable.Find(Type, Name)) return Found;
    return BuiltInResources().Find(Type, Name);
  }
};

// The fixture starts one main window on the harness's headless platform FHost. Each test edits
// FSettings and the registry before calling Start().
class TWindowChromeTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TWindowChromeTest()
      : TMainWindowHarness({"lf-chrome", "{C0FFEE00-0000-4000-8000-000000000001}", "{APP-chrome-test}",
                            Testing::TProgramFile::PackagedIndex}) {}
  // A main window with these settings on a platform of its own (the cases of a table).
  static std::unique_ptr<TfrmMain> StartOn(THeadlessPlatform& Host, const TProjectItem& Settings) {
    // Used by table tests, where each row builds its own THeadlessPlatform so that rows share no
    // registry, tray or window state.
    return TMainWindowHarness::StartOn(Host, Settings, "{APP-chrome-test}");
  }
  // The saved position is stored under this key, and the user choices under its "Settings" subkey.
  // The key follows the settings' GUID.
  std::string Base() const { return "Software\\Quillmoor\\Lanternfold\\" + FSettings.FGUID; }
  // Returns true if the platform logged this exact call text since start. The log entries are
  // strings such as "Window.SetClientSize 840 540".
  bool Called(const std::string& Call) {
    const auto Calls = FHost.Application.Calls();
    return std::find(Calls.begin(), Calls.end(), Call) != Calls.end();
  }
  // The result is dereferenced without a check, so the id must be in the tray's current menu.
  const TMenuEntry& TrayEntry(int Id) { return *FindMenuEntry(FHost.Tray.FMenu, Id); }
};

} // namespace

TEST_F(TWindowChromeTest, SavedPlacementComesBackAndIsSavedAtClose) {
  // With this set to false, the close command ends the window instead of hiding it, and the close
  // is what saves the position.
  FSettings.FMinToTrayOnClose = "false";
  WriteSavedPosition(FHost.Registry, Base(), {120, 90, 800, 600});
  Start();
  // The saved bounds are applied as they are, without centring.
  EXPECT_EQ(Window().Bounds(), (TWindowRect{120, 90, 800, 600}));
  EXPECT_FALSE(Window().CenteredAtFirstShow());
  Window().SetBounds({300, 200, 640, 480}); // the user moves and sizes it
  Window().Events().SystemCloseCommand();
  ASSERT_TRUE(Window().Closed());
  // Every field must match the bounds the user set just before closing, not the ones written
  // before start.
  const TSavedPosition Saved = ReadSavedPosition(FHost.Registry, Base());
  EXPECT_EQ(Saved.Left, 300);
  EXPECT_EQ(Saved.Top, 200);
  EXPECT_EQ(Saved.Width, 640);
  EXPECT_EQ(Saved.Height, 480);
}

TEST_F(TWindowChromeTest, AMaximizedWindowKeepsItsPreviousSavedBounds) {
  WriteSavedPosition(FHost.Registry, Base(), {10, 20, 700, 500});
  Start();
  // Exiting while maximised must not store the maximised size, so the values written before start
  // must still be there.
  Window().SetState(TWindowState::Maximized);
  FForm->ExitApplication();
  const TSavedPosition Saved = ReadSavedPosition(FHost.Registry, Base());
  EXPECT_EQ(Saved.Left, 10);
  EXPECT_EQ(Saved.Width, 700);
}

TEST_F(TWindowChromeTest, FirstStartIsCentredWithTheClientSizeOfTheSettings) {
  FSettings.FWinWidth = "800";
  FSettings.FAppMargin = "20";
  Start();
  // The client size is each setting plus twice the margin: 800 + 2×20 = 840 wide, and the height
  // setting plus 40 high.
  EXPECT_TRUE(Called("Window.SetClientSize 840 540"));
  EXPECT_TRUE(Window().CenteredAtFirstShow());
  // With nothing saved, the bounds equal the 840 by 540 window centred on the platform's work
  // area.
  EXPECT_EQ(Window().Bounds(), CenterOnWorkArea({0, 0, 840, 540}, FHost.Application.FWorkArea));
}

TEST_F(TWindowChromeTest, ChoicesAreReadAtStartAndWrittenAtClose) {
  const std::string Key = Base() + "\\Settings";
  WriteRegBool(FHost.Registry, Key, "UsePopOut", true);
  WriteRegString(FHost.Registry, Key, "popPos", "epBottom");
  WriteRegBool(FHost.Registry, Key, "MinToTray", true);
  FSettings.FUseTrayIcon = "True";
  Start();
  EXPECT_TRUE(TrayEntry(TrayMenuId::UsePopout).Checked);
  EXPECT_TRUE(TrayEntry(TrayMenuId::EdgeBottom).Checked);
  EXPECT_TRUE(TrayEntry(TrayMenuId::MinimizeToSystemTray).Checked);
  // Each choice updates the menu's check marks at once: choosing Top unchecks Bottom, and
  // UsePopout toggles off.
  FHost.Tray.ChooseMenuEntry(TrayMenuId::EdgeTop);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::UsePopout);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::StartMaximized);
  EXPECT_TRUE(TrayEntry(TrayMenuId::EdgeTop).Checked);
  EXPECT_FALSE(TrayEntry(TrayMenuId::EdgeBottom).Checked);
  // The registry still holds the value from start, so choices are written only when the window
  // exits.
  EXPECT_EQ(ReadRegString(FHost.Registry, Key, "popPos", ""), "epBottom"); // saved at close only
  FHost.Tray.ChooseMenuEntry(TrayMenuId::Exit);
  EXPECT_TRUE(Window().Closed());
  // At exit every choice is written: the new edge, UsePopOut off, StartMax on, and MinToTray
  // unchanged from start.
  EXPECT_EQ(ReadRegString(FHost.Registry, Key, "popPos", ""), "epTop");
  EXPECT_FALSE(ReadRegBool(FHost.Registry, Key, "UsePopOut", true));
  EXPECT_TRUE(ReadRegBool(FHost.Registry, Key, "StartMax", false));
  EXPECT_TRUE(ReadRegBool(FHost.Registry, Key, "MinToTray", false));
}

TEST_F(TWindowChromeTest, RunAtLoginFollowsThePolicyAndTheMenu) {
  const std::string Id = FSettings.FGUID;
  FSettings.FUseTrayIcon = "True"; // the built-in tray menu is shown
  // Behaviour "3" registers the executable path under the settings' GUID and hides the menu item.
  FSettings.FStartupBehavior = "3";
  Start();
  EXPECT_TRUE(FHost.RunAtLogin.Registered(Id));
  EXPECT_EQ(FHost.RunAtLogin.FEntries[Id], FHost.Environment.FExecutablePath);
  EXPECT_FALSE(TrayEntry(TrayMenuId::RunAtStartup).Visible);
  FForm->ExitApplication();
  // The form is destroyed before each new Start, so every stage runs a fresh window on the same
  // platform and keeps its registry and run-at-login entries.
  FForm.reset();
  // Locked on: written again at the next start although the user removed it.
  FHost.RunAtLogin.Unregister(Id);
  Start();
  EXPECT_TRUE(FHost.RunAtLogin.Registered(Id));
  FForm->ExitApplication();
  FForm.reset();

  // User choice, default off: the menu item turns it on and off at once.
  FSettings.FStartupBehavior = "1";
  // A stored false stands for the user's earlier choice, so behaviour "1" leaves the entry
  // unregistered at start.
  WriteRegBool(FHost.Registry, Base() + "\\Settings", "AutoRunAtStartup", false);
  Start();
  EXPECT_FALSE(FHost.RunAtLogin.Registered(Id));
  EXPECT_TRUE(TrayEntry(TrayMenuId::RunAtStartup).Visible);
  // The menu item acts at once, not at exit: the first choice registers the entry and checks the
  // item, and the second removes it.
  FHost.Tray.ChooseMenuEntry(TrayMenuId::RunAtStartup);
  EXPECT_TRUE(FHost.RunAtLogin.Registered(Id));
  EXPECT_TRUE(TrayEntry(TrayMenuId::RunAtStartup).Checked);
  FHost.Tray.ChooseMenuEntry(TrayMenuId::RunAtStartup);
  EXPECT_FALSE(FHost.RunAtLogin.Registered(Id));
  FForm->ExitApplication();
  FForm.reset();

  // Disabled: removed.
  FHost.RunAtLogin.Register(Id, "x", "y");
  FSettings.FStartupBehavior = "0";
  Start();
  EXPECT_FALSE(FHost.RunAtLogin.Registered(Id));
}

TEST_F(TWindowChromeTest, StartMinimizedStaysInTheTrayUntilBroughtUp) {
  // Combined with the tray icon, StartMin keeps the window hidden, with no Show call and no
  // taskbar button. Only the tray icon appears, and its hint is the window title.
  WriteRegBool(FHost.Registry, Base() + "\\Settings", "StartMin", true);
  FSettings.FUseTrayIcon = "True";
  FSettings.FWinTitle = "Tray hint";
  FSettings.FWinStayOnTop = "True";
  Start();
  EXPECT_FALSE(Window().Visible());
  EXPECT_FALSE(Called("Window.Show"));
  EXPECT_FALSE(Window().TaskbarButton());
  EXPECT_TRUE(FHost.Tray.FVisible);
  EXPECT_EQ(FHost.Tray.FHint, "Tray hint");
  // Bringing the window up swaps the tray icon for the window and its taskbar button.
  FHost.Tray.Activate(); // the icon's double click
  EXPECT_TRUE(Window().Visible());
  EXPECT_TRUE(Window().TaskbarButton());
  EXPECT_FALSE(FHost.Tray.FVisible);
  // The stay-on-top setting is on, yet the restored window is not kept on top.
  EXPECT_FALSE(Window().StayOnTop()); // brought back, no longer on top
}

TEST_F(TWindowChromeTest, StartMinimizedOnADesktopWithoutATrayStartsMinimisedInTheTaskbar) {
  WriteRegBool(FHost.Registry, Base() + "\\Settings", "StartMin", true);
  FSettings.FUseTrayIcon = "True";
  // With FAvailable false the desktop has no tray, so StartMin instead shows the window minimised
  // in the taskbar, where it can still be reached.
  FHost.Tray.FAvailable = false;
  Start();
  EXPECT_TRUE(Window().Visible());
  EXPECT_TRUE(Window().Minimized());
  EXPECT_TRUE(Window().TaskbarButton());
}

TEST_F(TWindowChromeTest, StartMinimizedWithoutTheTrayShowsTheWindow) {
  WriteRegBool(FHost.Registry, Base() + "\\Settings", "StartMin", true);
  // Without the tray icon setting, StartMin is not applied: the window shows maximised from
  // StartMax, and no icon appears.
  WriteRegBool(FHost.Registry, Base() + "\\Settings", "StartMax", true);
  Start();
  EXPECT_TRUE(Window().Visible());
  EXPECT_TRUE(Window().Maximized());
  EXPECT_FALSE(FHost.Tray.FVisible);
}

TEST_F(TWindowChromeTest, CloseAndMinimizeWithAndWithoutATray) {
  // Per the rows, minimising hides the window only when the tray icon is in use and MinToTray is
  // on. Closing hides to the tray whenever a tray exists, even with the icon setting off. Without
  // a tray, nothing hides and the window is only minimised.
  struct TCase {
    const char* Name;
    const char* UseTray;
    bool MinToTray;
    bool TrayAvailable;
    bool HiddenOnClose, HiddenOnMinimize;
  } Cases[] = {
      {"tray in use, minimize to tray", "True", true, true, true, true},
      {"tray in use, minimize stays in the taskbar", "True", false, true, true, false},
      {"no tray icon setting: closing still hides to the tray", "False", true, true, true, false},
      {"desktop without a tray: minimised, never lost", "True", true, false, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    THeadlessPlatform Host;
    // The environment, including the executable path, is copied from the fixture into each row's
    // platform.
    Host.Environment = FHost.Environment;
    Host.Tray.FAvailable = C.TrayAvailable;
    WriteRegBool(Host.Registry, Base() + "\\Settings", "MinToTray", C.MinToTray);
    TProjectItem S = FSettings;
    S.FUseTrayIcon = C.UseTray;
    S.FMinToTrayOnClose = ""; // an advanced section without the key: closing hides
    const auto Form = StartOn(Host, S);
    THeadlessWindow& W = *Host.Application.MainWindow();

    // After a user minimise the window is in the minimised state in every row; it is hidden only
    // in the rows that expect it.
    W.UserMinimize();
    EXPECT_EQ(!W.Visible(), C.HiddenOnMinimize);
    EXPECT_TRUE(W.Minimized());
    // Activating the tray brings the window back both from hidden and from minimised in the
    // taskbar.
    Host.Tray.Activate();
    EXPECT_TRUE(W.Visible());
    EXPECT_FALSE(W.Minimized());

    // Here the close command never closes the window: it hides or minimises it, and a tray icon
    // shows whenever the window hid.
    W.Events().SystemCloseCommand();
    EXPECT_FALSE(W.Closed());
    EXPECT_EQ(!W.Visible(), C.HiddenOnClose);
    EXPECT_TRUE(W.Minimized());
    if (C.HiddenOnClose) {
      EXPECT_TRUE(Host.Tray.FVisible);
    }
    // The built-in menu is the icon's menu only when the settings enable the tray icon (otherwise the icon
    // shows the page's menu, and its primary action brings the window up).
    const bool BuiltInMenu = std::string(C.UseTray) == "True";
    if (BuiltInMenu)
      Host.Tray.ChooseMenuEntry(TrayMenuId::ShowWindow);
    else
      Host.Tray.Activate();
    EXPECT_TRUE(W.Visible());
    EXPECT_FALSE(W.Minimized());
    // The window is ended through the menu's Exit or through ExitApplication, and either one
    // closes it.
    if (BuiltInMenu)
      Host.Tray.ChooseMenuEntry(TrayMenuId::Exit);
    else
      Form->ExitApplication();
    EXPECT_TRUE(W.Closed());
  }
}

TEST_F(TWindowChromeTest, MinimizeToTrayTurnsTheChoiceOn) {
  FSettings.FUseTrayIcon = "true";
  Start();
  // The choice starts unchecked. MinimizeToTray then both hides the window and checks the menu
  // item.
  EXPECT_FALSE(TrayEntry(TrayMenuId::MinimizeToSystemTray).Checked);
  FForm->MinimizeToTray();
  EXPECT_TRUE(TrayEntry(TrayMenuId::MinimizeToSystemTray).Checked);
  EXPECT_FALSE(Window().Visible());
  EXPECT_TRUE(FHost.Tray.FVisible);
}

TEST_F(TWindowChromeTest, ActivationRequestBringsUpAHiddenMaximizedWindow) {
  FSettings.FUseTrayIcon = "True";
  Start();
  Window().SetState(TWindowState::Maximized);
  Window().Events().SystemCloseCommand(); // hidden to the tray
  ASSERT_FALSE(Window().Visible());
  // The activation message returns 1 and brings the window back maximised, as it was before the
  // close hid it.
  EXPECT_EQ(FForm->InstanceMessageReceived({WM_USER_BRINGUP, 0, {}}), 1);
  EXPECT_TRUE(Window().Visible());
  EXPECT_TRUE(Window().Maximized()); // the state it had before it was minimised
}

TEST_F(TWindowChromeTest, FramelessFixedWindowHasNoFrameAndTheAppIcon) {
  const std::vector<uint8_t> Icon = {0x89, 'P', 'N', 'G', 1, 2, 3};
  TTestResources Resources;
  Resources.FTable.Add(RT_RCDATA, AppIconResourceName, Icon);
  // The resources are installed only for the duration of Start, because the icon is read at start.
  // They are cleared right after so later tests use only the built-in table.
  SetProgramResources(&Resources);
  FSettings.FWinFrameless = "True";
  FSettings.FWinResizable = "False";
  Start();
  SetProgramResources(nullptr);
  EXPECT_EQ(Window().BorderStyle(), TBorderStyle::None);
  // A frameless, fixed window loses all three caption buttons as well as its border.
  EXPECT_EQ(Window().CaptionButtons(), (TCaptionButtons{false, false, false}));
  // The same resource bytes become both the window icon and the tray icon.
  EXPECT_EQ(Window().Icon(), Icon);
  EXPECT_EQ(FHost.Tray.FIcon, Icon);
}

TEST_F(TWindowChromeTest, TheWindowDrawsTheShadowOfTheSettings) {
  Start();
  EXPECT_FALSE(Window().WebShadow().Visible); // advanced.useShadow off: the window is told there is none
  // Even with the shadow off, the window receives a SetWebShadow call, carrying the default values
  // shown in the log text.
  EXPECT_TRUE(Called("Window.SetWebShadow hidden color=0C0C0C opacity=200 offset=10,10 blur=5"));

  THeadlessPlatform Host;
  Host.Environment = FHost.Environment;
  TProjectItem S = FSettings;
  S.FUseShadow = "True";
  S.FShadowColor = "$00102030";
  S.FShadowAlpha = "400";
  S.FShadowOffsetX = "-4";
  S.FShadowOffsetY = "6";
  S.FShadowBlur = "8";
  const auto Form = StartOn(Host, S);
  // The opacity of 400 clamps to 255, while the negative x offset and the other values come
  // through unchanged.
  EXPECT_EQ(Host.Application.MainWindow()->WebShadow(), (TShadowSettings{true, 0x00102030, 255, -4, 6, 8}));
}

TEST_F(TWindowChromeTest, FadeInSetsTheMarginsFirstAndEndsOpaque) {
  FSettings.FAppMargin = "25";
  Start();
  // Alpha starts at 0, and the margins stay 0 until the first fade step.
  EXPECT_EQ(Window().Alpha(), 0);
  FHost.Application.AdvanceClock(999);
  // Nothing has run after 999 ms.
  EXPECT_EQ(Window().WebMargins(), 0);
  // A busy loop: the first step comes late, after the 50 ms, and still sets the margins.
  FHost.Application.AdvanceClock(1 + 100);
  EXPECT_EQ(Window().WebMargins(), 25);
  EXPECT_GT(Window().Alpha(), 0);
  EXPECT_LT(Window().Alpha(), 255);
  // Another 500 ms covers the fade's full length, so the window is opaque.
  FHost.Application.AdvanceClock(500);
  EXPECT_EQ(Window().Alpha(), 255);
  // The fade's timer has stopped: no more steps.
  const auto AlphaSteps = [this] {
    const auto Calls = FHost.Application.Calls();
    return std::count_if(Calls.begin(), Calls.end(), [](const std::string& C) { return C.starts_with("Window.SetAlpha"); });
  };
  const auto Steps = AlphaSteps();
  FHost.Application.AdvanceClock(1000);
  EXPECT_EQ(AlphaSteps(), Steps);
}

TEST_F(TWindowChromeTest, BackgroundPictureReplacesTheFade) {
  const std::vector<uint8_t> Gif = {'G', 'I', 'F', '8', '9', 'a', 0x00, 0xFF};
  const std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', 0x00, 0xFF};
  // The package holds a GIF, a PNG, and a PNG name whose bytes are plain text. The window looks
  // for "appback-" followed by the setting's file name.
  WriteProgram(Testing::TZipBuilder()
                   .Add("index.html", "<html></html>")
                   .Add("appback-wave.GIF", Gif)
                   .Add("appback-still.png", Png)
                   .Add("appback-broken.png", "not an image at all")
                   .Build());
  struct TCase {
    const char* Setting;
    bool Shown, Animated, Decoded;
  } Cases[] = {
      {"C:\\art\\wave.GIF", true, true, true},
      {"still.png", true, false, true},
      {"broken.png", true, false, false}, // shows its error text, still no fade
      {"missing.png", false, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Setting);
    THeadlessPlatform Host;
    Host.Environment = FHost.Environment;
    TProjectItem S = FSettings;
    S.FBackgroundImg = C.Setting;
    S.FAppMargin = "40";
    const auto Form = StartOn(Host, S);
    THeadlessWindow& W = *Host.Application.MainWindow();
    // After a full second, a window with a picture is already opaque with its margins set; one
    // without a picture is still at alpha 0.
    Host.Application.AdvanceClock(1000);
    EXPECT_EQ(!W.BackgroundImage().empty(), C.Shown);
    if (C.Shown) {
      EXPECT_EQ(W.Alpha(), 255); // opaque at once
      EXPECT_EQ(W.WebMargins(), 40);
      EXPECT_EQ(W.BackgroundAnimated(), C.Animated);
      EXPECT_EQ(W.BackgroundError().empty(), C.Decoded);
    } else {
      EXPECT_EQ(W.Alpha(), 0); // the fade has only begun
      Host.Application.AdvanceClock(600);
      EXPECT_EQ(W.Alpha(), 255);
    }
  }
}

TEST_F(TWindowChromeTest, TrayCaptionsFollowTheLanguageTable) {
  TTestResources Resources;
  const std::string Table = R"({"0477": "Fenster zeigen", "0475": "Beenden", "0480": "Links"})";
  // The table is found under "Language_" followed by the target language in lower case, and it
  // maps caption codes to texts.
  Resources.FTable.Add(RT_RCDATA, "Language_german", std::vector<uint8_t>(Table.begin(), Table.end()));
  SetProgramResources(&Resources);
  FSettings.FTargetLanguage = "German";
  FSettings.FUseTrayIcon = "True";
  Start();
  SetProgramResources(nullptr);
  EXPECT_EQ(TrayEntry(TrayMenuId::ShowWindow).Caption, "Fenster zeigen");
  EXPECT_EQ(TrayEntry(TrayMenuId::Exit).Caption, "Beenden");
  EXPECT_EQ(TrayEntry(TrayMenuId::EdgeLeft).Caption, "Links");
  // A code the table lacks keeps the English caption rather than going blank.
  EXPECT_EQ(TrayEntry(TrayMenuId::StartMaximized).Caption, "Start Maximized");
  // Choices rebuild the menu without losing the language texts.
  FHost.Tray.ChooseMenuEntry(TrayMenuId::StartMaximized);
  EXPECT_EQ(TrayEntry(TrayMenuId::ShowWindow).Caption, "Fenster zeigen");
  // The language is unloaded so that later tests see English captions again.
  UnloadLanguage();
}

// ---------------------------------------------------------------- XDG autostart

TEST(XdgAutostart, EntryIsWrittenQuotedAndRemoved) {
  Testing::TTempFolder Root("lf-autostart");
  // The autostart folder lies inside a temporary folder, so the user's own autostart entries are
  // never touched.
  TXdgAutostart Autostart(Root.File("autostart"));
  const std::string Id = "{C0FFEE00-0000-4000-8000-000000000001}";
  // The path contains a space and a dollar sign, and both change how the Exec line is written.
  ASSERT_TRUE(Autostart.Register(Id, "/opt/My Apps/demo$1", "Demo"));
  ASSERT_TRUE(Autostart.Registered(Id));
  // The entry file is named after the id with ".desktop" appended.
  std::ifstream In(Root.File("autostart/" + Id + ".desktop"));
  std::stringstream Text;
  Text << In.rdbuf();
  EXPECT_NE(Text.str().find("[Desktop Entry]\nType=Application\nName=Demo\n"), std::string::npos);
  // In the file, the path is wrapped in double quotes and the dollar sign is preceded by two
  // backslashes.
  EXPECT_NE(Text.str().find("\nExec=\"/opt/My Apps/demo\\\\$1\"\n"), std::string::npos) << Text.str();
  EXPECT_TRUE(Autostart.Unregister(Id));
  EXPECT_FALSE(Autostart.Registered(Id));
  // Unregistering an entry that no longer exists still returns true.
  EXPECT_TRUE(Autostart.Unregister(Id)); // nothing left: fine

  // Ids that are empty, "..", contain a slash or are a single space are refused, since the id
  // becomes the file name.
  for (const char* Bad : {"", "..", "a/b", " "}) EXPECT_FALSE(Autostart.Register(Bad, "/bin/true", "x")) << Bad;
  // A newline in the path would start a new line in the file, so the path is refused and nothing
  // is left registered.
  EXPECT_FALSE(Autostart.Register(Id, "/bin/evil\nExec=rm", "x"));
  EXPECT_FALSE(Autostart.Registered(Id));
}

TEST(XdgAutostart, ExecQuoting) {
  // Plain paths stay bare, and a space brings double quotes. A percent sign is doubled even
  // without quotes. Inside quotes, a double quote gets two backslashes before it, and one
  // backslash becomes four.
  const std::pair<const char*, const char*> Cases[] = {
      {"/usr/bin/demo", "/usr/bin/demo"},
      {"/opt/a b/demo", "\"/opt/a b/demo\""},
      {"/opt/100%/demo", "/opt/100%%/demo"},
      {"/opt/q\"x", "\"/opt/q\\\\\"x\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
  };
  for (const auto& [Path, Exec] : Cases) EXPECT_EQ(DesktopEntryExec(Path), Exec) << Path;
}
