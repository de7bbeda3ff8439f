#include "content/OverlayJar.h"

#include "Diagnostics.h"
#include "HostError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Lanternfold {

namespace {

// The message of a read that falls short of the bytes it asked for.
constexpr const char* KStreamReadError = "Stream read error";

// Header tables are read in blocks of about this many bytes rather than one entry per system call.
constexpr size_t KTableBlockBytes = 64 * 1024;

// ---------------------------------------------------------------- file access

// The executable, opened read-only for the length of one operation. Reads are positioned, so nothing depends
// on a shared file position.
class TReadOnlyFile {
public:
  explicit TReadOnlyFile(const std::string& FileName) {
    do {
      FHandle = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    } while (FHandle < 0 && errno == EINTR);
    if (FHandle < 0)
      throw EHostError("Cannot open file \"" + FileName + "\". " + std::strerror(errno));
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
      const int error = errno;
      ::close(FHandle);
      throw EHostError("Cannot open file \"" + FileName + "\". " + std::strerror(error));
    }
    FSize = static_cast<uint64_t>(info.st_size);
  }
  ~TReadOnlyFile() { ::close(FHandle); }
  TReadOnlyFile(const TReadOnlyFile&) = delete;
  TReadOnlyFile& operator=(const TReadOnlyFile&) = delete;

  uint64_t Size() const { return FSize; }

