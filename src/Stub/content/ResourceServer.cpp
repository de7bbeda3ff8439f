#include "content/ResourceServer.h"

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "content/DiskFile.h"
#include "content/MimeHelper.h"
#include "content/Utilities.h"

#include <algorithm>
#include <initializer_list>

#include <sys/stat.h>

namespace Lanternfold {

namespace {

constexpr std::string_view KFilePrefix = "file:///";
constexpr std::string_view KIndexPrefix = "index.html/";

// Traces a line and, when a memo sink is set, hands it to the memo as well.
template <typename... TParts>
void Note(const TMemoSink& Memo, const TParts&... Parts) {
  const bool Traced = TraceEnabled();
  if (!Traced && !Memo) return;
  std::string Line;
  (Detail::TraceAppend(Line, Parts), ...);
  if (Traced) Detail::TraceWrite(Line);
  if (Memo) Memo(Line);
}

bool FileExists(const std::string& Path) {
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

// Where the disk fallback finds the file Path names, or empty. A relative path is taken below Folder; an
// absolute one as it is, then (file addresses of pages always look absolute) below Folder as well.
std::string LocateDiskFile(const std::string& Path, const std::string& Folder) {
  auto Below = [&](std::string_view Relative) {
    if (Folder.empty()) return std::string(Relative);
    std::string Joined = Folder;
    if (Joined.back() != '/') Joined.push_back('/');
    Joined.append(Relative);
    return Joined;
  };
  if (Path.empty()) return {};
  if (Path.front() != '/') {
    std::string Candidate = Below(Path);
    return FileExists(Candidate) ? Candidate : std::string();
  }
  if (FileExists(Path)) return Path;
  if (Folder.empty()) return {};
  const size_t First = Path.find_first_not_of('/');
  if (First == std::string::npos) return {};
  std::string Candidate = Below(std::string_view(Path).substr(First));
  return FileExists(Candidate) ? Candidate : std::string();
}

std::vector<uint8_t> Utf8Bytes(const std::string& Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); }

// A text file from disk as UTF-8 without a byte-order mark: a mark selects UTF-8, UTF-16 LE or UTF-16 BE,
// UTF-8 otherwise. Malformed sequences become U+FFFD, as a browser would show them.
std::vector<uint8_t> TextFileAsUtf8(std::vector<uint8_t>&& Raw) {
  auto StartsWith = [&](std::initializer_list<uint8_t> Mark) {
    return Raw.size() >= Mark.size() && std::equal(Mark.begin(), Mark.end(), Raw.begin());
  };
  if (StartsWith({0xFF, 0xFE}) || StartsWith({0xFE, 0xFF})) {
    const bool BigEndian = Raw[0] == 0xFE;
    std::u16string Units;
    Units.reserve((Raw.size() - 2) / 2);
    for (size_t At = 2; At + 1 < Raw.size(); At += 2)
      Units.push_back(BigEndian ? char16_t(Raw[At] << 8 | Raw[At + 1]) : char16_t(Raw[At + 1] << 8 | Raw[At]));
    return Utf8Bytes(Utf16ToUtf8(Units));
  }
  if (StartsWith({0xEF, 0xBB, 0xBF})) Raw.erase(Raw.begin(), Raw.begin() + 3);
  const std::string_view Text(reinterpret_cast<const char*>(Raw.data()), Raw.size());
  if (IsValidUtf8(Text)) return std::move(Raw);
  return Utf8Bytes(Utf16ToUtf8(Utf8ToUtf16(Text)));
}

void Answer(TResourceResponse& Response, int Status, std::string_view Reason) {
  Response.Status = Status;
  Response.Reason = Reason;
}

} // namespace

std::optional<std::string> ResourcePathFromUri(std::string_view Uri, bool Traced) {
  if (Uri.substr(0, KFilePrefix.size()) != KFilePrefix) return std::nullopt;
  std::string Path(Uri.substr(KFilePrefix.size()));
  if (!Path.empty() && Path.back() == '/') Path.pop_back();
  if (const size_t Query = Path.find('?'); Query != std::string::npos) {
    if (Traced) Trace("Removing query parameters from: ", Path);
    Path.resize(Query);
  }
  if (Path.starts_with(KIndexPrefix)) {
    Path.erase(0, KIndexPrefix.size());
    if (Traced) Trace("Fixed relative URL resolution: ", Uri, " -> ", Path);
  }
  if (Traced) Trace("Extracted filename: ", Path, " (Original: ", Uri, ")");
  return Path;
}

namespace {

// A path with its "%XX" escapes decoded (a "+" stays a "+": this is a path, not a form); nullopt when a "%"
// escapes nothing.
std::optional<std::string> PercentDecoded(std::string_view Path) {
  const auto Hex = [](char C) {
    return C >= '0' && C <= '9' ? C - '0' : C >= 'a' && C <= 'f' ? C - 'a' + 10 : C >= 'A' && C <= 'F' ? C - 'A' + 10 : -1;
  };
  std::string Out;
  Out.reserve(Path.size());
  for (size_t At = 0; At < Path.size(); ++At) {
    if (Path[At] != '%') {
      Out.push_back(Path[At]);
      continue;
    }
    const int High = At + 1 < Path.size() ? Hex(Path[At + 1]) : -1;
    const int Low = At + 2 < Path.size() ? Hex(Path[At + 2]) : -1;
    if (High < 0 || Low < 0) return std::nullopt;
    Out.push_back(static_cast<char>(High * 16 + Low));
    At += 2;
  }
  return Out;
}

// The store key to look a request path up by: the path as it stands when the store has it exactly (also with "\"
// separators), else its percent-decoded form when that differs and the store has it, else the path as it stands
// (for the store's own lookup, whose traces then tell what was tried). Only the form finally looked up can trace
// NOT FOUND.
std::string PackagedName(const TContentStore& Store, const std::string& Path) {
  if (Path.find('%') == std::string::npos) return Path;
  const auto Has = [&](const std::string& Key) {
    if (Store.FindTextFile(Key) || Store.FindBinaryFile(Key)) return true;
    std::string Backslashed = Key;
    for (char& C : Backslashed)
      if (C == '/') C = '\\';
    return Backslashed != Key && (Store.FindTextFile(Backslashed) || Store.FindBinaryFile(Backslashed));
  };
  if (Has(Path)) return Path;
  const std::optional<std::string> Decoded = PercentDecoded(Path);
  return Decoded && *Decoded != Path && Has(*Decoded) ? *Decoded : Path;
}

} // namespace

TResourceResponse ServeResourceRequest(std::string_view Uri, const TContentStore& Store,
                                       const std::string& DiskFolder, const TMemoSink& Memo) {
  TResourceResponse Response;
  Trace("=== WebResourceRequested EVENT FIRED! ===");
  Trace("Intercepting URI: ", Uri);
  const std::optional<std::string> Path = ResourcePathFromUri(Uri, true);
  if (!Path) {
    Note(Memo, "IGNORED: Non-file request: ", Uri);
    return Response;
  }
  Response.Handled = true;

  // From the store: the bytes of the entry the lookup found, whichever list holds it. The engine asks for names
  // with blanks or other letters percent-escaped ("my%20photo.png"): the path as it stands is tried first (a
  // packaged name may really hold "%20"), then percent-decoded, so such files are served from the program itself
  // rather than from a file that happens to lie beside it.
  const std::string Found = PackagedName(Store, *Path);
  if (const TVfsFile File = Store.GetMemoryFileContent(Found)) {
    Response.ContentType = GetContentType(Found);
    Response.Headers = GetContentTypeHeader(Found);
    Response.SetBody(File.Bytes());
    if (File.IsBinary())
      Trace("SUCCESS: Served binary file ", Found, " (", File.Size(), " bytes)");
    else
      Note(Memo, "SUCCESS: Served text file ", Found, " (", File.Size(), " bytes)");
    Answer(Response, 200, "OK");
    return Response;
  }

  // From disk: the path the whole address names (query and "index.html/" kept).
  std::string DiskPath;
  try {
    DiskPath = FileUrlToPath(Uri);
  } catch (const std::exception& Failure) {
    Note(Memo, "ERROR: Failed to serve ", Uri, ": ", Failure.what());
    Answer(Response, 500, "Internal Server Error");
    return Response;
  }
  const std::string OnDisk = LocateDiskFile(DiskPath, DiskFolder);
  if (OnDisk.empty()) {
    Note(Memo, "ERROR: File not found: ", DiskPath);
    Answer(Response, 404, "Not Found");
    return Response;
  }
  if (IsTextContentType(DiskPath)) {
    try {
      Response.SetBody(TextFileAsUtf8(ReadWholeFile(OnDisk)));
    } catch (const std::exception& Failure) {
      Note(Memo, "ERROR: Failed to read file ", OnDisk, ": ", Failure.what());
      Answer(Response, 500, "Internal Server Error");
      return Response;
    }
  } else {
    // Opened only to learn that it can be read and how large it is; the transport reads what it sends.
    const TOpenedFile Opened = OpenRegularFile(OnDisk);
    if (!Opened) {
      Note(Memo, "ERROR: Failed to read file ", OnDisk, ": ", Opened.Failure);
      Answer(Response, 500, "Internal Server Error");
      return Response;
    }
    Response.SetBody(TResourceResponse::TDiskBody{OnDisk, Opened.Size});
  }
  Response.ContentType = GetContentType(DiskPath);
  Response.Headers = GetContentTypeHeader(DiskPath);
  Answer(Response, 200, "OK");
  return Response;
}

std::vector<std::string> ResponseReceivedMemoLines(std::string_view Uri, int Status) {
  const size_t Slash = Uri.find_last_of('/');
  const std::string_view FileName = Slash == std::string_view::npos ? Uri : Uri.substr(Slash + 1);
  return {"--- Resource Request ---", "File: " + std::string(FileName), "Status: " + std::to_string(Status),
          "URI: " + std::string(Uri), ""};
}

} // namespace Lanternfold
