// The bridge's network and download calls.
#include "bridge/NetworkTransfers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "Diagnostics.h"
#include "HostError.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "bridge/FileOperations.h"
#include "platform/IDialogs.h"
#include "system/HttpClient.h"

namespace Lanternfold {

namespace {

const std::string KMissingParameters = "Missing required parameters";
// 30 seconds, used when the request is no object or its timeout member is absent or null.
constexpr int64_t KDefaultTimeoutMs = 30000;

// ---------------------------------------------------------------- answers

std::string Failure(std::string_view CallbackId, std::string_view Message) {
  // The failure answer of download and downloadFromUrl: one object argument whose success is false
  // and whose error is the quoted message.
  return AnswerScript(CallbackId, {ScriptObject({{"success", "false"}, {"error", ScriptString(Message)}})});
}

std::string MessageOf(std::exception_ptr Error) {
  // Rethrows the captured exception only to read its text; anything not derived from
  // std::exception becomes "Unknown error".
  try {
    std::rethrow_exception(Error);
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "Unknown error";
  }
}

// "HTTP 404: Not Found"
std::string HttpFailureText(const THttpResponse& Response) {
  return "HTTP " + std::to_string(Response.Status) + ": " + Response.Reason;
}

// The request's time-out in milliseconds: absent or null gives the default; a number is taken whole.
int64_t RequestTimeout(const nlohmann::json& Request) {
  // A request that is no object gets the default rather than an error, like an absent member.
  if (!Request.is_object()) return KDefaultTimeoutMs;
  const auto Found = Request.find("timeout");
  if (Found == Request.end() || Found->is_null()) return KDefaultTimeoutMs;
  if (Found->is_number_integer()) return Found->get<int64_t>();
  // A fractional time-out is cut toward zero: 1500.9 becomes 1500.
  if (Found->is_number_float()) return static_cast<int64_t>(Found->get<double>());
  // Any other kind of value, such as the text "5000" or true, fails the call instead of falling
  // back to the default.
  throw EHostError("Invalid value for \"timeout\": not a number");
}

// The file-name part of a path written with "/" or "\".
std::string_view FileNamePart(std::string_view Path) {
  // Both separators count, so "a/b\c.txt" gives "c.txt"; a path with no separator is returned
  // whole, and one ending in a separator gives empty text.
  const size_t Separator = Path.find_last_of("/\\");
  return Separator == std::string_view::npos ? Path : Path.substr(Separator + 1);
}

// ---------------------------------------------------------------- Base64

std::string EncodeBase64(std::string_view Bytes) {
  // Because 3 MiB divides by three, only the last piece can end in "=" fill, so appending the
  // pieces gives the same text as encoding all bytes at once.
  constexpr size_t KBlock = 3 * 1024 * 1024; // whole groups of three bytes, so the pieces join seamlessly
  std::string Text;
  // Four characters per started group of three bytes: 5 bytes need 8 characters.
  Text.reserve((Bytes.size() + 2) / 3 * 4);
  // Room for one block's characters plus the closing zero byte that EVP_EncodeBlock writes after
  // them.
  std::vector<unsigned char> Piece(KBlock / 3 * 4 + 1);
  for (size_t Offset = 0; Offset < Bytes.size(); Offset += KBlock) {
    const size_t Count = std::min(KBlock, Bytes.size() - Offset);
    // The return value counts the characters without the closing zero byte, so only the text is
    // appended; empty input skips the loop and gives empty text.
    const int Written = EVP_EncodeBlock(Piece.data(), reinterpret_cast<const unsigned char*>(Bytes.data() + Offset),
                                        static_cast<int>(Count));
    Text.append(reinterpret_cast<const char*>(Piece.data()), static_cast<size_t>(Written));
  }
  return Text;
}

// Standard alphabet with "=" fill; line breaks, blanks and tabs between the characters are ignored.
std::string DecodeBase64(std::string_view Text) {
  std::string Clean;
  Clean.reserve(Text.size());
  for (const char Ch : Text)
    if (Ch != '\r' && Ch != '\n' && Ch != ' ' && Ch != '\t') Clean.push_back(Ch);
  // Checked after the blanks are dropped: 5 characters fail here even if one of them was a line
  // break.
  if (Clean.size() % 4 != 0) throw EHostError("the length of the Base64 text is not a multiple of 4");
  size_t Fill = 0;
  while (Fill < 2 && Fill < Clean.size() && Clean[Clean.size() - 1 - Fill] == '=') ++Fill;
  // A multiple of four, so every piece holds whole groups and decodes on its own.
  constexpr size_t KBlock = 4 * 1024 * 1024;
  // Three bytes per group of four characters, an upper bound that the fill later trims.
  std::string Bytes(Clean.size() / 4 * 3, '\0');
  size_t Out = 0;
  for (size_t Offset = 0; Offset < Clean.size(); Offset += KBlock) {
    const size_t Count = std::min(KBlock, Clean.size() - Offset);
    // Each piece is decoded straight into its place in Bytes; the returned count includes the zero
    // bytes decoded from the fill.
    const int Decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(Bytes.data() + Out),
                                        reinterpret_cast<const unsigned char*>(Clean.data() + Offset),
                                        static_cast<int>(Count));
    if (Decoded < 0) throw EHostError("invalid character in the Base64 text");
    Out += static_cast<size_t>(Decoded);
  }
  // EVP_DecodeBlock reads "=" as zero bits; any "=" left before the fill is a character out of place.
  if (Clean.find('=') < Clean.size() - Fill) throw EHostError("invalid character in the Base64 text");
  // Drops one byte per fill character: 8 characters ending in "==" decode to 6 bytes, of which 4
  // are kept.
  Bytes.resize(Out - Fill);
  return Bytes;
}

// ---------------------------------------------------------------- files

// True when something other than a folder is at Path (a link is followed).
bool FileExistsAt(const std::string& Path) {
  // stat follows links, so a link that leads nowhere counts as no file, and a link to a folder
  // counts as a folder.
  struct stat Info;
  return ::stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

// Creates every missing folder on the way to the file Path.
void ForceParentFolders(const std::string& Path) {
  const std::filesystem::path Parent = std::filesystem::path(Path).parent_path();
  std::error_code Error;
  // Folders that already exist are no error; the folders made here are not removed if a later step
  // fails.
  std::filesystem::create_directories(Parent, Error);
  if (Error) throw EHostError("Cannot create directory " + Parent.string() + ": " + Error.message());
}

// ---------------------------------------------------------------- transfers

struct TFetched {
  // Bytes written into the file, taken from the replacement rather than from any length the server
  // stated.
  uint64_t Size;
  std::string ContentType;
};

// Fetches Url into the file at FilePath (as the request wrote it). Raises EHostError with the answer's error
// text for every failure: the file exists and may not be replaced, an HTTP status other than 200, a transfer
// or file error. Nothing is left at the path on failure, and a file that was there stays.
TFetched FetchToFile(const std::string& Url, const std::string& FilePath, bool Overwrite, int64_t TimeoutMs,
                     const std::string& ProgramFolder, const std::atomic<bool>& Cancel) {
  // Relative paths are taken under the program folder.
  const std::string Path = ResolveRequestPath(FilePath, ProgramFolder);
  // Checked before anything is fetched, so a refused download costs no network traffic.
  if (!Overwrite && FileExistsAt(Path)) throw EHostError("File already exists");
  ForceParentFolders(Path);
  // The worker pool's stopping flag is handed on so that a transfer can end early when the owner
  // is going.
  THttpClient Client(TimeoutMs, &Cancel);
  // The body streams piece by piece into the new file beside the target, so large answers are
  // never held in memory whole.
  TFileReplacement File(Path);
  const THttpResponse Response = Client.Get(Url, [&](std::string_view Piece) { File.Write(Piece); });
  // Raising here leaves the replacement uncommitted, so the old file at the path stays as it was.
  if (Response.Status != 200) throw EHostError(HttpFailureText(Response));
  File.Commit();
  return {File.Size(), Response.ContentType};
}

} // namespace

// ---------------------------------------------------------------- workers

// Runs calls' work on up to Limit threads, started as calls come and kept for later calls.
class TNetworkTransfers::TWorkers {
public:
  // A limit of zero is taken as one thread.
  explicit TWorkers(size_t Limit) : FLimit(Limit == 0 ? 1 : Limit) {}
  // Queued work that has not started is dropped and its calls get no answer; work already running
  // is waited for by the joins below.
  ~TWorkers() {
    {
      std::lock_guard Guard(FLock);
      FStopping = true;
      FQueue.clear();
    }
    FWake.notify_all();
    for (std::thread& Thread : FThreads) Thread.join();
  }
  // True once the owner is going: running transfers end early.
  const std::atomic<bool>& Stopping() const { return FStopping; }

