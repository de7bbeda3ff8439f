// Interface languages: the shipped tables, loading with its fallbacks, the lookup, the picker, the menu
// captions and the user's choice kept in the registry.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TextUtils.h"
#include "content/ResourceTable.h"
#include "platform/headless/HeadlessLanguagePicker.h"
#include "platform/headless/HeadlessRegistryStore.h"
#include "settings/Language.h"
#include "settings/ProjectManager.h"
#include "settings/RegistrySettings.h"

namespace Lanternfold {
namespace {

// Copies the characters of a text into the byte form the resource table holds; UseOnly and Add use
// it to turn test JSON into resource data.
std::vector<uint8_t> Bytes(std::string_view Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

// The reverse of Bytes, so a resource's bytes can be handed to nlohmann::json::parse.
std::string Text(const std::vector<uint8_t>& Data) { return std::string(Data.begin(), Data.end()); }

// The program's resources during a test: the host's own language resources, plus whatever a test adds or
// takes away.
class TTestResources final : public IResourceSource {
public:
  // Every lookup goes through this table at call time, so a test that replaces or extends it
  // changes what the next load or picker sees without registering the source again.
  TResourceTable FTable;
  // Returns whatever the table's Find gives; a missing resource comes back as a null pointer,
  // which the shipped-tables test relies on.
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    return FTable.Find(Type, Name);
  }
};

// Each test starts with the shipped language resources installed as the program's resources and no
// language loaded, so no table from an earlier test answers its lookups.
class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The shipped set is kept apart from FResources, so a test can still read the shipped tables
    // after UseOnly has replaced what the program sees.
    AddLanguageResources(FShipped);
    // Copies every shipped entry into the program's table, so a test that only calls Add works on
    // top of the full shipped set.
    FShipped.ForEach([&](const std::string& Type, const std::string& Name, const std::vector<uint8_t>& Data) {
      FResources.FTable.Add(Type, Name, Data);
    });
    // The source must be installed before any load; the unload then drops a table a previous test
    // may have left active in the shared language state.
    SetProgramResources(&FResources);
    UnloadLanguage();
  }
  // Unloads first and then unregisters the source, because FResources is destroyed with the
  // fixture and the registered pointer would otherwise outlive it.
  void TearDown() override {
    UnloadLanguage();
    SetProgramResources(nullptr);
  }

  // Only the given resources (the shipped ones are dropped).
  void UseOnly(const std::map<std::string, std::string>& Resources) {
    // Replacing the table also drops the shipped Language_index, so the picker and the loaders see
    // only the given resources, all of type RT_RCDATA.
    FResources.FTable = TResourceTable();
    for (const auto& [Name, Content] : Resources) FResources.FTable.Add(RT_RCDATA, Name, Bytes(Content));
  }
  // Tests add a Language_index that the shipped set already has and expect the added content to be
  // read, so an added entry must win in lookups when its name exists.
  void Add(const std::string& Name, const std::string& Content) {
    FResources.FTable.Add(RT_RCDATA, Name, Bytes(Content));
  }

  TResourceTable FShipped;
  TTestResources FResources;
};

// Reads the index through FillLanguageCombo with no current language, so it lists whatever the
// active resources hold; it means the shipped set only while UseOnly has not been called.
std::vector<std::string> ShippedLanguages() {
  TLanguageCombo Combo;
  FillLanguageCombo(Combo, "");
  return Combo.Items;
}

// ------------------------------------------------------------------------------------------ shipped tables

