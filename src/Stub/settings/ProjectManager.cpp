/*
 * Reads and writes a project's settings as text fields of TProjectItem, driven by a single key
 * table. GSettingsKeys maps each section and key to a member pointer. JSONToProject walks the
 * table to assign fields from a parsed document, and ProjectToJSON walks it in the same order to
 * build one, so a new setting needs only a new row. Loading deciphers an RCDATA resource with the
 * THTMLEncryption password (or takes given text), checks that it is UTF-8, splits it into lines
 * and sends it to the JSON reader or the legacy path. EncipherSettingsDocument does the reverse.
 */
#include "settings/ProjectManager.h"

#include <array>
#include <filesystem>

#include <openssl/rand.h>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {

namespace {

using TItem = TProjectItem;

// Key <-> field table, in the writer's order: the fifteen top-level keys, then the sections.
constexpr std::array<TSettingsKey, 68> GSettingsKeys = {{
    {"", "appTitle", &TItem::FAppTitle},
    {"", "titleType", &TItem::FTitleType},
    {"", "version", &TItem::FVersion},
    {"", "guid", &TItem::FGUID},
    {"", "contentHash", &TItem::FContentHash},
    {"", "builder", &TItem::FBuilder},
    {"", "appCompileTime", &TItem::FAppCompileTime},
    {"", "author", &TItem::FAuthor},
    {"", "company", &TItem::FCompany},
    {"", "copyright", &TItem::FCopyright},
    {"", "description", &TItem::FDescription},
    {"", "website", &TItem::FWebsite},
    {"", "email", &TItem::FEmail},
    {"", "homePage", &TItem::FHomePage},
    {"", "appIconFile", &TItem::FAppIconFile},

    {"window", "width", &TItem::FWinWidth},
    {"window", "height", &TItem::FWinHeight},
    {"window", "title", &TItem::FWinTitle},
    {"window", "stayOnTop", &TItem::FWinStayOnTop},
    {"window", "showMinBtn", &TItem::FWinShowMinBtn},
    {"window", "showMaxBtn", &TItem::FWinShowMaxBtn},
    {"window", "resizable", &TItem::FWinResizable},
    {"window", "fullScreen", &TItem::FWinFullScreen},
    {"window", "frameless", &TItem::FWinFrameless},

    {"ui", "useTrayIcon", &TItem::FUseTrayIcon},
    {"ui", "style", &TItem::FStyle},
    {"ui", "backgroundImg", &TItem::FBackgroundImg},
    {"ui", "appMargin", &TItem::FAppMargin},
    {"ui", "aboutBackImg", &TItem::FAboutBackImg},
    {"ui", "aboutBrandImage", &TItem::FAboutBrandImage},

    {"browser", "autoPlay", &TItem::FAutoPlay},
    {"browser", "disableWebSecurity", &TItem::FDisableWebSecurity},
    {"browser", "browserArgs", &TItem::FBrowserArgs},
    {"browser", "clearCache", &TItem::FClearCache},
    {"browser", "delUserDataFolder", &TItem::FDelUserDataFolder},
    {"browser", "userAgent", &TItem::FUserAgent},
    {"browser", "colorScheme", &TItem::FBrowserColorScheme},
    {"browser", "javascript", &TItem::FJavaScript},
    {"browser", "javascript2", &TItem::FJavaScript2},
    {"browser", "javascript3", &TItem::FJavaScript3},
    {"browser", "contextmenu", &TItem::FContextMenu},
    {"browser", "useStatusBar", &TItem::FUseStatusBar},
    {"browser", "useSaveAsDownloader", &TItem::FUseSaveAsDownloader},
    {"browser", "zoomFactor", &TItem::FZoomFactor},
    {"browser", "useUrlInput", &TItem::FUseUrlInput},
    {"browser", "spaFallback", &TItem::FSpaFallback},

    {"advanced", "saveUserWinPos", &TItem::FSaveUserWinPos},
    {"advanced", "centerWin", &TItem::FCenterWin},
    {"advanced", "developer", &TItem::FDeveloper},
    {"advanced", "disableAboutFrm", &TItem::FDisableAboutFrm},
    {"advanced", "allStyles", &TItem::FAllStyles},
    {"advanced", "allLanguages", &TItem::FAllLanguages},
    {"advanced", "escExit", &TItem::FEscExit},
    {"advanced", "minToTrayOnClose", &TItem::FMinToTrayOnClose},
    {"advanced", "startupBehavior", &TItem::FStartupBehavior},
    {"advanced", "useStyleFontColor", &TItem::FUseStyleFontColor},
    {"advanced", "useShadow", &TItem::FUseShadow},
    {"advanced", "shadowColor", &TItem::FShadowColor},
    {"advanced", "shadowAlpha", &TItem::FShadowAlpha},
    {"advanced", "shadowOffsetX", &TItem::FShadowOffsetX},
    {"advanced", "shadowOffsetY", &TItem::FShadowOffsetY},
    {"advanced", "shadowBlur", &TItem::FShadowBlur},
    {"advanced", "popupAction", &TItem::FPopupAction},
    {"advanced", "targetLanguage", &TItem::FTargetLanguage},
    {"advanced", "noBranding", &TItem::FNoBranding},

    {"compiler", "oneInstance", &TItem::FOneInstance},
    {"compiler", "win32", &TItem::FWin32},
    {"compiler", "win64", &TItem::FWin64},
}};

// This setting is a JSON boolean rather than text, so it sits outside the key table and is read
// and written separately.
constexpr const char* RequireInternetKey = "requireInternet";
// Used both by the item constructor and by the legacy path when a style is empty.
constexpr const char* DefaultStyle = "Charcoal Dark Slate";

// The default scripts are comments only, one per line, lines joined with CR LF.
constexpr const char* DefaultJavaScript =
    "// Before <!DOCTYPE>,<html> and <head> tags:\r\n"
    "// Use Case: Critical setup code that needs to run before any HTML processing\r\n"
    "// Likely needs custom implementation or very early navigation event\r\n"
    "// Press F11 for full screen.";
constexpr const char* DefaultJavaScript2 =
    "// DOM Loaded: Inside <head> code:\r\n"
    "// Use Case: DOM manipulation, early initialization, before resources load\r\n"
    "// You need to run your code before images load\r\n"
    "// You're modifying the DOM structure early\r\n"
    "// Press F11 for full screen.";
constexpr const char* DefaultJavaScript3 =
    "// End of <body> code:\r\n"
    "// Use Case: Final initialization, analytics, page complete action\r\n"
    "// Page is fully constructed All elements are available\r\n"
    "// Press F11 for full screen.";

// For example, {"window", "width"} gives "window.width", while a top-level key has no prefix; the
// result is used only in error messages.
std::string QualifiedKey(const TSettingsKey& Entry) {
  return Entry.Section.empty() ? std::string(Entry.Key) : std::string(Entry.Section) + "." + std::string(Entry.Key);
}

// The text of a setting's value: a string as it is, a number as its decimal text, true/false as
// "true"/"false", null as empty. Arrays and objects carry no text a setting could hold, so they fail the load
// rather than being stored as something the document never said.
std::string ValueText(const nlohmann::json& Value, const TSettingsKey& Entry) {
  switch (Value.type()) {
  case nlohmann::json::value_t::string:
    return Value.get_ref<const std::string&>();
  case nlohmann::json::value_t::boolean:
    // Booleans become lower-case text, so a loaded value reads "true" where the constructor's
    // defaults read "True".
    return Value.get<bool>() ? "true" : "false";
  case nlohmann::json::value_t::null:
    return std::string();
  case nlohmann::json::value_t::number_integer:
  case nlohmann::json::value_t::number_unsigned:
  case nlohmann::json::value_t::number_float:
    // Only trees not made by ParseSettingsJSON hold binary numbers; their shortest text is the best there is.
    return Value.dump();
  default:
    // For example, "window": {"width": [900]} fails with a message naming "window.width" and
    // "array".
    throw EHostError("Setting \"" + QualifiedKey(Entry) + "\" must be text, a number or true/false, not " +
                     Value.type_name());
  }
}

// The member Name of Object, or nullptr when it is missing or null (a null member counts as missing).
const nlohmann::json* Member(const nlohmann::json& Object, std::string_view Name) {
  const auto It = Object.find(Name);
  if (It == Object.end() || It->is_null()) return nullptr;
  return &*It;
}

bool IsWebAddress(std::string_view Text) {
  // Only these schemes count as web addresses; any other home page is treated as a file path by
  // JSONToProject.
  return StartsText("http://", Text) || StartsText("https://", Text) || StartsText("ftp://", Text);
}

// Splits text into lines at CR LF, LF or CR; a break at the very end does not start another line.
std::vector<std::string> SplitLines(std::string_view Text) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] != '\r' && Text[I] != '\n') continue;
    // Each break ends the current line, so "a\n\nb" gives "a", "" and "b", and "\n" alone gives
    // one empty line.
    Lines.emplace_back(Text.substr(Start, I - Start));
    // A CR directly followed by LF is taken as one break, so "a\r\nb" gives two lines, not three.
    if (Text[I] == '\r' && I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    Start = I + 1;
  }
  if (Start < Text.size()) Lines.emplace_back(Text.substr(Start));
  return Lines;
}

