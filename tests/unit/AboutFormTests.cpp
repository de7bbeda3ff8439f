// The About window: what it shows (texts, date line, product line, pictures from the store and the message for a
// missing one), what its links open, and the ways the main window opens it, against the headless platform.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>

#include "content/ContentStore.h"
#include "forms/AboutForm.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "TextUtils.h"
#include "settings/Language.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;

namespace {

// Stands in for the language table with three codes; any other code yields an empty string.
// std::less<> lets find take the string_view without building a string.
std::string EnglishText(std::string_view Code) {
  static const std::map<std::string, std::string, std::less<>> Texts = {
      {"0433", "Continue"}, {"0459", "Compiled "}, {"0460", "Created with "}};
  const auto Found = Texts.find(Code);
  return Found == Texts.end() ? std::string() : Found->second;
}

// Runs the test with TZ set (local time), restoring the previous zone afterwards.
class TTimeZone {
public:
  // Saves the current TZ, if one is set, so the destructor can put it back. tzset makes the C time
  // functions pick up the new zone at once.
  explicit TTimeZone(const char* Zone) {
    if (const char* Old = std::getenv("TZ")) FOld = Old;
    setenv("TZ", Zone, 1);
    tzset();
  }
  // Restores the saved zone, or removes TZ if none was set before, and reapplies it with tzset.
  ~TTimeZone() {
    if (FOld) setenv("TZ", FOld->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> FOld;
};

std::vector<uint8_t> Bytes(std::string_view Text) { return {Text.begin(), Text.end()}; }

} // namespace

// Each Latin letter moves 13 places within its case, so applying the rotation twice returns the
// input. For example x (position 23) becomes k (36 mod 26 = 10). Digits, punctuation and the
// multibyte é pass through unchanged.
TEST(AboutForm, ProductNameIsStoredRotatedAndRotationKeepsEverythingButLatinLetters) {
  struct TCase {
    std::string_view Plain, Rotated;
  } Cases[] = {{"Lanternfold", ScrambledProductName},
               {"Hello, World! 123", "Uryyb, Jbeyq! 123"},
               {"xyzXYZabcABC", "klmKLMnopNOP"},
               {"caf\xC3\xA9 - 2.0", "pns\xC3\xA9 - 2.0"},
               {"", ""}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Plain));
    EXPECT_EQ(RotateLetters(Case.Plain), Case.Rotated);
    EXPECT_EQ(RotateLetters(Case.Rotated), Case.Plain);
  }
  EXPECT_NE(ScrambledProductName, "Lanternfold"); // the plain name is not what the program carries
}

