// Colour text: named colours, "$" hexadecimal in 00BBGGRR order, decimal, and bare hexadecimal digits.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "chrome/ColorText.h"

namespace Lanternfold {
namespace {

TEST(ColorTextTest, ReadsColorTexts) {
  const std::vector<std::pair<std::string, std::optional<uint32_t>>> Cases = {
      // Names, letter case ignored.
      {"clBlack", 0x000000u},
      {"clRed", 0x0000FFu},
      {"CLRED", 0x0000FFu},
      {"clnavy", 0x800000u},
      {"clMoneyGreen", 0xC0DCC0u},
      {"clSkyBlue", 0xF0CAA6u},
      {"clCream", 0xF0FBFFu},
      {"clMedGray", 0xA4A0A0u},
      {"clNone", clNone},
      {"clDefault", clDefault},
      // "$" and eight hexadecimal digits, blue in the high byte.
      {"$000C0C0C", 0x000C0C0Cu},
      {"$00FF0000", 0x00FF0000u},
      {"$00ff8000", 0x00FF8000u},
      {"$FFFFFFFF", 0xFFFFFFFFu},
      {"0x00123456", 0x00123456u},
      // Decimal before bare hexadecimal: "10" is ten, not sixteen.
      {"10", 10u},
      {"8421504", 0x808080u},
      {"-1", 0xFFFFFFFFu},
      {"+255", 255u},
      {"2147483647", 0x7FFFFFFFu},
      // Failing decimal, the text is read as hexadecimal digits.
      {"0C0C0C", 0x0C0C0Cu},
      {"FF", 0xFFu},
      {"00ff00", 0x00FF00u},
      // Nothing readable.
      {"", std::nullopt},
      {"$", std::nullopt},
      {"clNotAColour", std::nullopt},
      {"red", std::nullopt},
      {"$1FFFFFFFF", std::nullopt},
      {"4294967296", std::nullopt},  // too large as decimal and as hexadecimal
      {"2147483648", std::nullopt},  // over the signed range, and ten hexadecimal digits
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"$-1", std::nullopt},
      {"--1", std::nullopt},
      {"0x", std::nullopt},
      {"1.5", std::nullopt},
  };
  for (const auto& [Text, Expected] : Cases) EXPECT_EQ(ColorFromText(Text), Expected) << '"' << Text << '"';
}

TEST(ColorTextTest, SplitsIntoRedGreenBlue) {
  EXPECT_EQ(ColorToRGB(0x000C0B0A), (TRGBColor{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(ColorToRGB(*ColorFromText("clBlue")), (TRGBColor{0, 0, 0xFF}));
  EXPECT_EQ(ColorToRGB(*ColorFromText("clOlive")), (TRGBColor{0x80, 0x80, 0}));
}

} // namespace
} // namespace Lanternfold
