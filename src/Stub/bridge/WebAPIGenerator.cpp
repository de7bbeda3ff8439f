#include "bridge/WebAPIGenerator.h"

#include <cstddef>
#include <string_view>

namespace Lanternfold {

// The text of WebAPI.js beside this file, compiled in by the build.
namespace Embedded {
extern const char WebAPIJs[];
extern const std::size_t WebAPIJsSize;
} // namespace Embedded

namespace {

// The script file is kept with whatever line ends the checkout gave it; the page receives CR LF line ends,
// the last line included.
std::string BuildScript() {
  const std::string_view Source(Embedded::WebAPIJs, Embedded::WebAPIJsSize);
  std::string Out;
  Out.reserve(Source.size() + Source.size() / 16);
  for (const char C : Source) {
    if (C == '\r') continue;
    if (C == '\n') Out += "\r\n";
    else Out.push_back(C);
  }
  if (Out.size() < 2 || Out.compare(Out.size() - 2, 2, "\r\n") != 0) Out += "\r\n";
  return Out;
}

} // namespace

const std::string& TWebAPIGenerator::GenerateWebAPIJavaScript() {
  static const std::string Script = BuildScript();
  return Script;
}

} // namespace Lanternfold
