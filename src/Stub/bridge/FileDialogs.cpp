/*
 * Shows the open, save and folder dialogs for web.dialogs.* requests and answers with the chosen
 * path as a string literal. Each handler passes a lambda to RunDialogCall. RunDialogCall reads the
 * callbackId, takes the asking document's answer channel before the dialog is shown, and sends the
 * answer through that channel; the route itself returns empty text. Options come from request
 * members with defaults, and the fileTypes text is parsed into filters.
 */
#include "bridge/FileDialogs.h"

#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"

namespace Lanternfold {

namespace {

// A member that is absent or null reads as Default; any other value as its text.
std::string TextOr(const nlohmann::json& Request, std::string_view Name, const std::string& Default) {
  const auto Found = Request.find(Name);
  // Unlike RequestText on its own, a null member keeps the default here; an object or array still
  // reads as empty text.
  if (Found == Request.end() || Found->is_null()) return Default;
  return RequestText(Request, Name);
}

std::vector<std::string_view> Split(std::string_view Text, char Separator) {
  std::vector<std::string_view> Parts;
  size_t Start = 0;
  for (;;) {
    const size_t End = Text.find(Separator, Start);
    // For example, "a||b" gives "a", "", "b". Empty text gives one empty part, and a trailing
    // separator gives a final empty part.
    Parts.push_back(Text.substr(Start, End == std::string_view::npos ? std::string_view::npos : End - Start));
    if (End == std::string_view::npos) return Parts;
    Start = End + 1;
  }
}

// Runs Show (which returns the chosen path or nothing) and sends the answer; a request that cannot be read, or
// a dialog that fails, answers empty text.
template <typename TShow> std::string RunDialogCall(const TBridgeCall& Call, TShow&& Show) noexcept {
  try {
    const std::string CallbackId = RequestText(Call.Request, "callbackId");
    // The id is not checked as an identifier here; AnswerScript returns empty text for a bad one,
    // and Send drops empty text.
    if (CallbackId.empty() || !Call.Request.is_object()) return {};
    const TAnswerChannel Channel = Call.AskingDocument();
    std::string Chosen;
    // Errors from reading options or from the dialog are traced and answered as an empty path, so
    // the page's call is still settled.
    try {
      Chosen = Show(Call.Request).value_or(std::string());
    } catch (const std::exception& Error) {
      Trace("Dialog call: ", Error.what());
    }
    Channel.Send(AnswerScript(CallbackId, {ScriptString(Chosen)}));
  } catch (const std::exception& Error) {
    Trace("Dialog call dropped: ", Error.what());
  }
  return {};
}

TFileDialogOptions FileOptions(const nlohmann::json& Request, const std::string& DefaultTitle) {
  TFileDialogOptions Options;
  Options.Title = TextOr(Request, "title", DefaultTitle);
  Options.FileName = RequestText(Request, "fileName");
  Options.Filters = ParseFileFilters(TextOr(Request, "fileTypes", "All Files|*.*"));
  return Options;
}

} // namespace

std::vector<TFileFilter> ParseFileFilters(std::string_view Text) {
  std::vector<TFileFilter> Filters;
  if (Text.empty()) return Filters;
  const auto Parts = Split(Text, '|');
  // Parts pair up as description and patterns, and an odd last part is ignored. For example,
  // "Text|*.txt;*.md|All|*.*" gives two filters.
  for (size_t I = 0; I + 1 < Parts.size(); I += 2) {
    TFileFilter Filter;
    for (const auto Pattern : Split(Parts[I + 1], ';'))
      if (!Trim(Pattern).empty()) Filter.Patterns.emplace_back(Trim(Pattern));
    if (Filter.Patterns.empty()) continue;
    // An empty description falls back to the raw pattern text: "|*.png" is described as "*.png".
    Filter.Description = Parts[I].empty() ? std::string(Parts[I + 1]) : std::string(Parts[I]);
    Filters.push_back(std::move(Filter));
  }
  return Filters;
}

std::string TFileDialogs::OpenFile(const TBridgeCall& Call) {
  return RunDialogCall(Call, [&](const nlohmann::json& Request) {
    return FDialogs.OpenFile(FileOptions(Request, "Open File"));
  });
}

std::string TFileDialogs::SaveFile(const TBridgeCall& Call) {
  return RunDialogCall(Call, [&](const nlohmann::json& Request) {
    TFileDialogOptions Options = FileOptions(Request, "Save File");
    const auto Prompt = Request.find("overwritePrompt");
    // Absent or null means prompt. Otherwise the member must be a boolean; any other value makes
    // RequestTruth throw, and RunDialogCall answers that with an empty path without showing the
    // dialog.
    Options.OverwritePrompt = Prompt == Request.end() || Prompt->is_null() || RequestTruth(Request, "overwritePrompt", true);
    return FDialogs.SaveFile(Options);
  });
}

std::string TFileDialogs::SelectFolder(const TBridgeCall& Call) {
  return RunDialogCall(Call, [&](const nlohmann::json& Request) {
    return FDialogs.SelectFolder(TextOr(Request, "title", "Select Folder"));
  });
}

TBridgeRoutes TFileDialogs::Routes() {
  return {
      {"web.dialogs.openFile", [this](const TBridgeCall& C) { return OpenFile(C); }},
      {"web.dialogs.saveFile", [this](const TBridgeCall& C) { return SaveFile(C); }},
      {"web.dialogs.selectFolder", [this](const TBridgeCall& C) { return SelectFolder(C); }},
  };
}

} // namespace Lanternfold