TEST_F(LanguageTest, EveryShippedLanguageHasEveryTextTheHostUses) {
  const auto Languages = ShippedLanguages();
  ASSERT_GE(Languages.size(), 3u) << "English and at least two translations";

  // A set, so codes shared by several menu items (for example 0001, 0463, 0475 and 0807) are
  // checked once per language.
  std::set<std::string> Needed(HostLanguageCodes().begin(), HostLanguageCodes().end());
  for (const auto& Item : MenuLanguageItems()) Needed.insert(std::string(Item.Code));

  for (const auto& Language : Languages) {
    SCOPED_TRACE(Language);
    // Each listed language must have a resource named Language_ plus its lower-cased name.
    const auto* Resource = FShipped.Find(RT_RCDATA, "Language_" + LowerCase(Language));
    ASSERT_NE(Resource, nullptr) << "listed in the index but not shipped";
    const auto Table = nlohmann::json::parse(Text(*Resource));
    ASSERT_TRUE(Table.is_object());
    // Only string values are real texts; a number or null would not give the intended caption (see
    // the non-string cases of the line-break test).
    for (const auto& [Code, Value] : Table.items()) EXPECT_TRUE(Value.is_string()) << Code;
    for (const auto& Code : Needed) {
      const auto Found = Table.find(Code);
      ASSERT_NE(Found, Table.end()) << "code " << Code << " missing";
      EXPECT_FALSE(Found->get<std::string>().empty()) << "code " << Code << " empty";
    }
    ASSERT_TRUE(LoadLanguage(Language));
    // Loading through the program must give the same text as the raw table, which also ties
    // LanguageCode::LanguageMenu to code 0807.
    EXPECT_EQ(GetLanguageText(LanguageCode::LanguageMenu), Table.at("0807").get<std::string>());
  }

  // Every shipped table is offered in the index.
  FShipped.ForEach([&](const std::string& Type, const std::string& Name, const std::vector<uint8_t>&) {
    // Skips other resource types, names without the Language_ prefix (so the combined "Language"
    // resource too) and the index itself; names are compared ignoring case.
    if (!SameText(Type, RT_RCDATA) || !StartsText("Language_", Name) || SameText(Name, "Language_index")) return;
    bool Listed = false;
    for (const auto& Language : Languages) Listed |= SameText(Name, "Language_" + Language);
    EXPECT_TRUE(Listed) << Name << " is not in the language index";
  });
}

TEST_F(LanguageTest, EnglishTableHoldsTheHostsEnglishTexts) {
  // The English texts the host shows, by code; the final loop makes a new host code fail here
  // until its English text is added.
  const std::map<std::string, std::string> English = {
      {"0001", "About"},
      {"0076", "Prevent all pop-ups"},
      {"0077", "Open in same window"},
      {"0078", "Open with default browser - new window"},
      {"0079", "Open with default browser - new tab"},
      {"0080", "Open in modal dialog"},
      {"0433", "Continue"},
      {"0459", "Compiled "},
      {"0460", "Created with "},
      {"0463", "Help"},
      {"0464", "Cu&t"},
      {"0465", "&Copy"},
      {"0466", "&Paste"},
      {"0467", "&Undo"},
      {"0468", "&Redo"},
      {"0469", "&Home (Alt + Home)"},
      {"0470", "Back (Alt + \xE2\x86\x90)"},
      {"0471", "&Forward (Alt + \xE2\x86\x92)"},
      {"0472", "Take Screenshot"},
      {"0473", "Print"},
      {"0474", "Minimize to Tray"},
      {"0475", "Exit Application"},
      {"0477", "Show Window"},
      {"0478", "Enable Popout"},
      {"0479", "Position Popout"},
      {"0480", "Left"},
      {"0481", "Top"},
      {"0482", "Right"},
      {"0483", "Bottom"},
      {"0484", "Minimize to System Tray"},
      {"0485", "Run at Window Startup"},
      {"0486", "Start Minimized"},
      {"0487", "Start Maximized"},
      {"0488", "Developer Console"},
      {"0543", "Enter Website Address"},
      {"0544", "Please enter a URL:"},
      {"0658", "WebView2 Runtime is required but not installed."},
      {"0659", "This application requires the Microsoft Edge WebView2 Runtime to function."},
      {"0660", "Click \"Download && Install\" to open the download page, or click \"Cancel\" to exit."},
      {"0741", "This app requires an active Internet connection"},
      {"0807", "Language..."},
  };
  ASSERT_TRUE(LoadLanguage("English"));
  for (const auto& [Code, Expected] : English) EXPECT_EQ(GetLanguageText(Code), Expected) << Code;
  // Every code the host names is covered above.
  for (const auto Code : HostLanguageCodes()) EXPECT_EQ(English.count(std::string(Code)), 1u) << Code;
}

// ------------------------------------------------------------------------------------------ loading

