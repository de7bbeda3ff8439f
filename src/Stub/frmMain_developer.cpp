// The main window in a developer run: the app's files come from its folder instead of the executable, and
// with watching on, an edit to one of them reloads the page.
#include <algorithm>
#include <filesystem>
#include <set>

#include "DeveloperRun.h"
#include "Diagnostics.h"
#include "FolderWatch.h"
#include "frmMain_unit.h"

namespace Lanternfold {

void TfrmMain::LoadDeveloperRunContent() {
  const TDeveloperRun& Run = *ActiveDeveloperRun();
  FContent.SetContentKey(FValues.FContentKey);
  try {
    FDeveloperSources = LoadDeveloperRunFiles(FContent, Run);
  } catch (const std::exception& E) {
    // The workspace was readable at start; a fault now (a save half done) leaves the store as it is.
    Trace("Developer run: ", E.what());
    FPlatform.Application.ShowMessage(E.what(), TMessageKind::Error);
  }
  FDeveloperSources.push_back(Run.Workspace);
  std::sort(FDeveloperSources.begin(), FDeveloperSources.end());
  if (Run.Watch) WatchDeveloperFiles();
}

void TfrmMain::WatchDeveloperFiles() {
  std::set<std::string> Folders;
  for (const std::string& Path : FDeveloperSources) Folders.insert(std::filesystem::path(Path).parent_path().string());
  std::vector<std::string> Wanted(Folders.begin(), Folders.end());
  if (FDeveloperWatch && Wanted == FDeveloperFolders) return;
  FDeveloperFolders = std::move(Wanted);
  if (!FDeveloperAlive) FDeveloperAlive = std::make_shared<int>(0);
  try {
    FDeveloperWatch.reset();
    FDeveloperWatch = std::make_unique<TFolderWatch>(
        FDeveloperFolders, [this, Alive = std::weak_ptr<int>(FDeveloperAlive)](std::vector<std::string> Paths) {
          FPlatform.Application.Post([this, Alive, Paths = std::move(Paths)] {
            if (!Alive.expired()) DeveloperFilesChanged(Paths);
          });
        });
  } catch (const std::exception& E) {
    Trace("Developer run: ", E.what());
    FPlatform.Application.ShowMessage(E.what(), TMessageKind::Warning);
  }
}

void TfrmMain::DeveloperFilesChanged(const std::vector<std::string>& Paths) {
  // Only the app's files and the workspace count; an editor's swap and backup files do not.
  const bool Ours = std::any_of(Paths.begin(), Paths.end(), [this](const std::string& Path) {
    return std::binary_search(FDeveloperSources.begin(), FDeveloperSources.end(), Path);
  });
  if (!Ours) return;
  Trace("Developer run: ", Paths.front(), " changed; reloading");
  const std::vector<std::string> Before = FDeveloperSources;
  try {
    FDeveloperSources = LoadDeveloperRunFiles(FContent, *ActiveDeveloperRun());
  } catch (const std::exception& E) {
    Trace("Developer run: ", E.what()); // a workspace being written: the next change brings it complete
    return;
  }
  FDeveloperSources.push_back(ActiveDeveloperRun()->Workspace);
  std::sort(FDeveloperSources.begin(), FDeveloperSources.end());
  if (FDeveloperSources != Before) WatchDeveloperFiles(); // files were added or dropped by an update
  Browser().ReloadIgnoringCache();
}

} // namespace Lanternfold
