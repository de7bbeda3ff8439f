#pragma once
// Interface languages. The host's user-facing texts are looked up by four-digit code in the active language
// table: a JSON object of code -> text held in an RCDATA resource "Language_" + the language name in lower
// case (or as a member of the combined resource "Language"). "Language_index" lists the languages a user
// may pick, separated by commas. One table is active for the whole process; none at start.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/ILanguagePicker.h"
#include "platform/IRegistryStore.h"

namespace Lanternfold {

class TProjectItem;
class TResourceTable;

// Codes of the texts the host uses.
namespace LanguageCode {
inline constexpr std::string_view About = "0001";
// Labels of the advanced.popupAction values "1" to "5".
inline constexpr std::string_view PopupPreventAll = "0076";
inline constexpr std::string_view PopupSameWindow = "0077";
inline constexpr std::string_view PopupBrowserWindow = "0078";
inline constexpr std::string_view PopupBrowserTab = "0079";
inline constexpr std::string_view PopupModalDialog = "0080";
// About window.
inline constexpr std::string_view Continue = "0433";
inline constexpr std::string_view Compiled = "0459";
inline constexpr std::string_view CreatedWith = "0460";
// Menu captions (see MenuLanguageItems).
inline constexpr std::string_view Help = "0463";
inline constexpr std::string_view Cut = "0464";
inline constexpr std::string_view Copy = "0465";
inline constexpr std::string_view Paste = "0466";
inline constexpr std::string_view Undo = "0467";
inline constexpr std::string_view Redo = "0468";
inline constexpr std::string_view Home = "0469";
inline constexpr std::string_view Back = "0470";
inline constexpr std::string_view Forward = "0471";
inline constexpr std::string_view TakeScreenshot = "0472";
inline constexpr std::string_view Print = "0473";
inline constexpr std::string_view MinimizeToTray = "0474";
inline constexpr std::string_view ExitApplication = "0475";
inline constexpr std::string_view ShowWindow = "0477";
inline constexpr std::string_view EnablePopout = "0478";
inline constexpr std::string_view PositionPopout = "0479";
inline constexpr std::string_view EdgeLeft = "0480";
inline constexpr std::string_view EdgeTop = "0481";
inline constexpr std::string_view EdgeRight = "0482";
inline constexpr std::string_view EdgeBottom = "0483";
inline constexpr std::string_view MinimizeToSystemTray = "0484";
inline constexpr std::string_view RunAtStartup = "0485";
inline constexpr std::string_view StartMinimized = "0486";
inline constexpr std::string_view StartMaximized = "0487";
inline constexpr std::string_view DeveloperConsole = "0488";
// Address prompt.
inline constexpr std::string_view UrlPromptTitle = "0543";
inline constexpr std::string_view UrlPromptText = "0544";
// Missing-runtime dialog: first line, second label, closing line.
inline constexpr std::string_view RuntimeRequired = "0658";
inline constexpr std::string_view RuntimeExplanation = "0659";
inline constexpr std::string_view RuntimeInstruction = "0660";
// Start-up connection check.
inline constexpr std::string_view InternetRequired = "0741";
inline constexpr std::string_view LanguageMenu = "0807";
} // namespace LanguageCode

// Every code above: each language table the host ships holds all of them.
std::span<const std::string_view> HostLanguageCodes();

inline constexpr std::string_view LanguageResourcePrefix = "Language_";
inline constexpr std::string_view CombinedLanguageResource = "Language";
inline constexpr std::string_view LanguageIndexResource = "Language_index";
// The user's language: a text value under the registry base + "\Settings".
inline constexpr std::string_view UserLanguageValue = "UserLanguage";
inline constexpr std::string_view LanguageLoadFailedMessage = "Failed to Load Resource Language!";
inline constexpr std::string_view LanguagePickerCaption = "Select Language / Seleccionar Idioma";
inline constexpr std::string_view LanguagePickerPrompt =
    "Please select your preferred language:\r\nPor favor selecciona tu idioma preferido:";

// Adds the host's own language tables and index to Table (compiled into the executable by the build).
void AddLanguageResources(TResourceTable& Table);

// Makes the named language's table active: the resource "Language_" + lower-case Name (names of resources
// ignore letter case) when the program has it, else the member Name (exact letter case) of the combined
// resource "Language". False when that resource holds no JSON object, or when neither resource has the
// table; the active table then stays as it was.
bool LoadLanguage(std::string_view Name);
// The code's text in the active table with every backslash-"n" pair turned into CR LF; empty when no table
// is active or the code is missing.
std::string GetLanguageText(std::string_view Code);
bool LanguageLoaded();
// Back to the start state: no active table.
void UnloadLanguage();

// The text of the language index resource; empty when it is missing or unreadable.
std::string ReadLanguageIndex();
// Fills Combo with the trimmed, non-empty entries of the language index and selects the one equal to
// Current (letter case ignored), else the first. True when the list has entries.
bool FillLanguageCombo(TLanguageCombo& Combo, std::string_view Current);
// Shows the picker: the selected entry when closed with OK (empty when the list is empty), else Current.
std::string ShowLanguagePicker(ILanguagePicker& Picker, std::string_view Current);

// Registry key of the user's choices for the application whose registry base is given.
std::string LanguageSettingsKey(std::string_view RegistryBase);

// The menu items whose captions follow the language table.
struct TMenuLanguageItem {
  std::string_view Item;
  std::string_view Code;
  bool OnlyWhenVisible; // the language items: captioned only while shown
};
std::span<const TMenuLanguageItem> MenuLanguageItems();

// The menu items that exist, registered by name by whoever builds the menus.
class TMenuCaptions {
public:
  using TSetCaption = std::function<void(const std::string& Caption)>;
  using TIsVisible = std::function<bool()>;
  // Registers (or replaces) the item called Item. IsVisible may be empty: the item counts as visible.
  void Register(std::string Item, TSetCaption SetCaption, TIsVisible IsVisible = {});
  void Unregister(const std::string& Item);

private:
  friend void ApplyMenuLanguage(const TMenuCaptions& Menus);
  struct TTarget {
    TSetCaption SetCaption;
    TIsVisible IsVisible;
  };
  std::map<std::string, TTarget, std::less<>> FItems;
};

// Sets the caption of every registered item of MenuLanguageItems from the active table (a missing code
// gives an empty caption); the language items are left alone while hidden.
void ApplyMenuLanguage(const TMenuCaptions& Menus);

// Chooses and loads the interface language at start (before the main window's FormCreate). With
// advanced.allLanguages on, the user's stored language is used; when none is stored yet, StyleForPicker
// runs (it applies ui.style so the dialog is styled), the picker is shown and its answer stored. Then the
// user's language, advanced.targetLanguage and "English" are tried in turn (without allLanguages only the
// last two). False when none loads: the caller shows LanguageLoadFailedMessage and carries on.
bool ChooseStartLanguage(const TProjectItem& Settings, IRegistryStore& Registry, std::string_view RegistryBase,
                         ILanguagePicker& Picker, const std::function<void()>& StyleForPicker);

// The language menu items: shows the picker with the stored language (default advanced.targetLanguage);
// a different choice (letter case ignored) is stored and, when its table loads, applied to Menus. True
// when a new table became active.
bool ChangeLanguage(const TProjectItem& Settings, IRegistryStore& Registry, std::string_view RegistryBase,
                    ILanguagePicker& Picker, const TMenuCaptions& Menus);

} // namespace Lanternfold
