#pragma once
// The six small registry helpers the host keeps its per-user choices with (key path below the user's
// registry root, value name, default or value).
//
// Registry failures are silent: a read gives the caller's default when the key or value is missing, of
// another type or unreadable; a write that fails leaves nothing written and says nothing. Reads never
// create keys; writes create the key and its parents when needed. Truth values are kept as 32-bit integers
// 1 and 0; any integer other than 0 reads as true.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/IRegistryStore.h"

namespace Lanternfold {

bool ReadRegBool(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName, bool Default);
std::string ReadRegString(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                          std::string_view Default);
int32_t ReadRegInteger(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                       int32_t Default);

void WriteRegBool(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName, bool Value);
void WriteRegString(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                    std::string_view Value);
void WriteRegInteger(IRegistryStore& Registry, std::string_view KeyPath, std::string_view ValueName,
                     int32_t Value);

} // namespace Lanternfold
