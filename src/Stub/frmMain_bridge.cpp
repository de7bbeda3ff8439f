// The main window's side of the script bridge: the client script every page receives, and the dispatcher that
// receives what pages post and hands each request to its handler.
#include <nlohmann/json.hpp>
#include <string_view>
#include <unordered_map>

#include "Diagnostics.h"
#include "bridge/AnswerChannel.h"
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

const TfrmMain::TRoutingTable& TfrmMain::RoutingTable() {
  // Request types and the handlers that answer them. Types compare exactly; each occurs once, so a hash
  // lookup gives the same handler an ordered search would. Types without a handler here are ignored.
  static const TRoutingTable Table = {
      {"web.directory.dirExists", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->DirExists(R); }},
      {"web.directory.deleteDir", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->DeleteDir(R); }},
      {"web.directory.deleteDirRecursively",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->DeleteDirRecursively(R); }},
      {"web.directory.createDir", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->CreateDir(R); }},
      {"web.directory.listFiles", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->ListFiles(R); }},
      {"web.variables.setVar", [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->SetVar(R); }},
      {"web.variables.getVar", [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->GetVar(R); }},
      {"web.variables.getAllVars",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->GetAllVars(R); }},
      {"web.variables.saveVariables",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->SaveVariables(R); }},
      {"web.variables.loadVariables",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->LoadVariables(R); }},
      {"web.variables.clearVariables",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FGlobalVariables->ClearVariables(R); }},
      {"web.files.fileExists", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->FileExists(R); }},
      {"web.files.deleteFile", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->DeleteFile(R); }},
      {"web.files.writeTextFile",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->WriteTextFile(R); }},
      {"web.files.readTextFile",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->ReadTextFile(R); }},
      {"web.files.fileCopy", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->FileCopy(R); }},
      {"web.files.fileErase", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->FileErase(R); }},
      {"web.files.fileSize", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->FileSize(R); }},
      {"web.files.fileRename", [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->FileRename(R); }},
      {"web.files.extractFile",
       [](TfrmMain& F, const nlohmann::json& R) { return F.FFileOperations->ExtractFileFromVFS(R); }},
  };
  return Table;
}

void TfrmMain::AnswerPage(const std::string& Script) {
  if (!Script.empty()) Browser().ExecuteScript(Script);
}

TAnswerChannel TfrmMain::AskingDocument() {
  return TAnswerChannel(FPlatform.Application, FAnswerDeliver, Browser().MessageSender());
}

void TfrmMain::WVBrowser1WebMessageReceived(const std::string& Text) {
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
    const auto& Table = RoutingTable();
    const auto Route = Table.find(Type->get_ref<const std::string&>());
    if (Route == Table.end()) return;
    AnswerPage(Route->second(*this, Parsed));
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
    // "UserMain.DisplayAbout" belongs to the About window, which this build does not have yet.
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
