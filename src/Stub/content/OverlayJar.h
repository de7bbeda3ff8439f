#pragma once
// Appended archive locator: the packaged application travels as a zip archive appended to the host's own
// executable, after the last byte that belongs to the executable image (the "overlay"). The locator reads the
// executable's headers to find where the image ends and cuts out everything after it. It knows nothing of zip.
//
// Two image formats are understood:
// - PE (Windows executables): the image ends at the largest PointerToRawData + SizeOfRawData over the section
//   table, each sum taken in unsigned 32-bit arithmetic. Data directories (the certificate table included) are
//   not consulted, so a signature written after the archive stays part of the overlay.
// - ELF (32 and 64 bit, either byte order): the image ends at the furthest of the ELF header, the program
//   header table, the section header table, the file extent of every segment (p_offset + p_filesz) and the
//   data of every section that occupies file space (all but SHT_NULL and SHT_NOBITS).
//
// Headers are read with positioned reads; the executable is never loaded whole just to read them. Every read
// is exact: a file that ends inside a header or a header table, or an overlay shorter than 4 bytes, raises
// EHostError("Stream read error").
#include <cstdint>
#include <string>
#include <vector>

namespace Lanternfold {

enum class TImageFormat { Unknown, Pe, Elf32, Elf64 };

enum class TOverlayStatus {
  Found,               // bytes follow the end of the image
  NoOverlay,           // the file ends at (or before) the end of the image
  FileMissing,         // nothing (or no regular file) at the path
  InvalidDosSignature, // neither "MZ" nor an ELF identification at offset 0
  InvalidPeSignature,  // "MZ" but no "PE\0\0" at e_lfanew
  InvalidElfHeader,    // ELF identification with an unusable class, byte order or entry size
};

struct TOverlayInfo {
  TOverlayStatus Status = TOverlayStatus::FileMissing;
  TImageFormat Format = TImageFormat::Unknown;
  uint64_t FileSize = 0;
  // First byte after the image: where the overlay starts. Saturates at UINT64_MAX for an ELF whose headers
  // claim an extent beyond 64-bit arithmetic. Meaningful once the headers were read (Found or NoOverlay).
  uint64_t EndOfImage = 0;

  bool HasOverlay() const { return Status == TOverlayStatus::Found; }
  // Overlay bytes, 0 unless Found; never more than FileSize.
  uint64_t OverlaySize() const { return HasOverlay() ? FileSize - EndOfImage : 0; }
};

// Reads the executable's headers and reports where its image ends. Does not trace. Throws EHostError when the
// file cannot be opened or a header read falls short.
TOverlayInfo LocateOverlay(const std::string& FileName);

// Copies the overlay of FileName into Stream. Stream is emptied on entry; it receives exactly the overlay bytes
// and true is returned when there is an overlay; otherwise the result is false and Stream stays empty. Each
// step is traced under the "ExtractAppendedZipToStream: " prefix. Read failures throw EHostError after the file
// has been closed, leaving Stream empty.
bool ExtractAppendedZipToStream(const std::string& FileName, std::vector<uint8_t>& Stream);

} // namespace Lanternfold