TEST_F(LanguageTest, LoadLanguageFindsTablesAndFallsBackToTheCombinedResource) {
  struct TCase {
    const char* What;
    std::map<std::string, std::string> Resources;
    std::string Name;
    bool Loads;
    std::string About; // text of "0001" afterwards ("<none>": no table active)
  };
  // One resource holding a table per language; "Broken" and "Other" are members whose values are
  // not objects, so they cannot load.
  const std::string Combined = R"({"Klingon": {"0001": "tlhIngan"}, "Broken": "not a table", "Other": 5})";
  const std::vector<TCase> Cases = {
      {"own resource", {{"Language_french", R"({"0001": "A propos"})"}}, "French", true, "A propos"},
      {"resource names ignore case", {{"LANGUAGE_FRENCH", R"({"0001": "A propos"})"}}, "fRENCH", true, "A propos"},
      {"combined resource when the own one is missing",
       {{"Language", Combined}}, "Klingon", true, "tlhIngan"},
      {"combined member names keep their case", {{"Language", Combined}}, "klingon", false, "<none>"},
      {"combined member that is not an object", {{"Language", Combined}}, "Broken", false, "<none>"},
      {"combined resource that is not JSON", {{"Language", "{oops"}}, "Klingon", false, "<none>"},
      {"combined resource that is an array", {{"Language", "[1]"}}, "Klingon", false, "<none>"},
      {"own resource wins over the combined one",
       {{"Language_klingon", R"({"0001": "own"})"}, {"Language", Combined}}, "Klingon", true, "own"},
      {"own resource that is not JSON: no fallback",
       {{"Language_klingon", "{oops"}, {"Language", Combined}}, "Klingon", false, "<none>"},
      {"own resource that is not an object", {{"Language_french", "\"text\""}}, "French", false, "<none>"},
      {"nothing at all", {}, "English", false, "<none>"},
      {"empty name", {{"Language_", R"({"0001": "x"})"}}, "", true, "x"},
  };
  // Each case replaces the resources and unloads, so a table loaded by the previous case cannot
  // make a failed load look like a success.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    UseOnly(Case.Resources);
    UnloadLanguage();
    EXPECT_EQ(LoadLanguage(Case.Name), Case.Loads);
    EXPECT_EQ(LanguageLoaded() ? GetLanguageText("0001") : "<none>", Case.About);
  }
}

// "Broken" is cut-off JSON, "Array" is valid JSON but not an object, and "Missing" has no own
// resource.
TEST_F(LanguageTest, FailedLoadKeepsTheActiveTable) {
  Add("Language_broken", "{\"0001\": ");
  Add("Language_array", "[\"About\"]");
  // Spanish comes from the shipped set, which Add has kept.
  ASSERT_TRUE(LoadLanguage("Spanish"));
  const std::string Spanish = GetLanguageText(LanguageCode::Help);
  for (const char* Name : {"Broken", "Array", "Missing"}) {
    EXPECT_FALSE(LoadLanguage(Name)) << Name;
    EXPECT_EQ(GetLanguageText(LanguageCode::Help), Spanish) << Name;
  }
  // Checked last, to show the kept text is a real translation and not empty text kept by two
  // failures alike.
  EXPECT_EQ(Spanish, "Ayuda");
}

TEST_F(LanguageTest, GetLanguageTextTurnsBackslashNIntoLineBreaks) {
  // Raw strings, so \n here is a backslash and an n: only that pair becomes CR LF; a backslash
  // before it stays ("double \\n" gives a backslash then CR LF), a trailing backslash, \N and \t
  // are kept, and a real line feed is not widened.
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {R"(Line one\nLine two)", "Line one\r\nLine two"},
      {R"(\n\n)", "\r\n\r\n"},
      {R"(ends with \)", "ends with \\"},
      {R"(double \\n)", "double \\\r\n"},
      {R"(\N and \t stay)", "\\N and \\t stay"},
      {"real\nbreak", "real\nbreak"},
  };
  nlohmann::json Table = nlohmann::json::object();
  // The codes are the case indexes as HexUpper8 formats them.
  for (size_t I = 0; I < Cases.size(); ++I) Table[HexUpper8(static_cast<uint32_t>(I))] = Cases[I].first;
  // Values that are not strings: a number is read as its text, while null and an object give empty
  // text (checked below).
  Table["0900"] = 42;
  Table["0901"] = nullptr;
  Table["0902"] = {{"nested", "x"}};
  UseOnly({{"Language_test", Table.dump()}});

  // Before any load every lookup answers empty text.
  EXPECT_EQ(GetLanguageText("0001"), "") << "no table active yet";
  ASSERT_TRUE(LoadLanguage("Test"));
  for (size_t I = 0; I < Cases.size(); ++I)
    EXPECT_EQ(GetLanguageText(HexUpper8(static_cast<uint32_t>(I))), Cases[I].second) << Cases[I].first;
  EXPECT_EQ(GetLanguageText("0899"), "");
  EXPECT_EQ(GetLanguageText("0900"), "42");
  EXPECT_EQ(GetLanguageText("0901"), "");
  EXPECT_EQ(GetLanguageText("0902"), "");
}

