/*
 * Locale-free text helpers. ASCII-only case folding underlies SameText and the prefix, suffix and
 * truth tests; StrToIntDef reads whole numbers with from_chars; and one strict UTF-8 decoder
 * serves both Utf8ToUtf16 and IsValidUtf8. The case functions change only A-Z and a-z, so
 * multibyte UTF-8 text passes through them intact.
 */
#include "TextUtils.h"

#include <charconv>
#include <cstdio>

namespace Lanternfold {

// Bytes are compared as unsigned, so UTF-8 bytes 0x80 and above are kept, while tab, CR, LF and
// NUL are trimmed.
std::string Trim(std::string_view Text) {
  size_t First = 0, Last = Text.size();
  while (First < Last && static_cast<unsigned char>(Text[First]) <= ' ') ++First;
  while (Last > First && static_cast<unsigned char>(Text[Last - 1]) <= ' ') --Last;
  return std::string(Text.substr(First, Last - First));
}

static char AsciiUpper(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 32) : C; }
static char AsciiLower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }

std::string UpperCase(std::string_view Text) {
  std::string Out(Text);
  for (auto& C : Out) C = AsciiUpper(C);
  return Out;
}

std::string LowerCase(std::string_view Text) {
  std::string Out(Text);
  for (auto& C : Out) C = AsciiLower(C);
  return Out;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (AsciiLower(A[I]) != AsciiLower(B[I])) return false;
  return true;
}

bool StartsText(std::string_view Prefix, std::string_view Text) {
  return Text.size() >= Prefix.size() && SameText(Text.substr(0, Prefix.size()), Prefix);
}

bool EndsText(std::string_view Suffix, std::string_view Text) {
  // The size check keeps Text.size() - Suffix.size() from wrapping around below zero.
  return Text.size() >= Suffix.size() && SameText(Text.substr(Text.size() - Suffix.size()), Suffix);
}

bool IsTrue(std::string_view Value) { return SameText(Value, "true"); }
bool IsNotFalse(std::string_view Value) { return !SameText(Value, "false"); }
bool IsExactly(std::string_view Value, std::string_view Literal) { return Value == Literal; }

int StrToIntDef(std::string_view Text, int Default) {
  // Whole numbers only: optional sign, decimal digits, or "$" followed by hexadecimal digits.
  std::string_view T = Text;
  if (T.empty()) return Default;
  bool Negative = false;
  if (T[0] == '-' || T[0] == '+') {
    Negative = T[0] == '-';
    T.remove_prefix(1);
  }
  int Base = 10;
  if (!T.empty() && T[0] == '$') {
    Base = 16;
    T.remove_prefix(1);
  }
  if (T.empty()) return Default;
  long long Value = 0;
  // Reading into long long lets values just outside int range be caught below instead of inside
  // from_chars. Hexadecimal letters may be in either case.
  auto [Ptr, Ec] = std::from_chars(T.data(), T.data() + T.size(), Value, Base);
  if (Ec != std::errc() || Ptr != T.data() + T.size()) return Default;
  if (Negative) Value = -Value;
  if (Base == 10 && (Value < INT32_MIN || Value > INT32_MAX)) return Default;
  // Decimal text must fit int, so "2147483648" gives Default. Hexadecimal text may span the full
  // unsigned 32-bit range and wraps into int: "$FFFFFFFF" gives -1, "$80000000" gives INT32_MIN,
  // and "-$1" gives -1.
  if (Base == 16) {
    if (Value > static_cast<long long>(UINT32_MAX) || Value < -static_cast<long long>(UINT32_MAX)) return Default;
    return static_cast<int>(static_cast<uint32_t>(Value));
  }
  return static_cast<int>(Value);
}

