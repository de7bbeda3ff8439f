/*
 * Reads and extends ELF executables of either class and byte order: it finds where the image
 * proper ends, reads a named section's bytes, and appends a new section holding application
 * resources. Bytes come through TByteSource, a memory span or a file read with pread, and every
 * read is checked against the source size, so bad header offsets become EHostError. TElfImage
 * parses the header and section table once, resolving the counts ELF keeps in section 0, and reads
 * fields through TFieldPair so one code path serves both classes. AddElfSection copies the image
 * up to its end and appends the data, a rebuilt name table and a rebuilt section table. It then
 * writes the patched header over the copy's start.
 */
#include "content/ExeResources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "HostError.h"

namespace Lanternfold {

namespace {

constexpr uint32_t SHT_NULL = 0;
constexpr uint32_t SHT_PROGBITS = 1;
constexpr uint32_t SHT_STRTAB = 3;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHN_LORESERVE = 0xff00;
constexpr uint32_t SHN_XINDEX = 0xffff;
constexpr uint32_t PN_XNUM = 0xffff;
constexpr uint64_t DataAlignment = 8;

// Gives UINT64_MAX on overflow, so an offset plus size that would wrap still pushes ImageEnd past
// any real file size instead of becoming a small value.
uint64_t AddSaturating(uint64_t A, uint64_t B) {
  uint64_t Sum;
  return __builtin_add_overflow(A, B, &Sum) ? std::numeric_limits<uint64_t>::max() : Sum;
}

// Rounds up to a multiple of Alignment: AlignUp(13, 8) is 16 and AlignUp(16, 8) stays 16.
uint64_t AlignUp(uint64_t Value, uint64_t Alignment) { return (Value + Alignment - 1) / Alignment * Alignment; }

// Random access to the bytes of an image: a buffer in memory or a file read with pread.
class TByteSource {
public:
  virtual ~TByteSource() = default;
  virtual uint64_t Size() const = 0;