TEST_F(LanguageTest, TableTextThatIsNotUtf8IsReadWithReplacementCharacters) {
  // A lone \xE9 byte is not valid UTF-8; the load must still succeed, with that byte turned into
  // the UTF-8 replacement character rather than the table being refused.
  UseOnly({{"Language_test", "{\"0001\": \"Caf\xE9\"}"}});
  ASSERT_TRUE(LoadLanguage("Test"));
  EXPECT_EQ(GetLanguageText("0001"), "Caf\xEF\xBF\xBD");
}

// ------------------------------------------------------------------------------------------ picker

TEST_F(LanguageTest, FillLanguageComboTrimsTheIndexAndSelectsTheCurrentLanguage) {
  struct TCase {
    // nullopt leaves no Language_index resource at all, which must behave like an empty one.
    std::optional<std::string> Index; // nullopt: no index resource
    std::string Current;
    std::vector<std::string> Items;
    // The selected index; -1 when the list is empty.
    int Selected;
  };
  // Entries are trimmed of spaces and CR LF and empty ones dropped; the current language is
  // matched ignoring case, and an unknown or empty current language selects the first item.
  const std::vector<TCase> Cases = {
      {" English , ,Spanish,German ,", "spanish", {"English", "Spanish", "German"}, 1},
      {"English,Spanish,German", "French", {"English", "Spanish", "German"}, 0},
      {"English,Spanish,German", "", {"English", "Spanish", "German"}, 0},
      {"\r\nEnglish\r\n", "ENGLISH", {"English"}, 0},
      {" , ,", "English", {}, -1},
      {"", "English", {}, -1},
      {std::nullopt, "English", {}, -1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Index.value_or("<no index>"));
    UseOnly(Case.Index ? std::map<std::string, std::string>{{"Language_index", *Case.Index}}
                       : std::map<std::string, std::string>{});
    // Starts with a stale item and index, so each case also proves that filling clears the old
    // items and sets the index anew.
    TLanguageCombo Combo{{"stale"}, 0};
    // Filling reports true exactly when at least one language is listed.
    EXPECT_EQ(FillLanguageCombo(Combo, Case.Current), !Case.Items.empty());
    EXPECT_EQ(Combo.Items, Case.Items);
    EXPECT_EQ(Combo.ItemIndex, Case.Selected);
  }
}

TEST_F(LanguageTest, PickerAnswersTheSelectionOnOkAndTheCurrentValueOtherwise) {
  THeadlessLanguagePicker Picker;
  // Each answer serves one ShowLanguagePicker call, in order.
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("german"), THeadlessLanguagePicker::Cancel(),
                     THeadlessLanguagePicker::Ok()};
  // An OK answer comes back in the index's spelling ("german" gives "German"); Cancel returns the
  // current value as given, even one that is not listed; a plain OK returns the preselected item,
  // also in the index's spelling.
  EXPECT_EQ(ShowLanguagePicker(Picker, "Spanish"), "German");
  EXPECT_EQ(ShowLanguagePicker(Picker, "Klingon"), "Klingon");
  EXPECT_EQ(ShowLanguagePicker(Picker, "spanish"), "Spanish");

  ASSERT_EQ(Picker.FShown.size(), 3u);
  const auto& Dialog = Picker.FShown[0];
  EXPECT_EQ(Dialog.Caption, "Select Language / Seleccionar Idioma");
  EXPECT_EQ(Dialog.Prompt, "Please select your preferred language:\r\nPor favor selecciona tu idioma preferido:");
  // The dialog's fixed size.
  EXPECT_EQ(Dialog.Width, 350);
  EXPECT_EQ(Dialog.Height, 160);
  EXPECT_EQ(Dialog.Combo.Items, ShippedLanguages());
  // The current language "Spanish" from the first call is preselected.
  EXPECT_EQ(Dialog.Combo.Items[static_cast<size_t>(Dialog.Combo.ItemIndex)], "Spanish");

  // With an empty list OK answers empty text.
  UseOnly({});
  Picker.FAnswers = {THeadlessLanguagePicker::Ok()};
  EXPECT_EQ(ShowLanguagePicker(Picker, "English"), "");
}

