// The network and download calls against a real HTTP server on loopback and a scratch folder: the exact answer
// and progress scripts in the order they reach the page, what is left on disk, and that transfers run off the
// UI thread (the test's thread only pumps the answers the workers post).
#include "bridge/NetworkTransfers.h"
#include "platform/headless/Headless.h"

#include "../unit_support/LoopbackHttpServer.h"
#include "../unit_support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Testing::TLoopbackHttpServer;
using Testing::TTempFolder;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, because
// the failed stream yields an empty iterator range.
std::string ReadAll(const fs::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Binary mode with trunc makes the file hold exactly Bytes and nothing older. The temporary stream
// closes and flushes at the end of the statement, so a following read sees the content.
void WriteAll(const fs::path& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

// Builds Count bytes with values 0, 1, 2 and so on. Bytes(256) holds every byte value once, NUL
// first, and Bytes(3) is the three bytes 0, 1, 2 expected from the "raw.bin" download.
std::string Bytes(int Count) {
  std::string Out;
  for (int Byte = 0; Byte < Count; ++Byte) Out.push_back(static_cast<char>(Byte));
  return Out;
}

// The fixture is also the asking document. Each bridge call carries *this, and the transfers
// object asks it for the channel that later answers go through; those answers end up in FScripts.
class NetworkTransfersTest : public ::testing::Test, public IAskingDocument {
protected:
  // Every channel is bound to document id 7, which the FDeliver lambda checks on each delivery.
  TAnswerChannel AskingDocument() override { return TAnswerChannel(FApplication, FDeliver, 7); }

  // Hands Request to Handler as the dispatcher would; returns the answer given at once.
  std::string Call(std::string (TNetworkTransfers::*Handler)(const TBridgeCall&), json Request) {
    // A non-empty return is the answer given at once. An empty return means the answer, if any,
    // comes later through the channel.
    return ((*FTransfers).*Handler)(TBridgeCall{Request, *this});
  }
  // Pumps the UI loop until Count scripts have reached the page (or 10 s have passed).
  const std::vector<std::string>& WaitForScripts(size_t Count) {
    // A steady-clock deadline makes a missing answer fail the count check instead of hanging the
    // test.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FScripts.size() < Count && std::chrono::steady_clock::now() < Deadline) FApplication.PumpWait(50);
    // The loop stops as soon as Count is reached, so extra scripts that arrived before this check
    // make the size larger and fail it too. EXPECT rather than ASSERT lets the caller still
    // compare what came.
    EXPECT_EQ(FScripts.size(), Count);
    return FScripts;
  }
  // The one answer of a call that answers later.
  std::string LaterAnswer(std::string (TNetworkTransfers::*Handler)(const TBridgeCall&), json Request) {
    // A later-answering call must return nothing at once; exactly one further script is then
    // awaited.
    EXPECT_EQ(Call(Handler, std::move(Request)), "");
    const size_t Before = FScripts.size();
    WaitForScripts(Before + 1);
    // If no script came in time, this returns an empty string rather than indexing past the end,
    // so the caller's comparison fails cleanly.
    return FScripts.size() > Before ? FScripts[Before] : std::string();
  }
  // update merges Extra over the three defaults, so a test can add timeout, overwrite or headers,
  // or replace callbackId.
  json FetchRequest(const std::string& Path, const std::string& File, json Extra = json::object()) {
    json Request = {{"callbackId", "cb"}, {"url", FServer.Url(Path)}, {"filePath", File}};
    Request.update(Extra);
    return Request;
  }
  // Names in the scratch folder: no temporary file may be left behind.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> Names;
    // Folders are listed as entries too, e.g. "d" before "d/e.txt". Sorting makes the comparison
    // independent of directory order.
    for (const auto& Entry : fs::recursive_directory_iterator(FFolder.Path()))
      Names.push_back(Entry.path().lexically_relative(FFolder.Path()).string());
    std::sort(Names.begin(), Names.end());
    return Names;
  }

  // The server is declared first, so it is destroyed last and outlives every transfer that still
  // talks to it.
  TLoopbackHttpServer FServer;
  TTempFolder FFolder{"lanternfold-transfers"};
  THeadlessApplication FApplication;
  THeadlessDialogs FDialogs;
  std::vector<std::string> FScripts;
  // The lambda captures this, so any delivery must happen while the fixture is alive. The close
  // test resets this pointer to drop late answers.
  std::shared_ptr<const TAnswerChannel::TDeliver> FDeliver = std::make_shared<const TAnswerChannel::TDeliver>(
      [this](uint64_t Document, const std::string& Script) {
        EXPECT_EQ(Document, 7u);
        FScripts.push_back(Script);
      });
  // Members are destroyed in reverse order of declaration, so FTransfers goes first, before
  // FDeliver, FApplication, FFolder and FServer. Its base folder is the scratch path with a
  // trailing "/", and every relative filePath lands under it.
  std::unique_ptr<TNetworkTransfers> FTransfers =
      std::make_unique<TNetworkTransfers>(FFolder.Path().string() + "/", FDialogs);
};

// ---------------------------------------------------------------- downloadFromUrl

TEST_F(NetworkTransfersTest, DownloadFromUrlAnswersEachOutcomeAndKeepsOnlyCompleteFiles) {
  struct TCase {
    std::string Path;
    // For a failure the answer has no "F" placeholder; for a success "F" is replaced by the real
    // file path.
    std::string Answer;       // after "window.cb(", without ");"
    // The binary body starts with a NUL byte, so strlen would give 0; the check below uses 256 for
    // "/binary" instead.
    const char* FileContent;  // nullptr: no file may be there
  };
  const std::string BinaryBody = Bytes(256);
  // The "/r1" case expects exactly the "/text" answer and bytes. The non-200 statuses, including
  // 201, all count as failures and must leave no file.
  const TCase Cases[] = {
      {"/text", R"({success: true, filePath: "F", size: 13, contentType: "text/plain; charset=utf-8"})",
       "hello, world\n"},
      {"/binary", R"({success: true, filePath: "F", size: 256, contentType: "application/octet-stream"})",
       BinaryBody.c_str()},
      {"/r1", R"({success: true, filePath: "F", size: 13, contentType: "text/plain; charset=utf-8"})",
       "hello, world\n"},
      {"/empty", R"({success: true, filePath: "F", size: 0, contentType: "text/plain"})", ""},
      {"/missing", R"({success: false, error: "HTTP 404: Not Found"})", nullptr},
      {"/broken", R"({success: false, error: "HTTP 500: Internal Server Error"})", nullptr},
      {"/created", R"({success: false, error: "HTTP 201: Created"})", nullptr},
  };
  int Index = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path);
    // Each case gets its own "sub/dirN" folder. Earlier files then cannot trigger "File already
    // exists", and the nested folders have to be created by the download.
    const std::string File = "sub/dir" + std::to_string(++Index) + "/file.bin"; // folders made on the way
    std::string Expected = "window.cb(" + Case.Answer + ");";
    // Replaces the quoted "F" with the quoted path, e.g. case 1 gives "sub/dir1/file.bin". For
    // failure answers find returns npos and nothing changes.
    if (const size_t Name = Expected.find("\"F\""); Name != std::string::npos) Expected.replace(Name, 3, "\"" + File + "\"");
    EXPECT_EQ(LaterAnswer(&TNetworkTransfers::DownloadFromUrl, FetchRequest(Case.Path, File)), Expected);
    const fs::path OnDisk = FFolder.Path() / File;
    if (Case.FileContent) {
      // Builds the expected string with an explicit length, so the binary case keeps its embedded
      // NULs.
      EXPECT_EQ(ReadAll(OnDisk), std::string(Case.FileContent, Case.Path == "/binary" ? 256 : std::strlen(Case.FileContent)));
    } else {
      EXPECT_FALSE(fs::exists(OnDisk));
    }
  }
  // No file being written is left behind (they are named ".lanternfold-...").
  for (const std::string& Name : FolderNames()) EXPECT_EQ(Name.find(".lanternfold-"), std::string::npos) << Name;
}

