#pragma once
// Text helpers shared by every module: trimming, letter-case rules, the three truth tests applied to
// settings, and the one place where UTF-8 text is turned into UTF-16 code units (rules that count code units).
#include <cstdint>
#include <string>
#include <string_view>

namespace Lanternfold {

// Removes spaces and control characters (code points up to U+0020) at both ends.
std::string Trim(std::string_view Text);
// ASCII letter case folding, as used for settings names, truth tests and content paths.
std::string UpperCase(std::string_view Text);
std::string LowerCase(std::string_view Text);
bool SameText(std::string_view A, std::string_view B);
bool StartsText(std::string_view Prefix, std::string_view Text);
bool EndsText(std::string_view Suffix, std::string_view Text);

// The three truth tests applied to settings at their point of use.
// "is true": equals "true" ignoring case ("True", "TRUE" pass; empty fails).
bool IsTrue(std::string_view Value);
// "is not false": differs from "false" ignoring case (empty counts as on).
bool IsNotFalse(std::string_view Value);
// "exactly X": case-sensitive equality.
bool IsExactly(std::string_view Value, std::string_view Literal);

// Whole-number reading with the consumer's default for text that is not a whole number.
int StrToIntDef(std::string_view Text, int Default);

// UTF-8 to UTF-16 code units; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view Text);
std::string Utf16ToUtf8(std::u16string_view Text);
// Strict validity test of UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view Text);

// Hexadecimal text of a 32-bit value, eight upper-case digits.
std::string HexUpper8(uint32_t Value);

} // namespace Lanternfold
