#include "bridge/StyleCommands.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"

namespace Lanternfold {

using json = nlohmann::json;

namespace {

// The callbackId of a request that can be answered; empty text otherwise (the request is then not carried out).
std::string AnswerableId(const json& Request) {
  std::string CallbackId = RequestText(Request, "callbackId");
  return IsScriptIdentifier(CallbackId) ? CallbackId : std::string();
}

// A request's parameter, when present (absent or null: none; such a request gets no answer).
const json* Parameter(const json& Request, std::string_view Field) {
  if (!Request.is_object()) return nullptr;
  const auto Value = Request.find(Field);
  return Value == Request.end() || Value->is_null() ? nullptr : &*Value;
}

} // namespace

TStyleCommands::TStyleCommands(IApplication& Application, const TResourceTable& Styles, std::string ProgramFolder,
                               TStyleCommandsHost Host)
    : FApplication(Application), FStyles(Styles), FProgramFolder(std::move(ProgramFolder)), FHost(std::move(Host)) {}

bool TStyleCommands::ApplyBuiltInStyle(const std::string& Name) {
  const auto* Sheet = FStyles.Find(RT_VCLSTYLE, Name);
  if (!Sheet || Sheet->empty()) return false;
  if (!FApplication.ApplyStyle(std::string(Sheet->begin(), Sheet->end()))) return false;
  FActiveStyle = UpperCase(Name);
  return true;
}

bool TStyleCommands::ApplyStyleFile(const std::string& Path) {
  std::error_code Error;
  if (!std::filesystem::is_regular_file(Path, Error)) return false;
  std::ifstream In(Path, std::ios::binary);
  const std::string Sheet{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
  if (!In.good() && !In.eof()) return false;
  // An empty file yields no style (an empty sheet would mean the default look).
  if (Sheet.empty() || !FApplication.ApplyStyle(Sheet)) return false;
  FActiveStyle = std::filesystem::path(Path).stem().string();
  return true;
}

std::vector<std::string> TStyleCommands::StyleNames() const {
  std::vector<std::string> Names;
  FStyles.ForEach([&Names](const std::string& Type, const std::string& Name, const std::vector<uint8_t>&) {
    if (SameText(Type, RT_VCLSTYLE)) Names.push_back(Name);
  });
  return Names;
}

std::string TStyleCommands::GetStyle(const json& Request) {
  const std::string CallbackId = AnswerableId(Request);
  if (CallbackId.empty()) return {};
  return AnswerScript(CallbackId, {ScriptString(FActiveStyle)});
}

std::string TStyleCommands::ListStyles(const json& Request) {
  const std::string CallbackId = AnswerableId(Request);
  if (CallbackId.empty()) return {};
  try {
    std::vector<std::string> Elements;
    for (const auto& Name : StyleNames()) Elements.push_back(ScriptString(Name));
    // The array is the answer's argument itself, so the page receives an array.
    return AnswerScript(CallbackId, {ScriptArray(Elements)});
  } catch (const std::exception& Error) {
    Trace("web.styles.listStyles: ", Error.what());
    return AnswerScript(CallbackId, {"[]"});
  }
}

// The style is applied here at once, the answer sent, and the program then starts again in that style at the
// address shown now (the style of a running window cannot be taken back cleanly on every widget).
std::string TStyleCommands::SetStyle(const json& Request) {
  if (!Parameter(Request, "styleName")) return {};
  const std::string CallbackId = AnswerableId(Request);
  if (CallbackId.empty()) return {};
  const std::string StyleName = RequestText(Request, "styleName");
  try {
    const std::string Name = UpperCase(StyleName);
    if (!ApplyBuiltInStyle(Name)) return AnswerScript(CallbackId, {ScriptString("")});
    FHost.Restart({"--STYLE", Name, "--URL", FHost.CurrentAddress()});
    return AnswerScript(CallbackId, {ScriptString(StyleName)});
  } catch (const std::exception& Error) {
    Trace("web.styles.setStyle: ", Error.what());
    return AnswerScript(CallbackId, {ScriptString("")});
  }
}

std::string TStyleCommands::LoadStyleFromFile(const json& Request) {
  if (!Parameter(Request, "filePath")) return {};
  const std::string CallbackId = AnswerableId(Request);
  if (CallbackId.empty()) return {};
  try {
    // The new instance gets the full path: it need not share this one's idea of a relative path.
    const std::string Path = ResolveRequestPath(RequestText(Request, "filePath"), FProgramFolder);
    if (!ApplyStyleFile(Path)) return AnswerScript(CallbackId, {ScriptBool(false)});
    FHost.Restart({"--STYLE-FILE", Path, "--URL", FHost.CurrentAddress()});
    return AnswerScript(CallbackId, {ScriptBool(true)});
  } catch (const std::exception& Error) {
    Trace("web.styles.loadStyleFromFile: ", Error.what());
    return AnswerScript(CallbackId, {ScriptBool(false)});
  }
}

TBridgeRoutes TStyleCommands::Routes() {
  return {
      {"web.styles.getStyle", [this](const TBridgeCall& C) { return GetStyle(C.Request); }},
      {"web.styles.setStyle", [this](const TBridgeCall& C) { return SetStyle(C.Request); }},
      {"web.styles.listStyles", [this](const TBridgeCall& C) { return ListStyles(C.Request); }},
      {"web.styles.loadStyleFromFile", [this](const TBridgeCall& C) { return LoadStyleFromFile(C.Request); }},
  };
}

} // namespace Lanternfold