TEST_F(NetworkTransfersTest, TransferFailuresAnswerTheClientsMessageAndLeaveNoFile) {
  // A port that was just free: nothing listens there.
  std::string Refused;
  {
    // The server lives only inside this block; once it is destroyed, the URL points at a loopback
    // port with nothing listening.
    TLoopbackHttpServer Gone;
    Refused = Gone.Url("/text");
  }
  const std::string RefusedAnswer =
      LaterAnswer(&TNetworkTransfers::DownloadFromUrl, {{"callbackId", "cb"}, {"url", Refused}, {"filePath", "a"}});
  EXPECT_TRUE(RefusedAnswer.starts_with("window.cb({success: false, error: \"")) << RefusedAnswer;
  // Only a prefix is checked, because the rest of the client's connection error text is passed
  // through unchanged and may vary.
  EXPECT_NE(RefusedAnswer.find("Failed to connect to 127.0.0.1"), std::string::npos) << RefusedAnswer;

  const auto Start = std::chrono::steady_clock::now();
  const std::string Stalled =
      LaterAnswer(&TNetworkTransfers::DownloadFromUrl, FetchRequest("/stall", "b", {{"timeout", 400}}));
  const auto Waited = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(Stalled, "window.cb({success: false, error: \"Operation timed out after 400 milliseconds with no data "
                     "received\"});");
  // The bounds show the 400 ms limit was applied, rather than an early failure or a much longer
  // default.
  EXPECT_GE(Waited, std::chrono::milliseconds(400));
  EXPECT_LT(Waited, std::chrono::milliseconds(3000));

  // Only web addresses: a page cannot read local files through the client.
  const std::string Local = LaterAnswer(&TNetworkTransfers::DownloadFromUrl,
                                        {{"callbackId", "cb"}, {"url", "file:///etc/passwd"}, {"filePath", "c"}});
  EXPECT_TRUE(Local.starts_with("window.cb({success: false, error: ")) << Local;
  // Empty after all three attempts: none of "a", "b" or "c" was created, and no partial file
  // remains.
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(NetworkTransfersTest, AnExistingFileIsKeptUnlessReplacedByACompleteDownload) {
  const fs::path Target = FFolder.Path() / "keep.txt";
  // Without overwrite, an existing target is refused before any network request is made.
  WriteAll(Target, "old");
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::DownloadFromUrl, FetchRequest("/text", "keep.txt")),
            R"(window.cb({success: false, error: "File already exists"});)");
  EXPECT_TRUE(FServer.Requests().empty()) << "no request is made for a file that may not be replaced";

  // A replacing download that fails keeps the old file.
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::DownloadFromUrl,
                        FetchRequest("/broken", "keep.txt", {{"overwrite", true}})),
            R"(window.cb({success: false, error: "HTTP 500: Internal Server Error"});)");
  // The failed replacing download leaves the old content intact.
  EXPECT_EQ(ReadAll(Target), "old");

  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::DownloadFromUrl, FetchRequest("/text", "keep.txt", {{"overwrite", true}})),
            R"(window.cb({success: true, filePath: "keep.txt", size: 13, contentType: "text/plain; charset=utf-8"});)");
  EXPECT_EQ(ReadAll(Target), "hello, world\n");
  // After the successful replace, only the target remains in the folder, with no leftover working
  // file beside it.
  EXPECT_EQ(FolderNames(), std::vector<std::string>{"keep.txt"});
}