// The zone is fixed to UTC so the build time passed below formats the same on every machine.
TEST(AboutForm, ContentFollowsTheSettings) {
  TTimeZone Zone("UTC0");
  struct TCase {
    const char* Name;
    std::function<void(TProjectItem&)> Set;
    std::function<void(const TAboutContent&)> Check;
  } Cases[] = {
      {"texts and places",
       [](TProjectItem& S) {
         // The builder text is appended directly after the product name, which is why it carries
         // its own leading space.
         S.FBuilder = " 3.1";
         S.FCopyright = "(c) Demo Makers";
         S.FWebsite = "https://demo.example/";
         S.FAppCompileTime = "Friday";
       },
       [](const TAboutContent& C) {
         // The caption joins title and version with a space, so both empty gives " ".
         EXPECT_EQ(C.Caption, "Demo App 2.5");
         EXPECT_EQ(C.Title.Label.Caption, "Demo App");
         EXPECT_EQ(C.Version.Label.Caption, "2.5");
         EXPECT_EQ(C.Date.Label.Caption, "Compiled Friday");
         EXPECT_EQ(C.Product.Label.Caption, "Created with Lanternfold 3.1 - Core: 2026.04.01.1140");
         EXPECT_TRUE(C.Product.Visible);
         EXPECT_EQ(C.Product.Label.LabelStyle, TLabelStyle::lsWWWAddress);
         EXPECT_EQ(C.Copyright.Label.Caption, "(c) Demo Makers");
         EXPECT_EQ(C.CompanyUrl.Label.Caption, "https://demo.example/");
         EXPECT_EQ(C.ButtonCaption, "Continue");
         EXPECT_EQ(std::pair(C.Width, C.Height), std::pair(472, 240));
         // Each expected place is left, top and font size.
         const std::pair<const TAboutLabel*, std::array<int, 3>> Places[] = {
             {&C.Title, {84, 22, 24}},     {&C.Version, {84, 56, 12}},   {&C.Date, {84, 78, 12}},
             {&C.Product, {84, 102, 12}},  {&C.Copyright, {84, 149, 12}}, {&C.CompanyUrl, {84, 168, 12}}};
         for (const auto& [Label, Place] : Places) {
           SCOPED_TRACE(Label->Label.Caption);
           EXPECT_EQ((std::array<int, 3>{Label->Left, Label->Top, Label->Label.FontSize}), Place);
         }
         EXPECT_TRUE(C.Title.Bold);
         EXPECT_EQ(C.Product.Label.FontName, "Arial");
         // The web-site label is flat, bold and blue.
         EXPECT_TRUE(C.CompanyUrl.Plain);
         EXPECT_TRUE(C.CompanyUrl.Bold);
         EXPECT_EQ(C.CompanyUrl.Label.Colors(nullptr).Text, 0xFF0000u);
       }},
      {"no compile time: the build time in local time",
       [](TProjectItem&) {},
       [](const TAboutContent& C) { EXPECT_EQ(C.Date.Label.Caption, "Compiled 01/02/70 01:01:01"); }},
      {"noBranding lower case hides the product line", [](TProjectItem& S) { S.FNoBranding = "true"; },
       [](const TAboutContent& C) { EXPECT_FALSE(C.Product.Visible); }},
      {"noBranding other than true keeps it", [](TProjectItem& S) { S.FNoBranding = "yes"; },
       [](const TAboutContent& C) { EXPECT_TRUE(C.Product.Visible); }},
      {"empty settings leave labels empty",
       [](TProjectItem& S) {
         S.FAppTitle.clear();
         S.FVersion.clear();
         S.FCopyright.clear();
         S.FWebsite.clear();
       },
       [](const TAboutContent& C) {
         // Only the separating space remains when title and version are empty.
         EXPECT_EQ(C.Caption, " ");
         EXPECT_EQ(C.Title.Label.Caption, "");
         EXPECT_EQ(C.Copyright.Label.Caption, "");
         EXPECT_EQ(C.CompanyUrl.Label.Caption, "");
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // The first two constructor arguments are the title and version that the caption checks
    // expect.
    TProjectItem Settings("Demo App", "2.5", "{A}");
    Case.Set(Settings);
    // 86400 + 3661 seconds is one day, one hour, one minute and one second after the epoch. The
    // date line uses it when FAppCompileTime is empty.
    Case.Check(MakeAboutContent(Settings, 86400 + 3661, EnglishText));
  }
}

// Style colours apply only when FUseStyleFontColor reads true in any letter case; "1" does not
// count.
TEST(AboutForm, LabelsTakeTheStyleColoursOnlyWhenAsked) {
  const TStyleColors Style{0xEEEEEE, 0x444444, 0x123456, 0x654321};
  for (const char* Value : {"True", "TRUE", "true"}) {
    TProjectItem Settings("Demo", "1", "{A}");
    Settings.FUseStyleFontColor = Value;
    const TAboutContent C = MakeAboutContent(Settings, 0, EnglishText);
    EXPECT_EQ(C.Title.Label.Colors(&Style).Text, 0x123456u) << Value;
    EXPECT_EQ(C.CompanyUrl.Label.Colors(&Style).Text, 0xFF0000u) << Value; // never from the style
  }
  for (const char* Value : {"False", "", "1"}) {
    TProjectItem Settings("Demo", "1", "{A}");
    Settings.FUseStyleFontColor = Value;
    const TAboutContent C = MakeAboutContent(Settings, 0, EnglishText);
    const TLabelColors Own = C.Version.Label.Colors(&Style);
    // Without the style, the label falls back to black text.
    EXPECT_EQ(Own.Text, 0x000000u) << Value;
    // Light-raised: a dark copy down-right, a light copy up-left, then the text.
    EXPECT_EQ(TextCopies(C.Version.Label.TextStyle, C.Version.Label.Shift, Own),
              (std::vector<TTextCopy>{{1, 1, Own.Dark}, {-1, -1, Own.Light}, {0, 0, Own.Text}}))
        << Value;
  }
}

// The C time locale fixes the format as month/day/year hours:minutes:seconds.
TEST(AboutForm, DateLineIsTheBuildTimeInLocalTime) {
  setlocale(LC_TIME, "C");
  struct TCase {
    const char* Zone;
    int64_t Seconds;
    const char* Expected;
  } Cases[] = {{"UTC0", 0, "01/01/70 00:00:00"},
               {"UTC0", 86400 + 3661, "01/02/70 01:01:01"},
               {"EST5", 86400 + 3661, "01/01/70 20:01:01"},
               {"UTC0", 1781000000, "06/09/26 10:13:20"}};
  for (const auto& Case : Cases) {
    TTimeZone Zone(Case.Zone);
    EXPECT_EQ(FormatLocalDateTime(Case.Seconds), Case.Expected) << Case.Zone << " " << Case.Seconds;
  }
  // The program carries the time it was built: after this code was written, not in the future.
  EXPECT_GT(ProgramBuildTime(), 1780000000);
  EXPECT_LE(ProgramBuildTime(), static_cast<int64_t>(std::time(nullptr)));
}

// Each Make builds a new form and replaces the one before it; Record reads the newest record the
// headless About windows keep.
class TAboutFormTest : public ::testing::Test {
protected:
  TfrmAbout& Make() {
    FForm = std::make_unique<TfrmAbout>(FHost.Application, FHost.Shell, FStore, FSettings, 0, EnglishText);
    return *FForm;
  }
  const TAboutRecord& Record() { return FHost.Application.AboutWindows.Records.back(); }

  THeadlessPlatform FHost;
  TContentStore FStore;
  TProjectItem FSettings{"Demo", "1.0", "{A}"};
  std::unique_ptr<TfrmAbout> FForm;
};

TEST_F(TAboutFormTest, PicturesAreFoundByTheSettingsFileNameOnly) {
  FStore.StoreFile("abtbrand-logo.png", Bytes("\x89PNG brand"));
  FStore.StoreFile("abtbackimg-back.jpg", Bytes("\xFF\xD8 back"));
  FStore.StoreFile("art/abtbrand-other.png", Bytes("\x89PNG wrong"));
  const char* BrandSettings[] = {"logo.png", "/home/me/art/logo.png", "C:\\Art\\logo.png", "a/b\\logo.png"};
  for (const char* Setting : BrandSettings) {
    SCOPED_TRACE(Setting);
    FSettings.FAboutBrandImage = Setting;
    FSettings.FAboutBackImg = "D:\\pictures\\back.jpg";
    Make().ShowModal();
    EXPECT_EQ(Record().BrandImage, Bytes("\x89PNG brand"));
    EXPECT_EQ(Record().BackgroundImage, Bytes("\xFF\xD8 back"));
    EXPECT_TRUE(Record().Shown);
  }
  // The folder of the setting plays no role, even when the store has a file under that folder.
  FSettings.FAboutBrandImage = "art/other.png";
  // Constructing the form is enough to look up the pictures and report a missing one; ShowModal is
  // not needed.
  Make();
  EXPECT_EQ(FHost.Application.Messages(),
            std::vector<std::string>{
                "Failed to load image from VFS. Check if abtbrand-other.png exists in the zip archive."});
}

// Each picture that cannot be loaded adds one message, yet the window is still shown with no
// picture.
TEST_F(TAboutFormTest, EachPictureThatCannotBeLoadedShowsItsMessageOnceAndTheWindowStillOpens) {
  FStore.StoreFile("abtbackimg-broken.png", Bytes("not an image at all"));
  FSettings.FAboutBrandImage = "C:\\x\\missing.png";
  FSettings.FAboutBackImg = "broken.png";
  Make().ShowModal();
  EXPECT_EQ(FHost.Application.Messages(),
            (std::vector<std::string>{
                "Failed to load image from VFS. Check if abtbrand-missing.png exists in the zip archive.",
                "Failed to load image from VFS. Check if abtbackimg-broken.png exists in the zip archive."}));
  EXPECT_TRUE(Record().Shown);
  EXPECT_TRUE(Record().BrandImage.empty());
  EXPECT_TRUE(Record().BackgroundImage.empty());

  // No settings: nothing looked up, nothing said.
  FSettings.FAboutBrandImage.clear();
  FSettings.FAboutBackImg.clear();
  Make().ShowModal();
  // Still two messages: empty settings add none.
  EXPECT_EQ(FHost.Application.Messages().size(), 2u);
}

// The product line opens a fixed product page; the company link opens the FWebsite setting.
TEST_F(TAboutFormTest, LinksOpenTheProductPageAndTheWebSite) {
  FSettings.FWebsite = "https://demo.example/home";
  FHost.Application.AboutWindows.WhileShown = [](IAboutWindowEvents& Events) {
    Events.ProductLineClick();
    Events.CompanyUrlClick();
  };
  Make().ShowModal();
  ASSERT_EQ(FHost.Shell.FCalls.size(), 2u);
  EXPECT_EQ(FHost.Shell.FCalls[0].Kind + " " + FHost.Shell.FCalls[0].Target, "open https://lanternfold.example/");
  EXPECT_EQ(FHost.Shell.FCalls[1].Kind + " " + FHost.Shell.FCalls[1].Target, "open https://demo.example/home");
  EXPECT_EQ(FForm->WebSiteUrl(), "https://demo.example/home");

  // An empty web site opens nothing; a shell that fails shows nothing.
  FHost.Shell.FCalls.clear();
  // With an empty web site the company link makes no shell call. A failing shell result adds no
  // message.
  FHost.Shell.FResult = ShellNoAssociation;
  FSettings.FWebsite.clear();
  Make().ShowModal();
  ASSERT_EQ(FHost.Shell.FCalls.size(), 1u);
  EXPECT_EQ(FHost.Shell.FCalls[0].Target, "https://lanternfold.example/");
  EXPECT_TRUE(FHost.Application.Messages().empty());
}

// ---------------------------------------------------------------- the ways the main window opens it

class TAboutOpeningTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TAboutOpeningTest() : TMainWindowHarness({"lf-about", "{D}", "{APP-about-test}"}) {
    FSettings.FCopyright = "(c) Demo";
    FSettings.FUseTrayIcon = "True"; // the built-in tray menu, not the page's
  }
  THeadlessAboutWindows& About() { return FHost.Application.AboutWindows; }
  // Matches command entries only, so a separator or submenu with the same id is skipped.
  static const TMenuEntry* Entry(const TMenu& Menu, int Id) {
    for (const TMenuEntry& E : Menu)
      if (E.Id == Id && E.Kind == TMenuEntryKind::Command) return &E;
    return nullptr;
  }
};

// Covers four ways in: a page command, the tray menu, the browser's context menu and the menu
// item. Each one must add exactly one record.
TEST_F(TAboutOpeningTest, EveryWayInShowsANewWindowModallyAndDropsIt) {
  Start();
  const std::function<void()> Ways[] = {
      [&] { EXPECT_TRUE(Post("UserMain.DisplayAbout").empty()); },
      [&] { FForm->TrayMenuClick(TrayMenuId::About); },
      [&] { FForm->BrowsePopupMenuClick(TfrmMain::cmdAbout); },
      [&] { FForm->About1Click(); },
  };
  size_t Expected = 0;
  for (const auto& Way : Ways) {
    SCOPED_TRACE(Expected);
    int OpenWhileShown = 0;
    // Records how many About windows are open while one is showing: 1 during the modal loop, 0
    // once the call returns.
    About().WhileShown = [&](IAboutWindowEvents&) { OpenWhileShown = About().Open; };
    Way();
    ASSERT_EQ(About().Records.size(), ++Expected);
    EXPECT_EQ(OpenWhileShown, 1);
    EXPECT_EQ(About().Open, 0); // returned only after it closed
    EXPECT_EQ(About().Records.back().Content.Caption, "Demo 1.0");
    EXPECT_EQ(About().Records.back().Content.Copyright.Label.Caption, "(c) Demo");
  }
}

// The answer to showAbout is sent only after the window closes. A request posted while it is open
// is answered first, and nothing is sent to the page while the window is showing.
TEST_F(TAboutOpeningTest, ShowAboutAnswersTrueAfterTheWindowClosedAndMessagesMeanwhileAreHandledFirst) {
  Start();
  std::vector<std::string> ScriptsWhileShown;
  About().WhileShown = [&](IAboutWindowEvents&) {
    ScriptsWhileShown = Engine().FScripts;
    FForm->WVBrowser1WebMessageReceived(
        R"({"type":"web.variables.setVar","callbackId":"cbSet","varName":"a","varValue":"b"})");
  };
  EXPECT_EQ(Post(R"({"type":"web.app.showAbout","callbackId":"cbAbout"})"),
            (std::vector<std::string>{"window.cbSet(true);", "window.cbAbout(true);"}));
  EXPECT_TRUE(ScriptsWhileShown.empty());
  EXPECT_EQ(About().Records.size(), 1u);

  // Without a callback identifier nothing happens at all.
  for (const char* Message : {R"({"type":"web.app.showAbout"})", R"({"type":"web.app.showAbout","callbackId":""})"})
    EXPECT_TRUE(Post(Message).empty()) << Message;
  EXPECT_EQ(About().Records.size(), 1u);

  // A window the toolkit cannot make answers false.
  About().FailCreate = true;
  EXPECT_EQ(Post(R"({"type":"web.app.showAbout","callbackId":"cbFail"})"),
            std::vector<std::string>{"window.cbFail(false);"});
}

// Clearing the records and resetting the form rebuilds the main window with each setting value.
// IsTrue decides whether the menu entries are hidden, while the page request still opens the
// window every time.
TEST_F(TAboutOpeningTest, DisableAboutFrmHidesTheMenuEntriesButTheBridgeStillOpensTheWindow) {
  for (const char* Value : {"True", "true", "False", ""}) {
    SCOPED_TRACE(Value);
    FHost.Application.AboutWindows.Records.clear();
    FForm.reset();
    FSettings.FDisableAboutFrm = Value;
    Start();
    const bool Hidden = IsTrue(Value);
    const TMenu ContextMenu = FForm->BrowsePopupMenu();
    const TMenuEntry* Context = Entry(ContextMenu, TfrmMain::cmdAbout);
    TMenu Tray = FForm->PresetTrayMenu();
    const TMenuEntry* TrayAbout = FindMenuEntry(Tray, TrayMenuId::About);
    ASSERT_NE(Context, nullptr);
    ASSERT_NE(TrayAbout, nullptr);
    EXPECT_EQ(Context->Visible, !Hidden);
    EXPECT_EQ(TrayAbout->Visible, !Hidden);
    EXPECT_EQ(Post(R"({"type":"web.app.showAbout","callbackId":"cb"})"),
              std::vector<std::string>{"window.cb(true);"});
    EXPECT_EQ(About().Records.size(), 1u);
  }
}
