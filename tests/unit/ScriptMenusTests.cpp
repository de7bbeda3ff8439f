// The pages' menus: the four web.appMenu / web.trayMenu handlers and their answers, the entry builder, the menu
// images from the store and the disk, and, through the main window, what the window, the tray and the page get.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bridge/BridgeScripts.h"
#include "bridge/ScriptMenus.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Lanternfold;
using nlohmann::json;

namespace {

// Bytes that are no UTF-8 text, so the store keeps them as a binary (image) file.
const std::string KPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\x00\x00\x00\x0dIHDR", 8) + "icon";
const std::string KGif = std::string("GIF89a\x01\x00\x01\x00\x80\xff", 12);

// Copies each character of the text into one byte unchanged, giving the byte vector that StoreFile
// takes.
std::vector<uint8_t> Bytes(const std::string& Text) { return {Text.begin(), Text.end()}; }

// A request as the client script sends it: items is the JSON text of the entries.
json Request(const json& Items, const char* CallbackId = "cb") {
  // A JSON string is passed through as it is, so tests can send broken or non-array text. Any
  // other value is dumped to text first, so Request(json::array()) and Request("[]") both send the
  // items "[]".
  return {{"callbackId", CallbackId}, {"items", Items.is_string() ? Items : json(Items.dump())}};
}

// Builds the script a handler should return to the callback "cb". It has the success flag and the
// message, in the form window.cb(true, "...") seen in the window tests below.
std::string Answer(bool Success, const std::string& Text) {
  return AnswerScript("cb", {ScriptBool(Success), ScriptString(Text)});
}

// A menu entry as the backends should receive it.
TMenuEntry Item(int Id, const std::string& Caption, bool Enabled = true, std::string Image = {}, TMenu Items = {}) {
  TMenuEntry Entry;
  Entry.Id = Id;
  Entry.Caption = Caption;
  Entry.Enabled = Enabled;
  Entry.Image = std::move(Image);
  Entry.Items = std::move(Items);
  return Entry;
}

// Wires one TScriptMenus to a content store, a temporary program folder and a headless tray. The
// menu-bar callback records the last bar and counts how often it was shown. The tray-icon flag is
// read through a lambda on each call, so a test can flip it midway.
class TScriptMenusTest : public ::testing::Test {
protected:
  // Stores two binary images, one under a backslash path and one under a slash path, so lookups
  // meet both separator forms. It also stores one text file, which must never count as an image.
  TScriptMenusTest() {
    FContent.StoreFile("img\\icon.png", Bytes(KPng));
    FContent.StoreFile("pics/dot.gif", Bytes(KGif));
    FContent.StoreFile("readme.txt", Bytes("plain text"));
    FMenus.SetMemoSink([this](const std::string& Line) { FMemo.push_back(Line); });
  }
  // Ends in a slash because relative disk paths are appended to it: "local.png" resolves to
  // Folder() + "local.png".
  std::string Folder() const { return FRoot.Path().string() + "/"; }

  Testing::TTempFolder FRoot{"lf-menus"};
  TContentStore FContent;
  THeadlessTrayIcon FTray;
  bool FTrayIconEnabled = false;
  TMenu FMenuBar;
  int FMenuBarShown = 0;
  std::vector<std::string> FMemo;
  // Declared last on purpose, because members initialize in declaration order. FRoot (used by
  // Folder()), FContent and FTray all exist before FMenus takes them.
  TScriptMenus FMenus{FContent, Folder(), FTray,
                      [this](const TMenu& Menu) {
                        FMenuBar = Menu;
                        ++FMenuBarShown;
                      },
                      [this] { return FTrayIconEnabled; }};
};

} // namespace

