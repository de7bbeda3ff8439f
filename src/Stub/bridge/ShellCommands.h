#pragma once
// The bridge's shell calls: web.shell.command runs a command line through the command interpreter and answers
// its output; web.shell.execute opens a file, program or address through the desktop shell;
// web.shell.showInExplorer reveals a path in the file manager.
//
// Commands run on worker threads, so the window stays responsive and the page's other calls are answered
// meanwhile; the answer goes back through the asking document's answer channel. A hidden command is ended with
// its whole process group when the time limit passes, and its answer then ends with a line saying so. The
// output is taken as UTF-8; bytes that are not are answered as U+FFFD, one for each, so none vanish unseen.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bridge/BridgeRoutes.h"

namespace Lanternfold {

class ICommandRunner;
class IShell;

class TShellCommands {
public:
  static constexpr std::chrono::milliseconds DefaultLimit{30000};
  // Limit: how long a hidden command may run (tests shorten it; the answer's wording stays).
  TShellCommands(IShell& Shell, ICommandRunner& Runner, std::chrono::milliseconds Limit = DefaultLimit);
  // Ends the commands still running (their process groups are killed) and waits for their workers.
  ~TShellCommands();
  TShellCommands(const TShellCommands&) = delete;
  TShellCommands& operator=(const TShellCommands&) = delete;

  TBridgeRoutes Routes();

  // Answers "Missing command parameter" at once; otherwise returns empty text and answers later.
  std::string Command(const TBridgeCall& Call);
  std::string Execute(const nlohmann::json& Request);
  std::string ShowInExplorer(const nlohmann::json& Request);

private:
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  // Starts Work on a worker thread, after joining the workers that have finished.
  template <typename TWork> void StartWorker(TWork&& Work);

  IShell& FShell;
  ICommandRunner& FRunner;
  std::chrono::milliseconds FLimit;
  std::atomic<bool> FStop{false};
  std::mutex FLock;
  std::vector<TWorker> FWorkers;
};

// The script the interpreter runs in a terminal window for Command and the page's windowBehavior: 0 ends with
// the command, -1 waits for Enter first, any other N keeps the window open N seconds. The parts are joined by
// line breaks, so a comment or a trailing "&" in Command cannot swallow them.
std::string VisibleCommandScript(const std::string& Command, int WindowBehavior);

// windowBehavior as text ("5", "-1"): a decimal integer, else 3.
int WindowBehaviorOf(const std::string& Text);

// The message of a failed shell request with result Code: the open column (Reveal false) or the
// file-manager column (Reveal true).
std::string ShellResultMessage(int Code, bool Reveal);

} // namespace Lanternfold
