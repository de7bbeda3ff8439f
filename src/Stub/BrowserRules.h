#pragma once
// The rules the main window applies around its browser, as pure functions: engine arguments from the
// settings, the start address, the zoom factor, script assembly and the caption that follows the page title.
#include <string>
#include <string_view>
#include <vector>

#include "UStartUp.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

// "--autoplay-policy=no-user-gesture-required", "--disable-web-security", then browserArgs, blank-separated.
std::string BuildBrowserArguments(const TProjectItem& Settings);

// The start address: the "--URL" address of the command line, else a web homePage as it is, else "file:///" + the file-name
// part of homePage (after the last "\" or drive colon; "/" is not a separator here).
std::string ChooseStartAddress(const TCommandLine& CommandLine, const std::string& HomePage);

// Whether a "file:///" address is a client-side route rather than a file: its last path segment (before "?" and
// "#") has no extension. "file:///" itself is one.
bool IsRoutedAddress(std::string_view Uri);

// The zoom factor: a decimal number written with the user's decimal separator, clamped to 0.1..5; text that
// is not a number gives 1.0.
double ParseZoomFactor(std::string_view Text, char DecimalSeparator);
// The decimal separator of the user's locale.
char UserDecimalSeparator();

// Joins script items: each item is split into lines and every line ends with CR LF.
std::string JoinScriptItems(const std::vector<std::string>& Items);

// The window caption after the page title changed: titleType "1" the title, "2" window.title + " : " + title,
// anything else the current caption.
std::string CaptionForTitle(const std::string& TitleType, const std::string& WindowTitle, const std::string& PageTitle,
                            const std::string& CurrentCaption);

inline constexpr std::string_view ShowAboutScript =
    "function showAbout() { window.chrome.webview.postMessage(\"UserMain.DisplayAbout\");}";
inline constexpr std::string_view BodyEndComment = "// Code injected before virtual </body> tag";

} // namespace Lanternfold
