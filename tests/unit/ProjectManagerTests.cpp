// Settings document: the model's defaults, the JSON reader and writer, the number-preserving parser and
// loading the enciphered SETTINGS resource.
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {
namespace {

using ::testing::MatchesRegex;

// Unit tests for the settings document: the TProjectItem defaults, the SettingsKeys table that
// maps "section.key" names to member pointers, the number-preserving ParseSettingsJSON, the
// JSONToProject reader, the ProjectToJSON writer, and the TProjectManager loaders for plain text
// and for the enciphered SETTINGS resource. QualifiedName and FieldOf let table-driven cases reach
// any field by its dotted name, so most tests walk SettingsKeys() instead of listing fields.
// Resource tests install a TSettingsResources table as the program's resource source in SetUp and
// clear it in TearDown, so each test sees only what it stores. TTraceCapture records trace output
// so a test can tell which failure path ran. GUIDPattern matches an upper-case GUID in braces.
constexpr const char* GUIDPattern = "\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}";

// Builds the dotted name used by every expectation table in this file. For example, Section
// "window" with Key "width" gives "window.width", while a top-level entry such as Section "" with
// Key "guid" gives just "guid".
std::string QualifiedName(const TSettingsKey& Entry) {
  return Entry.Section.empty() ? std::string(Entry.Key) : std::string(Entry.Section) + "." + std::string(Entry.Key);
}

// The field behind "section.key" (or a bare top-level key).
std::string& FieldOf(TProjectItem& Item, std::string_view Qualified) {
  // This is a linear search over the whole key table on every lookup, which is enough for the
  // handful of names each case checks.
  for (const TSettingsKey& Entry : SettingsKeys())
    if (QualifiedName(Entry) == Qualified) return Item.*Entry.Field;
  // An unknown name records a non-fatal failure instead of aborting, so the remaining expectations
  // of the same case still run and report.
  ADD_FAILURE() << "no setting named " << Qualified;
  // A function-static fallback gives the caller a valid reference to compare or assign. Every
  // unknown lookup shares this one string.
  static std::string Unknown;
  return Unknown;
}

// Used as the item the reader writes into. Its version text "Version: 1.00" never appears in a
// document, so a test can tell whether the reader kept or replaced a field.
TProjectItem BlankItem() { return TProjectItem("", "Version: 1.00", ""); }

// ---------------------------------------------------------------- model and key table

TEST(ProjectItemTest, ConstructorSetsEveryDefault) {
  // Lists every key-table setting except contentHash, which is a fresh GUID per item and is
  // checked by pattern below. The constructor arguments show up as appTitle and window.title ("My
  // App"), version ("2.5") and guid.
  const std::map<std::string, std::string> Expected = {
      {"appTitle", "My App"},
      {"titleType", "0"},
      {"version", "2.5"},
      {"guid", "{1D2C3B4A-0000-4000-8000-00000000ABCD}"},
      {"builder", ""},
      {"appCompileTime", ""},
      {"author", "John Doe"},
      {"company", "Your Company Name"},
      {"copyright", "\xC2\xA9 Your Company Name"},
      {"description", ""},
      {"website", "https://www.example.com"},
      {"email", "info@example.com"},
      {"homePage", ""},
      {"appIconFile", ""},
      {"window.width", "900"},
      {"window.height", "500"},
      {"window.title", "My App"},
      {"window.stayOnTop", "False"},
      {"window.showMinBtn", "True"},
      {"window.showMaxBtn", "True"},
      {"window.resizable", "True"},
      {"window.fullScreen", "False"},
      {"window.frameless", "False"},
      {"ui.useTrayIcon", "False"},
      {"ui.style", "Charcoal Dark Slate"},
      {"ui.backgroundImg", ""},
      {"ui.appMargin", "30"},
      {"ui.aboutBackImg", ""},
      {"ui.aboutBrandImage", ""},
      {"browser.autoPlay", "False"},
      {"browser.disableWebSecurity", "False"},
      {"browser.browserArgs", ""},
      {"browser.clearCache", "False"},
      {"browser.delUserDataFolder", "False"},
      {"browser.userAgent", ""},
      {"browser.colorScheme", "Auto"},
      {"browser.javascript", "// Before <!DOCTYPE>,<html> and <head> tags:\r\n"
                             "// Use Case: Critical setup code that needs to run before any HTML processing\r\n"
                             "// Likely needs custom implementation or very early navigation event\r\n"
                             "// Press F11 for full screen."},
      {"browser.javascript2", "// DOM Loaded: Inside <head> code:\r\n"
                              "// Use Case: DOM manipulation, early initialization, before resources load\r\n"
                              "// You need to run your code before images load\r\n"
                              "// You're modifying the DOM structure early\r\n"
                              "// Press F11 for full screen."},
      {"browser.javascript3", "// End of <body> code:\r\n"
                              "// Use Case: Final initialization, analytics, page complete action\r\n"
                              "// Page is fully constructed All elements are available\r\n"
                              "// Press F11 for full screen."},
      {"browser.contextmenu", "1"},
      {"browser.useStatusBar", "False"},
      {"browser.useSaveAsDownloader", "False"},
      {"browser.zoomFactor", "1.0"},
      {"browser.useUrlInput", "False"},
      {"browser.spaFallback", "False"},
      {"advanced.saveUserWinPos", "True"},
      {"advanced.centerWin", "False"},
      {"advanced.developer", "False"},
      {"advanced.disableAboutFrm", "False"},
      {"advanced.allStyles", "False"},
      {"advanced.allLanguages", "False"},
      {"advanced.escExit", "False"},
      {"advanced.minToTrayOnClose", "False"},
      {"advanced.startupBehavior", "0"},
      {"advanced.useStyleFontColor", "False"},
      {"advanced.useShadow", "False"},
      {"advanced.shadowColor", "$000C0C0C"},
      {"advanced.shadowAlpha", "200"},
      {"advanced.shadowOffsetX", "10"},
      {"advanced.shadowOffsetY", "10"},
      {"advanced.shadowBlur", "5"},
      {"advanced.popupAction", "4"},
      {"advanced.targetLanguage", "English"},
      {"advanced.noBranding", "False"},
      {"compiler.oneInstance", "False"},
      {"compiler.win32", "True"},
      {"compiler.win64", "True"},
  };

  TProjectItem Item("My App", "2.5", "{1D2C3B4A-0000-4000-8000-00000000ABCD}");
  // Names are erased as table entries match them. Whatever is left names a setting the map expects
  // but the key table lacks.
  std::map<std::string, std::string> Unvisited = Expected;
  for (const TSettingsKey& Entry : SettingsKeys()) {
    const std::string Name = QualifiedName(Entry);
    if (Name == "contentHash") {
      EXPECT_THAT(Item.*Entry.Field, MatchesRegex(GUIDPattern));
      continue;
    }
    const auto It = Expected.find(Name);
    // Fails fast on the first table entry that has no expected default, instead of dereferencing
    // end().
    ASSERT_NE(It, Expected.end()) << "setting without an expected default: " << Name;
    EXPECT_EQ(Item.*Entry.Field, It->second) << Name;
    Unvisited.erase(Name);
  }
  // Together with the ASSERT above, this makes the map and the key table name exactly the same
  // settings, apart from contentHash.
  for (const auto& [Name, Value] : Unvisited) ADD_FAILURE() << "setting missing from the key table: " << Name;

  // These fields sit outside the key table, so the loop above cannot check them. By default,
  // internet is required, there is no file path, FName is empty and FValue is 0.
  EXPECT_TRUE(Item.FRequireInternet);
  EXPECT_EQ(Item.FProjectFilePath, "");
  EXPECT_EQ(Item.FName, "");
  EXPECT_EQ(Item.FValue, 0);
  // Each item gets a content key of its own.
  EXPECT_NE(Item.FContentHash, TProjectItem("My App", "2.5", "").FContentHash);
}

TEST(ProjectItemTest, NewGUIDTextIsFreshUpperCaseBracedGUID) {
  const std::string A = TProjectItem::NewGUIDText();
  const std::string B = TProjectItem::NewGUIDText();
  EXPECT_THAT(A, MatchesRegex(GUIDPattern));
  EXPECT_THAT(B, MatchesRegex(GUIDPattern));
  // Two calls must not repeat a value, which the content-key and legacy-load tests rely on.
  EXPECT_NE(A, B);
}

TEST(SettingsKeysTest, EachKeyFillsItsOwnField) {
  // A document that gives every key its own name as value: a key wired to a wrong or shared field shows up
  // as a field holding another key's name.
  nlohmann::json Project = nlohmann::json::object();
  for (const TSettingsKey& Entry : SettingsKeys()) {
    // Top-level entries go straight into Project. Sectioned entries create their section object on
    // first use through operator[].
    nlohmann::json& Target = Entry.Section.empty() ? Project : Project[std::string(Entry.Section)];
    Target[std::string(Entry.Key)] = QualifiedName(Entry);
  }
  TProjectItem Item = BlankItem();
  // The "project" wrapper is the shape JSONToProject requires; without it, the reader rejects the
  // document.
  ASSERT_TRUE(TProjectManager::JSONToProject({{"project", Project}}, Item));

  // This generic loop reads through the same member pointers the reader writes through, so a table
  // that binds a key to the wrong named member would still pass here.
  for (const TSettingsKey& Entry : SettingsKeys()) EXPECT_EQ(Item.*Entry.Field, QualifiedName(Entry));
  // Fields whose names do not simply follow their keys.
  EXPECT_EQ(Item.FAppTitle, "appTitle");
  EXPECT_EQ(Item.FWinTitle, "window.title");
  EXPECT_EQ(Item.FWinWidth, "window.width");
  EXPECT_EQ(Item.FShadowOffsetX, "advanced.shadowOffsetX");
  EXPECT_EQ(Item.FShadowOffsetY, "advanced.shadowOffsetY");
  EXPECT_EQ(Item.FBrowserColorScheme, "browser.colorScheme");
  EXPECT_EQ(Item.FContextMenu, "browser.contextmenu");
  EXPECT_EQ(Item.FJavaScript, "browser.javascript");
  EXPECT_EQ(Item.FJavaScript2, "browser.javascript2");
  EXPECT_EQ(Item.FJavaScript3, "browser.javascript3");
  EXPECT_EQ(Item.FSaveUserWinPos, "advanced.saveUserWinPos");
  EXPECT_EQ(Item.FCenterWin, "advanced.centerWin");
  EXPECT_EQ(Item.FStyle, "ui.style");
  EXPECT_EQ(Item.FGUID, "guid");
  EXPECT_EQ(Item.FContentHash, "contentHash");
  // The file path is not a setting in the table, so reading a document leaves it empty.
  EXPECT_EQ(Item.FProjectFilePath, "");
}

TEST(ProjectManagerTest, StartsWithANewProject) {
  TProjectManager Manager;
  EXPECT_EQ(Manager.Current().FAppTitle, "New Project");
  EXPECT_EQ(Manager.Current().FWinTitle, "New Project");
  EXPECT_EQ(Manager.Current().FVersion, "1.0.0.0");
  EXPECT_EQ(Manager.Current().FGUID, "");
  EXPECT_TRUE(Manager.FProjects.empty());
  EXPECT_EQ(Manager.FProjectsFolder, "");
  EXPECT_EQ(Manager.FCurrentProjectPath, "");
}

// ---------------------------------------------------------------- number-preserving parser

TEST(SettingsJsonTest, NumbersKeepTheirSourceText) {
  // Every number comes back as a JSON string holding its exact source text, so "1.0", "-0" and
  // "1e3" survive. So do integers past the uint64 range: 18446744073709551616 is 2^64, one above
  // the largest uint64. true, false and null keep their JSON types.
  const nlohmann::json Doc = ParseSettingsJSON(
      R"({"int":1024,"neg":-7,"zero":0,"negzero":-0,"float":1.0,"exp":1e3,"negexp":-2.50E-3,)"
      R"("big":18446744073709551616,"u64":18446744073709551615,)"
      R"("text":"12 \"-0\" 3","list":[-0,1.50,{"deep":7}],"t":true,"n":null})");
  EXPECT_EQ(Doc["int"], "1024");
  EXPECT_EQ(Doc["neg"], "-7");
  EXPECT_EQ(Doc["zero"], "0");
  EXPECT_EQ(Doc["negzero"], "-0");
  EXPECT_EQ(Doc["float"], "1.0");
  EXPECT_EQ(Doc["exp"], "1e3");
  EXPECT_EQ(Doc["negexp"], "-2.50E-3");
  EXPECT_EQ(Doc["big"], "18446744073709551616");
  EXPECT_EQ(Doc["u64"], "18446744073709551615");
  EXPECT_EQ(Doc["text"], "12 \"-0\" 3");
  // The conversion reaches into nested arrays and objects as well.
  EXPECT_EQ(Doc["list"], nlohmann::json::parse(R"(["-0","1.50",{"deep":"7"}])"));
  EXPECT_EQ(Doc["t"], true);
  EXPECT_TRUE(Doc["n"].is_null());

  // Number-like text inside strings, escaped quotes included, is not taken for a number.
  const nlohmann::json Escaped = ParseSettingsJSON(R"({"s":"\"-0","k\\":"-0\\","z":0,"nz":-0})");
  EXPECT_EQ(Escaped["z"], "0");
  EXPECT_EQ(Escaped["nz"], "-0");
}