// The JSON form starts with a line that is "{" alone, or "{" directly followed by a member name.
bool LooksLikeJSON(const std::string& FirstLine) {
  const std::string Line = Trim(FirstLine);
  // Inner spaces are not trimmed, so a first line "{ \"project\"" falls to the legacy path while
  // "{\"project\":{...}}" on one line counts as JSON.
  return Line == "{" || (Line.size() >= 2 && Line[0] == '{' && Line[1] == '"');
}

} // namespace

// Exposes the table in writer order for code outside this file.
std::span<const TSettingsKey> SettingsKeys() { return GSettingsKeys; }

// ---------------------------------------------------------------- TProjectItem

TProjectItem::TProjectItem(const std::string& AAppProject, const std::string& AVersion, const std::string& AGUID)
    : FAppTitle(AAppProject), FVersion(AVersion), FGUID(AGUID), FCompany("Your Company Name"),
      FAuthor("John Doe"), FCopyright("\xC2\xA9 Your Company Name"), FWebsite("https://www.example.com"),
      FEmail("info@example.com"), FWinWidth("900"), FWinHeight("500"), FWinTitle(AAppProject),
      FWinStayOnTop("False"), FWinShowMinBtn("True"), FWinShowMaxBtn("True"), FWinResizable("True"),
      FWinFullScreen("False"), FWinFrameless("False"), FUseTrayIcon("False"), FStyle(DefaultStyle),
      FAppMargin("30"), FAutoPlay("False"), FDisableWebSecurity("False"), FSaveUserWinPos("True"),
      FCenterWin("False"), FClearCache("False"), FDelUserDataFolder("False"), FDeveloper("False"),
      FDisableAboutFrm("False"), FAllStyles("False"), FAllLanguages("False"), FEscExit("False"),
      FMinToTrayOnClose("False"), FStartupBehavior("0"), FUseStyleFontColor("False"), FUseShadow("False"),
      FShadowColor("$000C0C0C"), FShadowAlpha("200"), FShadowOffsetY("10"), FShadowOffsetX("10"), FShadowBlur("5"),
      FPopupAction("4"), FTargetLanguage("English"), FBrowserColorScheme("Auto"), FNoBranding("False"),
      FJavaScript(DefaultJavaScript), FJavaScript2(DefaultJavaScript2), FJavaScript3(DefaultJavaScript3),
      FContextMenu("1"), FTitleType("0"), FOneInstance("False"), FWin32("True"), FWin64("True"),
      FUseStatusBar("False"), FUseSaveAsDownloader("False"), FZoomFactor("1.0"), FUseUrlInput("False"), FSpaFallback("False"),
      FRequireInternet(true), FContentHash(NewGUIDText()) {}

