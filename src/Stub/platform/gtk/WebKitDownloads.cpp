// Downloads on WebKitGTK. Every view shares one WebKitWebContext, which announces all downloads
// ("download-started"); each engine takes those of its own view. The host's handler answers where the file goes
// (or cancels) inside "decide-destination"; left alone, the file goes into the user's Downloads folder under a
// name no file there has. WebKit writes to a hidden temporary file beside the target, which is moved into place
// only when the transfer has finished, so a failed or cancelled download never leaves a partial file under the
// name the user will look for. The outcome goes back to the handler.
//
// WebKit cannot download from the private scheme of the packaged files itself (its network side does not know
// the scheme and fails with "The URL can't be shown"). Such a download is taken over: WebKit's is cancelled,
// and the host's own answer for the address (the same one the page would get) is saved the same way.
#include <filesystem>
#include <memory>
#include <span>

#include "Diagnostics.h"
#include "DownloadNames.h"
#include "content/Utilities.h"
#include "settings/PathUtils.h"
#include "WebKitEngine.h"
#include "WebKitEngineSupport.h"
#include "WebKitEnvironment.h"

namespace Lanternfold {

using namespace EngineSupport;

namespace {

// One download's course, kept on the download object.
struct TDownloadState {
  TWebKitEngine* Engine;
  std::weak_ptr<int> Alive; // the engine's
  TDownloadOutcome Outcome;
  std::string Partial;
  bool Failed = false;
};

constexpr const char* StateKey = "lanternfold-download";

std::string DownloadsFolder() {
  if (const char* Folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return Folder;
  return std::string(g_get_home_dir()) + "/Downloads";
}

void RemoveQuietly(const std::string& Path) {
  std::error_code Ignored;
  if (!Path.empty()) std::filesystem::remove(Path, Ignored);
}

// Asks the handler about a starting download and sets where it goes: false when it was cancelled.
bool DecideTarget(IBrowserEvents* Events, const std::string& Suggested, TDownloadOutcome& Outcome) {
  TDownloadStart Start;
  Start.Uri = Outcome.Uri;
  Start.SuggestedName = Suggested;
  if (Events) Events->WVBrowser1DownloadStarting(Start);
  if (Start.Cancel) {
    Outcome.Cancelled = true;
    return false;
  }
  if (Start.Handled && !Start.ResultPath.empty()) {
    Outcome.Path = Start.ResultPath;
    Outcome.ChosenByHost = true;
  } else {
    const std::string Folder = DownloadsFolder();
    std::error_code Ignored;
    std::filesystem::create_directories(Folder, Ignored);
    Outcome.Path = UniqueDownloadPath(Folder, Start.SuggestedName);
  }
  Trace("WebKitEngine: download ", Outcome.Uri, " -> ", Outcome.Path);
  return true;
}

// The file name a packaged address proposes: its last path segment, decoded.
std::string NameOfAddress(const std::string& HostUri) {
  std::string Path = HostUri.substr(0, HostUri.find_first_of("?#"));
  Path = Path.substr(Path.rfind('/') + 1);
  try {
    return UrlDecode(Path);
  } catch (const std::exception&) {
    return Path;
  }
}

} // namespace

struct TWebKitEngine::TDownloadCallbacks {
  static IBrowserEvents* Events(TDownloadState& State) {
    return State.Alive.expired() ? nullptr : State.Engine->FEvents;
  }

  static void Started(WebKitWebContext*, WebKitDownload* Download, gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (!Engine->FView || webkit_download_get_web_view(Download) != Engine->FView) return;
    auto* State = new TDownloadState{Engine, Engine->FAlive, {}, {}};
    WebKitURIRequest* Request = webkit_download_get_request(Download);
    const char* Uri = Request ? webkit_uri_request_get_uri(Request) : nullptr;
    State->Outcome.Uri = ToHostAddress(Uri ? Uri : "");
    if (Uri && std::string_view(Uri).substr(0, PackagedPrefix.size()) == PackagedPrefix) {
      // WebKit's own attempt is dropped before it reports anything; the host saves the file itself once this
      // signal has returned.
      webkit_download_cancel(Download);
      g_idle_add_full(G_PRIORITY_DEFAULT, SavePackaged, State,
                      [](gpointer Data) { delete static_cast<TDownloadState*>(Data); });
      return;
    }
    g_object_set_data_full(G_OBJECT(Download), StateKey, State,
                           [](gpointer Data) { delete static_cast<TDownloadState*>(Data); });
    g_signal_connect(Download, "decide-destination", G_CALLBACK(DecideDestination), State);
    g_signal_connect(Download, "failed", G_CALLBACK(Failed), State);
    g_signal_connect(Download, "finished", G_CALLBACK(Finished), State);
  }