TEST(SettingsJsonTest, LaterDuplicateKeyWins) {
  // A duplicate key is not an error; the value read last replaces the earlier one.
  EXPECT_EQ(ParseSettingsJSON(R"({"a":"first","a":"second"})")["a"], "second");
}

TEST(SettingsJsonTest, MalformedTextFails) {
  // Each of these must raise EHostError rather than yield a document: empty text, an unclosed
  // object, a trailing comma, trailing text, a leading zero, an unterminated string, invalid
  // UTF-8, a number out of double range, and a comment.
  const std::vector<std::string> Bad = {
      "",
      "{",
      R"({"a":1,})",
      R"({"a":1} trailing)",
      R"({"a":01})",
      R"({"a":"unterminated})",
      "{\"a\":\"\xC3\x28\"}", // invalid UTF-8 inside a string
      R"({"a":1e999})",       // out of the range of a double
      R"({/*comment*/"a":1})",
  };
  for (const std::string& Text : Bad) EXPECT_THROW(ParseSettingsJSON(Text), EHostError) << Text;
}

TEST(SettingsJsonTest, NestingDepthIsBounded) {
  // Nested(3) gives "[[[]]]", three levels. Exactly MaxSettingsJSONDepth levels are accepted and
  // one more is rejected.
  auto Nested = [](size_t Depth) { return std::string(Depth, '[') + std::string(Depth, ']'); };
  EXPECT_NO_THROW(ParseSettingsJSON(Nested(MaxSettingsJSONDepth)));
  EXPECT_THROW(ParseSettingsJSON(Nested(MaxSettingsJSONDepth + 1)), EHostError);
  // Far deeper than any stack would take, and unterminated.
  EXPECT_THROW(ParseSettingsJSON("{\"project\":" + std::string(200000, '[')), EHostError);
}