// Each case either fails with a message or builds nothing, and both trees must stay empty
// afterwards. A missing or empty callbackId, or a message that is no object, gets an empty string:
// there is no callback to answer.
TEST_F(TScriptMenusTest, RequestsThatBuildNothingGetTheirAnswer) {
  using THandler = std::string (TScriptMenus::*)(const json&);
  struct TCase {
    const char* Name;
    THandler Handler;
    json Message;
    std::string Expected;
  };
  // Pointers to member functions let one table drive all four handlers, which share the signature
  // string(const json&).
  const auto Create = &TScriptMenus::CreateAppMenu, Update = &TScriptMenus::UpdateAppMenu;
  const auto TrayCreate = &TScriptMenus::CreateTrayMenu, TrayUpdate = &TScriptMenus::UpdateTrayMenu;
  // The answer when items parse as JSON but are not an array of objects: an object, a number, a
  // string, or an array with a non-object element.
  const std::string Typecast = "Invalid class typecast";
  const TCase Cases[] = {
      {"app create, empty items", Create, Request(""), Answer(false, "Menu items are required")},
      {"app create, no items", Create, {{"callbackId", "cb"}}, Answer(false, "Menu items are required")},
      {"app create, null items", Create, {{"callbackId", "cb"}, {"items", nullptr}}, Answer(false, "Menu items are required")},
      {"app create, not JSON", Create, Request("[{\"id\": 1,"), Answer(false, "Invalid menu items format")},
      {"app create, an object", Create, Request(R"({"id": 1, "caption": "A"})"), Answer(false, Typecast)},
      {"app create, a number", Create, {{"callbackId", "cb"}, {"items", 5}}, Answer(false, Typecast)},
      {"app create, an element not an object", Create, Request("[1]"), Answer(false, Typecast)},
      {"app update, empty items", Update, Request(""), Answer(false, "Menu items are required")},
      {"app update, not JSON", Update, Request("nonsense"), Answer(false, "Invalid menu items format")},
      {"app update, a string", Update, Request("\"x\""), Answer(false, Typecast)},
      {"app update, an element not an object", Update, Request("[[]]"), Answer(false, Typecast)},
      {"app update, nothing to do", Update, Request("[]"), Answer(true, "Menu updated successfully")},
      {"tray create, empty items", TrayCreate, Request(""), Answer(false, "Tray menu items are required")},
      {"tray create, not JSON", TrayCreate, Request("{"), Answer(false, "Invalid tray menu items format")},
      {"tray create, an object", TrayCreate, Request("{}"), Answer(false, Typecast)},
      {"tray create, no entries", TrayCreate, Request("[]"), Answer(true, "Tray menu created successfully")},
      {"tray update, empty items", TrayUpdate, Request(""), Answer(false, "Tray menu items are required")},
      {"tray update, not JSON", TrayUpdate, Request("[,]"), Answer(false, "Invalid tray menu items format")},
      {"tray update, an element not an object", TrayUpdate, Request("[\"a\"]"), Answer(false, Typecast)},
      {"app create, no callbackId", Create, {{"items", "[{\"id\":1,\"caption\":\"A\"}]"}}, ""},
      {"app create, empty callbackId", Create, Request(json::array({{{"id", 1}, {"caption", "A"}}}), ""), ""},
      {"tray create, no callbackId", TrayCreate, {{"items", "[{\"id\":1,\"caption\":\"A\"}]"}}, ""},
      {"app create, not an object", Create, json::array({"cb"}), ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // A fresh instance per case, with no menu-bar callback and the tray icon off, so no case sees
    // ids or trees left by another.
    TScriptMenus Menus(FContent, Folder(), FTray, nullptr, [] { return false; });
    EXPECT_EQ((Menus.*Case.Handler)(Case.Message), Case.Expected);
    EXPECT_TRUE(Menus.AppMenuTree().Items.empty());
    EXPECT_TRUE(Menus.TrayMenuTree().Items.empty());
  }
}

// Items sent as a real array, not as text, fail in every handler. The reader expects a string, and
// the JSON library's type error becomes the failure message.
TEST_F(TScriptMenusTest, ItemsSentAsAnArrayInsteadOfTextFailWithTheReadersConversionError) {
  for (const auto Handler : {&TScriptMenus::CreateAppMenu, &TScriptMenus::UpdateAppMenu,
                             &TScriptMenus::CreateTrayMenu, &TScriptMenus::UpdateTrayMenu}) {
    const json Message = {{"callbackId", "cb"}, {"items", json::array({{{"id", 1}, {"caption", "A"}}})}};
    const std::string Script = (FMenus.*Handler)(Message);
    EXPECT_TRUE(Script.starts_with("window.cb(false, \"")) << Script;
    EXPECT_NE(Script.find("type must be string, but is array"), std::string::npos) << Script;
  }
  // The failed read built nothing, so no app menu exists afterwards.
  EXPECT_TRUE(FMenus.AppMenuTree().Items.empty());
}

// An entry marked separator becomes a bare separator: its id 9 and caption "Gone" are dropped. So
// Ids holds only 1, 2 and 3, and the disabled item 3 still counts.
TEST_F(TScriptMenusTest, CreateBuildsSubmenusSeparatorsAndDisabledItemsOnce) {
  const json File = json::array({{{"id", 1},
                                  {"caption", "File"},
                                  {"items", json::array({{{"id", 2}, {"caption", "Open"}},
                                                         {{"separator", true}, {"id", 9}, {"caption", "Gone"}},
                                                         {{"id", 3}, {"caption", "Quit"}, {"enabled", false}}})}}});
  EXPECT_EQ(FMenus.CreateAppMenu(Request(File)), Answer(true, "Menu created successfully"));
  const TMenu Expected{Item(1, "File", true, {}, {Item(2, "Open"), MenuSeparator(), Item(3, "Quit", false)})};
  EXPECT_EQ(FMenuBar, Expected);
  EXPECT_EQ(FMenus.AppMenuTree().Ids.size(), 3u);
  EXPECT_EQ(FMenus.AppMenuTree().Ids.count(9), 0u);

  // The menu bar is built once; a page can only update it afterwards.
  const int Shown = FMenuBarShown;
  // A second create neither replaces the bar nor calls the show callback. It still answers
  // success, with a different message.
  EXPECT_EQ(FMenus.CreateAppMenu(Request(json::array({{{"id", 7}, {"caption", "Other"}}}))),
            Answer(true, "Menu already exists"));
  EXPECT_EQ(FMenuBar, Expected);
  // MenuBar() returns the stored tree in the same entry form the callback received.
  EXPECT_EQ(FMenus.MenuBar(), Expected);
  EXPECT_EQ(FMenuBarShown, Shown);
}

// Entry by entry: with no id, the entry and its child 20 are skipped, and so is the entry with an
// empty caption. Id -1 is skipped too. Caption "-" gives a separator. Id "6" given as text is
// accepted, but enabled "false" as text leaves the item enabled. Caption 42 becomes "42".
TEST_F(TScriptMenusTest, EntriesWithoutIdOrCaptionAreSkippedWithTheirChildrenAndDashesAreSeparators) {
  const json Entries = json::array({
      {{"caption", "No id"}, {"items", json::array({{{"id", 20}, {"caption", "Child"}}})}},
      {{"id", 4}, {"caption", ""}},
      {{"id", -1}, {"caption", "Minus one"}},
      {{"id", 5}, {"caption", "-"}},
      {{"id", "6"}, {"caption", "Id as text"}, {"enabled", "false"}},
      {{"id", 7}, {"caption", 42}},
  });
  EXPECT_EQ(FMenus.CreateAppMenu(Request(Entries)), Answer(true, "Menu created successfully"));
  EXPECT_EQ(FMenuBar, (TMenu{MenuSeparator(), Item(6, "Id as text"), Item(7, "42")}));
  // The dash entry holds no id: an update with that id adds a new item.
  EXPECT_EQ(FMenus.UpdateAppMenu(Request(json::array({{{"id", 5}, {"caption", "Five"}}}))),
            Answer(true, "Menu updated successfully"));
  // Id 5 was never registered by the dash entry, so the update counts it as new and appends it at
  // the end of the bar.
  EXPECT_EQ(FMenuBar.back(), Item(5, "Five"));
}

// On a repeated id the second item is appended, without its children, and everything after it is
// dropped. The answer fails, yet the partial menu is shown and counts as created.
TEST_F(TScriptMenusTest, ARepeatedIdEndsTheBuildAfterAppendingTheSecondItem) {
  struct TCase {
    const char* Name;
    json Entries;
    TMenu Expected;
  };
  const TCase Cases[] = {
      {"top level",
       json::array({{{"id", 1}, {"caption", "A"}}, {{"id", 1}, {"caption", "B"}, {"items", json::array({{{"id", 8}, {"caption", "Kid"}}})}},
                    {{"id", 2}, {"caption", "C"}}}),
       {Item(1, "A"), Item(1, "B")}},
      {"in a submenu",
       json::array({{{"id", 1}, {"caption", "A"}, {"items", json::array({{{"id", 1}, {"caption", "Inner"}}, {{"id", 3}, {"caption", "Next"}}})}},
                    {{"id", 2}, {"caption", "C"}}}),
       {Item(1, "A", true, {}, {Item(1, "Inner")})}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMenu Shown;
    // Captures whatever the build shows, so the partial menu can be compared after the failed
    // answer.
    TScriptMenus Menus(FContent, Folder(), FTray, [&Shown](const TMenu& Menu) { Shown = Menu; }, [] { return false; });
    EXPECT_EQ(Menus.CreateAppMenu(Request(Case.Entries)), Answer(false, "Duplicates not allowed"));
    EXPECT_EQ(Shown, Case.Expected);
    // The failed build still counts as created, so a later create is turned away.
    EXPECT_EQ(Menus.CreateAppMenu(Request(json::array({{{"id", 5}, {"caption", "E"}}}))), Answer(true, "Menu already exists"));
    // The tray menu keeps its own ids, and rejects a repeat the same way.
    EXPECT_EQ(Menus.CreateTrayMenu(Request(Case.Entries)), Answer(false, "Duplicates not allowed"));
    // With the tray icon reported off, the partial tray menu is attached to the tray just as the
    // bar was shown.
    EXPECT_EQ(FTray.FMenu, Case.Expected);
  }
}

// For a known id, an update changes only the fields it gives. Here id 2 keeps "Open" because its
// caption is empty, takes enabled false, and ignores its child 30. Id 1 takes "Datei" but ignores
// enabled "no" and the separator flag.
TEST_F(TScriptMenusTest, UpdateChangesKnownItemsAndAppendsUnknownOnes) {
  FMenus.CreateAppMenu(Request(json::array(
      {{{"id", 1}, {"caption", "File"}, {"items", json::array({{{"id", 2}, {"caption", "Open"}}})}}})));
  const json Changes = json::array({
      {{"id", 2}, {"caption", ""}, {"enabled", false}, {"items", json::array({{{"id", 30}, {"caption", "Ignored"}}})}},
      {{"id", 1}, {"caption", "Datei"}, {"enabled", "no"}, {"separator", true}},
      {{"caption", "No id"}},
      {{"id", 10}, {"caption", "Help"}, {"items", json::array({{{"id", 11}, {"caption", "About"}}})}},
      {{"id", 12}, {"caption", ""}},
  });
  // Among the new entries, the one with no id and id 12 with an empty caption are not appended. Id
  // 10 is appended together with its child 11.
  EXPECT_EQ(FMenus.UpdateAppMenu(Request(Changes)), Answer(true, "Menu updated successfully"));
  EXPECT_EQ(FMenuBar, (TMenu{Item(1, "Datei", true, {}, {Item(2, "Open", false)}),
                             Item(10, "Help", true, {}, {Item(11, "About")})}));
  // An updated image is taken like a built one; a known id stays where it is.
  FMenus.UpdateAppMenu(Request(json::array({{{"id", 11}, {"image", "img/icon.png"}}})));
  // Updating only the image of item 11 loads the bytes through the same image path a build uses.
  EXPECT_EQ(FMenuBar[1].Items[0].Image, KPng);
  EXPECT_EQ(FMenuBar[1].Items[0].Caption, "About");
  // A repeated new id within one update fails like a build does; the items before it stay.
  EXPECT_EQ(FMenus.UpdateAppMenu(Request(json::array({{{"id", 40}, {"caption", "X"}, {"items", json::array({{{"id", 40}, {"caption", "Y"}}})}}}))),
            Answer(false, "Duplicates not allowed"));
  // The new item 40 and its child 40 are both appended before the repeat is seen. The answer
  // fails, but the tree keeps them.
  EXPECT_EQ(FMenuBar.back(), Item(40, "X", true, {}, {Item(40, "Y")}));
}

// Each tray create replaces the whole tray menu, while an update edits it in place. A create that
// fails to parse clears the tree, the ids and the attached menu. The app bar is untouched; it
// stays empty here because it was never created.
TEST_F(TScriptMenusTest, TheTrayMenuIsRebuiltOnEveryCreateAndShownOnlyWhenTheTrayIconIsNotEnabled) {
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "One"}}, {{"id", 2}, {"caption", "Two"}}}))),
            Answer(true, "Tray menu created successfully"));
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "Again"}}}))),
            Answer(true, "Tray menu created successfully"));
  // The second create left only its own single entry; "Two" from the first is gone.
  EXPECT_EQ(FTray.FMenu, TMenu{Item(1, "Again")});
  EXPECT_EQ(FMenus.UpdateTrayMenu(Request(json::array({{{"id", 1}, {"enabled", false}}, {{"id", 3}, {"caption", "Three"}}}))),
            Answer(true, "Tray menu updated successfully"));
  EXPECT_EQ(FTray.FMenu, (TMenu{Item(1, "Again", false), Item(3, "Three")}));
  EXPECT_EQ(FMenus.CreateTrayMenu(Request("not json")), Answer(false, "Invalid tray menu items format"));
  EXPECT_TRUE(FMenus.TrayMenuTree().Items.empty());
  EXPECT_TRUE(FMenus.TrayMenuTree().Ids.empty());
  EXPECT_TRUE(FTray.FMenu.empty());
  EXPECT_TRUE(FMenuBar.empty());

  // With the tray icon enabled in the settings, the built-in menu stays attached: the page's is kept unseen.
  FTrayIconEnabled = true;
  // Stands for the built-in menu already on the tray, so the test can check the page's menu does
  // not replace it.
  FTray.FMenu = {Item(900, "Built-in")};
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "Page"}}}))),
            Answer(true, "Tray menu created successfully"));
  FMenus.UpdateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "Page 2"}}})));
  EXPECT_EQ(FTray.FMenu, TMenu{Item(900, "Built-in")});
  // TrayMenu() returns the page's menu, updated, even though it is not attached.
  EXPECT_EQ(FMenus.TrayMenu(), TMenu{Item(1, "Page 2")});
  EXPECT_FALSE(FMenus.ShowsTrayMenu());
}