std::string TProjectItem::NewGUIDText() {
  std::array<unsigned char, 16> Bytes{};
  // RAND_bytes returns 1 only on success; any other result stops the GUID instead of using
  // unfilled bytes.
  if (RAND_bytes(Bytes.data(), static_cast<int>(Bytes.size())) != 1)
    throw EHostError("No random data available for a new GUID");
  // Random (version 4, RFC 4122 variant) identifier.
  Bytes[6] = static_cast<unsigned char>((Bytes[6] & 0x0F) | 0x40);
  // The top two bits of byte 8 become binary 10, and the high nibble of byte 6 above became 4.
  Bytes[8] = static_cast<unsigned char>((Bytes[8] & 0x3F) | 0x80);
  static constexpr char Digits[] = "0123456789ABCDEF";
  std::string Text = "{";
  for (size_t I = 0; I < Bytes.size(); ++I) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 upper-case hex digits,
    // wrapped in braces.
    if (I == 4 || I == 6 || I == 8 || I == 10) Text.push_back('-');
    Text.push_back(Digits[Bytes[I] >> 4]);
    Text.push_back(Digits[Bytes[I] & 0x0F]);
  }
  Text.push_back('}');
  return Text;
}

// ---------------------------------------------------------------- TProjectManager

TProjectManager::TProjectManager() : FCurrent(std::make_unique<TProjectItem>("New Project", "1.0.0.0", "")) {}