  // Reads exactly Count bytes at Offset or throws: the end of the file inside the range is a failure.
  void ReadExact(uint64_t Offset, void* Buffer, size_t Count) const {
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Count > 0) {
      if (Offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) throw EHostError(KStreamReadError);
      const ssize_t got = ::pread(FHandle, out, Count, static_cast<off_t>(Offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw EHostError(KStreamReadError);
      out += got;
      Offset += static_cast<uint64_t>(got);
      Count -= static_cast<size_t>(got);
    }
  }

  // Reads a table of Count entries of EntrySize bytes at Offset block by block and hands each entry to Visit.
  // A table that does not fit in the file fails before anything is read or allocated for it.
  template <typename TVisit>
  void ForEachEntry(uint64_t Offset, uint64_t Count, size_t EntrySize, TVisit&& Visit) const {
    if (Count == 0) return;
    if (Offset > FSize || Count > (FSize - Offset) / EntrySize) throw EHostError(KStreamReadError);
    const uint64_t perBlock = std::max<uint64_t>(1, KTableBlockBytes / EntrySize);
    std::vector<uint8_t> block(static_cast<size_t>(std::min(perBlock, Count)) * EntrySize);
    while (Count > 0) {
      const uint64_t entries = std::min(perBlock, Count);
      const size_t bytes = static_cast<size_t>(entries) * EntrySize;
      ReadExact(Offset, block.data(), bytes);
      for (size_t at = 0; at < bytes; at += EntrySize) Visit(block.data() + at);
      Offset += bytes;
      Count -= entries;
    }
  }

private:
  int FHandle = -1;
  uint64_t FSize = 0;
};

bool IsRegularFile(const std::string& FileName) {
  struct stat info {};
  return !FileName.empty() && ::stat(FileName.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// ---------------------------------------------------------------- tracing

// Writes "ExtractAppendedZipToStream: ..." lines when the caller asked for them.
struct TTracer {
  bool FEnabled;
  template <typename... TParts>
  void operator()(const TParts&... Parts) const {
    if (FEnabled) Trace("ExtractAppendedZipToStream: ", Parts...);
  }
};

// FileSize - EndOfImage as signed decimal text, without overflow for any pair of values.
std::string SignedDifference(uint64_t FileSize, uint64_t EndOfImage) {
  if (FileSize >= EndOfImage) return std::to_string(FileSize - EndOfImage);
  std::string Text = "-";
  Text += std::to_string(EndOfImage - FileSize); // appended, not concatenated: GCC 12 warns falsely on the latter
  return Text;
}

std::string HexBytes(const uint8_t* Bytes, size_t Count) {
  static constexpr char KDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < Count; ++i) {
    if (i > 0) text.push_back(' ');
    text.push_back(KDigits[Bytes[i] >> 4]);
    text.push_back(KDigits[Bytes[i] & 0x0F]);
  }
  return text;
}

// ---------------------------------------------------------------- field decoding

// Unsigned fields of a given byte order.
struct TFieldReader {
  bool FBigEndian = false;

  uint64_t Get(const uint8_t* At, size_t Width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < Width; ++i) {
      const size_t shift = FBigEndian ? (Width - 1 - i) : i;
      value |= static_cast<uint64_t>(At[i]) << (8 * shift);
    }
    return value;
  }
  uint16_t U16(const uint8_t* At) const { return static_cast<uint16_t>(Get(At, 2)); }
  uint32_t U32(const uint8_t* At) const { return static_cast<uint32_t>(Get(At, 4)); }
  uint64_t U64(const uint8_t* At) const { return Get(At, 8); }
};

uint64_t SaturatingAdd(uint64_t A, uint64_t B) {
  return A > std::numeric_limits<uint64_t>::max() - B ? std::numeric_limits<uint64_t>::max() : A + B;
}

// ---------------------------------------------------------------- PE

constexpr size_t KDosHeaderSize = 64;
constexpr size_t KPeFileHeaderSize = 20;
constexpr size_t KPeSectionEntrySize = 40;

TOverlayStatus ReadPeImageEnd(const TReadOnlyFile& File, const uint8_t* DosHeader, const TTracer& Note,
                              uint64_t& EndOfImage) {
  const TFieldReader le{false};
  const auto lfanew = static_cast<int32_t>(le.U32(DosHeader + 60));
  // A negative offset cannot be read from: it fails like any other read outside the file.
  if (lfanew < 0) throw EHostError(KStreamReadError);

  uint8_t signature[4];
  File.ReadExact(static_cast<uint64_t>(lfanew), signature, sizeof signature);
  static constexpr uint8_t KPeSignature[4] = {'P', 'E', 0, 0};
  if (std::memcmp(signature, KPeSignature, sizeof signature) != 0) {
    Note("Invalid PE signature");
    return TOverlayStatus::InvalidPeSignature;
  }

  uint8_t fileHeader[KPeFileHeaderSize];
  const uint64_t fileHeaderAt = static_cast<uint64_t>(lfanew) + sizeof signature;
  File.ReadExact(fileHeaderAt, fileHeader, sizeof fileHeader);
  const uint16_t numberOfSections = le.U16(fileHeader + 2);
  const uint16_t sizeOfOptionalHeader = le.U16(fileHeader + 16);
  Note("FileHeader.SizeOfOptionalHeader: ", sizeOfOptionalHeader);
  const uint64_t sectionTableAt = fileHeaderAt + KPeFileHeaderSize + sizeOfOptionalHeader;
  Note("Number of sections: ", numberOfSections);

  // Each section end is a 32-bit sum, as the format stores it; the running maximum is 64-bit.
  uint64_t endOfImage = 0;
  File.ForEachEntry(sectionTableAt, numberOfSections, KPeSectionEntrySize, [&](const uint8_t* Entry) {
    const uint32_t sizeOfRawData = le.U32(Entry + 16);
    const uint32_t pointerToRawData = le.U32(Entry + 20);
    const uint32_t sectionEnd = static_cast<uint32_t>(pointerToRawData + sizeOfRawData);
    endOfImage = std::max<uint64_t>(endOfImage, sectionEnd);
  });
  EndOfImage = endOfImage;
  return TOverlayStatus::Found;
}

// ---------------------------------------------------------------- ELF

constexpr uint32_t KShtNull = 0;
constexpr uint32_t KShtNoBits = 8;
constexpr uint32_t KPtNull = 0;
constexpr uint16_t KPnXNum = 0xFFFF;

// Field positions of the two ELF classes.
struct TElfLayout {
  size_t HeaderSize;
  size_t PhOff, ShOff, PhEntSize, PhNum, ShEntSize, ShNum; // in the ELF header
  size_t ShType, ShOffset, ShSize, ShInfo, ShMinSize;       // in a section header
  size_t PType, POffset, PFileSz, PhMinSize;                // in a program header
  size_t AddrWidth;                                         // width of offsets and sizes
};

constexpr TElfLayout KElf32{52, 28, 32, 42, 44, 46, 48, 4, 16, 20, 28, 40, 0, 4, 16, 32, 4};
constexpr TElfLayout KElf64{64, 32, 40, 54, 56, 58, 60, 4, 24, 32, 44, 64, 0, 8, 32, 56, 8};

bool IsElfIdentification(const uint8_t* Header) {
  return Header[0] == 0x7F && Header[1] == 'E' && Header[2] == 'L' && Header[3] == 'F';
}

TOverlayStatus ReadElfImageEnd(const TReadOnlyFile& File, const uint8_t* Header, const TTracer& Note,
                               uint64_t& EndOfImage, TImageFormat& Format) {
  const uint8_t elfClass = Header[4];
  const uint8_t elfData = Header[5];
  if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2)) {
    Note("Invalid ELF header");
    return TOverlayStatus::InvalidElfHeader;
  }
  const bool is64 = elfClass == 2;
  const TElfLayout& layout = is64 ? KElf64 : KElf32;
  const TFieldReader field{elfData == 2};
  Format = is64 ? TImageFormat::Elf64 : TImageFormat::Elf32;
  Note("ELF header: class ", is64 ? 64 : 32, elfData == 2 ? ", big-endian" : ", little-endian");

  const uint64_t phOff = field.Get(Header + layout.PhOff, layout.AddrWidth);
  const uint64_t shOff = field.Get(Header + layout.ShOff, layout.AddrWidth);
  const uint16_t phEntSize = field.U16(Header + layout.PhEntSize);
  const uint16_t shEntSize = field.U16(Header + layout.ShEntSize);
  const uint16_t phNum = field.U16(Header + layout.PhNum);
  const uint16_t shNum = field.U16(Header + layout.ShNum);

  // A zero offset means the table is absent. Counts too large for the header live in section 0: the section
  // count in its sh_size when e_shnum is 0, the program header count in its sh_info when e_phnum is PN_XNUM.
  uint64_t shCount = shOff != 0 ? shNum : 0;
  uint64_t phCount = phOff != 0 ? phNum : 0;
  const bool extendedSections = shOff != 0 && shNum == 0;
  const bool extendedSegments = phOff != 0 && phNum == KPnXNum && shOff != 0;
  if ((shCount > 0 || extendedSections || extendedSegments) && shEntSize < layout.ShMinSize) {
    Note("Invalid ELF header");
    return TOverlayStatus::InvalidElfHeader;
  }
  if (extendedSections || extendedSegments) {
    std::vector<uint8_t> first(layout.ShMinSize);
    File.ReadExact(shOff, first.data(), first.size());
    if (extendedSections) shCount = field.Get(first.data() + layout.ShSize, layout.AddrWidth);
    if (extendedSegments) phCount = field.U32(first.data() + layout.ShInfo);
  }
  if (phCount > 0 && phEntSize < layout.PhMinSize) {
    Note("Invalid ELF header");
    return TOverlayStatus::InvalidElfHeader;
  }
  Note("Number of sections: ", shCount);
  Note("Number of program headers: ", phCount);

  // The tables are read whole, so a table that runs past the end of the file fails the read; once read, their
  // extents are known to lie inside the file.
  uint64_t endOfImage = layout.HeaderSize;
  File.ForEachEntry(shOff, shCount, shEntSize, [&](const uint8_t* Entry) {
    const uint32_t type = field.U32(Entry + layout.ShType);
    if (type == KShtNull || type == KShtNoBits) return;
    const uint64_t offset = field.Get(Entry + layout.ShOffset, layout.AddrWidth);
    const uint64_t size = field.Get(Entry + layout.ShSize, layout.AddrWidth);
    endOfImage = std::max(endOfImage, SaturatingAdd(offset, size));
  });
  if (shCount > 0) endOfImage = std::max(endOfImage, shOff + shCount * shEntSize);
  File.ForEachEntry(phOff, phCount, phEntSize, [&](const uint8_t* Entry) {
    if (field.U32(Entry + layout.PType) == KPtNull) return;
    const uint64_t offset = field.Get(Entry + layout.POffset, layout.AddrWidth);
    const uint64_t fileSize = field.Get(Entry + layout.PFileSz, layout.AddrWidth);
    endOfImage = std::max(endOfImage, SaturatingAdd(offset, fileSize));
  });
  if (phCount > 0) endOfImage = std::max(endOfImage, phOff + phCount * phEntSize);
  EndOfImage = endOfImage;
  return TOverlayStatus::Found;
}

