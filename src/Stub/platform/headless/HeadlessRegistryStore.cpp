/*
 * Every operation first calls Proceed, which throws EHostError under Throw and returns false under
 * Fail. Only with None does the call reach the in-memory TRegistryTree. Under Fail, reads give
 * false, nothing or empty lists, and writes give false.
 */
#include "platform/headless/HeadlessRegistryStore.h"

#include "HostError.h"

namespace Lanternfold {

bool THeadlessRegistryStore::Proceed() const {
  if (FFailure == TFailure::Throw) throw EHostError("The registry store is not available");
  return FFailure == TFailure::None;
}

bool THeadlessRegistryStore::KeyExists(std::string_view Key) { return Proceed() && FTree.KeyExists(Key); }

bool THeadlessRegistryStore::CreateKey(std::string_view Key) {
  // The tree reports through Changed whether anything was altered, but the store interface returns
  // only success, so the flag is discarded.
  bool Changed = false;
  // Because && short-circuits, under Fail the tree is never touched, and a following read still
  // sees the old contents.
  return Proceed() && FTree.CreateKey(Key, Changed);
}

bool THeadlessRegistryStore::DeleteKey(std::string_view Key) { return Proceed() && FTree.DeleteKey(Key); }

bool THeadlessRegistryStore::ValueExists(std::string_view Key, std::string_view Name) {
  return Proceed() && FTree.ValueExists(Key, Name);
}

std::optional<TRegistryValue> THeadlessRegistryStore::ReadValue(std::string_view Key, std::string_view Name) {
  if (!Proceed()) return std::nullopt;
  return FTree.ReadValue(Key, Name);
}

bool THeadlessRegistryStore::WriteValue(std::string_view Key, std::string_view Name, const TRegistryValue& Value) {
  bool Changed = false;
  return Proceed() && FTree.WriteValue(Key, Name, Value, Changed);
}

bool THeadlessRegistryStore::DeleteValue(std::string_view Key, std::string_view Name) {
  return Proceed() && FTree.DeleteValue(Key, Name);
}

std::vector<std::string> THeadlessRegistryStore::ListKeys(std::string_view Key) {
  if (!Proceed()) return {};
  return FTree.ListKeys(Key);
}

std::vector<std::string> THeadlessRegistryStore::ListValues(std::string_view Key) {
  if (!Proceed()) return {};
  return FTree.ListValues(Key);
}

} // namespace Lanternfold
