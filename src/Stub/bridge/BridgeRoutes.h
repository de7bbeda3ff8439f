#pragma once
// How a bridge namespace offers its handlers. Each namespace class lists its own routes (request type -> handler);
// the main window gathers the lists into one hash table, so it grows no line per function.
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/AnswerChannel.h"

namespace Lanternfold {

// Makes the answer channel of the document whose message is being handled.
class IAskingDocument {
public:
  virtual ~IAskingDocument() = default;
  virtual TAnswerChannel AskingDocument() = 0;
};

// One request as its handler sees it: the parsed request, and the way back to the asking document for a handler
// that answers later (made only when a handler asks for it).
struct TBridgeCall {
  const nlohmann::json& Request;
  IAskingDocument& Asker;

  TAnswerChannel AskingDocument() const { return Asker.AskingDocument(); }
};

// A handler returns its answer script now; empty text means no answer now (none at all, or one sent later).
using TBridgeHandler = std::function<std::string(const TBridgeCall&)>;
using TBridgeRoutes = std::vector<std::pair<std::string_view, TBridgeHandler>>;

} // namespace Lanternfold
