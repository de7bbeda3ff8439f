/*
 * Loads language tables, JSON objects that map text codes to texts, from the running program's
 * resources and serves their texts to the host, its menus and a language picker. LoadLanguage
 * tries a resource for the one language, then a member of a combined resource, and on success
 * makes that table the active one. The active table sits behind a shared pointer guarded by a
 * lock: writers swap the pointer, and readers copy it and look up without holding the lock. The
 * picker lists names from a comma-separated index resource, and the user's choice is stored under
 * a registry key so that a later start asks only when nothing is stored. ApplyMenuLanguage pushes
 * the active texts into whichever menu items were registered with a TMenuCaptions.
 */
#include "settings/Language.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "content/ResourceTable.h"
#include "settings/ProjectManager.h"
#include "settings/RegistrySettings.h"

namespace Lanternfold {

namespace {

// HostLanguageCodes hands out this array as a span.
constexpr std::string_view AllHostCodes[] = {
    LanguageCode::About,
    LanguageCode::PopupPreventAll,
    LanguageCode::PopupSameWindow,
    LanguageCode::PopupBrowserWindow,
    LanguageCode::PopupBrowserTab,
    LanguageCode::PopupModalDialog,
    LanguageCode::Continue,
    LanguageCode::Compiled,
    LanguageCode::CreatedWith,
    LanguageCode::Help,
    LanguageCode::Cut,
    LanguageCode::Copy,
    LanguageCode::Paste,
    LanguageCode::Undo,
    LanguageCode::Redo,
    LanguageCode::Home,
    LanguageCode::Back,
    LanguageCode::Forward,
    LanguageCode::TakeScreenshot,
    LanguageCode::Print,
    LanguageCode::MinimizeToTray,
    LanguageCode::ExitApplication,
    LanguageCode::ShowWindow,
    LanguageCode::EnablePopout,
    LanguageCode::PositionPopout,
    LanguageCode::EdgeLeft,
    LanguageCode::EdgeTop,
    LanguageCode::EdgeRight,
    LanguageCode::EdgeBottom,
    LanguageCode::MinimizeToSystemTray,
    LanguageCode::RunAtStartup,
    LanguageCode::StartMinimized,
    LanguageCode::StartMaximized,
    LanguageCode::DeveloperConsole,
    LanguageCode::UrlPromptTitle,
    LanguageCode::UrlPromptText,
    LanguageCode::RuntimeRequired,
    LanguageCode::RuntimeExplanation,
    LanguageCode::RuntimeInstruction,
    LanguageCode::InternetRequired,
    LanguageCode::LanguageMenu,
};

// Each row names a menu item, the code whose text becomes its caption, and whether the caption is
// set only while the item is visible. Several codes appear twice because the context and tray
// menus share texts.
constexpr TMenuLanguageItem MenuItems[] = {
    // Context menu.
    {"About1", LanguageCode::About, false},
    {"Help2", LanguageCode::Help, false},
    {"Cut1", LanguageCode::Cut, false},
    {"Copy1", LanguageCode::Copy, false},
    {"Paste1", LanguageCode::Paste, false},
    {"Undo1", LanguageCode::Undo, false},
    {"Repeat1", LanguageCode::Redo, false},
    {"mnuHome", LanguageCode::Home, false},
    {"mnuBack", LanguageCode::Back, false},
    {"mnuForward", LanguageCode::Forward, false},
    {"TakeScreenshot1", LanguageCode::TakeScreenshot, false},
    {"Print1", LanguageCode::Print, false},
    {"MinimizetoTray1", LanguageCode::MinimizeToTray, false},
    {"ExitApplication1", LanguageCode::ExitApplication, false},
    {"Language1", LanguageCode::LanguageMenu, true},
    // Tray menu.
    {"About2", LanguageCode::About, false},
    {"Help1", LanguageCode::Help, false},
    {"ShowWindow1", LanguageCode::ShowWindow, false},
    {"UsePopout1", LanguageCode::EnablePopout, false},
    {"PopoutPosition1", LanguageCode::PositionPopout, false},
    {"Left1", LanguageCode::EdgeLeft, false},
    {"Top1", LanguageCode::EdgeTop, false},
    {"Right1", LanguageCode::EdgeRight, false},
    {"Bottom1", LanguageCode::EdgeBottom, false},
    {"MinimizetoSystemTray2", LanguageCode::MinimizeToSystemTray, false},
    {"RunatWindowStartup1", LanguageCode::RunAtStartup, false},
    {"StartMinimized2", LanguageCode::StartMinimized, false},
    {"StartMaximized2", LanguageCode::StartMaximized, false},
    {"DeveloperConsole1", LanguageCode::DeveloperConsole, false},
    {"LanguageMenuItem", LanguageCode::LanguageMenu, true},
    {"Exit2", LanguageCode::ExitApplication, false},
};

// The active table; null while none is active.
std::mutex GLanguageLock;
// The pointer is to a const table, so a reader's copy keeps a table alive and unchanged after
// another thread activates a new one.
std::shared_ptr<const nlohmann::json> GActiveTable;

void Activate(nlohmann::json Table) {
  // The table is moved into shared storage before the lock is taken, so the lock covers only the
  // pointer swap.
  auto Shared = std::make_shared<const nlohmann::json>(std::move(Table));
  std::lock_guard Guard(GLanguageLock);
  GActiveTable = std::move(Shared);
}

// A resource of the running program as UTF-8 text (malformed sequences become U+FFFD); nullopt when it is
// missing or the program's resources cannot be read.
std::optional<std::string> ResourceText(std::string_view Name) {
  // Any std::exception from the lookup or the conversion is traced and becomes nullopt, so
  // LoadLanguage reports failure rather than throwing.
  try {
    const auto* Data = ProgramResources().FindResource(RT_RCDATA, Name);
    if (Data == nullptr) return std::nullopt;
    const std::string_view Raw(reinterpret_cast<const char*>(Data->data()), Data->size());
    // Valid UTF-8 is copied as it is; only invalid text goes through the UTF-16 round trip.
    return IsValidUtf8(Raw) ? std::string(Raw) : Utf16ToUtf8(Utf8ToUtf16(Raw));
  } catch (const std::exception& Error) {
    Trace("LoadLanguage: cannot read resource ", Name, ": ", Error.what());
    return std::nullopt;
  }
}

std::optional<nlohmann::json> ParseJson(const std::string& Text) {
  try {
    // A parse error becomes nullopt, letting callers treat malformed JSON like a missing table.
    return nlohmann::json::parse(Text);
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// Turns each backslash followed by "n" into CR LF: "Line\\nNext" becomes "Line", CR LF, "Next". A
// backslash at the very end, or before any other character, is kept.
std::string ReplaceBackslashN(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\\' && I + 1 < Text.size() && Text[I + 1] == 'n') {
      Out += "\r\n";
      ++I;
    } else {
      Out += Text[I];
    }
  }
  return Out;
}

} // namespace

std::span<const std::string_view> HostLanguageCodes() { return AllHostCodes; }

std::span<const TMenuLanguageItem> MenuLanguageItems() { return MenuItems; }

bool LoadLanguage(std::string_view Name) {
  // The per-language resource name uses the lowercased name, so "English" and "english" find the
  // same resource.
  const std::string ResourceName = std::string(LanguageResourcePrefix) + LowerCase(Name);
  // When this resource exists but does not hold a JSON object, the call fails here without trying
  // the combined resource.
  if (const auto Text = ResourceText(ResourceName)) {
    auto Table = ParseJson(*Text);
    // A table that is not a JSON object is refused and the active table stays: clearing it would leave
    // every text of the program empty after a failed change of language.
    if (!Table || !Table->is_object()) {
      Trace("LoadLanguage: ", ResourceName, " is not a language table");
      return false;
    }
    Activate(std::move(*Table));
    return true;
  }
  const auto Combined = ResourceText(CombinedLanguageResource);
  if (!Combined) return false;
  auto Tables = ParseJson(*Combined);
  if (!Tables || !Tables->is_object()) return false;
  // The combined resource is searched with Name exactly as given, so here letter case must match
  // the member name.
  const auto Member = Tables->find(std::string(Name));
  if (Member == Tables->end() || !Member->is_object()) return false;
  Activate(std::move(*Member));
  return true;
}

// Returns an empty string when no table is active, the code is missing, or its value is an array,
// object or null.
std::string GetLanguageText(std::string_view Code) {
  std::shared_ptr<const nlohmann::json> Table;
  {
    std::lock_guard Guard(GLanguageLock);
    // Only the pointer copy runs under the lock; the lookup and conversion below use the private
    // copy.
    Table = GActiveTable;
  }
  if (!Table) return {};
  const auto Found = Table->find(std::string(Code));
  if (Found == Table->end()) return {};
  // A string gives its text, a number or truth value its literal text; anything else counts as no text.
  std::string Text;
  if (Found->is_string())
    Text = Found->get<std::string>();
  else if (Found->is_number() || Found->is_boolean())
    Text = Found->dump();
  return ReplaceBackslashN(Text);
}

bool LanguageLoaded() {
  std::lock_guard Guard(GLanguageLock);
  return GActiveTable != nullptr;
}

void UnloadLanguage() {
  std::lock_guard Guard(GLanguageLock);
  GActiveTable.reset();
}

// ------------------------------------------------------------------------------------------------- picker

std::string ReadLanguageIndex() { return ResourceText(LanguageIndexResource).value_or(std::string()); }

// Splits the index at commas, trims each piece and drops empty ones: "English, French,,German"
// gives three items. Looping while Start is at most the size handles the piece after the last
// comma; an empty index yields no items and false.
bool FillLanguageCombo(TLanguageCombo& Combo, std::string_view Current) {
  Combo.Items.clear();
  Combo.ItemIndex = -1;
  const std::string Index = ReadLanguageIndex();
  size_t Start = 0;
  while (Start <= Index.size()) {
    const size_t Comma = std::min(Index.find(',', Start), Index.size());
    std::string Entry = Trim(std::string_view(Index).substr(Start, Comma - Start));
    if (!Entry.empty()) Combo.Items.push_back(std::move(Entry));
    Start = Comma + 1;
  }
  if (Combo.Items.empty()) return false;
  // Selection defaults to the first item and moves to the first case-insensitive match of Current.
  Combo.ItemIndex = 0;
  for (size_t I = 0; I < Combo.Items.size(); ++I) {
    if (SameText(Combo.Items[I], Current)) {
      Combo.ItemIndex = static_cast<int>(I);
      break;
    }
  }
  return true;
}

std::string ShowLanguagePicker(ILanguagePicker& Picker, std::string_view Current) {
  TLanguagePickerDialog Dialog;
  Dialog.Caption = LanguagePickerCaption;
  Dialog.Prompt = LanguagePickerPrompt;
  FillLanguageCombo(Dialog.Combo, Current);
  const auto Chosen = Picker.ShowLanguagePicker(Dialog);
  // A picker that returns no index keeps the current language.
  if (!Chosen) return std::string(Current);
  // An index outside the list gives an empty string, not the current language.
  if (*Chosen < 0 || static_cast<size_t>(*Chosen) >= Dialog.Combo.Items.size()) return {};
  return Dialog.Combo.Items[static_cast<size_t>(*Chosen)];
}

// For example, a base of "Software\\App" gives "Software\\App\\Settings".
std::string LanguageSettingsKey(std::string_view RegistryBase) { return std::string(RegistryBase) + "\\Settings"; }

// ------------------------------------------------------------------------------------------------- menus

void TMenuCaptions::Register(std::string Item, TSetCaption SetCaption, TIsVisible IsVisible) {
  // Registering the same item again replaces its earlier caption setter and visibility test.
  FItems.insert_or_assign(std::move(Item), TTarget{std::move(SetCaption), std::move(IsVisible)});
}

void TMenuCaptions::Unregister(const std::string& Item) { FItems.erase(Item); }

void ApplyMenuLanguage(const TMenuCaptions& Menus) {
  for (const auto& Entry : MenuItems) {
    const auto Found = Menus.FItems.find(Entry.Item);
    // Items never registered, or registered without a caption setter, are skipped.
    if (Found == Menus.FItems.end() || !Found->second.SetCaption) continue;
    // A visibility-gated item is skipped only when it has a visibility test and that test returns
    // false.
    if (Entry.OnlyWhenVisible && Found->second.IsVisible && !Found->second.IsVisible()) continue;
    Found->second.SetCaption(GetLanguageText(Entry.Code));
  }
}

// ------------------------------------------------------------------------------------------ choosing

bool ChooseStartLanguage(const TProjectItem& Settings, IRegistryStore& Registry, std::string_view RegistryBase,
                         ILanguagePicker& Picker, const std::function<void()>& StyleForPicker) {
  // The stored user choice matters only when the settings allow every language.
  if (IsTrue(Settings.FAllLanguages)) {
    const std::string Key = LanguageSettingsKey(RegistryBase);
    std::string UserLanguage = ReadRegString(Registry, Key, UserLanguageValue, "");
    if (UserLanguage.empty()) {
      if (StyleForPicker) StyleForPicker();
      UserLanguage = ShowLanguagePicker(Picker, Settings.FTargetLanguage);
      // The picker's answer is stored even when it is empty; an empty value makes the next start
      // ask again.
      WriteRegString(Registry, Key, UserLanguageValue, UserLanguage);
    }
    if (LoadLanguage(UserLanguage)) return true;
  }
  // The fallback order is the user's choice, then the project's target language, then "English";
  // false only when all three fail to load.
  return LoadLanguage(Settings.FTargetLanguage) || LoadLanguage("English");
}

bool ChangeLanguage(const TProjectItem& Settings, IRegistryStore& Registry, std::string_view RegistryBase,
                    ILanguagePicker& Picker, const TMenuCaptions& Menus) {
  const std::string Key = LanguageSettingsKey(RegistryBase);
  // With nothing stored, the project's target language counts as current.
  const std::string Current = ReadRegString(Registry, Key, UserLanguageValue, Settings.FTargetLanguage);
  const std::string Choice = ShowLanguagePicker(Picker, Current);
  // Picking the current language again, in any letter case, changes nothing.
  if (SameText(Choice, Current)) return false;
  // The choice is stored before loading it, so a language that fails to load stays stored while
  // the menus keep their old captions.
  WriteRegString(Registry, Key, UserLanguageValue, Choice);
  if (!LoadLanguage(Choice)) return false;
  ApplyMenuLanguage(Menus);
  return true;
}

} // namespace Lanternfold