// ---------------------------------------------------------------- reading rules

struct TReadCase {
  // Shown through SCOPED_TRACE so a failing row can be identified.
  const char* Name;
  const char* Document;
  // Each pair is looked up through FieldOf; fields not listed here are not checked.
  std::vector<std::pair<std::string, std::string>> Expect; // "section.key" -> text
  // Left empty, the case does not check FRequireInternet at all.
  std::optional<bool> RequireInternet = std::nullopt;
};

TEST(JSONToProjectTest, ReadsDocumentsByTheRules) {
  // Each row pins down one rule. A section object that is present sets every field of its section,
  // and keys missing from it become "". An absent or null section keeps the defaults.
  // startupBehavior that is null or "" becomes "0". Only a literal false clears requireInternet.
  // Numbers and booleans become their text, strings are kept byte for byte, and key names are
  // matched case-sensitively.
  const std::vector<TReadCase> Cases = {
      {"window object without resizable assigns empty text",
       R"({"project":{"window":{"width":"800"}}})",
       {{"window.resizable", ""}, {"window.width", "800"}, {"window.height", ""}, {"ui.style", "Charcoal Dark Slate"}}},
      {"no window object keeps the defaults",
       R"({"project":{"appTitle":"A"}})",
       {{"window.resizable", "True"}, {"window.width", "900"}, {"advanced.minToTrayOnClose", "False"}}},
      {"window null counts as missing", R"({"project":{"window":null}})", {{"window.resizable", "True"}}},
      {"minToTrayOnClose empty", R"({"project":{"advanced":{"minToTrayOnClose":""}}})",
       {{"advanced.minToTrayOnClose", ""}}},
      {"minToTrayOnClose missing from advanced", R"({"project":{"advanced":{}}})",
       {{"advanced.minToTrayOnClose", ""}, {"advanced.shadowColor", ""}}},
      {"minToTrayOnClose upper case", R"({"project":{"advanced":{"minToTrayOnClose":"FALSE"}}})",
       {{"advanced.minToTrayOnClose", "FALSE"}}},
      {"startupBehavior null", R"({"project":{"advanced":{"startupBehavior":null}}})",
       {{"advanced.startupBehavior", "0"}}},
      {"startupBehavior empty", R"({"project":{"advanced":{"startupBehavior":""}}})",
       {{"advanced.startupBehavior", "0"}}},
      {"startupBehavior number", R"({"project":{"advanced":{"startupBehavior":2}}})",
       {{"advanced.startupBehavior", "2"}}},
      {"requireInternet string false is true", R"({"project":{"requireInternet":"false"}})", {}, true},
      {"requireInternet literal false", R"({"project":{"requireInternet":false}})", {}, false},
      {"requireInternet literal true", R"({"project":{"requireInternet":true}})", {}, true},
      {"requireInternet missing", R"({"project":{}})", {}, true},
      {"requireInternet null", R"({"project":{"requireInternet":null}})", {}, true},
      {"requireInternet number 0", R"({"project":{"requireInternet":0}})", {}, true},
      {"numbers keep their text",
       R"({"project":{"window":{"width":1024,"height":1e3},"browser":{"zoomFactor":1.0},"advanced":{"shadowAlpha":-0}}})",
       {{"window.width", "1024"}, {"window.height", "1e3"}, {"browser.zoomFactor", "1.0"},
        {"advanced.shadowAlpha", "-0"}}},
      {"true and false become text",
       R"({"project":{"window":{"stayOnTop":true,"showMinBtn":false},"compiler":{"oneInstance":true}}})",
       {{"window.stayOnTop", "true"}, {"window.showMinBtn", "false"}, {"compiler.oneInstance", "true"}}},
      {"strings are kept as they are",
       R"({"project":{"appTitle":"  Spaced \u00e9 ","window":{"title":"T\r\nU"},"browser":{"javascript":"a\u0000b"}}})",
       {{"appTitle", "  Spaced \xC3\xA9 "}, {"window.title", "T\r\nU"}, {"browser.javascript", std::string("a\0b", 3)}}},
      {"missing top-level keys become empty",
       R"({"project":{"appTitle":"A","author":null}})",
       {{"appTitle", "A"}, {"author", ""}, {"version", ""}, {"company", ""}, {"titleType", ""}, {"contentHash", ""}}},
      {"blank contentHash is kept for the consumer to replace", R"({"project":{"contentHash":"   ","guid":"{G}"}})",
       {{"contentHash", "   "}, {"guid", "{G}"}}},
      {"key names are case-sensitive and unknown keys ignored",
       R"({"fileVersion":"9","extra":[1],"project":{"AppTitle":"X","appTitle":"Y","other":{"a":[]},"window":{"Width":"1"}}})",
       {{"appTitle", "Y"}, {"window.width", ""}}},
  };
  for (const TReadCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TProjectItem Item = BlankItem();
    // The document goes through the same parser the loaders use, so numbers reach the reader as
    // text, just as they do when a file is loaded.
    ASSERT_TRUE(TProjectManager::JSONToProject(ParseSettingsJSON(Case.Document), Item));
    for (const auto& [Key, Value] : Case.Expect) EXPECT_EQ(FieldOf(Item, Key), Value) << Key;
    if (Case.RequireInternet) {
      EXPECT_EQ(Item.FRequireInternet, *Case.RequireInternet);
    }
  }
}