// ------------------------------------------------------------------------------------------ menus

TEST_F(LanguageTest, ApplyMenuLanguageCaptionsTheRegisteredItems) {
  std::map<std::string, std::string> Captions;
  bool LanguageItemVisible = false;
  TMenuCaptions Menus;
  // Exit2 and ExitApplication1 share code 0475; NotInTable has no code and must never be
  // captioned.
  for (const char* Item : {"About1", "Help2", "Repeat1", "Bottom1", "Exit2", "ExitApplication1", "NotInTable"})
    Menus.Register(Item, [&Captions, Item](const std::string& Caption) { Captions[Item] = Caption; });
  // The third argument decides visibility; Language1 is hidden here, so its caption is not set.
  Menus.Register("Language1", [&](const std::string& Caption) { Captions["Language1"] = Caption; },
                 [&] { return LanguageItemVisible; });
  // LanguageMenuItem is always shown, so it gets its caption.
  Menus.Register("LanguageMenuItem", [&](const std::string& Caption) { Captions["LanguageMenuItem"] = Caption; },
                 [] { return true; });

  ASSERT_TRUE(LoadLanguage("German"));
  ApplyMenuLanguage(Menus);
  const std::map<std::string, std::string> German = {
      {"About1", "Info"},          {"Help2", "Hilfe"},         {"Repeat1", "&Wiederholen"},
      {"Bottom1", "Unten"},        {"Exit2", "Anwendung beenden"}, {"ExitApplication1", "Anwendung beenden"},
      {"LanguageMenuItem", "Sprache..."},
  };
  EXPECT_EQ(Captions, German) << "hidden Language1 and unknown items are left alone";

  // A table without a code gives an empty caption; a shown language item follows the table too.
  Add("Language_partial", R"({"0463": "Only help"})");
  ASSERT_TRUE(LoadLanguage("Partial"));
  LanguageItemVisible = true;
  // An unregistered item is no longer captioned.
  Menus.Unregister("Exit2");
  Captions.clear();
  // A missing code overwrites the caption with empty text rather than keeping the old one.
  ApplyMenuLanguage(Menus);
  EXPECT_EQ(Captions["Help2"], "Only help");
  EXPECT_EQ(Captions["About1"], "");
  EXPECT_EQ(Captions.count("Language1"), 1u);
  EXPECT_EQ(Captions.count("Exit2"), 0u);
}

// Each menu item is listed once with the code of its caption, and only the two language items are
// captioned only while visible.
TEST(MenuLanguageItems, EveryItemUsesTheCodeOfItsCaption) {
  const std::map<std::string, std::string> Expected = {
      {"About1", "0001"}, {"Help2", "0463"}, {"Cut1", "0464"}, {"Copy1", "0465"}, {"Paste1", "0466"},
      {"Undo1", "0467"}, {"Repeat1", "0468"}, {"mnuHome", "0469"}, {"mnuBack", "0470"}, {"mnuForward", "0471"},
      {"TakeScreenshot1", "0472"}, {"Print1", "0473"}, {"MinimizetoTray1", "0474"}, {"ExitApplication1", "0475"},
      {"Language1", "0807"}, {"About2", "0001"}, {"Help1", "0463"}, {"ShowWindow1", "0477"},
      {"UsePopout1", "0478"}, {"PopoutPosition1", "0479"}, {"Left1", "0480"}, {"Top1", "0481"},
      {"Right1", "0482"}, {"Bottom1", "0483"}, {"MinimizetoSystemTray2", "0484"}, {"RunatWindowStartup1", "0485"},
      {"StartMinimized2", "0486"}, {"StartMaximized2", "0487"}, {"DeveloperConsole1", "0488"},
      {"LanguageMenuItem", "0807"}, {"Exit2", "0475"},
  };
  std::map<std::string, std::string> Actual;
  for (const auto& Item : MenuLanguageItems()) {
    // emplace fails on a repeated item name, which flags it.
    EXPECT_TRUE(Actual.emplace(std::string(Item.Item), std::string(Item.Code)).second) << "twice: " << Item.Item;
    EXPECT_EQ(Item.OnlyWhenVisible, Item.Item == "Language1" || Item.Item == "LanguageMenuItem") << Item.Item;
  }
  EXPECT_EQ(Actual, Expected);
}

// ------------------------------------------------------------------------------------------ user's choice

