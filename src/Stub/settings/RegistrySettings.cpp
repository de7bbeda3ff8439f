/*
 * Wraps an IRegistryStore in six helpers that never let an error reach the caller. Each read
 * starts from the caller's default and replaces it only when the store returns a value. Each
 * helper runs its store call through Quietly, so an exception derived from std::exception ends
 * that one call. A read then gives back the default, or the value already taken. A write simply
 * stops.
 */
#include "settings/RegistrySettings.h"

#include <exception>

namespace Lanternfold {

namespace {

// Runs one registry access; whatever goes wrong in it stays inside.
template <typename TAccess> void Quietly(TAccess&& Access) {
  try {
    Access();
  } catch (const std::exception&) {
  }
}

} // namespace

// Any stored integer other than 0 reads as true, so 2 or -1 give true. A missing value keeps
// Default.
bool ReadRegBool(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName, bool Default) {
  bool Result = Default;
  Quietly([&] {
    if (const auto Value = Registry.ReadInteger(KeyPath, ValueName)) Result = *Value != 0;
  });
  return Result;
}

// The store's text is moved into Result only when the store returns one; otherwise the result is a
// copy of Default.
std::string ReadRegString(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                          std::string_view Default) {
  std::string Result(Default);
  Quietly([&] {
    if (auto Value = Registry.ReadString(KeyPath, ValueName)) Result = std::move(*Value);
  });
  return Result;
}

int32_t ReadRegInteger(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                       int32_t Default) {
  int32_t Result = Default;
  Quietly([&] {
    if (const auto Value = Registry.ReadInteger(KeyPath, ValueName)) Result = *Value;
  });
  return Result;
}

// Written as an integer, 1 or 0, so ReadRegBool and ReadRegInteger can both read it back.
void WriteRegBool(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName, bool Value) {
  Quietly([&] { Registry.WriteInteger(KeyPath, ValueName, Value ? 1 : 0); });
}

void WriteRegString(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                    std::string_view Value) {
  Quietly([&] { Registry.WriteString(KeyPath, ValueName, Value); });
}

void WriteRegInteger(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                     int32_t Value) {
  Quietly([&] { Registry.WriteInteger(KeyPath, ValueName, Value); });
}

} // namespace Lanternfold