// The empty strings left by a present but incomplete section must still read as "on" to
// IsNotFalse, so those features stay enabled. Lower-case "true" kept as text does not pass an
// exact comparison with "True".
TEST(JSONToProjectTest, ReadValuesMeetTheirTruthTests) {
  // A window object without resizable: the window stays sizeable; an advanced object without
  // minToTrayOnClose: closing hides to the tray.
  TProjectItem Item = BlankItem();
  ASSERT_TRUE(TProjectManager::JSONToProject(
      ParseSettingsJSON(R"({"project":{"window":{},"advanced":{},"compiler":{"oneInstance":"true"}}})"), Item));
  EXPECT_TRUE(IsNotFalse(Item.FWinResizable));
  EXPECT_FALSE(SameText(Item.FWinResizable, "True"));
  EXPECT_TRUE(IsNotFalse(Item.FMinToTrayOnClose));
  EXPECT_FALSE(IsExactly(Item.FOneInstance, "True"));
}

TEST(JSONToProjectTest, RejectsDocumentsOfTheWrongShape) {
  // Each pair is a document and a fragment its single error trace must contain. The non-object
  // root passes ParseSettingsJSON, which accepts any JSON value, so the reader itself has to
  // reject it.
  const std::vector<std::pair<const char*, const char*>> Cases = {
      {R"({"fileVersion":"2.0"})", "\"project\""},
      {R"({"project":null})", "\"project\""},
      {R"({"project":[]})", "\"project\""},
      {R"({"project":"x"})", "\"project\""},
      {R"(["project"])", "not a JSON object"},
      {R"({"project":{"window":"x"}})", "\"window\" is not an object"},
      {R"({"project":{"ui":[]}})", "\"ui\" is not an object"},
      {R"({"project":{"compiler":true}})", "\"compiler\" is not an object"},
      {R"({"project":{"appTitle":["A"]}})", "\"appTitle\" must be text"},
      {R"({"project":{"browser":{"javascript":{"code":"x"}}}})", "\"browser.javascript\" must be text"},
  };
  for (const auto& [Document, Reason] : Cases) {
    SCOPED_TRACE(Document);
    TTraceCapture Traces;
    TProjectItem Item = BlankItem();
    EXPECT_FALSE(TProjectManager::JSONToProject(ParseSettingsJSON(Document), Item));
    // Exactly one trace line shows the reader reports the first shape error and stops there.
    ASSERT_EQ(Traces.Lines().size(), 1u);
    EXPECT_THAT(Traces.Lines()[0], ::testing::StartsWith("JSONToProject Error: "));
    EXPECT_THAT(Traces.Lines()[0], ::testing::HasSubstr(Reason));
  }
}

