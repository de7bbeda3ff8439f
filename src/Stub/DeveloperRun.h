#pragma once
// Developer runs: the bare host (an executable without application resources) started by
// `lanternfold-pack run` takes its settings and files straight from a workspace, so an author sees the app
// without packing it. A packed app never honours the request.
//
// The request travels in two environment variables: LANTERNFOLD_RUN_WORKSPACE names the workspace and
// LANTERNFOLD_RUN_WATCH ("1") asks for the page to reload when one of the app's files changes.
#include <optional>
#include <string>
#include <vector>

namespace Lanternfold {

class TContentStore;
class TProjectManager;

inline constexpr const char* DeveloperRunWorkspaceVariable = "LANTERNFOLD_RUN_WORKSPACE";
inline constexpr const char* DeveloperRunWatchVariable = "LANTERNFOLD_RUN_WATCH";

struct TDeveloperRun {
  std::string Workspace; // full path of the workspace file
  bool Watch = false;
};

// The run the variables ask for: none for a packed program (ProgramIsPacked) whatever they say, none when
// Workspace is unset or blank; Watch is on for "1".
std::optional<TDeveloperRun> DeveloperRunRequest(bool ProgramIsPacked, const char* Workspace, const char* Watch);
// True when the running program carries the application's settings resource (a packed app).
bool ProgramIsPacked();

// The run this process serves, set once at start-up (nullptr: a packed app or the bare host without a request).
const TDeveloperRun* ActiveDeveloperRun();
void SetActiveDeveloperRun(std::optional<TDeveloperRun> Run);

// Loads the workspace's settings into Manager the way a packed build would carry them, with the developer
// tools on. Fails with EHostError naming the workspace.
void LoadDeveloperRunSettings(TProjectManager& Manager, const TDeveloperRun& Run);

// Fills Store (cleared first) with the workspace's included files read from disk, under the keys a packed
// build gives them. A file that cannot be read is left out and traced. Returns the files' paths on disk.
std::vector<std::string> LoadDeveloperRunFiles(TContentStore& Store, const TDeveloperRun& Run);

} // namespace Lanternfold