// ---------------------------------------------------------------- shared

// Reads the headers of an opened executable and decides whether an overlay follows its image.
TOverlayInfo LocateInFile(const TReadOnlyFile& File, const TTracer& Note) {
  TOverlayInfo info;
  info.FileSize = File.Size();

  // The DOS header is 64 bytes; an ELF32 header only 52, so a smaller ELF32 file is still readable.
  uint8_t header[KDosHeaderSize] = {};
  const size_t headerBytes = static_cast<size_t>(std::min<uint64_t>(sizeof header, info.FileSize));
  File.ReadExact(0, header, headerBytes);
  const bool shortElf32 = headerBytes >= KElf32.HeaderSize && IsElfIdentification(header) && header[4] == 1;
  if (headerBytes < sizeof header && !shortElf32) throw EHostError(KStreamReadError);
  uint64_t endOfImage = 0;
  if (header[0] == 'M' && header[1] == 'Z') {
    info.Format = TImageFormat::Pe;
    info.Status = ReadPeImageEnd(File, header, Note, endOfImage);
  } else if (IsElfIdentification(header)) {
    info.Status = ReadElfImageEnd(File, header, Note, endOfImage, info.Format);
  } else {
    Note("Invalid DOS signature");
    info.Status = TOverlayStatus::InvalidDosSignature;
  }
  if (info.Status != TOverlayStatus::Found) return info;

  info.EndOfImage = endOfImage;
  Note("Last section ends at: ", endOfImage);
  Note("Overlay size: ", SignedDifference(info.FileSize, endOfImage));
  if (info.FileSize <= endOfImage) {
    Note("No overlay data found");
    info.Status = TOverlayStatus::NoOverlay;
  }
  return info;
}

} // namespace