TEST_F(NetworkTransfersTest, RequestsAreAPlainGetWithoutAddedHeaders) {
  // The page-supplied headers member is ignored.
  LaterAnswer(&TNetworkTransfers::DownloadFromUrl,
              FetchRequest("/text", "h", {{"headers", {{"X-Page", "1"}, {"Authorization", "x"}}}}));
  ASSERT_EQ(FServer.Requests().size(), 1u);
  const std::string Head = FServer.Requests()[0];
  EXPECT_TRUE(Head.starts_with("GET /text HTTP/1.1\r\n")) << Head;
  // Neither the page's headers nor the client's usual User-Agent or Accept-Encoding lines appear
  // in the request head.
  for (const char* Header : {"X-Page", "Authorization", "User-Agent", "Accept-Encoding"})
    EXPECT_EQ(Head.find(Header), std::string::npos) << Head;
}

TEST_F(NetworkTransfersTest, MissingMembersAreAnsweredAtOnce) {
  // A missing filePath is answered synchronously with the object form.
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadFromUrl, {{"callbackId", "cb"}, {"url", FServer.Url("/text")}}),
            R"(window.cb({success: false, error: "Missing required parameters"});)");
  // An empty url counts as missing. FetchToBase64 uses its own (null, message) error form.
  EXPECT_EQ(Call(&TNetworkTransfers::FetchToBase64, {{"callbackId", "cb"}, {"url", ""}}),
            R"(window.cb(null, "Missing required parameters");)");
  // A callbackId that is not accepted as an identifier gets no answer at all and starts no
  // request. The 200 ms pump gives any stray worker time to post before the checks.
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadFromUrl, FetchRequest("/text", "x", {{"callbackId", "not an id"}})), "");
  FApplication.PumpWait(200);
  EXPECT_TRUE(FScripts.empty());
  EXPECT_TRUE(FServer.Requests().empty());
}