TEST(JSONToProjectTest, FailureKeepsWhatWasReadBefore) {
  TProjectItem Item = BlankItem();
  // The reader assigns fields as it goes and does not roll back on failure. The title and window
  // read before the bad "ui" value stay set, while ui.style keeps its default.
  EXPECT_FALSE(TProjectManager::JSONToProject(
      ParseSettingsJSON(R"({"project":{"appTitle":"Kept","window":{"width":"1"},"ui":5}})"), Item));
  EXPECT_EQ(Item.FAppTitle, "Kept");
  EXPECT_EQ(Item.FWinWidth, "1");
  EXPECT_EQ(Item.FStyle, "Charcoal Dark Slate");
}

TEST(JSONToProjectTest, RelativeHomePageOfAProjectFileIsResolvedAgainstItsFolder) {
  // Reads a one-key document with an optional project file path. An empty path turns off
  // resolution.
  const auto Read = [](const char* HomePage, const std::string& ProjectPath) {
    TProjectItem Item = BlankItem();
    nlohmann::json Doc = {{"project", {{"homePage", HomePage}}}};
    EXPECT_TRUE(TProjectManager::JSONToProject(Doc, Item, ProjectPath));
    return Item.FHomePage;
  };
  EXPECT_EQ(Read("site/index.html", ""), "site/index.html");
  // A relative page is joined to the project file's folder: "site/index.html" with
  // "/work/proj/app.web" gives "/work/proj/site/index.html".
  EXPECT_EQ(Read("site/index.html", "/work/proj/app.web"), "/work/proj/site/index.html");
  EXPECT_EQ(Read("/abs/index.html", "/work/proj/app.web"), "/abs/index.html");
  // An address with a scheme is left alone even when the scheme is upper case, as are absolute
  // paths and empty text.
  EXPECT_EQ(Read("HTTPS://example.com/", "/work/proj/app.web"), "HTTPS://example.com/");
  EXPECT_EQ(Read("", "/work/proj/app.web"), "");
}

// ---------------------------------------------------------------- writer