TEST_F(TScriptMenusTest, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
  // Builds a chain of Levels entries with ids 1 to Levels, each holding the next, the leaf
  // deepest. For 32 levels there are 32 ids; with Levels 1 the loop does not run.
  const auto Nested = [](size_t Levels) {
    json Entry = {{"id", static_cast<int>(Levels)}, {"caption", "Leaf"}};
    // The counter is a size_t, so the loop ends when it reaches 0 and never wraps below it.
    for (size_t Level = Levels - 1; Level >= 1; --Level)
      Entry = {{"id", static_cast<int>(Level)}, {"caption", "L"}, {"items", json::array({Entry})}};
    return json::array({Entry});
  };
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(Nested(TScriptMenus::KMaxMenuDepth))),
            Answer(true, "Tray menu created successfully"));
  // One id per level, so a chain that just fits records exactly KMaxMenuDepth ids.
  EXPECT_EQ(FMenus.TrayMenuTree().Ids.size(), TScriptMenus::KMaxMenuDepth);
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(Nested(TScriptMenus::KMaxMenuDepth + 1))),
            Answer(false, "Menus can be nested at most 32 levels deep"));
  // Far deeper than any stack would take, written as text (the JSON library's own writer recurses too).
  std::string Deep = "[";
  // Written as text because building a json value this deep and dumping it would recurse in the
  // library itself. The 100000 openings below are matched by 100000 closings.
  for (int Level = 1; Level <= 100000; ++Level)
    Deep += "{\"id\":" + std::to_string(Level) + ",\"caption\":\"L\",\"items\":[";
  for (int Level = 1; Level <= 100000; ++Level) Deep += "]}";
  Deep += "]";
  // The first 32 levels stay registered after the refusal: the build stops where the limit is
  // passed.
  EXPECT_EQ(FMenus.CreateAppMenu(Request(json(Deep))), Answer(false, "Menus can be nested at most 32 levels deep"));
  EXPECT_EQ(FMenus.AppMenuTree().Ids.size(), TScriptMenus::KMaxMenuDepth);
}

