#pragma once
// The per-user registry store (HKEY_CURRENT_USER as the host sees it).
//
// Keys are paths of names separated by backslashes ("Software\Quillmoor\Lanternfold\{guid}\Settings"); one
// leading and one trailing backslash are ignored, the empty path is the root. Key and value names are
// compared without regard to letter case (ASCII letters) and keep the case they were created with. Values
// are typed; a read asks for a type and fails when the value is absent or of another type.
//
// Every operation reports failure by its result (false, nullopt, an empty list) and does not throw for
// ordinary failures (a missing key, a store that cannot be read or written, a malformed path).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold {

// The kinds of value the store holds. String and Integer are REG_SZ and REG_DWORD; further kinds
// (expandable string, binary) slot in here with their own accessors.
enum class TRegistryValueType { String, Integer };

struct TRegistryValue {
  TRegistryValueType Type = TRegistryValueType::String;
  std::string Text;    // String: UTF-8 text
  int32_t Integer = 0; // Integer

  static TRegistryValue FromString(std::string Text) { return {TRegistryValueType::String, std::move(Text), 0}; }
  static TRegistryValue FromInteger(int32_t Value) { return {TRegistryValueType::Integer, {}, Value}; }
  bool operator==(const TRegistryValue&) const = default;
};

class IRegistryStore {
public:
  virtual ~IRegistryStore() = default;

  virtual bool KeyExists(std::string_view Key) = 0;
  // Creates the key with any missing parents. True when the key exists afterwards.
  virtual bool CreateKey(std::string_view Key) = 0;
  // Deletes the key with everything below it. True when the key existed and was removed; the root cannot
  // be deleted.
  virtual bool DeleteKey(std::string_view Key) = 0;

  virtual bool ValueExists(std::string_view Key, std::string_view Name) = 0;
  // The value with its type; nullopt when the key or the value is missing (or cannot be read).
  virtual std::optional<TRegistryValue> ReadValue(std::string_view Key, std::string_view Name) = 0;
  // Writes the value, creating the key and its parents when needed; an existing value of that name (in any
  // letter case) is replaced, whatever its type, and keeps its name's original case.
  virtual bool WriteValue(std::string_view Key, std::string_view Name, const TRegistryValue& Value) = 0;
  // True when the value existed and was removed.
  virtual bool DeleteValue(std::string_view Key, std::string_view Name) = 0;

  // Names of the direct subkeys / values of Key, in letter-case-blind order; empty when the key is missing.
  virtual std::vector<std::string> ListKeys(std::string_view Key) = 0;
  virtual std::vector<std::string> ListValues(std::string_view Key) = 0;

  // Typed access. A read fails (nullopt) when the value is absent or of another type.
  std::optional<std::string> ReadString(std::string_view Key, std::string_view Name) {
    auto Value = ReadValue(Key, Name);
    if (!Value || Value->Type != TRegistryValueType::String) return std::nullopt;
    return std::move(Value->Text);
  }
  std::optional<int32_t> ReadInteger(std::string_view Key, std::string_view Name) {
    const auto Value = ReadValue(Key, Name);
    if (!Value || Value->Type != TRegistryValueType::Integer) return std::nullopt;
    return Value->Integer;
  }
  bool WriteString(std::string_view Key, std::string_view Name, std::string_view Text) {
    return WriteValue(Key, Name, TRegistryValue::FromString(std::string(Text)));
  }
  bool WriteInteger(std::string_view Key, std::string_view Name, int32_t Value) {
    return WriteValue(Key, Name, TRegistryValue::FromInteger(Value));
  }
};

} // namespace Lanternfold
