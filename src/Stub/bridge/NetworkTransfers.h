#pragma once
// The bridge's network and download calls: web.files.download, downloadFromUrl, fetchToBase64 and
// downloadBatch.
//
// download saves Base64 data the page supplies, asking for a folder (and before replacing a file) through the
// host's dialogs on the UI thread. The three network calls fetch with THttpClient. Every transfer, and the
// writing of a download, runs on a small pool of worker threads, so the window keeps responding; the answers
// (and a batch's progress calls) travel back through the asking document's answer channel. Each call's
// scripts are sent from the one worker that runs it, so a batch's progress calls arrive in item order and
// before its final answer; separate calls run side by side and are told apart by their call identifiers.
//
// Files are written beside their target under a temporary name and renamed into place once complete: a
// failed or refused transfer never leaves a partial file, and a file it was to replace stays as it was. Paths
// from requests are resolved by ResolveRequestPath (relative paths lie under the program folder); answers
// report a request's path as the page wrote it.
#include <cstddef>
#include <memory>
#include <string>

#include "bridge/BridgeRoutes.h"

namespace Lanternfold {

class IDialogs;

class TNetworkTransfers {
public:
  // ProgramFolder: folder of the running program, ending in "/". Workers: how many transfers run at once (more
  // calls wait their turn).
  TNetworkTransfers(std::string ProgramFolder, IDialogs& Dialogs, size_t Workers = 4);
  // Cancels the running transfers and waits for their workers; calls not yet started are dropped unanswered.
  ~TNetworkTransfers();
  TNetworkTransfers(const TNetworkTransfers&) = delete;
  TNetworkTransfers& operator=(const TNetworkTransfers&) = delete;

  TBridgeRoutes Routes();

  // Each takes the call on the UI thread and returns an answer only when it can give it at once (a request
  // that is refused before any work); otherwise it returns empty text and answers through the channel.
  std::string Download(const TBridgeCall& Call);
  std::string DownloadFromUrl(const TBridgeCall& Call);
  std::string FetchToBase64(const TBridgeCall& Call);
  std::string DownloadBatch(const TBridgeCall& Call);

private:
  class TWorkers;
  std::string FProgramFolder;
  IDialogs& FDialogs;
  std::unique_ptr<TWorkers> FWorkers;
};

} // namespace Lanternfold