// Five ids end the build: 1.5 has a fraction, "7x" is not wholly a number, 4294967296 is one past
// the largest 32-bit unsigned value, true is a boolean, and {} is an object. The message carries
// the dumped id.
TEST_F(TScriptMenusTest, IdsThatAreNoIntegerEndTheBuild) {
  for (const json& Id : {json(1.5), json("7x"), json(4294967296LL), json(true), json::object()}) {
    SCOPED_TRACE(Id.dump());
    TScriptMenus Menus(FContent, Folder(), FTray, nullptr, [] { return false; });
    EXPECT_EQ(Menus.CreateTrayMenu(Request(json::array({{{"id", Id}, {"caption", "A"}}}))),
              Answer(false, "Invalid menu item id: " + Id.dump()));
  }
  // A float with no fraction is taken as an integer: 3.0 becomes id 3.
  EXPECT_EQ(FMenus.CreateTrayMenu(Request(json::array({{{"id", 3.0}, {"caption", "A"}}}))),
            Answer(true, "Tray menu created successfully"));
  EXPECT_EQ(FTray.FMenu, TMenu{Item(3, "A")});
}

TEST_F(TScriptMenusTest, PackagedImagesAreFoundInEveryPathForm) {
  struct TCase {
    const char* Path;
    bool Exists;
    const char* Resolved;
  };
  // Slash forms, a leading slash and other letter case all find the stored file. A double leading
  // slash, a text file, a missing file and an empty path do not, and come back unchanged.
  const TCase Cases[] = {
      {"img\\icon.png", true, "img\\icon.png"},      {"img/icon.png", true, "img\\icon.png"},
      {"/img/icon.png", true, "img\\icon.png"},      {"/IMG/Icon.PNG", true, "img\\icon.png"},
      {"pics/dot.gif", true, "pics/dot.gif"},        {"/pics/dot.gif", true, "pics/dot.gif"},
      {"//img/icon.png", false, "//img/icon.png"},   {"readme.txt", false, "readme.txt"},
      {"missing.png", false, "missing.png"},         {"", false, ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    EXPECT_EQ(FMenus.ImageExistsInVFS(Case.Path), Case.Exists);
    const std::string Resolved = FMenus.ResolveImagePath(Case.Path);
    // The store's lookups ignore letter case; the form returned is the path's, with the separators it is stored with.
    EXPECT_TRUE(SamePath(Resolved, Case.Resolved)) << Resolved;
  }
  // A packaged text file is never an image.
  EXPECT_EQ(FMenus.LoadImageFromVFSToCollection("readme.txt"), -1);
  // -1 means no image was added. The first image added gets index 0.
  EXPECT_EQ(FMenus.LoadImageFromVFSToCollection("missing.png"), -1);
  EXPECT_EQ(FMenus.LoadImageFromVFSToCollection("img/icon.png"), 0);
  // The collection keeps the decoded bytes, equal to those stored.
  EXPECT_EQ(FMenus.Images().at(0).Bytes, KPng);
}

// Two entries share "/img/icon.png" but the collection gets one image. The text file and the
// missing path leave their items without an image, with ImageIndex -1.
TEST_F(TScriptMenusTest, AnImageIsLoadedOncePerPathAndMissingImagesLeaveTheItemWithout) {
  const json Entries = json::array({
      {{"id", 1}, {"caption", "A"}, {"image", "/img/icon.png"}},
      {{"id", 2}, {"caption", "B"}, {"image", "/img/icon.png"}},
      {{"id", 3}, {"caption", "C"}, {"image", "nowhere/none.png"}},
      {{"id", 4}, {"caption", "D"}, {"image", "pics/dot.gif"}},
      {{"id", 5}, {"caption", "E"}, {"image", "readme.txt"}},
  });
  EXPECT_EQ(FMenus.CreateAppMenu(Request(Entries)), Answer(true, "Menu created successfully"));
  EXPECT_EQ(FMenuBar, (TMenu{Item(1, "A", true, KPng), Item(2, "B", true, KPng), Item(3, "C"), Item(4, "D", true, KGif),
                             Item(5, "E")}));
  ASSERT_EQ(FMenus.Images().size(), 2u);
  // The entry is named by the store's own path, with its backslash, not by the path the page gave.
  EXPECT_EQ(FMenus.Images()[0].Name, "img\\icon.png");
  EXPECT_EQ(FMenus.AppMenuTree().Items[1].ImageIndex, 0);
  EXPECT_EQ(FMenus.AppMenuTree().Items[2].ImageIndex, -1);
  // The tray menu shares the collection.
  FMenus.CreateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "T"}, {"image", "/img/icon.png"}}})));
  // The tray item finds the image already cached under the same path, so the collection stays at
  // two.
  EXPECT_EQ(FTray.FMenu, TMenu{Item(1, "T", true, KPng)});
  EXPECT_EQ(FMenus.Images().size(), 2u);
}

