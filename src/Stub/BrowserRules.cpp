/*
 * Pure helpers that turn settings and command-line values into the browser's launch arguments,
 * start address, zoom factor, injected script text and window caption. They keep no state, so each
 * result depends only on the arguments. The one exception is UserDecimalSeparator, which reads the
 * C locale and returns a value of the kind ParseZoomFactor takes as its separator.
 */
#include "BrowserRules.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>

#include "TextUtils.h"
#include "content/Utilities.h"

namespace Lanternfold {

std::string BuildBrowserArguments(const TProjectItem& Settings) {
  std::vector<std::string> Parts;
  // Parts keeps a fixed order: the two switches first, then FBrowserArgs appended as one unsplit
  // piece. Only present parts are joined, so with both switches off and FBrowserArgs "--a --b" the
  // result is exactly "--a --b", with no leading blank.
  if (IsTrue(Settings.FAutoPlay)) Parts.emplace_back("--autoplay-policy=no-user-gesture-required");
  if (IsTrue(Settings.FDisableWebSecurity)) Parts.emplace_back("--disable-web-security");
  if (!Settings.FBrowserArgs.empty()) Parts.push_back(Settings.FBrowserArgs);
  std::string Result;
  for (const auto& Part : Parts) {
    if (!Result.empty()) Result += ' ';
    Result += Part;
  }
  return Result;
}

bool IsRoutedAddress(std::string_view Uri) {
  constexpr std::string_view Prefix = "file:///";
  if (Uri.substr(0, Prefix.size()) != Prefix) return false;
  std::string_view Path = Uri.substr(Prefix.size());
  Path = Path.substr(0, Path.find_first_of("?#"));
  const size_t Slash = Path.rfind('/');
  const std::string_view Last = Slash == std::string_view::npos ? Path : Path.substr(Slash + 1);
  return Last.find('.') == std::string_view::npos;
}

std::string ChooseStartAddress(const TCommandLine& CommandLine, const std::string& HomePage) {
  if (!CommandLine.Url.empty()) return CommandLine.Url;
  if (IsWebUrl(HomePage)) return HomePage;
  const auto Pos = HomePage.find_last_of("\\:");
  return "file:///" + (Pos == std::string::npos ? HomePage : HomePage.substr(Pos + 1));
}

char UserDecimalSeparator() {
  const std::lconv* Conv = std::localeconv();
  // A null lconv, a null decimal_point and an empty decimal_point all fall back to '.'.
  return Conv && Conv->decimal_point && Conv->decimal_point[0] ? Conv->decimal_point[0] : '.';
}

double ParseZoomFactor(std::string_view Text, char DecimalSeparator) {
  std::string Number = Trim(Text);
  // Only the user's separator is a decimal point; the other one makes the text invalid.
  if (DecimalSeparator != '.') {
    if (Number.find('.') != std::string::npos) return 1.0;
    // from_chars always reads '.' whatever the locale, so the user's separator is swapped in: with
    // ',' the text "1,5" becomes "1.5".
    std::replace(Number.begin(), Number.end(), DecimalSeparator, '.');
  }
  // from_chars rejects a leading '+', so it is dropped here and "+2" reads as 2.
  if (!Number.empty() && Number[0] == '+') Number.erase(0, 1);
  double Value = 0;
  const char* End = Number.data() + Number.size();
  auto [Ptr, Ec] = std::from_chars(Number.data(), End, Value);
  // Trailing text such as "1.5x", an out-of-range value, NaN and infinity all give 1.0. A valid
  // number is clamped, so "0" gives 0.1 and "9" gives 5.0.
  if (Number.empty() || Ec != std::errc() || Ptr != End || !std::isfinite(Value)) return 1.0;
  return std::clamp(Value, 0.1, 5.0);
}

std::string JoinScriptItems(const std::vector<std::string>& Items) {
  std::string Out;
  for (const auto& Item : Items) {
    size_t Start = 0;
    while (Start < Item.size()) {
      size_t End = Item.find_first_of("\r\n", Start);
      if (End == std::string::npos) End = Item.size();
      Out.append(Item, Start, End - Start).append("\r\n");
      // CR directly followed by LF is a single break; skipping the LF keeps it from adding an
      // empty line. So {"a\nb", "c\r\n"} gives "a\r\nb\r\nc\r\n", and an empty item adds nothing.
      if (End < Item.size() && Item[End] == '\r' && End + 1 < Item.size() && Item[End + 1] == '\n') ++End;
      Start = End + 1;
    }
  }
  return Out;
}

std::string CaptionForTitle(const std::string& TitleType, const std::string& WindowTitle, const std::string& PageTitle,
                            const std::string& CurrentCaption) {
  if (TitleType == "1") return PageTitle;
  if (TitleType == "2") return WindowTitle + " : " + PageTitle;
  return CurrentCaption;
}

} // namespace Lanternfold
