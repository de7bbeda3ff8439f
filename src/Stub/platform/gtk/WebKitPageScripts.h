#pragma once
// The scripts the engine adapter puts into the application's own documents: address mapping for what pages and
// their workers request, and media through the relay.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold::PageScripts {

// The document-start script of every document (all frames) of the private schemes. Relay: the media relay's
// base address (empty without a relay); Hosts: the mapped host names.
std::string DocumentScript(const std::string& Relay, const std::vector<std::string>& Hosts);

// The script a worker of the application starts from, for an address the document script gave its worker
// ("<script address>?...&lanternfold-worker=classic|module"): it maps the worker's requests as documents' are
// mapped, then runs the worker's own script. nullopt for any other address.
std::optional<std::string> WorkerBootstrap(std::string_view Uri);

} // namespace Lanternfold::PageScripts