// Disk reads resolve a relative path against the program folder and use an absolute path as given.
// Only a non-empty regular file within KMaxImageFileSize is loaded; every other case expects -1.
TEST_F(TScriptMenusTest, ImagesOnDiskAreReadFromTheProgramFolderOrTheirOwnPathWhenRegularAndSmall) {
  const std::string Png = KPng + "on disk";
  std::ofstream(FRoot.File("local.png"), std::ios::binary) << Png;
  fs::create_directories(FRoot.Path() / "sub");
  std::ofstream(FRoot.File("sub/abs.png"), std::ios::binary) << KGif;
  std::ofstream(FRoot.File("empty.png"), std::ios::binary).flush();
  // A named pipe has a path but is no regular file, and this case expects -1.
  ASSERT_EQ(::mkfifo(FRoot.File("pipe.png").c_str(), 0600), 0);
  fs::create_directories(FRoot.Path() / "folder.png");
  {
    std::ofstream Large(FRoot.File("large.png"), std::ios::binary);
    Large << KPng;
  }
  // Pads the file with zero bytes to one past the limit, so only its size makes it fail.
  fs::resize_file(FRoot.File("large.png"), TScriptMenus::KMaxImageFileSize + 1);

  EXPECT_EQ(FMenus.ResolveImagePath("local.png"), Folder() + "local.png");
  EXPECT_EQ(FMenus.ResolveImagePath(FRoot.File("sub/abs.png")), FRoot.File("sub/abs.png"));
  struct TCase {
    std::string Path;
    std::string Image; // empty: no image
  };
  const TCase Cases[] = {
      {"local.png", Png}, {FRoot.File("sub/abs.png"), KGif}, {"empty.png", ""}, {"pipe.png", ""},
      {"folder.png", ""}, {"large.png", ""},                 {"/dev/zero", ""},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    const int Index = FMenus.LoadImageIntoCollection(Case.Path);
    if (Case.Image.empty()) {
      EXPECT_EQ(Index, -1);
    } else {
      ASSERT_GE(Index, 0);
      EXPECT_EQ(FMenus.Images().at(static_cast<size_t>(Index)).Bytes, Case.Image);
      // Loading the same path again returns the cached index instead of adding a copy.
      EXPECT_EQ(FMenus.LoadImageIntoCollection(Case.Path), Index);
    }
  }
  // Only local.png and sub/abs.png were added; the repeats and all the failures added nothing.
  EXPECT_EQ(FMenus.Images().size(), 2u);
}

