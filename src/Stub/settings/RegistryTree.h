#pragma once
// The registry's keys and values held in memory, with the rules every registry store shares: backslash
// paths, letter-case-blind names that keep their original case, typed values, keys created with their
// parents and deleted with their subtrees. The stores keep one of these in memory or load and save it as a
// JSON document (ToJsonText / FromJsonText).
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/IRegistryStore.h"

namespace Lanternfold {

class TRegistryTree {
public:
  // A registry tree is at most this many keys deep; longer key names and value names are refused too.
  static constexpr size_t MaxDepth = 512;
  static constexpr size_t MaxKeyNameLength = 255;     // UTF-16 code units
  static constexpr size_t MaxValueNameLength = 16383; // UTF-16 code units

  TRegistryTree();
  ~TRegistryTree();
  TRegistryTree(TRegistryTree&&) noexcept;
  TRegistryTree& operator=(TRegistryTree&&) noexcept;
  TRegistryTree(const TRegistryTree&) = delete;
  TRegistryTree& operator=(const TRegistryTree&) = delete;

  // The names of a key path; nullopt when the path is malformed (an empty name between two backslashes, a
  // name that is not UTF-8, holds NUL or is too long, or too many levels).
  static std::optional<std::vector<std::string>> SplitKeyPath(std::string_view Path);

  bool KeyExists(std::string_view Path) const;
  // Creates the key and its missing parents; Changed tells whether anything was created.
  bool CreateKey(std::string_view Path, bool& Changed);
  bool DeleteKey(std::string_view Path);
  bool ValueExists(std::string_view Path, std::string_view Name) const;
  std::optional<TRegistryValue> ReadValue(std::string_view Path, std::string_view Name) const;
  // Changed is false when the value already held exactly this.
  bool WriteValue(std::string_view Path, std::string_view Name, const TRegistryValue& Value, bool& Changed);
  bool DeleteValue(std::string_view Path, std::string_view Name);
  std::vector<std::string> ListKeys(std::string_view Path) const;
  std::vector<std::string> ListValues(std::string_view Path) const;

  // The whole tree as a JSON document:
  //   {"registry": {"keys": {"Software": {"keys": {...}, "values": {...}}}, "values": {}}}
  // with each value as {"type": "string", "data": "..."} or {"type": "integer", "data": 1}. Values of a kind
  // this build does not know are kept as they were, exist and are listed, but cannot be read.
  std::string ToJsonText() const;
  // Fails with EHostError when Text is not such a document (this includes two names of one key that differ
  // only in letter case, and nesting deeper than MaxDepth).
  static TRegistryTree FromJsonText(std::string_view Text);

  struct TKey; // one key with its subkeys and values (defined with the implementation)

private:
  std::unique_ptr<TKey> FRoot;
};

} // namespace Lanternfold
