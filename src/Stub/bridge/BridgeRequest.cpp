// Request members and request paths.
#include "bridge/BridgeRequest.h"

#include <nlohmann/json.hpp>
#include <vector>

#include "HostError.h"
#include "TextUtils.h"

namespace Lanternfold {

std::string RequestText(const nlohmann::json& Request, std::string_view Name) {
  if (!Request.is_object()) return {};
  const auto Found = Request.find(Name);
  if (Found == Request.end()) return {};
  // A string is returned as held, without the quotes that dump would add.
  if (Found->is_string()) return Found->get_ref<const std::string&>();
  // A number or truth value gives its JSON text, so 5 gives "5" and true gives "true". Null,
  // objects and arrays fall through to empty text.
  if (Found->is_number() || Found->is_boolean()) return Found->dump();
  return {};
}

bool RequestTruth(const nlohmann::json& Request, std::string_view Name, bool Default) {
  if (!Request.is_object()) return Default;
  const auto Found = Request.find(Name);
  if (Found == Request.end()) return Default;
  // A value that is present but not a JSON boolean, such as the text "true" or the number 1, is an
  // error rather than a guess.
  if (!Found->is_boolean()) throw EHostError("Invalid value for \"" + std::string(Name) + "\": not a truth value");
  return Found->get<bool>();
}

std::string ResolveRequestPath(std::string_view Path, std::string_view ProgramFolder) {
  if (Trim(Path).empty()) throw EHostError("The path is empty");
  for (const char Ch : Path)
    if (static_cast<unsigned char>(Ch) < 0x20) throw EHostError("Illegal characters in path");
  const auto IsSeparator = [](char Ch) { return Ch == '/' || Ch == '\\'; };
  std::string Joined;
  // A blank path was already refused above, so Path is not empty and front() is safe.
  if (!IsSeparator(Path.front())) Joined.assign(ProgramFolder).push_back('/');
  Joined.append(Path);

  // Split into segments, dropping empty ones and ".", and letting ".." remove the segment before it.
  std::vector<std::string_view> Segments;
  const std::string_view All(Joined);
  size_t Start = 0;
  // Using <= also processes the tail after the last separator; a trailing separator leaves an
  // empty tail, which is dropped. For example, "a/../b" with the folder "/opt/app/" gives the
  // segments opt, app, b and the result "/opt/app/b".
  while (Start <= All.size()) {
    size_t End = Start;
    while (End < All.size() && !IsSeparator(All[End])) ++End;
    const std::string_view Segment = All.substr(Start, End - Start);
    if (Segment == "..") {
      if (!Segments.empty()) Segments.pop_back();
    } else if (!Segment.empty() && Segment != ".") {
      Segments.push_back(Segment);
    }
    Start = End + 1;
  }
  std::string Result;
  for (const auto Segment : Segments) {
    Result.push_back('/');
    Result.append(Segment);
  }
  // When every segment was removed, as for "/..", the result is the root.
  return Result.empty() ? std::string("/") : Result;
}

} // namespace Lanternfold