TEST_F(TScriptMenusTest, TheDebugMemoTracesImageLoadsAndTheMenuBarBuild) {
  FMenus.CreateAppMenu(Request(json::array({{{"id", 1}, {"caption", "Open"}, {"image", "/img/icon.png"}},
                                            {{"id", 2}, {"caption", "Again"}, {"image", "/img/icon.png"}}})));
  // The expected trace tries four lookup forms in turn: as given, backslash-normalized, without
  // the leading slash, and both. The 28 stored characters are the Base64 form of KPng's 20 bytes
  // (7 groups of 4), and the second "/img/icon.png" hits the cache.
  const std::vector<std::string> Expected = {
      "[MENU] Assigned FAppMenuImageList to AppMainMenu BEFORE loading images",
      "[IMG] LoadImageIntoCollection: START - ImagePath=\"/img/icon.png\"",
      "[IMG] ResolveImagePath: START - ImagePath=\"/img/icon.png\"",
      "[IMG] ImageExistsInVFS: \"/img/icon.png\" - direct lookup=False",
      "[IMG] ImageExistsInVFS: \"\\img\\icon.png\" - normalized lookup=False",
      "[IMG] ImageExistsInVFS: \"img/icon.png\" - without leading slash=False",
      "[IMG] ImageExistsInVFS: \"img\\icon.png\" - normalized without leading slash=True",
      "[IMG] ResolveImagePath: Found in VFS, returning \"img\\icon.png\"",
      "[IMG] LoadImageIntoCollection: ResolvedPath=\"img\\icon.png\"",
      "[IMG] ImageExistsInVFS: \"img\\icon.png\" - direct lookup=True",
      "[IMG] LoadImageIntoCollection: Found in VFS, calling LoadImageFromVFSToCollection",
      "[IMG] LoadImageFromVFSToCollection: START - VFSPath=\"img\\icon.png\"",
      "[IMG] LoadImageFromVFSToCollection: GetMemoryFileContent returned 28 bytes",
      "[IMG] LoadImageFromVFSToCollection: Found in FBinaryFiles, decoding Base64",
      "[IMG] LoadImageFromVFSToCollection: Decoded to 20 bytes",
      "[IMG] LoadImageFromVFSToCollection: Adding to ImageCollection with name \"img\\icon.png\"",
      "[IMG] LoadImageFromVFSToCollection: Added to collection, new Count=1, Result=0",
      "[IMG] LoadImageFromVFSToCollection:   FAppMenuImageList.Count=0",
      "[IMG] LoadImageFromVFSToCollection: Added TVirtualImageListItem with CollectionName=\"img\\icon.png\", "
      "VirtualImageList.Images.Count=1",
      "[IMG] LoadImageFromVFSToCollection: Stream added to FImageStreams for Index=0",
      "[IMG] LoadImageFromVFSToCollection: END - Result=0",
      "[IMG] LoadImageIntoCollection: LoadImageFromVFSToCollection returned Index=0",
      "[IMG] LoadImageIntoCollection: Cached Index=0 for \"/img/icon.png\"",
      "[IMG] LoadImageIntoCollection: END - Result=0",
      "[MENU] MenuItem \"Open\" assigned ImageIndex=0",
      "  Menu.Images=True FImageCollection.Count=1",
      "  AppMainMenu.Images.Count=1",
      "[IMG] LoadImageIntoCollection: START - ImagePath=\"/img/icon.png\"",
      "[IMG] LoadImageIntoCollection: Already cached - Index=0",
      "[MENU] MenuItem \"Again\" assigned ImageIndex=0",
      "  Menu.Images=True FImageCollection.Count=1",
      "  AppMainMenu.Images.Count=1",
  };
  EXPECT_EQ(FMemo, Expected);

  // Tray items write no menu lines; a missing image says so and ends with -1.
  FMemo.clear();
  // A tray item with a missing image. Its trace must end with -1 and hold no [MENU] lines, which
  // only the app bar writes.
  FMenus.CreateTrayMenu(Request(json::array({{{"id", 1}, {"caption", "T"}, {"image", "none.png"}}})));
  EXPECT_EQ(FMemo.back(), "[IMG] LoadImageIntoCollection: END - Result=-1");
  EXPECT_NE(std::find(FMemo.begin(), FMemo.end(),
                      "[IMG] LoadImageIntoCollection: NOT FOUND - not in VFS and not in filesystem"),
            FMemo.end());
  // A relative path not found in the store is returned unchanged, and the trace labels it as
  // absolute.
  EXPECT_NE(std::find(FMemo.begin(), FMemo.end(),
                      "[IMG] ResolveImagePath: Using absolute path, returning \"none.png\""),
            FMemo.end());
  for (const std::string& Line : FMemo) EXPECT_FALSE(Line.starts_with("[MENU]")) << Line;
}

