#pragma once
// JSON reading for the settings document.
//
// The settings model keeps every value as the text the document gave, so numbers must not go through a
// binary round trip: 1024 stays "1024", 1.0 stays "1.0", 1e3 stays "1e3", -0 stays "-0". The parser below
// builds an ordinary JSON tree in which every number is replaced by a JSON string holding the number's
// source text; strings, true/false, null, objects and arrays are kept as they are. Readers of the settings
// treat a string and a number the same way, so nothing is lost by this.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace Lanternfold {

// Deepest nesting of objects and arrays accepted; deeper documents are rejected as malformed.
inline constexpr std::size_t MaxSettingsJSONDepth = 512;

// Parses a complete JSON text (nothing but white space may follow the value). Malformed text, invalid
// UTF-8 inside strings and nesting deeper than MaxSettingsJSONDepth fail with EHostError.
nlohmann::json ParseSettingsJSON(const std::string& Text);

} // namespace Lanternfold
