#pragma once
// The serving rules of the engine adapter that need no toolkit: which origins may read the application's
// folder and media relay answers from another origin.
#include <string>
#include <string_view>
#include <vector>

#include "WebKitEngineSupport.h"

namespace Lanternfold::EngineSupport {

// The Access-Control-Allow-Origin value for a request's Origin header: the origin itself when it is one of the
// application's own (TrustedPrefixes, "scheme://host[:port]/"), else empty and no cross-origin headers at all.
// Same-origin requests need none; "null" and foreign origins get none.
inline std::string AllowedOrigin(std::string_view OriginHeader, const std::vector<std::string>& TrustedPrefixes) {
  // An origin is "scheme://host[:port]" and nothing more.
  const size_t HostStart = OriginHeader.find("://");
  if (HostStart == std::string_view::npos || OriginHeader.find_first_of("/?#@\\", HostStart + 3) != std::string_view::npos)
    return {};
  return IsTrustedAddress(std::string(OriginHeader) + "/", TrustedPrefixes) ? std::string(OriginHeader) : std::string();
}

} // namespace Lanternfold::EngineSupport