// ---------------------------------------------------------------- through the main window

namespace {

// Starts a full main window over a headless host. The harness arguments are passed as given. Post
// returns the scripts the window answered with.
class TMenuWindowTest : public ::testing::Test, protected Testing::TMainWindowHarness {
protected:
  TMenuWindowTest() : TMainWindowHarness({"lf-menu-window", "{M}", "{APP-menu-test}"}) {}
  std::vector<std::string> Post(const json& Message) { return TMainWindowHarness::Post(Message.dump()); }
  // Builds a client message: type selects the handler, and items travel as dumped text, as from
  // the page.
  static json Message(const char* Type, const json& Items) {
    return {{"type", Type}, {"callbackId", "cb"}, {"items", Items.dump()}};
  }
};

} // namespace

// A bar created by a posted message reaches the window. A click on id 2 runs the page's
// onAppMenuItemClick, guarded so a page without the handler raises no error.
TEST_F(TMenuWindowTest, APagesMenuBarReachesTheWindowAndAChoiceRunsThePagesEvent) {
  Start();
  const json File = json::array({{{"id", 1},
                                  {"caption", "File"},
                                  {"items", json::array({{{"id", 2}, {"caption", "Open"}},
                                                         {{"separator", true}},
                                                         {{"id", 3}, {"caption", "Quit"}, {"enabled", false}}})}}});
  EXPECT_EQ(Post(Message("web.appMenu.createMenu", File)),
            std::vector<std::string>{"window.cb(true, \"Menu created successfully\");"});
  EXPECT_EQ(Window().MenuBar(),
            (TMenu{Item(1, "File", true, {}, {Item(2, "Open"), MenuSeparator(), Item(3, "Quit", false)})}));

  // Clears earlier scripts so only the one the click produced is compared.
  Window().Engine().FScripts.clear();
  Window().Events().MenuBarClick(2);
  EXPECT_EQ(Window().Engine().FScripts,
            std::vector<std::string>{"if (window.web && window.web.events && window.web.events.onAppMenuItemClick) { "
                                     "window.web.events.onAppMenuItemClick(2); }"});

  EXPECT_EQ(Post(Message("web.appMenu.updateMenu", json::array({{{"id", 3}, {"enabled", true}}}))),
            std::vector<std::string>{"window.cb(true, \"Menu updated successfully\");"});
  // The separator takes a slot, so item 3 ("Quit") sits at index 2 of File's items.
  EXPECT_TRUE(Window().MenuBar()[0].Items[2].Enabled);
}

