#pragma once
// Scripts the host runs in the main page: the answers that settle a page's calls, the event scripts that call
// the page's hooks, and the literals they are made of.
//
// Every text that goes into a string literal passes through EscapeScriptString, so the page receives exactly
// the text the host held. Answers are addressed by the call identifier the page sent; an identifier that is not
// a plain script identifier gets no script at all (the functions below return empty text, and an empty script
// is not run), because it would otherwise be run as code in the page.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lanternfold {

// The content of a double-quoted script literal that reads back as Text: backslash and double quote are
// preceded by a backslash, CR and LF become \r and \n. Everything else passes unchanged, except two things that
// would break the script on its way to the engine: a NUL character is written as \u0000, and bytes that are not
// valid UTF-8 become U+FFFD.
std::string EscapeScriptString(std::string_view Text);

// Literals.
std::string ScriptString(std::string_view Text); // "..." with the content escaped
inline std::string_view ScriptBool(bool Value) { return Value ? "true" : "false"; }
inline constexpr std::string_view ScriptNull = "null";
std::string ScriptNumber(int64_t Value);
// An object literal with unquoted keys: {success: false, error: "..."}. Values are literals already.
std::string ScriptObject(std::initializer_list<std::pair<std::string_view, std::string_view>> Members);
// An array literal: "[]" or the elements separated by "," inside brackets. Elements are literals already.
std::string ScriptArray(const std::vector<std::string>& Elements);

// True when Name can follow "window." as a property name: ASCII letters, digits, "_" and "$", not starting
// with a digit. Every call identifier the client script makes has this form.
bool IsScriptIdentifier(std::string_view Name);

// "window." + CallbackId + "(" + arguments joined by ", " + ");"
std::string AnswerScript(std::string_view CallbackId, std::initializer_list<std::string_view> Arguments);
// The guarded answer, which does nothing when the page's function has gone:
// "if (window." + CallbackId + ") {   window." + CallbackId + "(" + arguments + "); }"
std::string GuardedAnswerScript(std::string_view CallbackId, std::initializer_list<std::string_view> Arguments);
// A batch download's progress call, also guarded:
// if (window.ID) window.ID(Completed, Total, {filename: "FileName", success: true});
std::string DownloadProgressScript(std::string_view ProgressCallbackId, int64_t Completed, int64_t Total,
                                   std::string_view FileName, bool Success);

// Event scripts that call the page's hooks when they are set.
std::string NotificationClickScript(std::string_view Name);
std::string AppMenuItemClickScript(int64_t ItemId);
std::string TrayMenuItemClickScript(int64_t ItemId);
std::string TriggerCloseQueryScript();

} // namespace Lanternfold
