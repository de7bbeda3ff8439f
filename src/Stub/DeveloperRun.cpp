/*
 * Serves a developer run: it turns the environment values into a request, keeps the active run in
 * a function-local static, and reads the workspace's settings and files in place of packed
 * resources. ProgramMain requests the run, loads its settings and only then records it as active.
 * LoadDeveloperRunFiles clears and refills the store on each call.
 */
#include "DeveloperRun.h"

#include <fstream>
#include <iterator>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "content/ContentStore.h"
#include "content/PackageWriter.h"
#include "content/ResourceTable.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

namespace {

std::optional<TDeveloperRun>& ActiveRun() {
  static std::optional<TDeveloperRun> Run;
  return Run;
}

} // namespace

std::optional<TDeveloperRun> DeveloperRunRequest(bool ProgramIsPacked, const char* Workspace, const char* Watch) {
  // Trim also strips control characters, so a variable set to "  " counts as unset. Watch must be
  // exactly "1"; "true" or "1 " leave it off.
  if (ProgramIsPacked || Workspace == nullptr || Trim(Workspace).empty()) return std::nullopt;
  return TDeveloperRun{TPathUtils::FullHostPath(Workspace), Watch != nullptr && std::string_view(Watch) == "1"};
}

bool ProgramIsPacked() { return ProgramResources().FindResource(RT_RCDATA, "SETTINGS") != nullptr; }

const TDeveloperRun* ActiveDeveloperRun() { return ActiveRun() ? &*ActiveRun() : nullptr; }

void SetActiveDeveloperRun(std::optional<TDeveloperRun> Run) { ActiveRun() = std::move(Run); }

void LoadDeveloperRunSettings(TProjectManager& Manager, const TDeveloperRun& Run) {
  TProjectItem Settings = ReadWorkspaceSettings(Run.Workspace);
  // Set after reading, so a workspace's own developer setting cannot switch the tools off for this
  // run.
  Settings.FDeveloper = "True";
  // The same document a build enciphers into the SETTINGS resource, read by the same loader.
  if (!Manager.LoadProjectFromText(TProjectManager::ProjectToJSON(Settings).dump(), Run.Workspace))
    throw EHostError("the settings in " + Run.Workspace + " cannot be read");
}

std::vector<std::string> LoadDeveloperRunFiles(TContentStore& Store, const TDeveloperRun& Run) {
  const std::vector<TRunFile> Files = ListRunFiles(Run.Workspace); // a workspace that fails keeps the store
  Store.Clear();
  std::vector<std::string> Sources;
  for (const TRunFile& File : Files) {
    std::ifstream In(File.Source, std::ios::binary);
    std::vector<uint8_t> Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    // The path is recorded before the read check, so the returned list has one entry per listed
    // file, including unreadable ones.
    Sources.push_back(File.Source);
    // Reaching eof is the normal end of a full read. Any other failed state, including a file that
    // never opened, counts as unreadable.
    if (!In.good() && !In.eof()) {
      Trace("Developer run: cannot read ", File.Source);
      continue;
    }
    // An empty file is no stored file, exactly as in a packed build's store.
    if (!Bytes.empty()) Store.StoreFile(File.Key, std::move(Bytes));
  }
  Trace("Developer run: ", Store.TextFileCount() + Store.BinaryFileCount(), " files from ", Run.Workspace);
  return Sources;
}

} // namespace Lanternfold
