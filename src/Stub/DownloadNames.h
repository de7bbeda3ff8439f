#pragma once
// File names for downloads: what the save dialog offers, a name in the Downloads folder that no file has yet,
// and the temporary file a download is written to before it is moved into place.
#include <string>

namespace Lanternfold {

// The file name the "Save File As" dialog offers: the last part of the engine's proposed name (a proposed path
// contributes its file name only), or "download" when nothing is proposed.
std::string SaveAsFileName(const std::string& Proposed);

// A proposed name made fit to be a file name in a folder of the host's choosing: its last part only, with
// control characters dropped and no leading dots (so no hidden file, no "." or ".."); "download" when nothing is
// left.
std::string SafeDownloadName(const std::string& Proposed);

// A path in Folder for a download proposed as Proposed that names no existing file: the safe name itself, else
// "name (1).ext", "name (2).ext" and so on.
std::string UniqueDownloadPath(const std::string& Folder, const std::string& Proposed);

// The temporary file beside Final that a download is written to until it is complete: hidden, ending in
// ".part", and naming no existing file.
std::string PartialDownloadPath(const std::string& Final);

} // namespace Lanternfold