  // Starts a new thread only when no thread is waiting and the limit is not reached; otherwise
  // wakes one waiting thread, or the work waits in the queue until a busy thread is free.
  void Start(std::function<void()> Work) {
    std::lock_guard Guard(FLock);
    FQueue.push_back(std::move(Work));
    // With a limit of 2 and both threads busy, a third call's work waits in the queue.
    if (FIdle == 0 && FThreads.size() < FLimit) FThreads.emplace_back([this] { Run(); });
    else FWake.notify_one();
  }

private:
  void Run() {
    std::unique_lock Guard(FLock);
    while (true) {
      // FIdle counts threads waiting here, which is what Start reads to decide whether to start
      // another thread.
      ++FIdle;
      FWake.wait(Guard, [this] { return FStopping || !FQueue.empty(); });
      --FIdle;
      // Stopping is checked before the queue, so no new work starts once the destructor has begun.
      if (FStopping) return;
      std::function<void()> Work = std::move(FQueue.front());
      FQueue.pop_front();
      // The lock is released for the work's run so that Start and the other threads can go on
      // meanwhile.
      Guard.unlock();
      Work(); // never raises: each call's work answers its own failures
      // Frees what the work captured, such as decoded file bytes, before the thread goes back to
      // waiting.
      Work = nullptr;
      Guard.lock();
    }
  }

