#pragma once
// The registry store of the headless backend: the same rules as the file store, held in memory. Tests can
// make every operation fail, or throw, to check that callers stay silent about registry failures.
#include "platform/IRegistryStore.h"
#include "settings/RegistryTree.h"

namespace Lanternfold {

class THeadlessRegistryStore final : public IRegistryStore {
public:
  enum class TFailure { None, Fail, Throw };
  // Fail: reads find nothing, writes report failure. Throw: every operation raises EHostError.
  TFailure FFailure = TFailure::None;

  bool KeyExists(std::string_view Key) override;
  bool CreateKey(std::string_view Key) override;
  bool DeleteKey(std::string_view Key) override;
  bool ValueExists(std::string_view Key, std::string_view Name) override;
  std::optional<TRegistryValue> ReadValue(std::string_view Key, std::string_view Name) override;
  bool WriteValue(std::string_view Key, std::string_view Name, const TRegistryValue& Value) override;
  bool DeleteValue(std::string_view Key, std::string_view Name) override;
  std::vector<std::string> ListKeys(std::string_view Key) override;
  std::vector<std::string> ListValues(std::string_view Key) override;

  // The store's contents, for tests to set up or inspect directly (unaffected by FFailure).
  TRegistryTree& Tree() { return FTree; }

private:
  // False when the operation is to fail; raises when it is to throw.
  bool Proceed() const;
  TRegistryTree FTree;
};

} // namespace Lanternfold