TEST_F(TMenuWindowTest, TrayMenuCreateShowsTheIconAndAttachesTheMenuOnlyWithoutTheSettingsTrayIcon) {
  // Only "TRUE" here enables the settings tray icon; "false" and the empty value both leave the
  // page's menu attached.
  for (const char* UseTrayIcon : {"false", "", "TRUE"}) {
    SCOPED_TRACE(UseTrayIcon);
    FSettings.FUseTrayIcon = UseTrayIcon;
    // Hidden before each start, so the check below shows that the create itself made the icon
    // visible.
    FHost.Tray.FVisible = false;
    Start();
    // The built-in tray menu, attached at start when the settings enable the tray icon.
    const TMenu AtStart = FHost.Tray.FMenu;
    // The create answers success and shows the icon in all three cases; only the menu that gets
    // attached differs.
    EXPECT_EQ(Post(Message("web.trayMenu.createMenu", json::array({{{"id", 7}, {"caption", "Show"}}}))),
              std::vector<std::string>{"window.cb(true, \"Tray menu created successfully\");"});
    EXPECT_TRUE(FHost.Tray.FVisible);
    const bool ScriptMenuShown = std::string(UseTrayIcon) != "TRUE";
    EXPECT_EQ(FForm->ScriptMenus().ShowsTrayMenu(), ScriptMenuShown);
    if (ScriptMenuShown) {
      EXPECT_EQ(FHost.Tray.FMenu, TMenu{Item(7, "Show")});
    } else {
      EXPECT_FALSE(AtStart.empty());
      EXPECT_EQ(FHost.Tray.FMenu, AtStart);
    }
    Window().Engine().FScripts.clear();
    // The tray click runs the page's onTrayMenuItemClick even when the built-in menu is attached
    // instead.
    FForm->ScriptTrayMenuClick(7);
    EXPECT_EQ(Window().Engine().FScripts,
              std::vector<std::string>{"if (window.web && window.web.events && window.web.events.onTrayMenuItemClick) { "
                                       "window.web.events.onTrayMenuItemClick(7); }"});
    // Destroys the window so the next case starts a new one with its own settings.
    FForm.reset();
  }
}
