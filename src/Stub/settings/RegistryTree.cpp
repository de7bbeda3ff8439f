/*
 * Holds a registry as a tree of TKey nodes. Each node keeps its subkeys and values in std::maps
 * keyed by the upper-cased name, and stores the name as first given for listing and output.
 * SplitKeyPath checks a backslash path and splits it. FindKey walks the path, and FindOrCreateKey
 * builds the missing levels on the way. KeyToJson and KeyFromJson turn the tree into the JSON
 * document and back. A value whose type tag is unknown is kept in Foreign so it survives a round
 * trip. Every parse failure leaves through Damaged as an EHostError.
 */
#include "settings/RegistryTree.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "HostError.h"
#include "TextUtils.h"

namespace Lanternfold {

namespace {

using TOrderedJson = nlohmann::ordered_json;

// When Foreign is not null, Value holds nothing meaningful. ReadValue then refuses the entry, and
// KeyToJson writes Foreign instead.
struct TValueEntry {
  std::string Name; // as created
  TRegistryValue Value;
  TOrderedJson Foreign; // a value of a kind this build does not know, kept verbatim; null otherwise
};

// JSON levels a document may nest: two per key level (the key object and its "keys" object), the document
// and its "registry" member, and a little room for the values of kinds kept verbatim.
constexpr int MaxJsonDepth = 2 * static_cast<int>(TRegistryTree::MaxDepth) + 16;

// Both maps compare names in this folded form, so "Software" and "SOFTWARE" land in the same slot.
std::string FoldName(std::string_view Name) { return UpperCase(Name); }

// The length limits count UTF-16 code units, not bytes: "é" is two UTF-8 bytes but one unit.
size_t Utf16Length(std::string_view Text) { return Utf8ToUtf16(Text).size(); }

// A backslash would split the name as a path, so it is refused. The empty name is refused too,
// because it stands for the root only.
bool IsValidKeyName(std::string_view Name) {
  return !Name.empty() && Name.find('\\') == std::string_view::npos && Name.find('\0') == std::string_view::npos &&
         IsValidUtf8(Name) && Utf16Length(Name) <= TRegistryTree::MaxKeyNameLength;
}

// The empty value name is a key's default value.
bool IsValidValueName(std::string_view Name) {
  return Name.find('\0') == std::string_view::npos && IsValidUtf8(Name) &&
         Utf16Length(Name) <= TRegistryTree::MaxValueNameLength;
}

// Only String and Integer can be stored, and a string only when its text is valid UTF-8.
bool IsStorableValue(const TRegistryValue& Value) {
  switch (Value.Type) {
  case TRegistryValueType::String: return IsValidUtf8(Value.Text);
  case TRegistryValueType::Integer: return true;
  }
  return false;
}

// Every damage report throws here, so a caller of FromJsonText gets either a whole tree or an
// exception.
[[noreturn]] void Damaged(const std::string& Detail) { throw EHostError("Damaged registry document: " + Detail); }

} // namespace

// The parent owns each subkey through a unique_ptr, so erasing a map entry frees the whole
// subtree. Listings come out in folded-name order, not in creation order.
struct TRegistryTree::TKey {
  std::string Name; // as created; empty for the root
  std::map<std::string, std::unique_ptr<TKey>> Keys; // by folded name
  std::map<std::string, TValueEntry> Values;          // by folded name

  TKey* Child(std::string_view ChildName) const {
    const auto Found = Keys.find(FoldName(ChildName));
    return Found == Keys.end() ? nullptr : Found->second.get();
  }