  // Count bytes at Offset; fails naming What when they are not all inside the source.
  std::vector<uint8_t> Read(uint64_t Offset, uint64_t Count, std::string_view What) const {
    // The check is written as a subtraction after Offset <= Size() so that no sum can overflow:
    // with size 100, offset 90 and count 20, 20 > 10 refuses the read.
    if (Offset > Size() || Count > Size() - Offset)
      throw EHostError("The " + std::string(What) + " lies outside the file (offset " + std::to_string(Offset) +
                       ", " + std::to_string(Count) + " bytes, file size " + std::to_string(Size()) + ")");
    std::vector<uint8_t> Out(static_cast<size_t>(Count));
    // A zero-byte read skips ReadAt, so an empty read at offset Size() is allowed.
    if (Count > 0) ReadAt(Offset, Out.data(), Out.size());
    return Out;
  }

protected:
  virtual void ReadAt(uint64_t Offset, uint8_t* Out, size_t Count) const = 0;
};

class TSpanSource final : public TByteSource {
public:
  explicit TSpanSource(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}
  uint64_t Size() const override { return FBytes.size(); }

protected:
  // Reached only through Read, whose check keeps Offset + Count within the span.
  void ReadAt(uint64_t Offset, uint8_t* Out, size_t Count) const override {
    std::memcpy(Out, FBytes.data() + Offset, Count);
  }

private:
  std::span<const uint8_t> FBytes;
};

class TFileSource final : public TByteSource {
public:
  // The size is taken once, at opening; a file that later shrinks makes ReadAt throw when pread
  // returns 0.
  explicit TFileSource(const std::string& Path) : FPath(Path) {
    FHandle = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0) throw EHostError("Cannot open " + Path + ": " + std::strerror(errno));
    struct stat Info {};
    if (::fstat(FHandle, &Info) != 0) {
      const int Error = errno;
      ::close(FHandle);
      throw EHostError("Cannot read " + Path + ": " + std::strerror(Error));
    }
    FSize = static_cast<uint64_t>(Info.st_size);
  }
  ~TFileSource() override { ::close(FHandle); }
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;
  uint64_t Size() const override { return FSize; }

protected:
  void ReadAt(uint64_t Offset, uint8_t* Out, size_t Count) const override {
    // pread may return fewer bytes than asked, so the loop advances Out and Offset until Count
    // bytes are in. EINTR retries.
    while (Count > 0) {
      const ssize_t Got = ::pread(FHandle, Out, Count, static_cast<off_t>(Offset));
      if (Got < 0 && errno == EINTR) continue;
      if (Got < 0) throw EHostError("Cannot read " + FPath + ": " + std::strerror(errno));
      if (Got == 0) throw EHostError("Cannot read " + FPath + ": the file ended early");
      Out += Got;
      Offset += static_cast<uint64_t>(Got);
      Count -= static_cast<size_t>(Got);
    }
  }

private:
  std::string FPath;
  int FHandle = -1;
  uint64_t FSize = 0;
};

// Field access in either byte order; Width is 1, 2, 4 or 8.
uint64_t GetField(const uint8_t* At, unsigned Width, bool Big) {
  uint64_t Value = 0;
  for (unsigned I = 0; I < Width; ++I) {
    const uint64_t Byte = At[Big ? I : Width - 1 - I];
    Value = (Value << 8) | Byte;
  }
  return Value;
}

// The inverse of GetField: the lowest byte goes to the last position for big-endian and the first
// for little-endian. Bits above Width bytes are dropped.
void PutField(uint8_t* At, unsigned Width, bool Big, uint64_t Value) {
  for (unsigned I = 0; I < Width; ++I) {
    At[Big ? Width - 1 - I : I] = static_cast<uint8_t>(Value & 0xff);
    Value >>= 8;
  }
}

// Where a field sits in a header of either class: offset and width.
struct TField {
  unsigned Offset, Width;
};
struct TFieldPair {
  TField Of32, Of64;
};

// ELF header fields.
constexpr TFieldPair E_PHOFF{{28, 4}, {32, 8}};
constexpr TFieldPair E_SHOFF{{32, 4}, {40, 8}};
constexpr TFieldPair E_PHENTSIZE{{42, 2}, {54, 2}};
constexpr TFieldPair E_PHNUM{{44, 2}, {56, 2}};
constexpr TFieldPair E_SHENTSIZE{{46, 2}, {58, 2}};
constexpr TFieldPair E_SHNUM{{48, 2}, {60, 2}};
constexpr TFieldPair E_SHSTRNDX{{50, 2}, {62, 2}};
// Section header fields.
constexpr TFieldPair SH_NAME{{0, 4}, {0, 4}};
constexpr TFieldPair SH_TYPE{{4, 4}, {4, 4}};
constexpr TFieldPair SH_OFFSET{{16, 4}, {24, 8}};
constexpr TFieldPair SH_SIZE{{20, 4}, {32, 8}};
constexpr TFieldPair SH_LINK{{24, 4}, {40, 4}};
constexpr TFieldPair SH_INFO{{28, 4}, {44, 4}};
constexpr TFieldPair SH_ADDRALIGN{{32, 4}, {48, 8}};
// Program header fields.
constexpr TFieldPair P_OFFSET{{4, 4}, {8, 8}};
constexpr TFieldPair P_FILESZ{{16, 4}, {32, 8}};

// Name offset into the section-name table, type, and the section's place in the file.
struct TSection {
  uint32_t NameOffset = 0;
  uint32_t Type = 0;
  uint64_t Offset = 0, Size = 0;
};

// The parts of an ELF image this module reads and rewrites.
class TElfImage {
public:
  // The 16 identification bytes are checked first: the signature, then class 1 or 2 (32 or 64
  // bits) and byte order 1 or 2 (little or big). Only then can the header size and field layout be
  // chosen.
  explicit TElfImage(const TByteSource& Source) : FSource(Source) {
    if (Source.Size() < 16) throw EHostError("Not an ELF file (too short)");
    const auto Ident = Source.Read(0, 16, "ELF identification");
    if (!(Ident[0] == 0x7f && Ident[1] == 'E' && Ident[2] == 'L' && Ident[3] == 'F'))
      throw EHostError("Not an ELF file (no ELF signature)");
    if (Ident[4] != 1 && Ident[4] != 2)
      throw EHostError("Unsupported ELF class " + std::to_string(Ident[4]) + " (expected 32-bit or 64-bit)");
    if (Ident[5] != 1 && Ident[5] != 2)
      throw EHostError("Unsupported ELF byte order " + std::to_string(Ident[5]) +
                       " (expected little-endian or big-endian)");
    FIs64 = Ident[4] == 2;
    FBig = Ident[5] == 2;
    if (Source.Size() < HeaderSize()) throw EHostError("The ELF header is cut short");
    FHeader = Source.Read(0, HeaderSize(), "ELF header");

    FPhOff = Get(FHeader.data(), E_PHOFF);
    FShOff = Get(FHeader.data(), E_SHOFF);
    FPhEntSize = static_cast<uint32_t>(Get(FHeader.data(), E_PHENTSIZE));
    FShEntSize = static_cast<uint32_t>(Get(FHeader.data(), E_SHENTSIZE));
    uint64_t PhNum = Get(FHeader.data(), E_PHNUM);
    uint64_t ShNum = Get(FHeader.data(), E_SHNUM);
    uint64_t ShStrNdx = Get(FHeader.data(), E_SHSTRNDX);

    // Section table. Counts and indexes too large for the header live in section 0.
    if (FShOff != 0) {
      // The entry size must hold at least a standard section header, since Get reads fields up to
      // that size within each entry.
      if (FShEntSize < SectionHeaderSize())
        throw EHostError("Unsupported ELF section header size " + std::to_string(FShEntSize));
      const auto First = Source.Read(FShOff, FShEntSize, "ELF section header table");
      // ELF rules: with a section table, e_shnum 0 means the count is in section 0's sh_size,
      // SHN_XINDEX in e_shstrndx means the index is in sh_link, and PN_XNUM in e_phnum means the
      // segment count is in sh_info.
      if (ShNum == 0) ShNum = Get(First.data(), SH_SIZE);
      if (ShStrNdx == SHN_XINDEX) ShStrNdx = Get(First.data(), SH_LINK);
      if (PhNum == PN_XNUM) PhNum = Get(First.data(), SH_INFO);
      // Dividing the file size, rather than multiplying ShNum, keeps a huge count from overflowing
      // ShNum * FShEntSize before Read's own check.
      if (ShNum > Source.Size() / FShEntSize) throw EHostError("The ELF section header table lies outside the file");
      FSectionTable = Source.Read(FShOff, ShNum * FShEntSize, "ELF section header table");
    } else {
      // Without a section table, any section count in the header is ignored and no sections are
      // read.
      ShNum = 0;
      if (PhNum == PN_XNUM) throw EHostError("The ELF header is damaged (extended segment count without sections)");
    }
    FShNum = ShNum;
    FShStrNdx = ShStrNdx;
    FPhNum = PhNum;
    if (FPhNum > 0 && FPhEntSize < ProgramHeaderSize())
      throw EHostError("Unsupported ELF program header size " + std::to_string(FPhEntSize));

    for (uint64_t I = 0; I < FShNum; ++I) {
      const uint8_t* Entry = FSectionTable.data() + I * FShEntSize;
      FSections.push_back({static_cast<uint32_t>(Get(Entry, SH_NAME)), static_cast<uint32_t>(Get(Entry, SH_TYPE)),
                           Get(Entry, SH_OFFSET), Get(Entry, SH_SIZE)});
    }
  }

