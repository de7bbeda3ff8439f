/*
 * Turns colour text into a 0x00BBGGRR value in three tries: the named-colour table first, then a
 * signed decimal or "$"/"0x" hexadecimal number, and last the whole text read as bare hexadecimal
 * digits. ColorToRGB splits such a value into its bytes.
 */
#include "chrome/ColorText.h"

#include <array>
#include <charconv>
#include <limits>

#include "TextUtils.h"

namespace Lanternfold {

namespace {

struct TNamedColor {
  std::string_view Name;
  uint32_t Value;
};

constexpr std::array<TNamedColor, 24> GNamedColors = {{
    {"clBlack", 0x000000},     {"clMaroon", 0x000080}, {"clGreen", 0x008000},      {"clOlive", 0x008080},
    {"clNavy", 0x800000},      {"clPurple", 0x800080}, {"clTeal", 0x808000},       {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},    {"clRed", 0x0000FF},    {"clLime", 0x00FF00},       {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},      {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF},    {"clMedGray", 0xA4A0A0},
    {"clLtGray", 0xC0C0C0},    {"clDkGray", 0x808080}, {"clNone", clNone},         {"clDefault", clDefault},
}};

// A 32-bit whole number: optional sign, then "$" or "0x" and hexadecimal digits, or decimal digits. Decimal
// values must fit a signed 32-bit number; hexadecimal ones any 32-bit pattern. Negative values wrap.
std::optional<uint32_t> ParseWholeNumber(std::string_view Text) {
  // Only one leading sign is taken. A second sign, or a sign after the prefix as in "$-5", is
  // refused at the next check.
  bool Negative = false;
  if (!Text.empty() && (Text[0] == '-' || Text[0] == '+')) {
    Negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  int Base = 10;
  if (Text.starts_with('$')) {
    Base = 16;
    Text.remove_prefix(1);
  } else if (Text.starts_with("0x") || Text.starts_with("0X")) {
    Base = 16;
    Text.remove_prefix(2);
  }
  // This also refuses a prefix with no digits, such as "$" or "0x" on its own.
  if (Text.empty() || Text[0] == '-' || Text[0] == '+') return std::nullopt;
  uint64_t Value = 0;
  const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value, Base);
  // The whole text must be digits. "12ab" read as decimal fails here, and so does any value too
  // large for 64 bits.
  if (Error != std::errc() || End != Text.data() + Text.size()) return std::nullopt;
  // A negative decimal may go one higher so that "-2147483648" fits. "2147483648" without the sign
  // is refused.
  const uint64_t Limit = Base == 16 ? std::numeric_limits<uint32_t>::max()
                                    : static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (Negative ? 1 : 0);
  if (Value > Limit) return std::nullopt;
  const uint32_t Bits = static_cast<uint32_t>(Value);
  // A negative value wraps to its two's-complement pattern: "-1" gives 1, and 0u - 1 is
  // 0xFFFFFFFF.
  return Negative ? static_cast<uint32_t>(0u - Bits) : Bits;
}

} // namespace

std::optional<uint32_t> ColorFromText(std::string_view Text) {
  // The names are tried before any number, so a name match always wins.
  for (const TNamedColor& Named : GNamedColors)
    if (SameText(Named.Name, Text)) return Named.Value;
  if (auto Value = ParseWholeNumber(Text)) return Value;
  // Hexadecimal digits written without their "$".
  if (Text.empty() || Text[0] == '-' || Text[0] == '+' || Text[0] == '$') return std::nullopt;
  return ParseWholeNumber(std::string("$").append(Text));
}

// Red comes from the low byte. For example, 0x00FF8040 gives R 0x40, G 0x80 and B 0xFF.
TRGBColor ColorToRGB(uint32_t Color) {
  return {static_cast<uint8_t>(Color & 0xFF), static_cast<uint8_t>((Color >> 8) & 0xFF),
          static_cast<uint8_t>((Color >> 16) & 0xFF)};
}

} // namespace Lanternfold