namespace {
// Decodes one code point at Text[I]; returns false (and consumes one byte) on a malformed sequence.
bool DecodeUtf8(std::string_view Text, size_t& I, char32_t& Cp) {
  // Callers must pass I < Text.size(); both loops in this file check that before calling.
  const auto* S = reinterpret_cast<const unsigned char*>(Text.data());
  const size_t N = Text.size();
  unsigned char B0 = S[I];
  if (B0 < 0x80) {
    Cp = B0;
    ++I;
    return true;
  }
  int Len;
  char32_t Min;
  // The lead byte's high bits give the length and the smallest value allowed at that length. A
  // continuation byte, or a byte from 0xF8 up, cannot start a sequence.
  if ((B0 & 0xE0) == 0xC0) { Len = 2; Cp = B0 & 0x1F; Min = 0x80; }
  else if ((B0 & 0xF0) == 0xE0) { Len = 3; Cp = B0 & 0x0F; Min = 0x800; }
  else if ((B0 & 0xF8) == 0xF0) { Len = 4; Cp = B0 & 0x07; Min = 0x10000; }
  else { ++I; return false; }
  // A sequence cut off at the end of the text fails without reading past it.
  if (I + Len > N) { ++I; return false; }
  for (int K = 1; K < Len; ++K) {
    unsigned char B = S[I + K];
    if ((B & 0xC0) != 0x80) { ++I; return false; }
    Cp = (Cp << 6) | (B & 0x3F);
  }
  // Overlong forms fail the Min test: C0 80 decodes to 0, which is below 0x80. Values above
  // U+10FFFF and the surrogate range fail as well.
  if (Cp < Min || Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) { ++I; return false; }
  I += Len;
  return true;
}
} // namespace

std::u16string Utf8ToUtf16(std::string_view Text) {
  std::u16string Out;
  // One code unit per byte is always enough: a 4-byte sequence yields 2 units, and each malformed
  // byte yields 1.
  Out.reserve(Text.size());
  size_t I = 0;
  while (I < Text.size()) {
    char32_t Cp;
    if (!DecodeUtf8(Text, I, Cp)) Cp = 0xFFFD;
    // U+1F600 minus 0x10000 is 0xF600, which splits into 0xD800+0x3D = 0xD83D and 0xDC00+0x200 =
    // 0xDE00.
    if (Cp >= 0x10000) {
      Cp -= 0x10000;
      Out.push_back(static_cast<char16_t>(0xD800 + (Cp >> 10)));
      Out.push_back(static_cast<char16_t>(0xDC00 + (Cp & 0x3FF)));
    } else {
      Out.push_back(static_cast<char16_t>(Cp));
    }
  }
  return Out;
}

std::string Utf16ToUtf8(std::u16string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    char32_t Cp = Text[I];
    // A high surrogate forms a pair only when a low one follows; both units are then consumed.
    if (Cp >= 0xD800 && Cp <= 0xDBFF && I + 1 < Text.size() && Text[I + 1] >= 0xDC00 && Text[I + 1] <= 0xDFFF) {
      Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Text[I + 1] - 0xDC00);
      ++I;
    } else if (Cp >= 0xD800 && Cp <= 0xDFFF) {
      Cp = 0xFFFD; // lone surrogate
    }
    // The encoded length follows the value's range: 1 byte below 0x80, 2 below 0x800, 3 below
    // 0x10000, else 4. For example, U+00E9 gives C3 A9.
    if (Cp < 0x80) {
      Out.push_back(static_cast<char>(Cp));
    } else if (Cp < 0x800) {
      Out.push_back(static_cast<char>(0xC0 | (Cp >> 6)));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else if (Cp < 0x10000) {
      Out.push_back(static_cast<char>(0xE0 | (Cp >> 12)));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    } else {
      Out.push_back(static_cast<char>(0xF0 | (Cp >> 18)));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)));
      Out.push_back(static_cast<char>(0x80 | (Cp & 0x3F)));
    }
  }
  return Out;
}

bool IsValidUtf8(std::string_view Text) {
  size_t I = 0;
  char32_t Cp;
  while (I < Text.size())
    if (!DecodeUtf8(Text, I, Cp)) return false;
  return true;
}

std::string HexUpper8(uint32_t Value) {
  char Buffer[9];
  // Nine bytes hold the eight zero-padded digits plus the terminator, so 255 gives "000000FF".
  std::snprintf(Buffer, sizeof Buffer, "%08X", Value);
  return Buffer;
}

} // namespace Lanternfold