// ---------------------------------------------------------------- fetchToBase64

TEST_F(NetworkTransfersTest, FetchToBase64AnswersOneLineOfBase64OrTheStatusThroughTheGuardedForm) {
  const std::string Hundred =
      LaterAnswer(&TNetworkTransfers::FetchToBase64, {{"callbackId", "cb"}, {"url", FServer.Url("/hundred")}});
  // The base64 answer uses the guarded form, with the three spaces exactly as produced.
  const std::string Prefix = "if (window.cb) {   window.cb(\"";
  ASSERT_TRUE(Hundred.starts_with(Prefix)) << Hundred;
  // Takes the text between the opening quote and the next quote; base64 never contains a quote.
  const std::string Text = Hundred.substr(Prefix.size(), Hundred.find('"', Prefix.size()) - Prefix.size());
  // 136 characters make 34 groups of four. The trailing "==" marks a last group carrying one byte,
  // so the body is 33*3+1 = 100 bytes, all sent on one line.
  EXPECT_EQ(Text.size(), 136u);
  EXPECT_EQ(Text, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9Q"
                  "UVJTVFVWV1hZWltcXV5fYGFiYw==");
  // The success form passes the text first and null as the error.
  EXPECT_EQ(Hundred, Prefix + Text + "\", null); }");

  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::FetchToBase64, {{"callbackId", "cb"}, {"url", FServer.Url("/missing")}}),
            R"(if (window.cb) {   window.cb(null, "HTTP 404: Not Found"); })");
  // An empty body is a success with an empty string, not an error.
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::FetchToBase64, {{"callbackId", "cb"}, {"url", FServer.Url("/empty")}}),
            R"(if (window.cb) {   window.cb("", null); })");
}

// ---------------------------------------------------------------- downloadBatch

