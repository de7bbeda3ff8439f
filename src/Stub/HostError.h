#pragma once
// The one exception type the host raises: it carries the English message text that the product shows or
// answers with. Event and bridge handlers catch it (and any std::exception) at their edge.
#include <stdexcept>
#include <string>

namespace Lanternfold {

class EHostError : public std::runtime_error {
public:
  explicit EHostError(const std::string& Message) : std::runtime_error(Message) {}
};

} // namespace Lanternfold
