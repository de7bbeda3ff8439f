#pragma once
// Address and file helpers shared by the resource server, start-up and the content store.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold {

class IShell;
class IApplication;

// True when Text starts with "http://", "https://" or "ftp://", letter case ignored.
bool IsWebUrl(std::string_view Text);

// URL-decoding: "%" and two hexadecimal digits give that byte, "%%" gives "%", "+" gives a blank, everything
// else stands for itself. Throws EHostError for a "%" that starts no valid escape.
std::string UrlDecode(std::string_view Text);

// Opens Url with the user's default browser. A failure shows a warning with the shell's result code.
void OpenUrlInDefaultBrowser(IShell& Shell, IApplication& Application, const std::string& Url);
// Opens Url in a new window of the default browser when its program is known ("--new-window" and the address),
// otherwise with the default handler. Failures are not reported.
void OpenUrlInNewBrowserWindow(IShell& Shell, const std::string& Url);

// The local path a file address names. A leading "file://" is removed (letter case ignored); the path that
// follows keeps its leading "/", so "file:///home/a.html" gives "/home/a.html". The rest is URL-decoded: "%"
// and two hexadecimal digits give that byte, "%%" gives "%", "+" gives a blank, everything else stands for
// itself. Bytes that are not UTF-8 become U+FFFD. Throws EHostError for a "%" that starts no valid escape and
// for a NUL character, which no path can hold.
std::string FileUrlToPath(std::string_view Url);

// The whole content of a regular file. Throws EHostError when it cannot be opened or read, or is not a
// regular file (a pipe or a device could block or never end).
std::vector<uint8_t> ReadWholeFile(const std::string& Path);

} // namespace Lanternfold