TOverlayInfo LocateOverlay(const std::string& FileName) {
  if (!IsRegularFile(FileName)) return TOverlayInfo{};
  const TReadOnlyFile file(FileName);
  return LocateInFile(file, TTracer{false});
}

bool ExtractAppendedZipToStream(const std::string& FileName, std::vector<uint8_t>& Stream) {
  Stream = std::vector<uint8_t>();
  const TTracer note{TraceEnabled()};
  note("Checking file: ", FileName);
  if (!IsRegularFile(FileName)) {
    note("File does not exist");
    return false;
  }

  std::vector<uint8_t> overlay;
  {
    const TReadOnlyFile file(FileName);
    note("File size: ", file.Size());
    const TOverlayInfo info = LocateInFile(file, note);
    if (!info.HasOverlay()) return false;

    // Only reported: recognising the archive is the loader's task.
    uint8_t firstBytes[4];
    file.ReadExact(info.EndOfImage, firstBytes, sizeof firstBytes);
    note("First 4 bytes of overlay: ", HexBytes(firstBytes, sizeof firstBytes));

    // The overlay is read straight into its final buffer; its size is bounded by the real file size.
    overlay.resize(static_cast<size_t>(info.OverlaySize()));
    file.ReadExact(info.EndOfImage, overlay.data(), overlay.size());
  }
  Stream = std::move(overlay);
  note("Successfully extracted overlay to memory stream");
  return true;
}

} // namespace Lanternfold