  bool Is64() const { return FIs64; }
  bool Big() const { return FBig; }
  unsigned HeaderSize() const { return FIs64 ? 64 : 52; }
  unsigned SectionHeaderSize() const { return FIs64 ? 64 : 40; }
  unsigned ProgramHeaderSize() const { return FIs64 ? 56 : 32; }

  uint64_t Get(const uint8_t* Base, TFieldPair Field) const {
    const TField& F = FIs64 ? Field.Of64 : Field.Of32;
    return GetField(Base + F.Offset, F.Width, FBig);
  }
  void Put(uint8_t* Base, TFieldPair Field, uint64_t Value) const {
    const TField& F = FIs64 ? Field.Of64 : Field.Of32;
    PutField(Base + F.Offset, F.Width, FBig, Value);
  }

  // The section-name string table, when the image has one.
  const TSection* NameTableSection() const {
    // Index 0 is the null section, so it means no table. An index past the table, or one naming a
    // section that is not STRTAB, also gives none.
    if (FShStrNdx == 0 || FShStrNdx >= FSections.size()) return nullptr;
    const TSection& Section = FSections[FShStrNdx];
    return Section.Type == SHT_STRTAB ? &Section : nullptr;
  }

  std::vector<uint8_t> NameTable() const {
    const TSection* Section = NameTableSection();
    if (Section == nullptr) return {};
    return FSource.Read(Section->Offset, Section->Size, "ELF section-name table");
  }