TEST(ProjectToJSONTest, WritesTheCanonicalKeyOrder) {
  // ordered_json keeps insertion order, so the key sequences checked below are exactly the order
  // in which the writer emits them.
  const nlohmann::ordered_json Doc = TProjectManager::ProjectToJSON(TProjectItem("A", "1", "{G}"));
  const auto Keys = [](const nlohmann::ordered_json& Object) {
    std::vector<std::string> Names;
    for (const auto& [Key, Value] : Object.items()) Names.push_back(Key);
    return Names;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(Keys(Doc), (V{"fileVersion", "project"}));
  // The writer stamps fileVersion "2.0", which the reader ignores as an unknown top-level key.
  EXPECT_EQ(Doc["fileVersion"], "2.0");
  const auto& Project = Doc["project"];
  EXPECT_EQ(Keys(Project),
            (V{"appTitle", "titleType", "version", "guid", "contentHash", "builder", "appCompileTime", "author",
               "company", "copyright", "description", "website", "email", "homePage", "appIconFile", "window", "ui",
               "browser", "advanced", "compiler", "requireInternet"}));
  EXPECT_EQ(Keys(Project["window"]), (V{"width", "height", "title", "stayOnTop", "showMinBtn", "showMaxBtn",
                                        "resizable", "fullScreen", "frameless"}));
  EXPECT_EQ(Keys(Project["ui"]),
            (V{"useTrayIcon", "style", "backgroundImg", "appMargin", "aboutBackImg", "aboutBrandImage"}));
  EXPECT_EQ(Keys(Project["browser"]),
            (V{"autoPlay", "disableWebSecurity", "browserArgs", "clearCache", "delUserDataFolder", "userAgent",
               "colorScheme", "javascript", "javascript2", "javascript3", "contextmenu", "useStatusBar",
               "useSaveAsDownloader", "zoomFactor", "useUrlInput", "spaFallback"}));
  EXPECT_EQ(Keys(Project["advanced"]),
            (V{"saveUserWinPos", "centerWin", "developer", "disableAboutFrm", "allStyles", "allLanguages", "escExit",
               "minToTrayOnClose", "startupBehavior", "useStyleFontColor", "useShadow", "shadowColor", "shadowAlpha",
               "shadowOffsetX", "shadowOffsetY", "shadowBlur", "popupAction", "targetLanguage", "noBranding"}));
  EXPECT_EQ(Keys(Project["compiler"]), (V{"oneInstance", "win32", "win64"}));

  // Everything is written as text except requireInternet.
  for (const auto& [Key, Value] : Project.items()) {
    // The writer emits numeric settings such as width "900" as strings. requireInternet is the
    // only JSON boolean and defaults to true.
    if (Key == "requireInternet") {
      EXPECT_EQ(Value, true);
    } else if (Value.is_object()) {
      for (const auto& [Inner, Text] : Value.items()) EXPECT_TRUE(Text.is_string()) << Key << "." << Inner;
    } else {
      EXPECT_TRUE(Value.is_string()) << Key;
    }
  }
}

TEST(ProjectToJSONTest, RoundTripGivesAnEqualItem) {
  TProjectItem Original("Round \"Trip\" \xE2\x9C\x93", "3.1", "{G}");
  for (const TSettingsKey& Entry : SettingsKeys())
    Original.*Entry.Field = "v:" + QualifiedName(Entry) + "\r\n\t\\/\"" + "\xE5\xAF\x86";
  Original.FRequireInternet = false;
  Original.FStartupBehavior = "3";

  // The indented text is read back through ParseSettingsJSON, the same path a saved file takes.
  const std::string Text = TProjectManager::ProjectToJSON(Original).dump(2);
  TProjectItem Read = BlankItem();
  ASSERT_TRUE(TProjectManager::JSONToProject(ParseSettingsJSON(Text), Read));
  // Whole-item equality catches any difference; the loop that follows names the field that
  // differs.
  EXPECT_TRUE(Read == Original);
  for (const TSettingsKey& Entry : SettingsKeys())
    EXPECT_EQ(Read.*Entry.Field, Original.*Entry.Field) << QualifiedName(Entry);
  EXPECT_FALSE(Read.FRequireInternet);
}

// ---------------------------------------------------------------- loading text and resources

enum class TOutcome { Json, Legacy, NoLines, Failed, Rejected };

// The first line decides between JSON and legacy text. A UTF-8 byte-order mark and leading blanks
// are skipped, and a brace followed by trailing blanks or directly by text means JSON. A brace
// followed by a space and more text, a bracket, or a blank first line means legacy.
TEST(LoadProjectFromTextTest, FirstLineDecidesTheForm) {
  const std::string Body = "\"project\":{\"appTitle\":\"J\"}}";
  const std::vector<std::tuple<const char*, std::string, TOutcome>> Cases = {
      {"brace alone", "{\r\n" + Body, TOutcome::Json},
      {"brace with trailing blanks", "{  \t\r\n" + Body, TOutcome::Json},
      {"brace with leading blanks", "   {\n" + Body, TOutcome::Json},
      {"LF line breaks", "{\n\"project\":\n{\"appTitle\":\"J\"}\n}\n", TOutcome::Json},
      {"CR line breaks", "{\r\"project\":\r{\"appTitle\":\"J\"}\r}", TOutcome::Json},
      {"single line", "{" + Body, TOutcome::Json},
      {"byte-order mark", "\xEF\xBB\xBF{\r\n" + Body, TOutcome::Json},
      {"bracket is legacy", "[\r\n\"x\"]", TOutcome::Legacy},
      {"ini text is legacy", "[General]\r\nTitle=Old", TOutcome::Legacy},
      {"brace then blank is legacy", "{ " + Body, TOutcome::Legacy},
      {"blank first line is legacy", "\r\n{\r\n" + Body, TOutcome::Legacy},
      {"empty", "", TOutcome::NoLines},
      {"only a byte-order mark", "\xEF\xBB\xBF", TOutcome::NoLines},
      {"malformed JSON", "{\r\n\"project\":{", TOutcome::Failed},
      {"not UTF-8", "[\xFF\xFE garbage", TOutcome::Failed},
      {"hostile nesting", "{\"project\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
       TOutcome::Failed},
      {"no project", "{\r\n\"fileVersion\":\"2.0\"\r\n}", TOutcome::Rejected},
      {"section of wrong type", "{\"project\":{\"appTitle\":\"J\",\"window\":1}}", TOutcome::Rejected},
  };
  for (const auto& [Name, Text, Outcome] : Cases) {
    SCOPED_TRACE(Name);
    TTraceCapture Traces;
    TProjectManager Manager;
    // "Settings" is only the name echoed in the trace; the text is passed in directly.
    const bool Loaded = Manager.LoadProjectFromText(Text, "Settings");
    const TProjectItem& Item = Manager.Current();
    switch (Outcome) {
    case TOutcome::Json:
      EXPECT_TRUE(Loaded);
      EXPECT_EQ(Item.FAppTitle, "J");
      // After a JSON load, FName takes the app title and FValue becomes 1.
      EXPECT_EQ(Item.FName, "J");
      EXPECT_EQ(Item.FValue, 1);
      EXPECT_EQ(Item.FVersion, ""); // a missing top-level key replaces the default
      EXPECT_TRUE(Traces.Contains("LoadProjectFromResource: Loaded JSON resource: Settings"));
      break;
    case TOutcome::Legacy:
      EXPECT_TRUE(Loaded);
      // Legacy text is not read into settings. Current() holds an item with an empty title,
      // version "Version: 1.00" and a newly generated GUID.
      EXPECT_EQ(Item.FAppTitle, "");
      EXPECT_EQ(Item.FVersion, "Version: 1.00");
      EXPECT_THAT(Item.FGUID, MatchesRegex(GUIDPattern));
      EXPECT_EQ(Item.FStyle, "Charcoal Dark Slate");
      EXPECT_EQ(Item.FValue, 1);
      EXPECT_FALSE(Traces.Contains("Loaded JSON resource"));
      break;
    case TOutcome::NoLines:
      EXPECT_FALSE(Loaded);
      EXPECT_EQ(Item.FAppTitle, "");
      EXPECT_EQ(Item.FVersion, "Version: 1.00");
      EXPECT_EQ(Item.FValue, 0);
      break;
    case TOutcome::Failed:
      EXPECT_FALSE(Loaded);
      // Parse failures, including invalid UTF-8 on the legacy path and hostile nesting, leave yet
      // another new project: version "1.0" and no GUID.
      EXPECT_EQ(Item.FAppTitle, "New Project");
      EXPECT_EQ(Item.FVersion, "1.0");
      EXPECT_EQ(Item.FGUID, "");
      EXPECT_TRUE(Traces.Contains("LoadProjectFromResource: "));
      break;
    case TOutcome::Rejected:
      EXPECT_FALSE(Loaded);
      // Rejection comes from the reader's shape checks, after parsing has succeeded.
      EXPECT_TRUE(Traces.Contains("JSONToProject Error: "));
      EXPECT_FALSE(Traces.Contains("Loaded JSON resource"));
      break;
    }
  }
}

TEST(LoadProjectFromTextTest, LegacyDocumentGetsAFreshGUIDOnEveryLoad) {
  TProjectManager First, Second;
  ASSERT_TRUE(First.LoadProjectFromText("[\r\n]", "Settings"));
  ASSERT_TRUE(Second.LoadProjectFromText("[\r\n]", "Settings"));
  // Each legacy load draws a new GUID, so loading the same text twice gives different identities.
  EXPECT_NE(First.Current().FGUID, Second.Current().FGUID);
  // Apart from guid and the content key every setting keeps its default.
  TProjectItem Expected("", "Version: 1.00", First.Current().FGUID);
  Expected.FContentHash = First.Current().FContentHash;
  Expected.FValue = 1;
  EXPECT_TRUE(First.Current() == Expected);
}

// Serves resource lookups from an in-memory TResourceTable, so tests can place, replace or remove
// resources per case.
class TSettingsResources : public IResourceSource {
public:
  TResourceTable Table;
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    return Table.Find(Type, Name);
  }
};

class LoadProjectFromResourceTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The loader needs this password resource; the "password resource missing" case shows loading
    // fails without it.
    AddSettingsPasswordResource(FResources.Table);
    SetProgramResources(&FResources);
  }
  // Clears the global source so no later test reaches this fixture's table after the fixture is
  // destroyed.
  void TearDown() override { SetProgramResources(nullptr); }

  // Stores raw bytes as the RCDATA resource "SETTINGS", replacing nothing else in the table.
  void StoreSettings(std::vector<uint8_t> Bytes) { FResources.Table.Add(RT_RCDATA, "SETTINGS", std::move(Bytes)); }
  // Enciphers text under a chosen password, so a test can store a document under the wrong one.
  void StoreSettingsText(const std::string& Text, const std::string& Password) {
    const std::span<const uint8_t> Plain(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
    StoreSettings(THTMLEncryption::EncryptBytes(Plain, Password));
  }

  TSettingsResources FResources;
};

TEST_F(LoadProjectFromResourceTest, LoadsThePackagedDocument) {
  TProjectItem Packed("Icon Maker", "Version: 2.0", "{0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3}");
  Packed.FWinWidth = "1280";
  Packed.FWinFrameless = "True";
  Packed.FJavaScript2 = "console.log('\xE2\x9C\x93');";
  Packed.FRequireInternet = false;
  // The document is enciphered by the same manager code that will later read it back.
  StoreSettings(TProjectManager::EncipherSettingsDocument(Packed));

  TTraceCapture Traces;
  TProjectManager Manager;
  ASSERT_TRUE(Manager.LoadProjectFromResource("Settings"));
  // The loaded item equals what was packed, except that FName takes the app title and FValue
  // becomes 1.
  TProjectItem Expected = Packed;
  Expected.FName = "Icon Maker";
  Expected.FValue = 1;
  EXPECT_TRUE(Manager.Current() == Expected);
  EXPECT_EQ(Manager.Current().FJavaScript2, Packed.FJavaScript2);
  EXPECT_THAT(Traces.Lines(), ::testing::Contains("LoadProjectFromResource: Loaded JSON resource: Settings"));
}

