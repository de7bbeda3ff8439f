// The main window's side of the script bridge: the client script every page receives, and the dispatcher that
// receives what pages post and hands each request to its handler.
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "Diagnostics.h"
#include "bridge/AnswerChannel.h"
#include "bridge/BridgeRoutes.h"
#include "bridge/BridgeScripts.h"
#include "bridge/FileOperations.h"
#include "bridge/VariablesStore.h"
#include "bridge/WebAPIGenerator.h"
#include "content/Utilities.h"
#include "frmMain_unit.h"
#include "settings/Language.h"

namespace Lanternfold {

std::string TfrmMain::ClientScript() const { return TWebAPIGenerator::GenerateWebAPIJavaScript(); }

std::string TfrmMain::LanguageText(const std::string& Code) const { return GetLanguageText(Code); }

namespace {

// Folder as a directory getter answers it: ending in exactly one separator.
std::string WithOneSeparator(std::string Folder) {
  while (!Folder.empty() && Folder.back() == '/') Folder.pop_back();
  return Folder + '/';
}

} // namespace

void TfrmMain::AddRoutes(TBridgeRoutes Routes) {
  // Request types compare exactly and each belongs to one namespace, so one hash probe finds the handler.
  for (auto& [Type, Handler] : Routes) {
    const bool Added = FRoutes.emplace(Type, std::move(Handler)).second;
    if (!Added) Trace("Bridge: request type routed twice, the first route kept: ", Type);
  }
}

void TfrmMain::AnswerPage(const std::string& Script) {
  if (!Script.empty()) Browser().ExecuteScript(Script);
}

TAnswerChannel TfrmMain::AskingDocument() {
  return TAnswerChannel(FPlatform.Application, FAnswerDeliver, Browser().MessageSender());
}

void TfrmMain::WVBrowser1WebMessageReceived(const std::string& Text) {
  CompletePackagedContent();
  try {
    // Parsing never raises here: text that is not JSON comes back discarded and is a plain command.
    nlohmann::json Parsed = nlohmann::json::parse(Text, nullptr, /*allow_exceptions=*/false);
    if (Parsed.is_discarded()) {
      HandlePlainCommand(Text);
      return;
    }
    if (!Parsed.is_object()) return; // a number, string, array or truth value is no request
    const auto Type = Parsed.find("type");
    if (Type == Parsed.end() || !Type->is_string()) return;
    const auto Route = FRoutes.find(Type->get_ref<const std::string&>());
    if (Route == FRoutes.end()) return;
    AnswerPage(Route->second(TBridgeCall{Parsed, *this}));
  } catch (const std::exception& E) {
    // A request that fails outside its handler's own error handling ends quietly; the page's call stays
    // pending. The trace (off by default) keeps the reason for whoever debugs the page.
    Trace("WebMessageReceived: dropped: ", E.what());
  }
}

void TfrmMain::HandlePlainCommand(const std::string& Text) {
  using TGetter = std::string (*)(TfrmMain&);
  struct TDirectoryGetter {
    std::string_view Command;
    std::string_view Callback;
    TGetter Folder;
  };
  static const TDirectoryGetter Getters[] = {
      {"web.directory.getUserDesktopDir", "webDirectoryGetUserDesktopDirCallback",
       [](TfrmMain& F) { return F.FPlatform.Environment.UserDesktopFolder(); }},
      {"web.directory.getAppExeDir", "webDirectoryGetAppExeDirCallback",
       [](TfrmMain& F) { return F.FValues.FApplicationFolder; }},
      {"web.directory.getAppDataDir", "webDirectoryGetAppDataDirCallback",
       [](TfrmMain& F) { return F.FValues.FProfileRoot; }},
      {"web.directory.getUserDocumentsDir", "webDirectoryGetUserDocumentsDirCallback",
       [](TfrmMain& F) { return F.FPlatform.Environment.UserDocumentsFolder(); }},
      {"web.directory.getTempDir", "webDirectoryGetTempDirCallback",
       [](TfrmMain& F) { return F.FValues.FTempFolder; }},
  };

  bool Matched = false;
  for (const auto& Getter : Getters) {
    if (Text != Getter.Command) continue;
    Matched = true;
    std::string Answer;
    try {
      Answer = AnswerScript(Getter.Callback, {ScriptString(WithOneSeparator(Getter.Folder(*this)))});
    } catch (const std::exception& E) {
      Trace("WebMessageReceived: ", Text, ": ", E.what());
      Answer = AnswerScript(Getter.Callback, {ScriptNull});
    }
    AnswerPage(Answer);
    break;
  }
  if (!Matched) {
    if (Text == "web.app.close") {
      ExitApplication();
      return; // the window may be gone now
    }
    if (Text == "web.events.triggerCloseQuery") AnswerPage(TriggerCloseQueryScript());
    if (Text == "UserMain.DisplayAbout") {
      About1Click();
      return;
    }
  }

  // Two-part commands: a name, "|", and an argument (an address with its scheme left off).
  const size_t Bar = Text.find('|');
  if (Bar == std::string::npos || Text.find('|', Bar + 1) != std::string::npos) return;
  const std::string_view Name = std::string_view(Text).substr(0, Bar);
  const std::string_view Argument = std::string_view(Text).substr(Bar + 1);
  if (Name == "UserMain.OpenWithDefaultBrowser")
    OpenUrlInDefaultBrowser(FPlatform.Shell, FPlatform.Application, "https://" + UrlDecode(Argument));
  else if (Name == "UserMain.OpenUrlNewWindow")
    OpenUrlInNewBrowserWindow(FPlatform.Shell, "https://" + UrlDecode(Argument));
  // "UserMain.SharedBufferDataUpdated" carries nothing the host acts on.
}

} // namespace Lanternfold
