/*
 * Builds script text for the main page from literal pieces: escaped string literals, numbers,
 * truth values, object and array literals, and calls to page functions. Each answer builder checks
 * the callback identifier with IsScriptIdentifier first and returns empty text when it fails, so
 * text taken from a request never ends up outside a string literal. File names and notification
 * names go through ScriptString. The menu hooks are fixed names chosen in this file, not taken
 * from a request.
 */
#include "bridge/BridgeScripts.h"

#include "TextUtils.h"

namespace Lanternfold {

namespace {

// Escapes byte by byte. Multi-byte UTF-8 sequences pass through unchanged, because none of their
// bytes equals one of the escaped ASCII values.
void AppendEscaped(std::string& Out, std::string_view Text) {
  for (const char C : Text) {
    switch (C) {
    case '\\': Out += "\\\\"; break;
    case '"': Out += "\\\""; break;
    // A CR LF pair becomes \r\n, a lone LF \n and a lone CR \r: one character at a time gives the same.
    case '\r': Out += "\\r"; break;
    case '\n': Out += "\\n"; break;
    // A raw NUL would cut the script short wherever it is handed on as a C string.
    case '\0': Out += "\\u0000"; break;
    default: Out.push_back(C);
    }
  }
}

// Joins literals that are already formed with ", ". No arguments gives empty text, so the call
// becomes "window.id();".
void AppendArguments(std::string& Out, std::initializer_list<std::string_view> Arguments) {
  bool First = true;
  for (const std::string_view Argument : Arguments) {
    if (!First) Out += ", ";
    Out += Argument;
    First = false;
  }
}

} // namespace

std::string EscapeScriptString(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + 8);
  // The round trip through UTF-16 is taken only for invalid text, so valid text costs just the one
  // scan.
  if (IsValidUtf8(Text)) {
    AppendEscaped(Out, Text);
  } else {
    // The engine refuses script text that is not UTF-8 as a whole, so the answer would be lost; the bad
    // bytes are replaced instead.
    AppendEscaped(Out, Utf16ToUtf8(Utf8ToUtf16(Text)));
  }
  return Out;
}

std::string ScriptString(std::string_view Text) {
  std::string Out = "\"";
  Out += EscapeScriptString(Text);
  Out += '"';
  return Out;
}

std::string ScriptNumber(int64_t Value) { return std::to_string(Value); }

std::string ScriptObject(std::initializer_list<std::pair<std::string_view, std::string_view>> Members) {
  std::string Out = "{";
  bool First = true;
  for (const auto& [Key, Value] : Members) {
    if (!First) Out += ", ";
    Out += Key;
    Out += ": ";
    Out += Value;
    First = false;
  }
  Out += '}';
  return Out;
}

std::string ScriptArray(const std::vector<std::string>& Elements) {
  std::string Out = "[";
  for (size_t I = 0; I < Elements.size(); ++I) {
    // Elements are joined by a bare comma, unlike the ", " of ScriptObject; an empty vector gives
    // "[]".
    if (I > 0) Out += ',';
    Out += Elements[I];
  }
  Out += ']';
  return Out;
}

bool IsScriptIdentifier(std::string_view Name) {
  // A leading digit is refused so that "window." + Name stays a property access. For example,
  // "cb_1" passes, while "1cb" and "a.b" fail; any byte at or above 0x80 also fails.
  if (Name.empty() || (Name[0] >= '0' && Name[0] <= '9')) return false;
  for (const char C : Name) {
    const bool Allowed = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_' ||
                         C == '$';
    if (!Allowed) return false;
  }
  return true;
}

std::string AnswerScript(std::string_view CallbackId, std::initializer_list<std::string_view> Arguments) {
  // Empty text tells the caller to send nothing.
  if (!IsScriptIdentifier(CallbackId)) return {};
  std::string Out = "window.";
  Out += CallbackId;
  Out += '(';
  AppendArguments(Out, Arguments);
  Out += ");";
  return Out;
}

std::string GuardedAnswerScript(std::string_view CallbackId, std::initializer_list<std::string_view> Arguments) {
  if (!IsScriptIdentifier(CallbackId)) return {};
  // Testing the function first means an answer that arrives after the page removed its callback
  // does nothing, instead of raising a script error.
  std::string Out = "if (window.";
  Out += CallbackId;
  Out += ") {   window.";
  Out += CallbackId;
  Out += '(';
  AppendArguments(Out, Arguments);
  Out += "); }";
  return Out;
}

std::string DownloadProgressScript(std::string_view ProgressCallbackId, int64_t Completed, int64_t Total,
                                   std::string_view FileName, bool Success) {
  if (!IsScriptIdentifier(ProgressCallbackId)) return {};
  std::string Out = "if (window.";
  Out += ProgressCallbackId;
  Out += ") window.";
  Out += ProgressCallbackId;
  Out += '(';
  Out += ScriptNumber(Completed);
  Out += ", ";
  Out += ScriptNumber(Total);
  Out += ", {filename: ";
  // The file name goes through ScriptString, so quotes or backslashes in it stay inside the
  // literal.
  Out += ScriptString(FileName);
  Out += ", success: ";
  Out += ScriptBool(Success);
  Out += "});";
  return Out;
}

std::string NotificationClickScript(std::string_view Name) {
  return "if (web && web.events && web.events.onNotificationClick) web.events.onNotificationClick(" +
         ScriptString(Name) + ");";
}

namespace {
// Hook is spliced in without escaping; its only callers pass the two fixed names below. Each level
// of window.web.events is tested, so a page without the hooks sees no error.
std::string MenuItemClickScript(std::string_view Hook, int64_t ItemId) {
  std::string Out = "if (window.web && window.web.events && window.web.events.";
  Out += Hook;
  Out += ") { window.web.events.";
  Out += Hook;
  Out += '(';
  Out += ScriptNumber(ItemId);
  Out += "); }";
  return Out;
}
} // namespace

std::string AppMenuItemClickScript(int64_t ItemId) { return MenuItemClickScript("onAppMenuItemClick", ItemId); }

std::string TrayMenuItemClickScript(int64_t ItemId) { return MenuItemClickScript("onTrayMenuItemClick", ItemId); }

std::string TriggerCloseQueryScript() {
  // The typeof tests avoid a reference error when window.web was never defined. The function check
  // skips a hook that is set to something other than a function.
  return "if (typeof window.web !== \"undefined\" && typeof window.web.events !== \"undefined\" && "
         "typeof window.web.events.onCloseQuery === \"function\") { window.web.events.onCloseQuery(); }";
}

} // namespace Lanternfold