  // The first section called Name; names that do not fit the name table match nothing.
  const TSection* FindSection(std::string_view Name) const {
    const auto Names = NameTable();
    for (const TSection& Section : FSections) {
      // A name matches only when its terminating zero lies inside the table, which is when strnlen
      // stops before Room; a name running off the end matches nothing.
      if (Section.Type == SHT_NULL || Section.NameOffset >= Names.size()) continue;
      const auto* Start = reinterpret_cast<const char*>(Names.data()) + Section.NameOffset;
      const size_t Room = Names.size() - Section.NameOffset;
      const size_t Length = strnlen(Start, Room);
      if (Length < Room && std::string_view(Start, Length) == Name) return &Section;
    }
    return nullptr;
  }

  // Whether every section name can be read: a name outside the name table (or any name when there is no
  // table) could otherwise come to mean a name appended later.
  bool NamesResolve() const {
    const auto Names = NameTable();
    const bool HaveTable = NameTableSection() != nullptr;
    for (const TSection& Section : FSections) {
      if (Section.Type == SHT_NULL) continue;
      if (!HaveTable) {
        // Without a table only offset 0 is accepted. In the fresh table AddElfSection writes,
        // offset 0 is the empty name, while any other offset would land on ".shstrtab" or the new
        // name.
        if (Section.NameOffset != 0) return false;
        continue;
      }
      if (Section.NameOffset >= Names.size()) return false;
      if (std::find(Names.begin() + Section.NameOffset, Names.end(), 0) == Names.end()) return false;
    }
    return true;
  }

  std::vector<uint8_t> SectionData(const TSection& Section) const {
    // NOBITS sections take no bytes in the file, so their data is empty whatever their size.
    if (Section.Type == SHT_NOBITS) return {};
    return FSource.Read(Section.Offset, Section.Size, "data of an ELF section");
  }

