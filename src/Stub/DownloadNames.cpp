/*
 * Derives download file names from an engine-proposed name: the last path component is cleaned,
 * then candidate paths are probed on disk until a free one is found. UniqueDownloadPath builds on
 * SafeDownloadName, and PartialDownloadPath makes a hidden sibling of a chosen final path. Both
 * probes count any existing entry, even a dangling symlink, as taken.
 */
#include "DownloadNames.h"

#include <filesystem>
#include <random>

namespace Lanternfold {

namespace {

std::string LastPart(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

bool Exists(const std::string& Path) {
  std::error_code Ignored;
  // symlink_status does not follow links, and the error_code overload does not throw. Only
  // not_found counts as free, so a path whose status cannot be read counts as taken.
  return std::filesystem::symlink_status(Path, Ignored).type() != std::filesystem::file_type::not_found;
}

std::string InFolder(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

} // namespace

std::string SaveAsFileName(const std::string& Proposed) {
  const std::string Name = LastPart(Proposed);
  return Name.empty() ? "download" : Name;
}

std::string SafeDownloadName(const std::string& Proposed) {
  std::string Name;
  for (const char C : LastPart(Proposed))
    if (static_cast<unsigned char>(C) >= 0x20 && C != 0x7F) Name += C;
  const size_t First = Name.find_first_not_of('.');
  // A name made only of dots, such as "..", becomes empty here and then "download".
  Name = First == std::string::npos ? std::string() : Name.substr(First);
  return Name.empty() ? "download" : Name;
}

std::string UniqueDownloadPath(const std::string& Folder, const std::string& Proposed) {
  const std::string Name = SafeDownloadName(Proposed);
  std::string Path = InFolder(Folder, Name);
  if (!Exists(Path)) return Path;
  // The number goes before the first dot, so every extension stays: "report.tar.gz" gives "report (1).tar.gz".
  const size_t Dot = Name.find('.');
  const std::string Stem = Dot == std::string::npos ? Name : Name.substr(0, Dot);
  const std::string Extension = Dot == std::string::npos ? std::string() : Name.substr(Dot);
  for (unsigned Number = 1;; ++Number) {
    Path = InFolder(Folder, Stem + " (" + std::to_string(Number) + ")" + Extension);
    if (!Exists(Path)) return Path;
  }
}

std::string PartialDownloadPath(const std::string& Final) {
  // Only '/' separates the folder here, unlike LastPart. A path without '/' places the temporary
  // file in the current folder.
  const size_t Slash = Final.rfind('/');
  const std::string Folder = Slash == std::string::npos ? std::string() : Final.substr(0, Slash + 1);
  const std::string Name = Slash == std::string::npos ? Final : Final.substr(Slash + 1);
  std::random_device Random;
  static constexpr char Digits[] = "0123456789abcdef";
  for (;;) {
    std::string Tag;
    // A fresh eight-digit hexadecimal tag is drawn until the path is free. For example, "/d/a.zip"
    // may give "/d/.a.zip.3f09c2ab.part".
    for (int I = 0; I < 8; ++I) Tag += Digits[Random() % 16];
    const std::string Path = Folder + "." + Name + "." + Tag + ".part";
    if (!Exists(Path)) return Path;
  }
}

} // namespace Lanternfold