TEST_F(NetworkTransfersTest, BatchReportsEveryItemInOrderWithProgressBeforeTheFinalAnswer) {
  // "parallel" asks for 10 at once, and the second item has no url.
  const json Request = {{"callbackId", "cb"},
                        {"progressCallbackId", "cb_progress"},
                        {"parallel", 10},
                        {"downloads",
                         {{{"url", FServer.Url("/slow")}, {"filePath", "one\\a.txt"}},
                          {{"filePath", "b.txt"}},
                          {{"url", FServer.Url("/missing")}, {"filePath", "c.txt"}},
                          {{"url", FServer.Url("/text")}, {"filePath", "d/e.txt"}}}}};
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadBatch, Request), "");
  // The item without a url gets no progress line, yet the total stays 4, so the progress numbers
  // count reports (1, 2, 3) rather than array positions. filename is the last path part after
  // either "/" or "\".
  const std::vector<std::string> Expected = {
      R"(if (window.cb_progress) window.cb_progress(1, 4, {filename: "a.txt", success: true});)",
      R"(if (window.cb_progress) window.cb_progress(2, 4, {filename: "c.txt", success: false});)",
      R"(if (window.cb_progress) window.cb_progress(3, 4, {filename: "e.txt", success: true});)",
      R"(window.cb([{"success":true,"filePath":"one\\a.txt","size":4,"contentType":"text/plain"},)"
      R"({"filePath":"b.txt","error":"Missing url or filePath"},)"
      R"({"filePath":"c.txt","error":"HTTP 404: Not Found"},)"
      R"({"success":true,"filePath":"d/e.txt","size":13,"contentType":"text/plain; charset=utf-8"}]);)"};
  // All three progress lines must reach the page before the final answer.
  EXPECT_EQ(WaitForScripts(4), Expected);
  // One request at a time, in array order, whatever "parallel" says.
  const std::vector<std::string> Requests = FServer.Requests();
  ASSERT_EQ(Requests.size(), 3u);
  EXPECT_TRUE(Requests[0].starts_with("GET /slow "));
  EXPECT_TRUE(Requests[1].starts_with("GET /missing "));
  EXPECT_TRUE(Requests[2].starts_with("GET /text "));
  // The server never saw more than one connection at a time.
  EXPECT_EQ(FServer.MostAtOnce(), 1);
  // The single backslash in "one\a.txt" was taken as a folder separator, so the file sits in
  // "one".
  EXPECT_EQ(ReadAll(FFolder.Path() / "one" / "a.txt"), "slow"); // "\" separates folders
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"d", "d/e.txt", "one", "one/a.txt"}));
}

TEST_F(NetworkTransfersTest, BatchStopsAtTheFirstFailureWhenAsked) {
  // The first item's target exists, so it fails at once under stopOnError.
  WriteAll(FFolder.Path() / "there.txt", "old");
  const json Request = {{"callbackId", "cb"},
                        {"progressCallbackId", "cb_progress"},
                        {"stopOnError", true},
                        {"downloads",
                         {{{"url", FServer.Url("/text")}, {"filePath", "there.txt"}},
                          {{"url", FServer.Url("/text")}, {"filePath", "never.txt"}}}}};
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadBatch, Request), "");
  // The only script is the final answer with that one entry: no progress line, and the second item
  // is never started.
  EXPECT_EQ(WaitForScripts(1),
            std::vector<std::string>{R"(window.cb([{"filePath":"there.txt","error":"File already exists"}]);)"});
  // No request reached the server at all, not even for "never.txt".
  EXPECT_TRUE(FServer.Requests().empty());
}

TEST_F(NetworkTransfersTest, BatchRequestsThatAreNoListAreAnsweredAsTheProductDoes) {
  // A null list is answered at once with an empty array. A string is answered at once with a
  // single error entry using unquoted keys.
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadBatch, {{"callbackId", "cb"}, {"downloads", nullptr}}),
            "window.cb([]);");
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadBatch, {{"callbackId", "cb"}, {"downloads", "x"}}),
            R"(window.cb([{success: false, error: "downloads is not an array"}]);)");
  // An item that is no object abandons the batch where it stands; the items before it were fetched.
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadBatch,
                 {{"callbackId", "cb"},
                  {"progressCallbackId", "p"},
                  {"downloads", {{{"url", FServer.Url("/text")}, {"filePath", "first.txt"}}, 5}}}),
            "");
  // The non-object item ends the batch after the first item's progress. The final answer holds
  // only the error, not the first item's result.
  EXPECT_EQ(WaitForScripts(2),
            (std::vector<std::string>{R"(if (window.p) window.p(1, 2, {filename: "first.txt", success: true});)",
                                      R"(window.cb([{success: false, error: "A downloads item is not an object"}]);)"}));
  // The file fetched before the bad item stays on disk.
  EXPECT_TRUE(fs::exists(FFolder.Path() / "first.txt"));
}

