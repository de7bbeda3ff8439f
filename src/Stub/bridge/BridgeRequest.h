#pragma once
// Reading the members of a page's request and turning its paths into full paths.
//
// A request is the JSON object a page posted. Its members are read as text: a string is itself, a number or a
// truth value is its JSON text ("5", "1.5", "true"), and anything else (absent, null, an object, an array) is
// empty text. Handlers answer "Missing required parameters" for empty members they need, so a page that sends
// the wrong kind of value gets that answer instead of a half-done operation.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace Lanternfold {

// The member Name of Request as text (see above). Request need not be an object.
std::string RequestText(const nlohmann::json& Request, std::string_view Name);

// The member Name of Request as a truth value: Default when absent; raises EHostError when present but not a
// JSON truth value.
bool RequestTruth(const nlohmann::json& Request, std::string_view Name, bool Default);

// Turns a path from a request into a full path. Both "/" and "\" are separators (pages written for other
// systems use "\"); the result uses "/". A path that begins with a separator is absolute; any other path is
// taken relative to ProgramFolder (the folder of the program, ending in "/"). "." and ".." segments are then
// removed ("/.." stays "/") and repeated separators collapse; a trailing separator is dropped except for "/".
// Raises EHostError for an empty or blank path and for a path holding a control character (below U+0020),
// which no file name the user could type contains and which would otherwise reach the system unchecked.
std::string ResolveRequestPath(std::string_view Path, std::string_view ProgramFolder);

} // namespace Lanternfold
