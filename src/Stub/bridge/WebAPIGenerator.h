#pragma once
// The client script that gives pages the `window.web` object: fourteen namespaces of promise-returning calls
// that post messages to the host and are settled by the answer scripts the host runs in the page.
#include <string>

namespace Lanternfold {

class TWebAPIGenerator {
public:
  // The whole client script, every line (the last included) ending in CR LF. Stateless: the same text at every
  // call; it is built once and then handed out from a cache, since it is asked for at every navigation start.
  static const std::string& GenerateWebAPIJavaScript();
};

} // namespace Lanternfold
