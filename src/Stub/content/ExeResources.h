#pragma once
// The application's resources inside the executable image.
//
// The host's own resources are compiled in; the packager adds the application's resources (a serialised
// TResourceTable) as a section of the host's ELF image. The section is not loaded (flags 0) and only the
// section table and the ELF header's section fields change, so the program runs exactly as before. The new
// section data, section-name string table and section table are placed after the old end of the image, so
// the image still ends where its headers say it ends and the appended archive follows it.
//
// ELF32 and ELF64 images of either byte order are read and written. Failures are EHostError with a message
// that says what is wrong with the file.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "content/ResourceTable.h"

namespace Lanternfold {

// Name of the section holding the application's resource table.
inline constexpr std::string_view ApplicationResourceSection = ".lanternfold.res";

// Where the ELF image ends inside Image: the furthest of the ELF header, the program header table, the
// section header table, the file extent of every segment and the data of every section that occupies file
// space (everything but SHT_NOBITS). Bytes after it (an appended archive) are not part of the image. The
// result may exceed Image.size() when the image is cut short. Fails when Image is not an ELF image or its
// header tables are cut short.
uint64_t ElfImageEnd(std::span<const uint8_t> Image);
// The same for a file, reading only the headers.
uint64_t ElfImageEndOfFile(const std::string& Path);

// The file contents of the named section; nullopt when the image has no section of that name (an empty
// vector for a section that holds no file data, such as SHT_NOBITS). Fails when Image is not a readable ELF
// image or the named section's data lies outside it.
std::optional<std::vector<uint8_t>> ReadElfSection(std::span<const uint8_t> Image, std::string_view SectionName);
// The same for a file, reading only the headers, the section-name table and the section itself.
std::optional<std::vector<uint8_t>> ReadElfSectionFromFile(const std::string& Path, std::string_view SectionName);

// A copy of the ELF image with a new section (SHT_PROGBITS, flags 0) holding Data. Anything after the end of
// the image (an earlier appended archive) is dropped. The result is the image bytes, then the aligned section
// data, a new section-name string table (the old names plus the new one) and a new section table (the old
// entries plus the new one); the ELF header's section fields point at them. Fails when Image is not a
// supported ELF image, when its headers are cut short, or when it already has a section of that name.
std::vector<uint8_t> AddElfSection(std::span<const uint8_t> Image, std::string_view SectionName,
                                   std::span<const uint8_t> Data);

// The packager's step: the host image with Table stored in the application resource section.
std::vector<uint8_t> AddApplicationResources(std::span<const uint8_t> Image, const TResourceTable& Table);

// The application resource table of an executable file: empty when the file has no application resource
// section; fails when the file cannot be read, is not an ELF image, or the table in it is damaged.
TResourceTable ReadApplicationResources(const std::string& ExePath);

} // namespace Lanternfold
