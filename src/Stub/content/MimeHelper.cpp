/*
 * Maps a file name to a MIME content type by its extension, matched without regard to ASCII case.
 * The fixed table of extension and type pairs is loaded once into a hash map on first lookup.
 * GetContentType is the core lookup; the header builder and the text check both call it. Names
 * with no extension, or with one that is not in the table, get application/octet-stream.
 */
#include "content/MimeHelper.h"


#include <unordered_map>

namespace Lanternfold {

namespace {

// Returned for any name whose extension is missing, longer than KLongestExtension or not in the
// table.
constexpr std::string_view KDefaultType = "application/octet-stream";

// Both views refer to string literals, so returned types stay valid for the whole program.
struct TTypeEntry {
  std::string_view Extension;
  std::string_view Type;
};

// Extensions are stored lower case, dot included.
constexpr TTypeEntry KContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "application/javascript; charset=utf-8"},
    {".mjs", "application/javascript; charset=utf-8"},
    {".json", "application/json; charset=utf-8"},
    {".xml", "application/xml; charset=utf-8"},
    {".xhtml", "application/xhtml+xml; charset=utf-8"},
    {".rss", "application/rss+xml; charset=utf-8"},
    {".atom", "application/atom+xml; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".tsv", "text/tab-separated-values; charset=utf-8"},
    {".markdown", "text/markdown; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".appcache", "text/cache-manifest; charset=utf-8"},
    {".manifest", "text/cache-manifest; charset=utf-8"},
    {".vtt", "text/vtt; charset=utf-8"},
    {".yaml", "text/yaml; charset=utf-8"},
    {".yml", "text/yaml; charset=utf-8"},
    {".ics", "text/calendar; charset=utf-8"},
    {".vcf", "text/vcard; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".svg", "image/svg+xml"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".ico", "image/x-icon"},
    {".cur", "image/x-icon"},
    {".tiff", "image/tiff"},
    {".tif", "image/tiff"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".eot", "application/vnd.ms-fontobject"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".m4a", "audio/mp4"},
    {".aac", "audio/aac"},
    {".flac", "audio/flac"},
    {".opus", "audio/opus"},
    {".mid", "audio/midi"},
    {".midi", "audio/midi"},
    {".weba", "audio/webm"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".avi", "video/x-msvideo"},
    {".mov", "video/quicktime"},
    {".wmv", "video/x-ms-wmv"},
    {".flv", "video/x-flv"},
    {".mkv", "video/x-matroska"},
    {".ts", "video/mp2t"},
    {".zip", "application/zip"},
    {".gz", "application/gzip"},
    {".gzip", "application/gzip"},
    {".tar", "application/x-tar"},
    {".7z", "application/x-7z-compressed"},
    {".rar", "application/vnd.rar"},
    {".bz2", "application/x-bzip2"},
    {".doc", "application/msword"},
    {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    {".xls", "application/vnd.ms-excel"},
    {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    {".rtf", "application/rtf"},
    {".wasm", "application/wasm"},
    {".swf", "application/x-shockwave-flash"},
    {".srt", "application/x-subrip"},
    {".exe", "application/x-msdownload"},
    {".dll", "application/x-msdownload"},
    {".msi", "application/x-msi"},
    {".bin", "application/octet-stream"},
    {".iso", "application/x-iso9660-image"},
    {".dmg", "application/x-apple-diskimage"},
    {".sqlite", "application/x-sqlite3"},
    {".db", "application/x-sqlite3"},
};

// Built on first use, then only read.
const std::unordered_map<std::string_view, std::string_view>& ContentTypes() {
  // A function-local static is initialised only once, even when first called from several threads;
  // emplace keeps the first entry if an extension ever repeats.
  static const std::unordered_map<std::string_view, std::string_view> Table = [] {
    std::unordered_map<std::string_view, std::string_view> Built;
    Built.reserve(std::size(KContentTypes));
    for (const TTypeEntry& Entry : KContentTypes) Built.emplace(Entry.Extension, Entry.Type);
    return Built;
  }();
  return Table;
}

// The longest extension in the table; longer ones cannot match and need no folding.
constexpr size_t KLongestExtension = 16;

} // namespace

std::string_view ExtractFileExt(std::string_view FileName) {
  // The last dot, backslash or colon decides: if a path separator comes after every dot, the final
  // component has no extension, so "dir.v1\\index" gives an empty view.
  const size_t Dot = FileName.find_last_of(".\\:");
  // A trailing dot still counts: "file." yields ".", which matches no entry.
  if (Dot == std::string_view::npos || FileName[Dot] != '.') return {};
  return FileName.substr(Dot);
}

std::string_view GetContentType(std::string_view FileName) {
  const std::string_view Extension = ExtractFileExt(FileName);
  // The size check also keeps Folded below from overflowing its 16 bytes.
  if (Extension.empty() || Extension.size() > KLongestExtension) return KDefaultType;
  char Folded[KLongestExtension];
  for (size_t I = 0; I < Extension.size(); ++I) {
    const char C = Extension[I];
    // Only ASCII capitals are folded, so ".PNG" becomes ".png" and maps to image/png; other bytes
    // pass through unchanged.
    Folded[I] = (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C;
  }
  const auto& Table = ContentTypes();
  // The key views the stack buffer, which is enough because find does not keep it.
  const auto Found = Table.find(std::string_view(Folded, Extension.size()));
  return Found == Table.end() ? KDefaultType : Found->second;
}

std::string GetContentTypeHeader(std::string_view FileName) {
  const std::string_view Type = GetContentType(FileName);
  std::string Header;
  // 14 is the length of "Content-Type: ", so the header is built with a single allocation.
  Header.reserve(14 + Type.size());
  Header.append("Content-Type: ").append(Type);
  return Header;
}

// Matches substrings of the type, not whole type names, so image/svg+xml and application/xhtml+xml
// count as text through "xml", while the default octet-stream does not.
bool IsTextContentType(std::string_view FileName) {
  const std::string_view Type = GetContentType(FileName);
  for (std::string_view Marker : {"text/", "javascript", "json", "xml"})
    if (Type.find(Marker) != std::string_view::npos) return true;
  return false;
}

// Counts distinct extensions in the map, not rows in the source array.
size_t ContentTypeTableSize() { return ContentTypes().size(); }

} // namespace Lanternfold
