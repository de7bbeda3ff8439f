// The main window's packaged content: loading the store at start and answering the browser's requests.
#include <future>
#include <system_error>

#include "BrowserRules.h"
#include "DeveloperRun.h"
#include "Diagnostics.h"
#include "TextUtils.h"
#include "UStartUp.h"
#include "content/Utilities.h"
#include "content/ResourceServer.h"
#include "frmMain_unit.h"

namespace Lanternfold {

void TfrmMain::LoadPackagedContent() {
  if (ActiveDeveloperRun()) return LoadDeveloperRunContent();
  FContent.SetContentKey(FValues.FContentKey);
  if constexpr (DebugMode) FContent.SetMemoSink([this](const std::string& Line) { MemoLine(Line); });
  FContent.SetMessageSink(
      [this](const std::string& Text) { FPlatform.Application.ShowMessage(Text, TMessageKind::Error); });
  try {
    FContent.LoadZipFromExe(FPlatform.Environment.ExecutablePath());
  } catch (const std::exception& E) {
    // A damaged archive keeps what was read before the damage; the window still comes up.
    Trace("LoadZipFromExe: ", E.what());
    FPlatform.Application.ShowMessage(E.what(), TMessageKind::Error);
  }
  // The enciphered files beside the program are found and deciphered on a worker while the window and the
  // engine start: a program started from a large folder (a home or downloads folder) would otherwise walk it
  // on the UI thread before anything shows. CompletePackagedContent stores them before the first navigation.
  auto Read = [Folder = FValues.FApplicationFolder, Key = FValues.FContentKey] {
    return TContentStore::ReadExternalEncryptedFiles(Folder, Key);
  };
  try {
    FExternalScan = std::async(std::launch::async, Read);
  } catch (const std::system_error&) {
    FContent.AddExternalFiles(Read()); // no thread to be had: read them here
  }
}

void TfrmMain::CompletePackagedContent() {
  if (!FExternalScan.valid()) return;
  try {
    FContent.AddExternalFiles(FExternalScan.get());
  } catch (const std::exception& E) {
    Trace("LoadExternalEncryptedFiles: ", E.what()); // the packaged files stay as they are
  }
}

TWebResourceResponse TfrmMain::WVBrowser1WebResourceRequested(const std::string& Uri) {
  CompletePackagedContent();
  TWebResourceResponse Answer;
  try {
    TMemoSink Memo;
    if constexpr (DebugMode) Memo = [this](const std::string& Line) { MemoLine(Line); };
    // The response keeps a disk read's bytes, or views the store's (which outlives the window's engine):
    // either way the engine reads the body through it without a copy. A disk file it did not read is passed on
    // as such, for the engine to read the range it sends.
    auto Response = std::make_shared<TResourceResponse>(
        ServeResourceRequest(Uri, FContent, FValues.FApplicationFolder, Memo));
    Answer.Status = Response->Status;
    Answer.Reason = Response->Reason;
    Answer.ContentType = Response->ContentType;
    if (const auto& Disk = Response->DiskBody()) {
      Answer.FilePath = Disk->Path;
      Answer.FileSize = Disk->Size;
      return Answer;
    }
    const auto Body = Response->Body();
    if (ActiveDeveloperRun()) {
      // A developer run refills the store when a file changes, while the engine may still read an answer.
      Answer.Owned.assign(Body.begin(), Body.end());
      return Answer;
    }
    Answer.BodyData = Body.data();
    Answer.BodySize = Body.size();
    Answer.BodyOwner = std::move(Response);
  } catch (const std::exception& E) {
    Trace("ERROR: ", E.what());
    Answer.Status = 500;
    Answer.Reason = "Internal Server Error";
  }
  return Answer;
}

TWebResourceResponse TfrmMain::WVBrowser1DocumentRequested(const std::string& Uri) {
  TWebResourceResponse Answer = WVBrowser1WebResourceRequested(Uri);
  // An app with a client-side router shows its own addresses; a reload or a start at one of them finds no
  // packaged file and is answered with the home page, the address unchanged. Files keep their 404.
  if (Answer.Status != 404 || !IsTrue(Settings().FSpaFallback) || !IsRoutedAddress(Uri) ||
      IsWebUrl(Settings().FHomePage))
    return Answer;
  const std::string Home = Lanternfold::ChooseStartAddress(TCommandLine{}, Settings().FHomePage);
  Trace("WVBrowser1DocumentRequested: ", Uri, " is a route; answered with ", Home);
  return WVBrowser1WebResourceRequested(Home);
}

} // namespace Lanternfold