const std::string RegistryBase = "Software\\Quillmoor\\Lanternfold\\{A1B2}";
// The user's choice is stored as UserLanguage under Settings, below the base passed to the start
// and change functions.
const std::string SettingsKey = RegistryBase + "\\Settings";

// The allLanguages flag is text: the tests treat "True", "TRUE" and "true" as on, and "False" and
// "no" as off.
TProjectItem Settings(const std::string& AllLanguages, const std::string& TargetLanguage) {
  TProjectItem Item("Demo", "1.0", "{A1B2}");
  Item.FAllLanguages = AllLanguages;
  Item.FTargetLanguage = TargetLanguage;
  return Item;
}

TEST_F(LanguageTest, StartWithoutUserChoiceUsesTheTargetLanguage) {
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  // With the user's choice switched off, a stored choice must not be used.
  WriteRegString(Registry, SettingsKey, "UserLanguage", "Spanish"); // ignored without allLanguages
  int Styled = 0;
  // The style callback runs only when the picker is about to be shown, so it is not called here.
  EXPECT_TRUE(ChooseStartLanguage(Settings("False", "German"), Registry, RegistryBase, Picker, [&] { ++Styled; }));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Hilfe");
  EXPECT_TRUE(Picker.FShown.empty());
  EXPECT_EQ(Styled, 0);

  UnloadLanguage();
  // An empty callback is accepted; Klingon has no table, so the start falls back to English and
  // still succeeds.
  EXPECT_TRUE(ChooseStartLanguage(Settings("no", "Klingon"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Help") << "English is the last fallback";
}

TEST_F(LanguageTest, StartUsesTheStoredUserLanguageWhateverItsCase) {
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  // Stored in lower case while the index lists "Spanish".
  WriteRegString(Registry, SettingsKey, "UserLanguage", "spanish");
  EXPECT_TRUE(ChooseStartLanguage(Settings("TRUE", "German"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Ayuda");
  EXPECT_TRUE(Picker.FShown.empty());

  // A stored language without a table falls back to the target language, then to English.
  WriteRegString(Registry, SettingsKey, "UserLanguage", "Klingon");
  // A stored language without a table falls back to the target language, and to English when the
  // target has none either.
  EXPECT_TRUE(ChooseStartLanguage(Settings("true", "German"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Hilfe");
  EXPECT_TRUE(ChooseStartLanguage(Settings("true", "Vulcan"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Help");
  // The fallbacks leave the stored choice as it was.
  EXPECT_EQ(ReadRegString(Registry, SettingsKey, "UserLanguage", ""), "Klingon");
}

TEST_F(LanguageTest, FirstStartAsksTheUserAfterStylingAndKeepsTheAnswer) {
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("German")};
  std::vector<std::string> Order;
  // The callback records whether the picker had been shown yet, to prove styling comes before the
  // question.
  EXPECT_TRUE(ChooseStartLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, [&] {
    Order.push_back(Picker.FShown.empty() ? "styled before picker" : "styled after picker");
  }));
  EXPECT_EQ(Order, std::vector<std::string>{"styled before picker"});
  ASSERT_EQ(Picker.FShown.size(), 1u);
  const auto& Combo = Picker.FShown[0].Combo;
  // With nothing stored, the target language is preselected.
  EXPECT_EQ(Combo.Items[static_cast<size_t>(Combo.ItemIndex)], "Spanish") << "target language preselected";
  // The answer is stored in the registry and loaded.
  EXPECT_EQ(Registry.ReadValue(SettingsKey, "UserLanguage"), TRegistryValue::FromString("German"));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Hilfe");

  // Next start: no question.
  UnloadLanguage();
  // The stored choice is read now, so no second picker appears.
  EXPECT_TRUE(ChooseStartLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(Picker.FShown.size(), 1u);
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Hilfe");
}

TEST_F(LanguageTest, FirstStartWithoutLanguageIndexStoresEmptyChoiceAndAsksAgainNextTime) {
  // An empty index leaves the picker with no items.
  Add("Language_index", "");
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  Picker.FAnswers = {THeadlessLanguagePicker::Ok(), THeadlessLanguagePicker::Cancel()};
  EXPECT_TRUE(ChooseStartLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, {}));
  ASSERT_EQ(Picker.FShown.size(), 1u);
  EXPECT_TRUE(Picker.FShown[0].Combo.Items.empty());
  // OK on an empty list answers empty text, which is stored, and an empty choice counts as none,
  // so the next start asks again.
  EXPECT_EQ(Registry.ReadValue(SettingsKey, "UserLanguage"), TRegistryValue::FromString(""));
  // Meanwhile the target language is loaded.
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Ayuda") << "target language meanwhile";

  // Closing the picker without OK keeps the target language as the answer, and stores it.
  EXPECT_TRUE(ChooseStartLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(Picker.FShown.size(), 2u);
  // Cancel answers the preselected target language, which is then stored.
  EXPECT_EQ(Registry.ReadValue(SettingsKey, "UserLanguage"), TRegistryValue::FromString("Spanish"));
}

TEST_F(LanguageTest, StartWithNoLoadableTableReportsFailureAndLeavesNoTable) {
  // An index but no tables: every fallback, English included, fails.
  UseOnly({{"Language_index", "English"}});
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  Picker.FAnswers = {THeadlessLanguagePicker::Ok()};
  EXPECT_FALSE(ChooseStartLanguage(Settings("True", "German"), Registry, RegistryBase, Picker, {}));
  EXPECT_FALSE(LanguageLoaded());
  EXPECT_EQ(GetLanguageText(LanguageCode::About), "");
}

TEST_F(LanguageTest, RegistryFailuresDoNotStopTheStart) {
  THeadlessRegistryStore Registry;
  // The registry throws on every access; the start must catch this and still load the picker's
  // answer.
  Registry.FFailure = THeadlessRegistryStore::TFailure::Throw;
  THeadlessLanguagePicker Picker;
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("Spanish")};
  EXPECT_TRUE(ChooseStartLanguage(Settings("True", "German"), Registry, RegistryBase, Picker, {}));
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Ayuda");
}

TEST_F(LanguageTest, ChangingTheLanguageStoresItAndRecaptionsTheMenus) {
  THeadlessRegistryStore Registry;
  THeadlessLanguagePicker Picker;
  std::string Help;
  TMenuCaptions Menus;
  Menus.Register("Help1", [&](const std::string& Caption) { Help = Caption; });
  ASSERT_TRUE(LoadLanguage("English"));

  // Nothing stored: the target language is the current choice; picking it again in other letter case
  // changes nothing.
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("SPANISH")};
  // With nothing stored, the target language is the current choice; the same name in other letter
  // case is no change, so nothing is stored and the menus are not captioned.
  EXPECT_FALSE(ChangeLanguage(Settings("True", "spanish"), Registry, RegistryBase, Picker, Menus));
  EXPECT_FALSE(Registry.ValueExists(SettingsKey, "UserLanguage"));
  EXPECT_EQ(Help, "");
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Help");

  // A different language is stored, loaded and applied to the menus.
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("German")};
  // A different language is stored, loaded and applied to the menus, and the change reports true.
  EXPECT_TRUE(ChangeLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, Menus));
  EXPECT_EQ(ReadRegString(Registry, SettingsKey, "UserLanguage", ""), "German");
  EXPECT_EQ(Help, "Hilfe");
  const auto& Shown = Picker.FShown.back().Combo;
  // Nothing was stored before this call, so the target language was preselected.
  EXPECT_EQ(Shown.Items[static_cast<size_t>(Shown.ItemIndex)], "Spanish");

  // Closing the picker without OK changes nothing.
  Picker.FAnswers = {THeadlessLanguagePicker::Cancel()};
  // Cancel returns the current choice, so nothing changes.
  EXPECT_FALSE(ChangeLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, Menus));
  EXPECT_EQ(ReadRegString(Registry, SettingsKey, "UserLanguage", ""), "German");

  // A listed language without a table is stored but leaves the texts as they were.
  Add("Language_index", "English,Spanish,German,French");
  Picker.FAnswers = {THeadlessLanguagePicker::OkWith("French")};
  Help = "untouched";
  // The listed French has no table: the choice is stored, but the load fails, so the call reports
  // false and the menus and the German texts stay as they were.
  EXPECT_FALSE(ChangeLanguage(Settings("True", "Spanish"), Registry, RegistryBase, Picker, Menus));
  EXPECT_EQ(ReadRegString(Registry, SettingsKey, "UserLanguage", ""), "French");
  EXPECT_EQ(Help, "untouched");
  EXPECT_EQ(GetLanguageText(LanguageCode::Help), "Hilfe");
}

} // namespace
} // namespace Lanternfold