// A load that broke off leaves a plain new project behind, never a half-read one.
bool TProjectManager::FailLoad(const std::string& ResourceName, const char* Reason) {
  // The reason is traced before the item is replaced with a new project.
  Trace("LoadProjectFromResource: Failed to load resource ", ResourceName, ": ", Reason);
  FCurrent = std::make_unique<TProjectItem>("New Project", "1.0", "");
  return false;
}

bool TProjectManager::LoadProjectFromResource(const std::string& ResourceName) {
  // FCurrent is replaced before reading, so even a successful load starts from defaults with an
  // empty title and "Version: 1.00". The constructor also gives the item a fresh contentHash.
  FCurrent = std::make_unique<TProjectItem>("", "Version: 1.00", "");
  try {
    // A missing resource throws here and ends up in FailLoad like any other error.
    const std::vector<uint8_t>* Resource = ProgramResources().FindResource(RT_RCDATA, ResourceName);
    if (!Resource) throw EHostError("Resource not found: " + ResourceName);
    // Deciphering with the wrong password does not throw; ReadDocumentText catches the resulting
    // noise with its UTF-8 check.
    const std::vector<uint8_t> Plain = THTMLEncryption::DecryptBytes(*Resource, THTMLEncryption::GetPassword());
    return ReadDocumentText(std::string(Plain.begin(), Plain.end()), ResourceName);
  } catch (const std::exception& E) {
    return FailLoad(ResourceName, E.what());
  }
}

bool TProjectManager::LoadProjectFromText(const std::string& Text, const std::string& ResourceName) {
  // This is the same as the resource path without the lookup and deciphering, for text that is
  // already plain.
  FCurrent = std::make_unique<TProjectItem>("", "Version: 1.00", "");
  try {
    return ReadDocumentText(Text, ResourceName);
  } catch (const std::exception& E) {
    return FailLoad(ResourceName, E.what());
  }
}

bool TProjectManager::ReadDocumentText(const std::string& Text, const std::string& ResourceName) {
  std::string_view Body = Text;
  // A leading UTF-8 byte-order mark is dropped so it cannot hide the "{" that LooksLikeJSON looks
  // for.
  if (Body.starts_with("\xEF\xBB\xBF")) Body.remove_prefix(3);
  // Deciphering under the wrong password yields noise rather than an error; noise is practically never
  // valid UTF-8, so this is where an undecipherable resource is caught instead of passing for a legacy one.
  if (!IsValidUtf8(Body)) throw EHostError("The deciphered resource is not UTF-8 text");

  const std::vector<std::string> Lines = SplitLines(Body);
  // Text that is empty, or only a byte-order mark, returns false without FailLoad, so FCurrent
  // stays the fresh item made by the caller.
  if (Lines.empty()) {
    Trace("LoadProjectFromResource: Resource is empty: ", ResourceName);
    return false;
  }

  if (!LooksLikeJSON(Lines.front())) return LoadLegacyProjectFromResource(Lines);

  std::string Joined;
  Joined.reserve(Body.size() + Lines.size());
  for (size_t I = 0; I < Lines.size(); ++I) {
    // Lines are rejoined with CR LF whatever breaks the text had, so ParseSettingsJSON always sees
    // one form of line break.
    if (I > 0) Joined.append("\r\n");
    Joined.append(Lines[I]);
  }
  const nlohmann::json Root = ParseSettingsJSON(Joined);
  // A document whose top level is an array or a scalar is refused here.
  if (!Root.is_object()) throw EHostError("The settings document is not a JSON object");
  // JSONToProject traps its own errors and returns false, leaving the fields it already assigned
  // in FCurrent.
  if (!JSONToProject(Root, *FCurrent, FCurrentProjectPath)) return false;

  // The name mirrors the loaded title and the tag is set to 1.
  FCurrent->FName = FCurrent->FAppTitle;
  FCurrent->FValue = 1;
  FCurrent->FContent.clear();
  Trace("LoadProjectFromResource: Loaded JSON resource: ", ResourceName);
  return true;
}

bool TProjectManager::LoadLegacyProjectFromResource(const std::vector<std::string>& /*Lines*/) {
  TProjectItem& Item = *FCurrent;
  // The items the loaders create have an empty GUID, so this path always generates a new one.
  if (Item.FGUID.empty()) Item.FGUID = TProjectItem::NewGUIDText();
  if (Item.FStyle.empty()) Item.FStyle = DefaultStyle;
  Item.FName = Item.FAppTitle;
  Item.FValue = 1;
  Item.FContent.clear();
  return true;
}

