#pragma once
// Colour settings written as text ("clNavy", "$000C0C0C", "8421504").
//
// Colours are 0x00BBGGRR values: red in the low byte, then green, then blue.
#include <cstdint>
#include <optional>
#include <string_view>

namespace Lanternfold {

inline constexpr uint32_t clNone = 0x1FFFFFFF;
inline constexpr uint32_t clDefault = 0x20000000;

// Reads a colour: a named colour ("clRed", letter case ignored), or a whole number ("$" or "0x" followed by
// hexadecimal digits, or decimal with an optional sign; 32 bits); failing that, the text as hexadecimal
// digits without the "$". Nothing readable gives no value, and the caller keeps its own colour.
std::optional<uint32_t> ColorFromText(std::string_view Text);

struct TRGBColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  bool operator==(const TRGBColor&) const = default;
};

// The red, green and blue parts of a 0x00BBGGRR colour.
TRGBColor ColorToRGB(uint32_t Color);

} // namespace Lanternfold