// ---------------------------------------------------------------- side by side

TEST_F(NetworkTransfersTest, ConcurrentCallsRunSideBySideAndAStalledOneHoldsNoOtherBack) {
  // The stalled fetch is started first with a 1500 ms limit. The three quick fetches must all
  // answer before it, so none waits behind it.
  EXPECT_EQ(Call(&TNetworkTransfers::FetchToBase64, {{"callbackId", "stalled"}, {"url", FServer.Url("/stall")},
                                                      {"timeout", 1500}}),
            "");
  for (const char* Id : {"a", "b", "c"})
    EXPECT_EQ(Call(&TNetworkTransfers::FetchToBase64, {{"callbackId", Id}, {"url", FServer.Url("/text")}}), "");
  WaitForScripts(3);
  std::vector<std::string> Quick(FScripts.begin(), FScripts.begin() + 3);
  // Sorted because the order among the three quick answers is not fixed.
  std::sort(Quick.begin(), Quick.end());
  EXPECT_EQ(Quick, (std::vector<std::string>{R"(if (window.a) {   window.a("aGVsbG8sIHdvcmxkCg==", null); })",
                                             R"(if (window.b) {   window.b("aGVsbG8sIHdvcmxkCg==", null); })",
                                             R"(if (window.c) {   window.c("aGVsbG8sIHdvcmxkCg==", null); })"}));
  // The fourth script, the stalled one, ends with the timeout error.
  EXPECT_TRUE(WaitForScripts(4)[3].starts_with("if (window.stalled) {   window.stalled(null, \"Operation timed out"));
}

TEST_F(NetworkTransfersTest, ClosingCancelsRunningTransfersAndAnswersNothing) {
  // With a 60 s limit, only cancellation can end this transfer within the test's bounds.
  EXPECT_EQ(Call(&TNetworkTransfers::DownloadFromUrl, FetchRequest("/stall", "late.bin", {{"timeout", 60000}})), "");
  // Polls for up to 100 × 20 ms = 2 s until the server has the request, so the reset below cancels
  // a transfer already in flight.
  for (int I = 0; I < 100 && FServer.Requests().empty(); ++I) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto Start = std::chrono::steady_clock::now();
  // Destroying the transfers object must return in under 3 s, far below the 60 s timeout, which
  // shows the running transfer is cancelled.
  FTransfers.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::milliseconds(3000));
  FDeliver.reset(); // the window has gone: whatever was sent meanwhile is dropped
  // Pumps whatever was posted meanwhile; nothing may arrive, and no partial file may remain.
  FApplication.Pump();
  EXPECT_TRUE(FScripts.empty());
  EXPECT_TRUE(FolderNames().empty());
}

// ---------------------------------------------------------------- download (page data)

