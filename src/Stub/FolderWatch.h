#pragma once
// Watches folders for changed files (Linux inotify) on a thread of its own and reports the changed
// paths in batches: a batch is handed over once no further change has come for a short settling time, so an
// editor's save (write, rename, touch) is reported once.
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace Lanternfold {

class TFolderWatch {
public:
  // Called on the watch's thread with the full paths that changed (written, created, moved in or out,
  // removed), each once.
  using TChanged = std::function<void(std::vector<std::string> Paths)>;

  // Watches the files directly inside each folder (a folder that cannot be watched is left out). Fails with
  // EHostError when inotify cannot be set up.
  TFolderWatch(const std::vector<std::string>& Folders, TChanged Changed, unsigned SettleMs = 30);
  // Stops the thread; no report comes after it returns.
  ~TFolderWatch();
  TFolderWatch(const TFolderWatch&) = delete;
  TFolderWatch& operator=(const TFolderWatch&) = delete;

private:
  void Loop();

  int FNotify = -1;
  int FStopPipe[2] = {-1, -1};
  std::map<int, std::string> FFolders; // watch descriptor -> folder
  TChanged FChanged;
  unsigned FSettleMs;
  std::thread FThread;
};

} // namespace Lanternfold