  const size_t FLimit;
  std::mutex FLock;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FQueue;
  std::vector<std::thread> FThreads;
  size_t FIdle = 0;
  // Atomic because running transfers read it through Stopping without holding the lock.
  std::atomic<bool> FStopping = false;
};

// ---------------------------------------------------------------- handlers

TNetworkTransfers::TNetworkTransfers(std::string ProgramFolder, IDialogs& Dialogs, size_t Workers)
    : FProgramFolder(std::move(ProgramFolder)), FDialogs(Dialogs), FWorkers(std::make_unique<TWorkers>(Workers)) {}

// Defined here, where TWorkers is complete; destroying the pool joins its threads before this
// object is gone.
TNetworkTransfers::~TNetworkTransfers() = default;

// Decodes and asks on the calling thread, writes on a worker; once the answer channel is taken,
// every answer goes through it and the handler returns empty text.
std::string TNetworkTransfers::Download(const TBridgeCall& Call) {
  const nlohmann::json& Request = Call.Request;
  std::string CallbackId;
  try {
    CallbackId = RequestText(Request, "callbackId");
    if (!IsScriptIdentifier(CallbackId)) return {}; // no answer could reach the page: nothing is done
    const std::string Data = RequestText(Request, "data");
    // An absent filename member gives "download.bin"; one that is present but empty fails the call
    // below.
    std::string FileName = Request.is_object() && Request.contains("filename") ? RequestText(Request, "filename")
                                                                               : std::string("download.bin");
    std::string Folder = RequestText(Request, "path");
    const bool Overwrite = RequestTruth(Request, "overwrite", false);
    if (Data.empty() || FileName.empty()) return Failure(CallbackId, KMissingParameters);

    std::string Bytes;
    try {
      Bytes = DecodeBase64(Data);
    } catch (const std::exception& E) {
      return Failure(CallbackId, std::string("Invalid base64 data: ") + E.what());
    }
    // The dialogs below let other messages (and navigations) be handled meanwhile: the answer goes to the
    // document that asked, or nowhere.
    const TAnswerChannel Channel = Call.AskingDocument();
    try {
      if (Folder.empty()) {
        // A cancelled folder choice is answered through the channel, so the handler itself returns
        // empty text.
        std::optional<std::string> Chosen = FDialogs.SelectFolder("Select Download Folder");
        if (!Chosen) {
          Channel.Send(Failure(CallbackId, "Download cancelled by user"));
          return {};
        }
        Folder = std::move(*Chosen);
      }
      // A rooted file name stands alone; any other is taken inside the folder.
      const bool Rooted = FileName.front() == '/' || FileName.front() == '\\';
      // Folder "/home/u/dl" with file name "a.bin" gives "/home/u/dl/a.bin"; the file name
      // "/tmp/a.bin" is used alone, whatever the folder.
      const std::string Target = ResolveRequestPath(Rooted ? FileName : Folder + "/" + FileName, FProgramFolder);
      // Only asks when overwrite was not requested and a file is already there; answering yes goes
      // on and replaces it.
      if (!Overwrite && FileExistsAt(Target) && !FDialogs.AskYesNo("File already exists. Overwrite?")) {
        Channel.Send(Failure(CallbackId, "Download cancelled - file exists"));
        return {};
      }
      // The decoded bytes are moved into the work, so the handler keeps no copy of them.
      FWorkers->Start([Channel, CallbackId, Target, Bytes = std::move(Bytes)] {
        std::string Answer;
        try {
          try {
            ForceParentFolders(Target);
            TFileReplacement File(Target);
            File.Write(Bytes);
            File.Commit();
          } catch (const std::exception& E) {
            // The write's own text follows the prefix, such as "File write error: Cannot write
            // file <path>: <reason>".
            Channel.Send(Failure(CallbackId, std::string("File write error: ") + E.what()));
            return;
          }
          // Checked after Commit: success is answered only when something other than a folder
          // stands at the target.
          Answer = FileExistsAt(Target) ? AnswerScript(CallbackId, {ScriptObject({{"success", "true"},
                                                                                   {"path", ScriptString(Target)}})})
                                        : Failure(CallbackId, "File write verification failed");
        } catch (...) {
          Answer = Failure(CallbackId, MessageOf(std::current_exception()));
        }
        Channel.Send(std::move(Answer));
      });
    } catch (...) {
      // Failures of the dialogs or of starting the work are also answered through the channel.
      Channel.Send(Failure(CallbackId, MessageOf(std::current_exception())));
    }
    return {};
  } catch (...) {
    // Reading the members failed.
    const std::string Message = MessageOf(std::current_exception());
    Trace("OUTER EXCEPTION in HandleDownloadOperation: ", Message);
    return Failure(CallbackId, Message);
  }
}

std::string TNetworkTransfers::DownloadFromUrl(const TBridgeCall& Call) {
  const nlohmann::json& Request = Call.Request;
  std::string CallbackId;
  try {
    CallbackId = RequestText(Request, "callbackId");
    const std::string Url = RequestText(Request, "url");
    const std::string FilePath = RequestText(Request, "filePath");
    const bool Overwrite = RequestTruth(Request, "overwrite", false);
    const int64_t TimeoutMs = RequestTimeout(Request);
    // Missing members are answered directly, before the identifier check; only a present but
    // unusable callbackId gives no answer at all.
    if (CallbackId.empty() || Url.empty() || FilePath.empty()) return Failure(CallbackId, KMissingParameters);
    if (!IsScriptIdentifier(CallbackId)) return {}; // no answer could reach the page: nothing is done
    // Everything is captured by value except the stopping flag, which stays valid because the pool
    // joins its threads before its members go.
    FWorkers->Start([Channel = Call.AskingDocument(), CallbackId, Url, FilePath, Overwrite, TimeoutMs,
                     ProgramFolder = FProgramFolder, &Cancel = FWorkers->Stopping()] {
      std::string Answer;
      try {
        const TFetched Fetched = FetchToFile(Url, FilePath, Overwrite, TimeoutMs, ProgramFolder, Cancel);
        // filePath is answered as the request wrote it, not as resolved.
        Answer = AnswerScript(CallbackId, {ScriptObject({{"success", "true"},
                                                         {"filePath", ScriptString(FilePath)},
                                                         {"size", ScriptNumber(static_cast<int64_t>(Fetched.Size))},
                                                         {"contentType", ScriptString(Fetched.ContentType)}})});
      } catch (...) {
        Answer = Failure(CallbackId, MessageOf(std::current_exception()));
      }
      Channel.Send(std::move(Answer));
    });
    return {};
  } catch (...) {
    return Failure(CallbackId, MessageOf(std::current_exception()));
  }
}

// Answers with two arguments, result and error: the Base64 text and null on success, null and a
// message on failure.
std::string TNetworkTransfers::FetchToBase64(const TBridgeCall& Call) {
  const nlohmann::json& Request = Call.Request;
  std::string CallbackId;
  try {
    CallbackId = RequestText(Request, "callbackId");
    const std::string Url = RequestText(Request, "url");
    // Missing members are answered directly with null and the message, before the identifier
    // check.
    if (CallbackId.empty() || Url.empty()) return AnswerScript(CallbackId, {ScriptNull, ScriptString(KMissingParameters)});
    if (!IsScriptIdentifier(CallbackId)) return {}; // no answer could reach the page: nothing is done
    const int64_t TimeoutMs = RequestTimeout(Request);
    FWorkers->Start([Channel = Call.AskingDocument(), CallbackId, Url, TimeoutMs, &Cancel = FWorkers->Stopping()] {
      std::string Answer;
      try {
        std::string Body;
        THttpResponse Response;
        {
          // The client lives only for the fetch, so it is released before the body is encoded.
          THttpClient Client(TimeoutMs, &Cancel);
          Response = Client.Get(Url, [&](std::string_view Piece) { Body.append(Piece); });
        }
        if (Response.Status == 200) {
          const std::string Text = EncodeBase64(Body);
          // Frees the body before the answer is built, so the raw bytes, the Base64 text and the
          // answer are not held all at once.
          std::string().swap(Body);
          Answer = GuardedAnswerScript(CallbackId, {ScriptString(Text), ScriptNull});
        } else {
          Answer = GuardedAnswerScript(CallbackId, {ScriptNull, ScriptString(HttpFailureText(Response))});
        }
      } catch (...) {
        // The error text travels on one line.
        std::string Message;
        // "a\r\nb" becomes "a b": carriage returns are dropped and line feeds become blanks.
        for (const char Ch : MessageOf(std::current_exception()))
          if (Ch != '\r') Message.push_back(Ch == '\n' ? ' ' : Ch);
        Answer = GuardedAnswerScript(CallbackId, {ScriptNull, ScriptString(Message)});
      }
      Channel.Send(std::move(Answer));
    });
    return {};
  } catch (...) {
    return GuardedAnswerScript(CallbackId, {ScriptNull, ScriptString(MessageOf(std::current_exception()))});
  }
}

namespace {

// The answer of a batch abandoned by an error outside a single item's transfer.
std::string BatchFailure(std::string_view CallbackId, std::string_view Message) {
  // A one-element array, so the page receives an array in the same shape as the per-item results.
  return AnswerScript(CallbackId,
                      {ScriptArray({ScriptObject({{"success", "false"}, {"error", ScriptString(Message)}})})});
}

} // namespace

std::string TNetworkTransfers::DownloadBatch(const TBridgeCall& Call) {
  const nlohmann::json& Request = Call.Request;
  std::string CallbackId;
  try {
    CallbackId = RequestText(Request, "callbackId");
    const std::string ProgressId = RequestText(Request, "progressCallbackId");
    if (!Request.is_object() || !Request.contains("downloads")) throw EHostError("Missing downloads");
    const nlohmann::json& Downloads = Request["downloads"];
    // A null downloads member is answered at once with an empty array, without starting any work.
    if (Downloads.is_null()) return AnswerScript(CallbackId, {"[]"});
    if (!Downloads.is_array()) throw EHostError("downloads is not an array");
    const bool Overwrite = RequestTruth(Request, "overwrite", false);
    const bool StopOnError = RequestTruth(Request, "stopOnError", false);
    const int64_t TimeoutMs = RequestTimeout(Request);
    RequestText(Request, "parallel"); // read and without effect: items are fetched one after another
    FWorkers->Start([Channel = Call.AskingDocument(), CallbackId, ProgressId, Downloads, Overwrite, StopOnError,
                     TimeoutMs, ProgramFolder = FProgramFolder, &Cancel = FWorkers->Stopping()] {
      std::string Answer;
      try {
        // Total counts every item, including those skipped for missing members, which are never
        // counted in Completed.
        const int64_t Total = static_cast<int64_t>(Downloads.size());
        int64_t Completed = 0;
        nlohmann::ordered_json Results = nlohmann::ordered_json::array();
        for (const nlohmann::json& Item : Downloads) {
          // A non-object item abandons the whole batch: the results gathered so far are dropped
          // and one batch failure is answered.
          if (!Item.is_object()) throw EHostError("A downloads item is not an object");
          const std::string Url = RequestText(Item, "url");
          const std::string FilePath = RequestText(Item, "filePath");
          if (Url.empty() || FilePath.empty()) {
            // Such an item gets an error entry but no progress message, so with three items and
            // the second one lacking a url, the progress reads 1 of 3, then 2 of 3.
            Results.push_back({{"filePath", FilePath}, {"error", "Missing url or filePath"}});
            continue;
          }
          bool Succeeded = false;
          try {
            const TFetched Fetched = FetchToFile(Url, FilePath, Overwrite, TimeoutMs, ProgramFolder, Cancel);
            Results.push_back(
                {{"success", true}, {"filePath", FilePath}, {"size", Fetched.Size}, {"contentType", Fetched.ContentType}});
            Succeeded = true;
          } catch (...) {
            Results.push_back({{"filePath", FilePath}, {"error", MessageOf(std::current_exception())}});
            // Stopping leaves the loop before the progress update, so the failed item sends no
            // progress message and later items get no entry.
            if (StopOnError) break;
          }
          ++Completed;
          // Progress goes out only when a progressCallbackId was given, and names only the
          // file-name part of the item's path.
          if (!ProgressId.empty())
            Channel.Send(DownloadProgressScript(ProgressId, Completed, Total, FileNamePart(FilePath), Succeeded));
        }
        // Invalid UTF-8 in the texts, such as in an error message, is replaced when dumping
        // instead of raising.
        Answer = AnswerScript(CallbackId, {Results.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
      } catch (...) {
        Answer = BatchFailure(CallbackId, MessageOf(std::current_exception()));
      }
      Channel.Send(std::move(Answer));
    });
    return {};
  } catch (...) {
    return BatchFailure(CallbackId, MessageOf(std::current_exception()));
  }
}

// Each route calls a handler on this object, so the object must outlive the routes it returns.
TBridgeRoutes TNetworkTransfers::Routes() {
  const auto Route = [this](std::string (TNetworkTransfers::*Handler)(const TBridgeCall&)) -> TBridgeHandler {
    return [this, Handler](const TBridgeCall& Call) { return (this->*Handler)(Call); };
  };
  return {
      {"web.files.download", Route(&TNetworkTransfers::Download)},
      {"web.files.downloadFromUrl", Route(&TNetworkTransfers::DownloadFromUrl)},
      {"web.files.fetchToBase64", Route(&TNetworkTransfers::FetchToBase64)},
      {"web.files.downloadBatch", Route(&TNetworkTransfers::DownloadBatch)},
  };
}

} // namespace Lanternfold