  static gboolean DecideDestination(WebKitDownload* Download, gchar* Suggested, gpointer Data) {
    auto* State = static_cast<TDownloadState*>(Data);
    if (!DecideTarget(Events(*State), Suggested ? Suggested : "", State->Outcome)) {
      webkit_download_cancel(Download);
      return TRUE;
    }
    State->Partial = PartialDownloadPath(State->Outcome.Path);
    webkit_download_set_allow_overwrite(Download, FALSE);
    webkit_download_set_destination(Download, State->Partial.c_str());
    return TRUE;
  }

  // A packaged file's download: the host's answer for its address, written beside the target and moved into
  // place when complete.
  static gboolean SavePackaged(gpointer Data) {
    auto* State = static_cast<TDownloadState*>(Data);
    IBrowserEvents* Handler = Events(*State);
    if (!Handler) return G_SOURCE_REMOVE;
    TDownloadOutcome& Outcome = State->Outcome;
    if (DecideTarget(Handler, NameOfAddress(Outcome.Uri), Outcome)) {
      TWebResourceResponse Response = Handler->WVBrowser1WebResourceRequested(Outcome.Uri);
      if (Response.Status != 200) {
        Outcome.ErrorText = std::to_string(Response.Status) + " " + Response.Reason;
      } else {
        try {
          const mode_t Mode = TReplacingFile::ModeFor(Outcome.Path);
          TReplacingFile File(Outcome.Path);
          if (!Response.FilePath.empty())
            File.AppendFile(Response.FilePath);
          else
            File.Write(std::span<const uint8_t>(Response.Data(), Response.Size()));
          File.Commit(Mode);
          Outcome.Succeeded = true;
        } catch (const std::exception& E) {
          Outcome.ErrorText = E.what();
        }
      }
    }
    // The handler may have closed the window meanwhile (a modal dialog ran).
    if ((Handler = Events(*State))) Handler->WVBrowser1DownloadFinished(Outcome);
    return G_SOURCE_REMOVE;
  }

  static void Failed(WebKitDownload*, GError* Error, gpointer Data) {
    auto* State = static_cast<TDownloadState*>(Data);
    State->Failed = true;
    if (g_error_matches(Error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
      State->Outcome.Cancelled = true;
    else
      State->Outcome.ErrorText = ErrorText(Error);
  }

  // Always the last signal of a download, after "failed" when it failed.
  static void Finished(WebKitDownload* Download, gpointer Data) {
    auto* State = static_cast<TDownloadState*>(Data);
    TDownloadOutcome& Outcome = State->Outcome;
    if (!State->Failed) {
      // A file that appeared under the chosen Downloads name meanwhile is not replaced; the user's own choice
      // in the save dialog was confirmed there and is.
      if (!Outcome.ChosenByHost && std::filesystem::exists(std::filesystem::symlink_status(Outcome.Path)))
        Outcome.Path = UniqueDownloadPath(std::filesystem::path(Outcome.Path).parent_path().string(),
                                          std::filesystem::path(Outcome.Path).filename().string());
      std::error_code Moved;
      std::filesystem::rename(State->Partial, Outcome.Path, Moved);
      if (Moved) {
        State->Failed = true;
        Outcome.ErrorText = "cannot move the file into place: " + Moved.message();
      }
    }
    if (State->Failed) RemoveQuietly(State->Partial);
    Outcome.Succeeded = !State->Failed;
    g_signal_handlers_disconnect_by_data(Download, Data);
    if (IBrowserEvents* Events = TDownloadCallbacks::Events(*State)) Events->WVBrowser1DownloadFinished(Outcome);
  }
};

void TWebKitEngine::ConnectDownloadSignals() {
  if (FEnvironment)
    g_signal_connect(FEnvironment->Context(), "download-started", G_CALLBACK(TDownloadCallbacks::Started), this);
}

void TWebKitEngine::DisconnectDownloadSignals() {
  if (FEnvironment) g_signal_handlers_disconnect_by_data(FEnvironment->Context(), this);
}

} // namespace Lanternfold