  // The largest end of anything the headers place in the file: the ELF header, the program header
  // table, each segment's file bytes, the section table and each section with file bytes. Bytes
  // after this offset belong to no header, such as an archive appended to the executable.
  uint64_t ImageEnd() const {
    uint64_t End = HeaderSize();
    if (FPhNum > 0) {
      // Same division guard as for the section table, so FPhNum * FPhEntSize cannot overflow.
      if (FPhNum > FSource.Size() / FPhEntSize) throw EHostError("The ELF program header table lies outside the file");
      const auto Table = FSource.Read(FPhOff, FPhNum * FPhEntSize, "ELF program header table");
      End = std::max(End, FPhOff + Table.size());
      for (uint64_t I = 0; I < FPhNum; ++I) {
        const uint8_t* Entry = Table.data() + I * FPhEntSize;
        End = std::max(End, AddSaturating(Get(Entry, P_OFFSET), Get(Entry, P_FILESZ)));
      }
    }
    if (FShNum > 0) End = std::max(End, FShOff + FSectionTable.size());
    // NULL and NOBITS sections take no file bytes, so their offsets do not extend the image.
    for (const TSection& Section : FSections)
      if (Section.Type != SHT_NULL && Section.Type != SHT_NOBITS)
        End = std::max(End, AddSaturating(Section.Offset, Section.Size));
    return End;
  }

  const std::vector<uint8_t>& Header() const { return FHeader; }
  const std::vector<uint8_t>& SectionTable() const { return FSectionTable; }
  // Whether the segment count is too large for the ELF header and lives in section 0.
  bool SegmentCountInSection0() const { return Get(FHeader.data(), E_PHNUM) == PN_XNUM; }
  uint64_t SegmentCount() const { return FPhNum; }
  uint64_t SegmentTableOffset() const { return FPhOff; }
  uint64_t NameTableIndex() const { return FShStrNdx; }
  uint32_t SectionEntrySize() const { return FShEntSize; }

private:
  const TByteSource& FSource;
  bool FIs64 = false, FBig = false;
  std::vector<uint8_t> FHeader, FSectionTable;
  uint64_t FPhOff = 0, FShOff = 0, FPhNum = 0, FShNum = 0, FShStrNdx = 0;
  uint32_t FPhEntSize = 0, FShEntSize = 0;
  std::vector<TSection> FSections;
};

// Parses the whole image on each call. nullopt means no section of that name, while an empty
// vector means a section with no file bytes.
std::optional<std::vector<uint8_t>> ReadSection(const TByteSource& Source, std::string_view SectionName) {
  const TElfImage Elf(Source);
  const TSection* Section = Elf.FindSection(SectionName);
  if (Section == nullptr) return std::nullopt;
  return Elf.SectionData(*Section);
}

// File errors already name the file; header errors get its name put in front.
template <typename TWork> auto WithPath(const std::string& Path, TWork&& Work) {
  // The file is opened outside the try, so its open errors, which already name the path, pass
  // through unchanged. Errors from Work get the path in front, as in "/bin/app: Not an ELF file
  // (too short)".
  const TFileSource Source(Path);
  try {
    return Work(Source);
  } catch (const EHostError& Error) {
    throw EHostError(Path + ": " + Error.what());
  }
}

} // namespace

uint64_t ElfImageEnd(std::span<const uint8_t> Image) { return TElfImage(TSpanSource(Image)).ImageEnd(); }

uint64_t ElfImageEndOfFile(const std::string& Path) {
  return WithPath(Path, [](const TByteSource& Source) { return TElfImage(Source).ImageEnd(); });
}

std::optional<std::vector<uint8_t>> ReadElfSection(std::span<const uint8_t> Image, std::string_view SectionName) {
  return ReadSection(TSpanSource(Image), SectionName);
}

std::optional<std::vector<uint8_t>> ReadElfSectionFromFile(const std::string& Path, std::string_view SectionName) {
  return WithPath(Path, [&](const TByteSource& Source) { return ReadSection(Source, SectionName); });
}

