/*
 * Runs one thread that polls an inotify descriptor together with a stop pipe. Changed file paths
 * are gathered into a set and handed to the callback when a poll times out with paths pending. The
 * constructor registers the folders before starting the thread, and after that FFolders is touched
 * only by that thread. The destructor writes a stop byte, joins the thread, then closes the
 * descriptors.
 */
#include "FolderWatch.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "HostError.h"

namespace Lanternfold {

namespace {

constexpr uint32_t KEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;

} // namespace

TFolderWatch::TFolderWatch(const std::vector<std::string>& Folders, TChanged Changed, unsigned SettleMs)
    : FChanged(std::move(Changed)), FSettleMs(SettleMs) {
  FNotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (FNotify < 0) throw EHostError(std::string("cannot watch the app's files: ") + std::strerror(errno));
  // The inotify descriptor is closed by hand, because a destructor does not run when the
  // constructor throws.
  if (pipe2(FStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    close(FNotify);
    throw EHostError(std::string("cannot watch the app's files: ") + std::strerror(errno));
  }
  for (const std::string& Folder : Folders) {
    const int Watch = inotify_add_watch(FNotify, Folder.c_str(), KEvents | IN_ONLYDIR);
    if (Watch >= 0) FFolders[Watch] = Folder;
  }
  FThread = std::thread([this] { Loop(); });
}

TFolderWatch::~TFolderWatch() {
  const char Stop = 1;
  [[maybe_unused]] const ssize_t Written = write(FStopPipe[1], &Stop, 1);
  if (FThread.joinable()) FThread.join();
  close(FStopPipe[0]);
  close(FStopPipe[1]);
  close(FNotify);
}

void TFolderWatch::Loop() {
  std::set<std::string> Pending;
  alignas(inotify_event) char Buffer[16 * 1024];
  for (;;) {
    // Wait for changes; once some are pending, only as long as the settling time before reporting them.
    pollfd Waits[2] = {{FNotify, POLLIN, 0}, {FStopPipe[0], POLLIN, 0}};
    // Each new event restarts the settling wait. With SettleMs 30, a write at 0 ms and a rename at
    // 20 ms are reported together, about 30 ms after the rename.
    const int Ready = poll(Waits, 2, Pending.empty() ? -1 : static_cast<int>(FSettleMs));
    if (Ready < 0 && errno == EINTR) continue;
    // A stop byte ends the thread at once, and any batch still pending is dropped.
    if (Ready < 0 || (Waits[1].revents & POLLIN)) return;
    if (Ready == 0) {
      FChanged(std::vector<std::string>(Pending.begin(), Pending.end()));
      Pending.clear();
      continue;
    }
    const ssize_t Got = read(FNotify, Buffer, sizeof Buffer);
    if (Got <= 0) continue;
    for (ssize_t At = 0; At < Got;) {
      const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
      // Each record is a fixed header followed by len name bytes, so adding both reaches the next
      // record.
      At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
      if (Event->wd < 0) continue; // the queue overflowed; what changed is unknown
      const auto Folder = FFolders.find(Event->wd);
      if (Folder == FFolders.end()) continue;
      // IN_IGNORED means the kernel removed the watch, so its descriptor is forgotten.
      if (Event->mask & IN_IGNORED) {
        FFolders.erase(Folder);
        continue;
      }
      if (Event->len == 0 || (Event->mask & IN_ISDIR)) continue;
      Pending.insert(Folder->second + "/" + Event->name);
    }
  }
}

} // namespace Lanternfold