  const TValueEntry* Value(std::string_view ValueName) const {
    const auto Found = Values.find(FoldName(ValueName));
    return Found == Values.end() ? nullptr : &Found->second;
  }
};

namespace {

using TKey = TRegistryTree::TKey;

} // namespace

// The root always exists and has an empty name; paths are resolved from it.
TRegistryTree::TRegistryTree() : FRoot(std::make_unique<TKey>()) {}
TRegistryTree::~TRegistryTree() = default;
TRegistryTree::TRegistryTree(TRegistryTree&&) noexcept = default;
TRegistryTree& TRegistryTree::operator=(TRegistryTree&&) noexcept = default;

// One leading and one trailing backslash are dropped. "\Software\App\" gives ["Software", "App"],
// while "" and "\" give an empty list, which means the root. "A\\B" holds an empty name and is
// refused.
std::optional<std::vector<std::string>> TRegistryTree::SplitKeyPath(std::string_view Path) {
  if (!Path.empty() && Path.front() == '\\') Path.remove_prefix(1);
  if (!Path.empty() && Path.back() == '\\') Path.remove_suffix(1);
  std::vector<std::string> Names;
  if (Path.empty()) return Names;
  while (true) {
    const size_t Slash = Path.find('\\');
    const std::string_view Name = Path.substr(0, Slash);
    if (!IsValidKeyName(Name)) return std::nullopt;
    Names.emplace_back(Name);
    // The count is checked after each name is added, so a 513-level path stops at its 513th name
    // without splitting the rest.
    if (Names.size() > MaxDepth) return std::nullopt;
    if (Slash == std::string_view::npos) break;
    Path.remove_prefix(Slash + 1);
  }
  return Names;
}

namespace {

// The key at Path, or nullptr when the path is malformed or a key on the way is missing.
TKey* FindKey(TKey& Root, std::string_view Path) {
  const auto Names = TRegistryTree::SplitKeyPath(Path);
  if (!Names) return nullptr;
  TKey* Key = &Root;
  for (const auto& Name : *Names) {
    Key = Key->Child(Name);
    if (Key == nullptr) return nullptr;
  }
  return Key;
}

// The whole path is checked before anything is created, so a bad path adds no keys. Changed is
// true when at least one level was new.
TKey* FindOrCreateKey(TKey& Root, std::string_view Path, bool& Changed) {
  Changed = false;
  const auto Names = TRegistryTree::SplitKeyPath(Path);
  if (!Names) return nullptr;
  TKey* Key = &Root;
  for (const auto& Name : *Names) {
    // operator[] inserts an empty slot, and the next lines fill it at once, so no null child stays
    // in the map.
    auto& Slot = Key->Keys[FoldName(Name)];
    if (!Slot) {
      Slot = std::make_unique<TKey>();
      Slot->Name = Name;
      Changed = true;
    }
    Key = Slot.get();
  }
  return Key;
}

} // namespace

bool TRegistryTree::KeyExists(std::string_view Path) const { return FindKey(*FRoot, Path) != nullptr; }

bool TRegistryTree::CreateKey(std::string_view Path, bool& Changed) {
  return FindOrCreateKey(*FRoot, Path, Changed) != nullptr;
}

// Only the last name is removed from its parent, which drops its whole subtree. The root cannot be
// deleted, and a missing parent or key gives false.
bool TRegistryTree::DeleteKey(std::string_view Path) {
  auto Names = SplitKeyPath(Path);
  if (!Names || Names->empty()) return false; // malformed, or the root
  const std::string Last = Names->back();
  Names->pop_back();
  TKey* Parent = FRoot.get();
  for (const auto& Name : *Names) {
    Parent = Parent->Child(Name);
    if (Parent == nullptr) return false;
  }
  return Parent->Keys.erase(FoldName(Last)) == 1;
}

bool TRegistryTree::ValueExists(std::string_view Path, std::string_view Name) const {
  const TKey* Key = FindKey(*FRoot, Path);
  return Key != nullptr && Key->Value(Name) != nullptr;
}

// An entry kept verbatim exists and is listed, but it reads as nullopt here.
std::optional<TRegistryValue> TRegistryTree::ReadValue(std::string_view Path, std::string_view Name) const {
  const TKey* Key = FindKey(*FRoot, Path);
  if (Key == nullptr) return std::nullopt;
  const TValueEntry* Entry = Key->Value(Name);
  if (Entry == nullptr || !Entry->Foreign.is_null()) return std::nullopt;
  return Entry->Value;
}

// A bad name or value is refused before the path is used, so a failed write creates nothing.
bool TRegistryTree::WriteValue(std::string_view Path, std::string_view Name, const TRegistryValue& Value,
                               bool& Changed) {
  Changed = false;
  if (!IsValidValueName(Name) || !IsStorableValue(Value)) return false;
  // Validate the path before creating anything, so a refused write leaves no keys behind.
  if (!SplitKeyPath(Path)) return false;
  bool KeyCreated = false;
  TKey* Key = FindOrCreateKey(*FRoot, Path, KeyCreated);
  if (Key == nullptr) return false;
  auto [Slot, Inserted] = Key->Values.try_emplace(FoldName(Name));
  TValueEntry& Entry = Slot->second;
  // Overwriting keeps the stored spelling: writing "version" over "Version" keeps "Version".
  if (Inserted) Entry.Name = Name;
  // Changed is true for a new entry, for one that replaces a value kept verbatim, or for a
  // different value. Writing integer 5 over integer 5 leaves it false.
  Changed = Inserted || !Entry.Foreign.is_null() || !(Entry.Value == Value);
  Entry.Value = Value;
  Entry.Foreign = nullptr;
  return true;
}

bool TRegistryTree::DeleteValue(std::string_view Path, std::string_view Name) {
  TKey* Key = FindKey(*FRoot, Path);
  return Key != nullptr && Key->Values.erase(FoldName(Name)) == 1;
}

// An unknown path and a key without subkeys both give an empty list.
std::vector<std::string> TRegistryTree::ListKeys(std::string_view Path) const {
  std::vector<std::string> Out;
  if (const TKey* Key = FindKey(*FRoot, Path))
    for (const auto& [Folded, Child] : Key->Keys) Out.push_back(Child->Name);
  return Out;
}

std::vector<std::string> TRegistryTree::ListValues(std::string_view Path) const {
  std::vector<std::string> Out;
  if (const TKey* Key = FindKey(*FRoot, Path))
    for (const auto& [Folded, Entry] : Key->Values) Out.push_back(Entry.Name);
  return Out;
}

// ------------------------------------------------------------------------------------------------ JSON form

namespace {

constexpr const char* TypeString = "string";
constexpr const char* TypeInteger = "integer";

// Recurses once per key level. Members come out in folded-name order, and values kept verbatim are
// written back unchanged.
TOrderedJson KeyToJson(const TKey& Key) {
  TOrderedJson Keys = TOrderedJson::object();
  for (const auto& [Folded, Child] : Key.Keys) Keys[Child->Name] = KeyToJson(*Child);
  TOrderedJson Values = TOrderedJson::object();
  for (const auto& [Folded, Entry] : Key.Values) {
    if (!Entry.Foreign.is_null()) {
      Values[Entry.Name] = Entry.Foreign;
      continue;
    }
    TOrderedJson Value = TOrderedJson::object();
    switch (Entry.Value.Type) {
    case TRegistryValueType::String:
      Value["type"] = TypeString;
      Value["data"] = Entry.Value.Text;
      break;
    case TRegistryValueType::Integer:
      Value["type"] = TypeInteger;
      Value["data"] = Entry.Value.Integer;
      break;
    }
    Values[Entry.Name] = std::move(Value);
  }
  TOrderedJson Out = TOrderedJson::object();
  Out["keys"] = std::move(Keys);
  Out["values"] = std::move(Values);
  return Out;
}

// An unknown type tag is not an error: the whole object is kept in Foreign, and "data" is not
// checked.
TValueEntry ValueFromJson(const std::string& Name, const TOrderedJson& Json) {
  if (!Json.is_object()) Damaged("value \"" + Name + "\" is not an object");
  const auto Type = Json.find("type");
  if (Type == Json.end() || !Type->is_string()) Damaged("value \"" + Name + "\" has no type");
  const auto Data = Json.find("data");
  TValueEntry Entry;
  Entry.Name = Name;
  const std::string& TypeName = Type->get_ref<const std::string&>();
  if (TypeName == TypeString) {
    if (Data == Json.end() || !Data->is_string()) Damaged("string value \"" + Name + "\" holds no text");
    Entry.Value = TRegistryValue::FromString(Data->get<std::string>());
  } else if (TypeName == TypeInteger) {
    if (Data == Json.end() || !(Data->is_number_integer() || Data->is_number_unsigned()))
      Damaged("integer value \"" + Name + "\" holds no whole number");
    // Anything outside int32_t is refused: 2147483648 (stored as unsigned) and -2147483649 both
    // fail. The cast below therefore never loses digits.
    if (Data->is_number_unsigned() ? Data->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                   : (Data->get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                                      Data->get<int64_t>() > std::numeric_limits<int32_t>::max()))
      Damaged("integer value \"" + Name + "\" is out of range");
    Entry.Value = TRegistryValue::FromInteger(static_cast<int32_t>(Data->get<int64_t>()));
  } else {
    Entry.Foreign = Json;
  }
  return Entry;
}

// Depth counts key levels, with the root at 0. A missing "keys" or "values" member just means
// none. Names that differ only in case, such as "Run" and "RUN", are refused as duplicates.
void KeyFromJson(const TOrderedJson& Json, TKey& Key, size_t Depth) {
  if (!Json.is_object()) Damaged("key \"" + Key.Name + "\" is not an object");
  if (const auto Keys = Json.find("keys"); Keys != Json.end()) {
    if (!Keys->is_object()) Damaged("the subkeys of \"" + Key.Name + "\" are not an object");
    // Only a key that has children is refused, so the deepest key sits at depth 512. This matches
    // the 512 names SplitKeyPath accepts.
    if (!Keys->empty() && Depth >= TRegistryTree::MaxDepth) Damaged("keys nest too deep");
    for (const auto& [Name, Child] : Keys->items()) {
      if (!IsValidKeyName(Name)) Damaged("invalid key name \"" + Name + "\"");
      auto [Slot, Inserted] = Key.Keys.try_emplace(FoldName(Name));
      if (!Inserted) Damaged("key name \"" + Name + "\" appears twice");
      Slot->second = std::make_unique<TKey>();
      Slot->second->Name = Name;
      KeyFromJson(Child, *Slot->second, Depth + 1);
    }
  }
  if (const auto Values = Json.find("values"); Values != Json.end()) {
    if (!Values->is_object()) Damaged("the values of \"" + Key.Name + "\" are not an object");
    for (const auto& [Name, Value] : Values->items()) {
      if (!IsValidValueName(Name)) Damaged("invalid value name \"" + Name + "\"");
      auto [Slot, Inserted] = Key.Values.try_emplace(FoldName(Name));
      if (!Inserted) Damaged("value name \"" + Name + "\" appears twice");
      Slot->second = ValueFromJson(Name, Value);
    }
  }
}

} // namespace

// The output uses two-space indentation and ends with a newline.
std::string TRegistryTree::ToJsonText() const {
  TOrderedJson Document = TOrderedJson::object();
  Document["registry"] = KeyToJson(*FRoot);
  return Document.dump(2) + "\n";
}

// The depth callback allows 2 * 512 + 16 = 1040 JSON levels. The tree is built locally and
// returned only when the whole document was read.
TRegistryTree TRegistryTree::FromJsonText(std::string_view Text) {
  TOrderedJson Document;
  try {
    // Refuse absurd nesting while parsing, before anything walks the document recursively.
    Document = TOrderedJson::parse(Text, [](int Depth, TOrderedJson::parse_event_t, TOrderedJson&) {
      if (Depth > MaxJsonDepth) Damaged("nesting too deep");
      return true;
    });
  } catch (const TOrderedJson::exception& Error) {
    Damaged(Error.what());
  }
  if (!Document.is_object()) Damaged("not a JSON object");
  const auto Root = Document.find("registry");
  if (Root == Document.end()) Damaged("no \"registry\" member");
  TRegistryTree Tree;
  KeyFromJson(*Root, *Tree.FRoot, 0);
  return Tree;
}

} // namespace Lanternfold