std::vector<uint8_t> AddElfSection(std::span<const uint8_t> Image, std::string_view SectionName,
                                   std::span<const uint8_t> Data) {
  // An empty name, or one holding a zero byte, would not read back from the name table as the same
  // string.
  if (SectionName.empty() || SectionName.find('\0') != std::string_view::npos)
    throw EHostError("Invalid ELF section name");
  const TSpanSource Source(Image);
  const TElfImage Elf(Source);
  // A second section under the same name would be shadowed, since FindSection returns the first
  // match.
  if (Elf.FindSection(SectionName) != nullptr)
    throw EHostError("The executable already contains application resources (section \"" +
                     std::string(SectionName) + "\")");
  if (!Elf.NamesResolve()) throw EHostError("The ELF section-name table is damaged");
  // The ELF header is rewritten below; segments described inside it would change with it.
  if (Elf.SegmentCount() > 0 && Elf.SegmentTableOffset() < Elf.HeaderSize())
    throw EHostError("The ELF program header table overlaps the ELF header");
  // Everything past End, such as an appended archive, is left out of the new image.
  const uint64_t End = Elf.ImageEnd();
  if (End > Image.size())
    throw EHostError("The executable image is cut short (its headers reach offset " + std::to_string(End) +
                     ", the file has " + std::to_string(Image.size()) + " bytes)");

  // The image itself, without whatever was appended to it, then the section data.
  std::vector<uint8_t> Out(Image.begin(), Image.begin() + static_cast<ptrdiff_t>(End));
  // The data starts at the next multiple of 8 after End, with zero fill: with End 1001 it starts
  // at 1008.
  const uint64_t DataOffset = AlignUp(Out.size(), DataAlignment);
  Out.resize(DataOffset, 0);
  Out.insert(Out.end(), Data.begin(), Data.end());

  // The section-name table: the old names plus the new one, or a fresh table when the image has none.
  std::vector<uint8_t> Names = Elf.NameTable();
  const bool HadNameTable = Elf.NameTableSection() != nullptr;
  if (!HadNameTable) {
    // In the fresh table offset 0 is the empty name and offset 1 is ".shstrtab", which is why the
    // table's own entry below gets SH_NAME 1.
    static constexpr std::string_view FreshNames{"\0.shstrtab\0", 11};
    Names.assign(FreshNames.begin(), FreshNames.end());
  } else if (Names.empty() || Names.back() != 0) {
    Names.push_back(0);
  }
  // The new name's offset is the table length before appending; with the fresh 11-byte table it is
  // 11.
  const uint64_t NameOffset = Names.size();
  Names.insert(Names.end(), SectionName.begin(), SectionName.end());
  Names.push_back(0);
  // The names are written after the data at a new offset. The old table's bytes stay in the copied
  // image, but the entry below points at the new copy.
  const uint64_t NamesOffset = Out.size();
  Out.insert(Out.end(), Names.begin(), Names.end());

  // The section table: the old entries (or a new null entry when the image had none), the name table's entry
  // moved to the new names, then the new entries.
  std::vector<uint8_t> Table = Elf.SectionTable();
  // With no old entries the standard header size is used; otherwise the image's own entry size is
  // kept, so the old entries stay valid as they are.
  const unsigned EntrySize = Table.empty() ? Elf.SectionHeaderSize() : Elf.SectionEntrySize();
  // Adds a zeroed entry and returns its index.
  auto AppendEntry = [&]() {
    Table.resize(Table.size() + EntrySize, 0);
    return Table.size() / EntrySize - 1;
  };
  auto EntryAt = [&](uint64_t Index) { return Table.data() + Index * EntrySize; };
  // A table with no entries gets a null entry 0. When e_phnum is PN_XNUM, the segment count must
  // be carried into its sh_info, or the header would no longer read back correctly.
  if (Table.empty()) {
    Table.assign(EntrySize, 0);
    if (Elf.SegmentCountInSection0()) Elf.Put(EntryAt(0), SH_INFO, Elf.SegmentCount());
  }

  // An existing name table keeps its index; only its offset and size change.
  uint64_t NamesIndex = Elf.NameTableIndex();
  if (!HadNameTable) {
    NamesIndex = AppendEntry();
    Elf.Put(EntryAt(NamesIndex), SH_NAME, 1);
    Elf.Put(EntryAt(NamesIndex), SH_TYPE, SHT_STRTAB);
    Elf.Put(EntryAt(NamesIndex), SH_ADDRALIGN, 1);
  }
  Elf.Put(EntryAt(NamesIndex), SH_OFFSET, NamesOffset);
  Elf.Put(EntryAt(NamesIndex), SH_SIZE, Names.size());

  const uint64_t NewIndex = AppendEntry();
  Elf.Put(EntryAt(NewIndex), SH_NAME, NameOffset);
  Elf.Put(EntryAt(NewIndex), SH_TYPE, SHT_PROGBITS);
  Elf.Put(EntryAt(NewIndex), SH_OFFSET, DataOffset);
  Elf.Put(EntryAt(NewIndex), SH_SIZE, Data.size());
  Elf.Put(EntryAt(NewIndex), SH_ADDRALIGN, DataAlignment);

  // The section table follows the name table, aligned to 8 bytes for 64-bit and 4 for 32-bit:
  // names ending at 2050 put it at 2056 for 64-bit and 2052 for 32-bit.
  const uint64_t TableOffset = AlignUp(Out.size(), Elf.Is64() ? 8 : 4);
  const uint64_t Count = Table.size() / EntrySize;
  // 32-bit images hold offsets and sizes in 4-byte fields, and Put would drop the higher bits of
  // larger values.
  if (!Elf.Is64() && (TableOffset + Table.size() > std::numeric_limits<uint32_t>::max() ||
                      Data.size() > std::numeric_limits<uint32_t>::max()))
    throw EHostError("The resources do not fit in a 32-bit ELF image");

  // Counts and indexes past the reserved range go to section 0, as ELF prescribes.
  std::vector<uint8_t> Header = Elf.Header();
  Elf.Put(Header.data(), E_SHOFF, TableOffset);
  Elf.Put(Header.data(), E_SHENTSIZE, EntrySize);
  // At 0xff00 entries or more, e_shnum is 0 and the count goes into section 0's sh_size, the form
  // the constructor reads back.
  if (Count >= SHN_LORESERVE) {
    Elf.Put(Header.data(), E_SHNUM, 0);
    Elf.Put(EntryAt(0), SH_SIZE, Count);
  } else {
    Elf.Put(Header.data(), E_SHNUM, Count);
  }
  // An existing name table keeps its index, so e_shstrndx and any link in section 0 are left as
  // they were.
  if (!HadNameTable) {
    if (NamesIndex >= SHN_LORESERVE) {
      Elf.Put(Header.data(), E_SHSTRNDX, SHN_XINDEX);
      Elf.Put(EntryAt(0), SH_LINK, NamesIndex);
    } else {
      Elf.Put(Header.data(), E_SHSTRNDX, NamesIndex);
    }
  }

  // Pads up to TableOffset and appends the table. The patched header copy is HeaderSize bytes
  // long, so only the ELF header at the start of the output is overwritten.
  Out.resize(TableOffset, 0);
  Out.insert(Out.end(), Table.begin(), Table.end());
  std::copy(Header.begin(), Header.end(), Out.begin());
  return Out;
}

std::vector<uint8_t> AddApplicationResources(std::span<const uint8_t> Image, const TResourceTable& Table) {
  return AddElfSection(Image, ApplicationResourceSection, Table.Serialize());
}

// An executable without the section gives an empty table. Parse errors get the path in front,
// while file and ELF errors already carry it from WithPath.
TResourceTable ReadApplicationResources(const std::string& ExePath) {
  const auto Bytes = ReadElfSectionFromFile(ExePath, ApplicationResourceSection);
  if (!Bytes) return {};
  try {
    return TResourceTable::Parse(*Bytes);
  } catch (const EHostError& Error) {
    throw EHostError(ExePath + ": " + Error.what());
  }
}

} // namespace Lanternfold
