#pragma once
// Content types of served files, chosen by file extension.
#include <cstddef>
#include <string>
#include <string_view>

namespace Lanternfold {

// The extension of a file name: from its last "." to the end, searched back only as far as the last "\" or
// ":" ("/" does not end the search); empty when there is no such ".". Letter case is kept.
std::string_view ExtractFileExt(std::string_view FileName);

// The content type for a file name's extension (letter case ignored), or "application/octet-stream".
std::string_view GetContentType(std::string_view FileName);
// "Content-Type: " + GetContentType(FileName).
std::string GetContentTypeHeader(std::string_view FileName);
// True when the name's content type contains "text/", "javascript", "json" or "xml".
bool IsTextContentType(std::string_view FileName);

// Number of extensions the table knows.
size_t ContentTypeTableSize();

} // namespace Lanternfold
