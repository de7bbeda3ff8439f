#pragma once
// The bridge's registry calls: web.registry.readValue, writeValue, deleteValue, keyExists, deleteKey and
// valueExists, on the per-user registry store (HKEY_CURRENT_USER; the page's rootKey and valueType are not
// read: every key lies below the current user's root and every value is written as a string).
//
// Each handler takes the request object and returns the answer script: first whether the call could be made,
// then its result, or false and a message. A call without a callbackId does nothing.
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "bridge/BridgeRoutes.h"

namespace Lanternfold {

class IRegistryStore;

class TRegistryCalls {
public:
  explicit TRegistryCalls(IRegistryStore& Store) : FStore(Store) {}
  TBridgeRoutes Routes();

  std::string ReadValue(const nlohmann::json& Request);
  std::string WriteValue(const nlohmann::json& Request);
  std::string DeleteValue(const nlohmann::json& Request);
  std::string KeyExists(const nlohmann::json& Request);
  std::string DeleteKey(const nlohmann::json& Request);
  std::string ValueExists(const nlohmann::json& Request);

private:
  IRegistryStore& FStore;
};

} // namespace Lanternfold