TEST_F(LoadProjectFromResourceTest, FailuresGiveANewProjectAndFalse) {
  const std::string Password = THTMLEncryption::GetPassword();
  struct TCase {
    const char* Name;
    std::function<void()> Prepare;
    const char* Trace;
  };
  const std::vector<TCase> Cases = {
      {"missing resource", [] {}, "LoadProjectFromResource: "},
      {"enciphered under another password",
       [&] { StoreSettingsText("{\r\n\"project\":{\"appTitle\":\"X\"}\r\n}\r\n" + std::string(200, ' '), "other"); },
       "LoadProjectFromResource: "},
      {"too short to decipher", [&] { StoreSettings({1, 2, 3}); }, "LoadProjectFromResource: "},
      {"malformed JSON", [&] { StoreSettingsText("{\r\n\"project\":{\"appTitle\":}", Password); },
       "LoadProjectFromResource: "},
      {"password resource missing",
       [&] {
         // Clearing the table after the loop's reset removes the password resource as well,
         // leaving only the settings.
         FResources.Table = TResourceTable();
         StoreSettingsText("{\r\n\"project\":{}\r\n}", Password);
       },
       "LoadProjectFromResource: "},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Every case starts from a table holding only the password resource.
    FResources.Table = TResourceTable();
    AddSettingsPasswordResource(FResources.Table);
    Case.Prepare();
    TTraceCapture Traces;
    TProjectManager Manager;
    EXPECT_FALSE(Manager.LoadProjectFromResource("Settings"));
    // Every failure leaves the same new project: "New Project", version "1.0", no GUID.
    EXPECT_EQ(Manager.Current().FAppTitle, "New Project");
    EXPECT_EQ(Manager.Current().FVersion, "1.0");
    EXPECT_EQ(Manager.Current().FGUID, "");
    EXPECT_TRUE(Traces.Contains(Case.Trace));
    EXPECT_FALSE(Traces.Contains("Loaded JSON resource"));
  }
}

TEST_F(LoadProjectFromResourceTest, DocumentWithoutProjectFails) {
  // Deciphering and parsing succeed here, so the failure comes from the reader not finding
  // "project".
  StoreSettingsText("{\r\n  \"fileVersion\": \"2.0\"\r\n}", THTMLEncryption::GetPassword());
  TTraceCapture Traces;
  TProjectManager Manager;
  EXPECT_FALSE(Manager.LoadProjectFromResource("SETTINGS"));
  EXPECT_TRUE(Traces.Contains("JSONToProject Error: "));
}

TEST_F(LoadProjectFromResourceTest, LegacyResourceLoadsDefaults) {
  StoreSettingsText("\xEF\xBB\xBF[Project]\r\nTitle=Old style\r\n", THTMLEncryption::GetPassword());
  TProjectManager Manager;
  // The name is passed in a different case from the stored "SETTINGS", and the load still
  // succeeds.
  ASSERT_TRUE(Manager.LoadProjectFromResource("settings"));
  EXPECT_EQ(Manager.Current().FAppTitle, "");
  EXPECT_EQ(Manager.Current().FVersion, "Version: 1.00");
  EXPECT_THAT(Manager.Current().FGUID, MatchesRegex(GUIDPattern));
}

} // namespace
} // namespace Lanternfold
