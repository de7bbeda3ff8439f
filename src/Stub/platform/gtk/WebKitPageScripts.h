#pragma once
// The scripts the engine adapter puts into the application's own documents: address mapping for what pages and
// their workers request, and media through the relay.
#include <string>
#include <vector>

namespace Lanternfold::PageScripts {

// The document-start script of every document (all frames) of the private schemes. Relay: the media relay's
// base address (empty without a relay); Hosts: the mapped host names.
std::string DocumentScript(const std::string& Relay, const std::vector<std::string>& Hosts);

} // namespace Lanternfold::PageScripts
