#pragma once
// The small named-object base shared by the settings model: a name, a whole-number tag and a free text.
#include <cstdint>
#include <string>

namespace Lanternfold {

class TMyObject {
public:
  std::string FName;
  int32_t FValue = 0;
  std::string FContent;

  bool operator==(const TMyObject&) const = default;
};

} // namespace Lanternfold