bool TProjectManager::JSONToProject(const nlohmann::json& JSONObj, TProjectItem& Project,
                                    const std::string& ProjectPath) {
  try {
    if (!JSONObj.is_object()) throw EHostError("The settings document is not a JSON object");
    const nlohmann::json* ProjectObj = Member(JSONObj, "project");
    // A document with no "project" member, or one that is not an object, is refused as a whole.
    if (!ProjectObj || !ProjectObj->is_object())
      throw EHostError("The settings document has no \"project\" object");

    // The table lists each section's keys together; a section's object is looked up once, when its first
    // key comes by. A missing section keeps the defaults; a present one must be an object and then assigns
    // every key it owns, missing ones as empty text.
    std::string_view SectionName;
    const nlohmann::json* Source = ProjectObj;
    for (const TSettingsKey& Entry : GSettingsKeys) {
      // A new section name triggers one lookup. For example, "window": null keeps every window
      // default, "window": {} makes every window field empty text, and "window": 5 fails the load.
      if (Entry.Section != SectionName) {
        SectionName = Entry.Section;
        Source = SectionName.empty() ? ProjectObj : Member(*ProjectObj, SectionName);
        if (Source && !Source->is_object())
          throw EHostError("Settings section \"" + std::string(SectionName) + "\" is not an object");
      }
      // Top-level keys always have a source, so a document without "contentHash" leaves that field
      // empty rather than keeping the constructor's fresh value.
      if (!Source) continue;
      const nlohmann::json* Value = Member(*Source, Entry.Key);
      // The member pointer in the table chooses which string of Project receives the text.
      Project.*Entry.Field = Value ? ValueText(*Value, Entry) : std::string();
    }

    // An empty startup behaviour becomes "0", its constructor default.
    if (Project.FStartupBehavior.empty()) Project.FStartupBehavior = "0";

    const nlohmann::json* RequireInternet = Member(*ProjectObj, RequireInternetKey);
    // Only a literal false turns the check off: a missing member, a null member or the string
    // "false" all leave it true.
    Project.FRequireInternet = !(RequireInternet && RequireInternet->is_boolean()) || RequireInternet->get<bool>();

    // A relative start page of a project file is relative to the project's folder.
    if (!ProjectPath.empty() && !Project.FHomePage.empty() && !IsWebAddress(Project.FHomePage)) {
      const std::filesystem::path Page(Project.FHomePage);
      if (Page.is_relative())
        Project.FHomePage = (std::filesystem::path(ProjectPath).parent_path() / Page).lexically_normal().string();
    }
    return true;
  } catch (const std::exception& E) {
    // Every error becomes a traced false, so callers never see the exception.
    Trace("JSONToProject Error: ", E.what());
    return false;
  }
}

nlohmann::ordered_json TProjectManager::ProjectToJSON(const TProjectItem& Project) {
  nlohmann::ordered_json ProjectObj = nlohmann::ordered_json::object();
  for (const TSettingsKey& Entry : GSettingsKeys) {
    // operator[] creates a section's object on its first key, and ordered_json keeps insertion
    // order, so the output follows the table.
    nlohmann::ordered_json& Target = Entry.Section.empty() ? ProjectObj : ProjectObj[std::string(Entry.Section)];
    Target[std::string(Entry.Key)] = Project.*Entry.Field;
  }
  // This is written after the sections, as the last member of "project".
  ProjectObj[RequireInternetKey] = Project.FRequireInternet;

  nlohmann::ordered_json Root = nlohmann::ordered_json::object();
  // The project object is wrapped in an envelope that also carries a file version of "2.0".
  Root["fileVersion"] = "2.0";
  Root["project"] = std::move(ProjectObj);
  return Root;
}

std::vector<uint8_t> TProjectManager::EncipherSettingsDocument(const TProjectItem& Project) {
  // Indented, so the first line is "{" alone: the form the loader recognises as JSON.
  std::string Text;
  try {
    // dump throws when a field holds text that is not valid UTF-8; that error is passed on as
    // EHostError.
    Text = ProjectToJSON(Project).dump(4);
  } catch (const nlohmann::json::exception& E) {
    throw EHostError(std::string("The settings cannot be written: ") + E.what());
  }
  const std::span<const uint8_t> Bytes(reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
  // The same password that LoadProjectFromResource uses to decipher is used here, so the loader
  // can read this output back.
  return THTMLEncryption::EncryptBytes(Bytes, THTMLEncryption::GetPassword());
}

} // namespace Lanternfold