TEST_F(NetworkTransfersTest, DownloadSavesPageDataAskingForAFolderAndBeforeReplacing) {
  const std::string Chosen = (FFolder.Path() / "chosen").string();
  // There is no path member, so the folder picker is asked first.
  const json Hello = {{"callbackId", "cb"}, {"data", "aGVsbG8="}, {"filename", "hello.txt"}};

  // No folder named: the picker asks; cancelling it ends the call.
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::Download, Hello),
            R"(window.cb({success: false, error: "Download cancelled by user"});)");
  // The headless dialogs record each request's kind and text.
  ASSERT_EQ(FDialogs.FCalls.size(), 1u);
  EXPECT_EQ(FDialogs.FCalls[0].Kind, "folder");
  EXPECT_EQ(FDialogs.FCalls[0].Text, "Select Download Folder");

  // Once the picker returns Chosen, the file is written there under the given filename.
  FDialogs.FFolder = Chosen;
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::Download, Hello),
            "window.cb({success: true, path: \"" + Chosen + "/hello.txt\"});");
  EXPECT_EQ(ReadAll(Chosen + "/hello.txt"), "hello");

  // The file is there: the user is asked; No keeps it, Yes replaces it.
  json Again = Hello;
  // With a path given no picker is shown, but the existing file triggers a yes/no question; the
  // recorded answer No keeps the old bytes.
  Again["path"] = Chosen;
  Again["data"] = "d29ybGQ=";
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::Download, Again),
            R"(window.cb({success: false, error: "Download cancelled - file exists"});)");
  EXPECT_EQ(FDialogs.FCalls.back().Kind, "question");
  EXPECT_EQ(FDialogs.FCalls.back().Text, "File already exists. Overwrite?");
  EXPECT_EQ(ReadAll(Chosen + "/hello.txt"), "hello");
  FDialogs.FYes = true;
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::Download, Again),
            "window.cb({success: true, path: \"" + Chosen + "/hello.txt\"});");
  EXPECT_EQ(ReadAll(Chosen + "/hello.txt"), "world");

  // overwrite true asks nothing; a rooted file name stands alone.
  const size_t Asked = FDialogs.FCalls.size();
  // A rooted filename ignores path, and overwrite true skips every dialog. The "elsewhere" folder
  // is never created by the test.
  json Rooted = {{"callbackId", "cb"}, {"data", "AAEC"}, {"path", Chosen}, {"overwrite", true},
                 {"filename", (FFolder.Path() / "elsewhere" / "raw.bin").string()}};
  EXPECT_EQ(LaterAnswer(&TNetworkTransfers::Download, Rooted),
            "window.cb({success: true, path: \"" + (FFolder.Path() / "elsewhere" / "raw.bin").string() + "\"});");
  EXPECT_EQ(ReadAll(FFolder.Path() / "elsewhere" / "raw.bin"), Bytes(3));
  // The dialog count is unchanged, so no question was asked.
  EXPECT_EQ(FDialogs.FCalls.size(), Asked);
}

TEST_F(NetworkTransfersTest, DownloadRefusesBadRequestsAtOnce) {
  // The cases cover missing data, an empty filename, a bad base64 character, a bad length, padding
  // in the middle, and a non-boolean overwrite. A request with no callbackId must produce an empty
  // answer.
  struct TCase {
    json Request;
    std::string Answer;
  } Cases[] = {
      {{{"callbackId", "cb"}, {"filename", "x"}}, R"(window.cb({success: false, error: "Missing required parameters"});)"},
      {{{"callbackId", "cb"}, {"data", "aGVsbG8="}, {"filename", ""}},
       R"(window.cb({success: false, error: "Missing required parameters"});)"},
      {{{"callbackId", "cb"}, {"data", "aGV*bG8="}, {"path", "/tmp"}},
       R"(window.cb({success: false, error: "Invalid base64 data: invalid character in the Base64 text"});)"},
      {{{"callbackId", "cb"}, {"data", "aGVsbG8"}, {"path", "/tmp"}},
       R"(window.cb({success: false, error: "Invalid base64 data: the length of the Base64 text is not a multiple of 4"});)"},
      {{{"callbackId", "cb"}, {"data", "aG=sbG8="}, {"path", "/tmp"}},
       R"(window.cb({success: false, error: "Invalid base64 data: invalid character in the Base64 text"});)"},
      {{{"callbackId", "cb"}, {"data", "aGVsbG8="}, {"overwrite", "yes"}},
       R"(window.cb({success: false, error: "Invalid value for \"overwrite\": not a truth value"});)"},
      {{{"data", "aGVsbG8="}}, ""},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(Call(&TNetworkTransfers::Download, Case.Request), Case.Answer) << Case.Request;
  // Every bad request was refused before any dialog was shown.
  EXPECT_TRUE(FDialogs.FCalls.empty());
}

} // namespace
} // namespace Lanternfold
