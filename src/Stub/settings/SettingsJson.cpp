#include "settings/SettingsJson.h"

#include <string_view>
#include <vector>

#include "HostError.h"

namespace Lanternfold {

namespace {

using TJson = nlohmann::json;

// Finds the source text of each number in document order. The parser reports the text of numbers with a
// fraction or exponent, but only the value of whole numbers; the scanner gives back the text in every case
// (the one whole number whose value does not spell its text is "-0"). Numbers are reported in the order they
// appear, so one forward pass over the text serves the whole parse.
class TNumberScanner {
public:
  explicit TNumberScanner(std::string_view Text) : FText(Text) {}

  std::string_view Next() {
    const size_t Size = FText.size();
    while (FPos < Size) {
      const char C = FText[FPos];
      if (C == '"') {
        // Skip a string, escapes included, so digits inside it are not taken for numbers.
        ++FPos;
        while (FPos < Size) {
          if (FText[FPos] == '\\') {
            FPos += 2;
          } else if (FText[FPos++] == '"') {
            break;
          }
        }
      } else if (C == '-' || (C >= '0' && C <= '9')) {
        const size_t Start = FPos;
        while (FPos < Size && IsNumberChar(FText[FPos])) ++FPos;
        return FText.substr(Start, FPos - Start);
      } else {
        ++FPos;
      }
    }
    return {};
  }

private:
  static bool IsNumberChar(char C) {
    return (C >= '0' && C <= '9') || C == '-' || C == '+' || C == '.' || C == 'e' || C == 'E';
  }
  std::string_view FText;
  size_t FPos = 0;
};

// Builds the tree as the parser reports values; numbers become strings holding their source text.
class TSettingsSaxBuilder {
public:
  TSettingsSaxBuilder(std::string_view Text, TJson& Root) : FNumbers(Text), FRoot(Root) {}

  bool null() { return Put(TJson(nullptr)) != nullptr; }
  bool boolean(bool Value) { return Put(TJson(Value)) != nullptr; }
  bool number_integer(TJson::number_integer_t Value) { return PutWholeNumber(std::to_string(Value)); }
  bool number_unsigned(TJson::number_unsigned_t Value) { return PutWholeNumber(std::to_string(Value)); }
  bool number_float(TJson::number_float_t, const TJson::string_t& Text) {
    FNumbers.Next(); // keep the scanner in step
    return Put(TJson(Text)) != nullptr;
  }
  bool string(TJson::string_t& Value) { return Put(TJson(std::move(Value))) != nullptr; }
  bool binary(TJson::binary_t&) { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return Open(TJson::object()); }
  bool start_array(std::size_t) { return Open(TJson::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(TJson::string_t& Key) {
    // A repeated key replaces the earlier value, as the usual reader does.
    FKeyTarget = &(*FStack.back())[Key];
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& Error) {
    FError = Error.what();
    return false;
  }

  const std::string& Error() const { return FError; }

private:
  bool PutWholeNumber(std::string ValueText) {
    const std::string_view Source = FNumbers.Next();
    // The value's own decimal text equals the source text except for "-0"; anything else would mean the
    // scanner lost step, and then the value's text is the safe answer.
    if (Source == "-0" && ValueText == "0") ValueText = Source;
    return Put(TJson(std::move(ValueText))) != nullptr;
  }

  TJson* Put(TJson&& Value) {
    if (FStack.empty()) {
      FRoot = std::move(Value);
      return &FRoot;
    }
    TJson* Parent = FStack.back();
    if (Parent->is_array()) {
      Parent->push_back(std::move(Value));
      return &Parent->back();
    }
    *FKeyTarget = std::move(Value);
    return FKeyTarget;
  }

  bool Open(TJson&& Container) {
    if (FStack.size() >= MaxSettingsJSONDepth) return Fail("JSON nesting is deeper than the settings reader allows");
    TJson* Made = Put(std::move(Container));
    FStack.push_back(Made);
    return true;
  }

  bool Close() {
    FStack.pop_back();
    return true;
  }

  bool Fail(std::string Message) {
    FError = std::move(Message);
    return false;
  }

  TNumberScanner FNumbers;
  TJson& FRoot;
  std::vector<TJson*> FStack;
  TJson* FKeyTarget = nullptr;
  std::string FError;
};

} // namespace

nlohmann::json ParseSettingsJSON(const std::string& Text) {
  TJson Root;
  TSettingsSaxBuilder Builder(Text, Root);
  bool Parsed = false;
  try {
    Parsed = TJson::sax_parse(Text, &Builder, TJson::input_format_t::json, true);
  } catch (const std::exception& E) {
    throw EHostError(std::string("Invalid JSON: ") + E.what());
  }
  if (!Parsed) {
    throw EHostError("Invalid JSON: " + (Builder.Error().empty() ? std::string("parse failed") : Builder.Error()));
  }
  return Root;
}

} // namespace Lanternfold
