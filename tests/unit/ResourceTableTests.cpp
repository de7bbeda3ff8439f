// Resource table (lookup, binary form) and the application resource section of ELF images, including a
// real executable that reads resources packed into a copy of itself.
#include <gtest/gtest.h>

#include "../unit_support/TestSupport.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "HostError.h"
#include "content/ExeResources.h"
#include "content/ResourceTable.h"

using namespace Lanternfold;

namespace {

using TBytes = std::vector<uint8_t>;

// Copies the characters of Text into a byte vector, keeping embedded NULs.
TBytes Bytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

using TEntryTuple = std::tuple<std::string, std::string, TBytes>;
// Collects every entry in the order ForEach visits them, so comparing two results checks both
// content and order.
std::vector<TEntryTuple> Entries(const TResourceTable& Table) {
  std::vector<TEntryTuple> Out;
  Table.ForEach([&](const std::string& Type, const std::string& Name, const TBytes& Data) {
    Out.emplace_back(Type, Name, Data);
  });
  return Out;
}

using Lanternfold::Testing::HostErrorOf;

// ------------------------------------------------------------------------------------------ resource table

TEST(ResourceTable, FindFoldsAsciiLetterCaseOfTypeAndName) {
  TResourceTable Table;
  // RT_RCDATA and "rcdata" name the same type, because Find compares type and name without regard
  // to ASCII letter case.
  Table.Add(RT_RCDATA, "Settings", {1});
  Table.Add("rcdata", "Language_English", {2});
  Table.Add(RT_VCLSTYLE, "Settings", {3});

  ASSERT_NE(Table.Find("rcData", "SETTINGS"), nullptr);
  EXPECT_EQ(*Table.Find("rcData", "SETTINGS"), TBytes{1});
  ASSERT_NE(Table.Find("RCDATA", "language_ENGLISH"), nullptr);
  EXPECT_EQ(*Table.Find("RCDATA", "language_ENGLISH"), TBytes{2});
  EXPECT_EQ(*Table.Find("vclstyle", "settings"), TBytes{3});
  // A prefix or an extension of a stored name does not match, so the lengths must be equal.
  EXPECT_EQ(Table.Find("RCDATA", "Setting"), nullptr);
  EXPECT_EQ(Table.Find("RCDATA", "SettingsX"), nullptr);
  // Only ASCII letters fold.
  Table.Add(RT_RCDATA, "\xC3\x84", {4});
  // Bytes above 0x7F are compared as they are, so these two names stay different.
  EXPECT_EQ(Table.Find(RT_RCDATA, "\xC3\xA4"), nullptr);

  // Adding under another spelling replaces the entry and keeps the new spelling.
  Table.Add("RcData", "SETTINGS", {9, 9});
  // The re-add replaced the Settings entry, so the count stays at four: two RCDATA names, one
  // VCLSTYLE and the non-ASCII one.
  EXPECT_EQ(Table.Count(), 4u);
  EXPECT_EQ(*Table.Find(RT_RCDATA, "settings"), (TBytes{9, 9}));
  bool Seen = false;
  Table.ForEach([&](const std::string& Type, const std::string& Name, const TBytes&) {
    // Seen ends true only if the entry now visited as "SETTINGS" reports the new type spelling.
    if (Name == "SETTINGS") Seen = Type == "RcData";
  });
  EXPECT_TRUE(Seen);

  // The length-7 view keeps the NUL inside the type, and such a type is refused.
  EXPECT_THROW(Table.Add(std::string_view("RC\0DATA", 7), "X", {}), EHostError);
}

TEST(ResourceTable, SerializeThenParseKeepsEveryEntryExactly) {
  TBytes AllByteValues;
  for (int I = 0; I < 256; ++I) AllByteValues.push_back(static_cast<uint8_t>(I));
  TResourceTable Table;
  // Covers every byte value, empty data, an empty name and a NUL inside a name; names may hold
  // NUL, unlike types.
  Table.Add(RT_RCDATA, "SETTINGS", AllByteValues);
  Table.Add(RT_RCDATA, "Empty", {});
  Table.Add(RT_VCLSTYLE, "Carbon Dark", Bytes("window { color: red; }"));
  Table.Add(RT_RCDATA, "", Bytes("unnamed"));
  Table.Add(RT_RCDATA, std::string_view("a\0b", 3), {0});

  const TBytes Stored = Table.Serialize();
  const TResourceTable Parsed = TResourceTable::Parse(Stored);
  EXPECT_EQ(Entries(Parsed), Entries(Table));
  // Serializing the parsed table gives the same bytes again, so the stored form depends only on
  // the entries.
  EXPECT_EQ(Parsed.Serialize(), Stored);
  ASSERT_NE(Parsed.Find("rcdata", "empty"), nullptr);
  EXPECT_TRUE(Parsed.Find("rcdata", "empty")->empty());

  // Even an empty table serializes to a form that Parse accepts.
  const TResourceTable NoEntries = TResourceTable::Parse(TResourceTable().Serialize());
  EXPECT_TRUE(NoEntries.Empty());
}

// A valid table with one entry, type "T", name "N", data "DATA", written out by hand.
TBytes OneEntryTable() {
  // Lengths are four-byte little-endian. The count is at offset 8, the type length at 12, the type
  // byte at 16, the name length at 17, the name at 21, the data length at 22 and the data at 26;
  // the cases below damage these offsets.
  return {'L', 'F', 'R', 'T', 1, 0, 0, 0, 1, 0, 0, 0,                  // signature, version 1, 1 entry
          1, 0, 0, 0, 'T', 1, 0, 0, 0, 'N', 4, 0, 0, 0, 'D', 'A', 'T', 'A'};
}

TEST(ResourceTable, ParseRejectsDamagedTablesWithoutReadingPastThem) {
  // The hand-written form is what Parse accepts, so the damaged variants below differ from a good table only
  // in the damage they name.
  ASSERT_EQ(Entries(TResourceTable::Parse(OneEntryTable())), (std::vector<TEntryTuple>{{"T", "N", Bytes("DATA")}}));

  // Overwrites bytes at an offset of a fresh good table, so each case damages one field only.
  auto With = [](size_t At, std::initializer_list<uint8_t> Replacement) {
    TBytes Out = OneEntryTable();
    std::copy(Replacement.begin(), Replacement.end(), Out.begin() + static_cast<ptrdiff_t>(At));
    return Out;
  };
  // Adds bytes after the last entry of a good table.
  auto Appended = [](std::initializer_list<uint8_t> Extra) {
    TBytes Out = OneEntryTable();
    Out.insert(Out.end(), Extra);
    return Out;
  };
  // Sets the count to 2 and appends the single entry again, from offset 12, with its type letter
  // lowercased. A second entry that differs only in case must count as a duplicate.
  const TBytes Twice = [] {
    TBytes Out = OneEntryTable();
    Out[8] = 2;
    TBytes Lower(Out.begin() + 12, Out.end());
    // Index 4 of the copied entry is offset 16 of the table, the type byte.
    Lower[4] = 't'; // same type in other letter case
    Out.insert(Out.end(), Lower.begin(), Lower.end());
    return Out;
  }();

  struct TCase {
    const char* What;
    TBytes Stored;
    const char* Message;
  };
  // A count of 2 or of four billion both fail at the second type, which is missing. A count of 0
  // leaves the whole entry as trailing bytes. Type length 0x20 is 32 bytes against the few that
  // remain.
  const std::vector<TCase> Cases = {
      {"empty", {}, "signature is cut short"},
      {"wrong signature", With(0, {'L', 'F', 'R', 'X'}), "wrong signature"},
      {"other format version", With(4, {2}), "unsupported version 2"},
      {"count larger than the entries", With(8, {2}), "resource type is cut short"},
      {"count of four billion", With(8, {0xff, 0xff, 0xff, 0xff}), "resource type is cut short"},
      {"type length past the end", With(12, {0x20}), "resource type claims 32 bytes"},
      {"name length past the end", With(17, {0xff, 0xff, 0xff, 0xff}), "resource name claims 4294967295 bytes"},
      {"data length past the end", With(22, {5}), "resource data claims 5 bytes but only 4 remain"},
      {"bytes after the last entry", Appended({0}), "1 unexpected bytes after the last entry"},
      {"fewer entries than stored", With(8, {0}), "unexpected bytes after the last entry"},
      {"NUL in a type", With(16, {0}), "type contains NUL"},
      {"same resource twice", Twice, "appears twice"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Parse from an exact-size heap copy so that ASan sees any read past the end.
    const TBytes Copy = Case.Stored;
    const std::string Message = HostErrorOf([&] { TResourceTable::Parse(Copy); });
    EXPECT_NE(Message.find("Damaged resource table"), std::string::npos) << Message;
    EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
  }

  // Every cut of a real table fails.
  TResourceTable Table;
  Table.Add(RT_RCDATA, "SETTINGS", Bytes("enciphered settings"));
  Table.Add(RT_VCLSTYLE, "Dark", {});
  const TBytes Stored = Table.Serialize();
  // Every strict prefix, from 0 bytes to size - 1, must throw, so no cut of a table parses as a
  // smaller valid one.
  for (size_t Length = 0; Length < Stored.size(); ++Length) {
    const TBytes Cut(Stored.begin(), Stored.begin() + static_cast<ptrdiff_t>(Length));
    EXPECT_THROW(TResourceTable::Parse(Cut), EHostError) << "length " << Length;
  }
}

// ------------------------------------------------------------------------------------------ ELF images

// A small hand-made ELF image: header, one PT_LOAD program header, a ".payload" section, a ".bss" NOBITS
// section reaching past the end of the file, the section-name table and the section table, in that order.
struct TElfShape {
  bool Is64 = true;
  bool Big = false;
  bool WithSections = true;
};

void Put(TBytes& Out, size_t At, unsigned Width, bool Big, uint64_t Value) {
  // Writes the low Width bytes of Value at At in the byte order Big selects. For example, Width 2
  // with 0x0102 big-endian stores 0x01 then 0x02.
  for (unsigned I = 0; I < Width; ++I) Out[At + (Big ? Width - 1 - I : I)] = static_cast<uint8_t>(Value >> (8 * I));
}

const std::string_view Payload = "payload bytes of the image";

TBytes MakeElf(const TElfShape& Shape) {
  const bool W = Shape.Is64, B = Shape.Big;
  // W selects the 64-bit layout and B big-endian; the three sizes are those of the ELF header, a
  // program header and a section header for that class.
  const size_t EhSize = W ? 64 : 52, PhSize = W ? 56 : 32, ShSize = W ? 64 : 40;
  // The names start at offsets 1, 10 and 15, which are the sh_name values given to the sections
  // below.
  const std::string_view Names{"\0.payload\0.bss\0.shstrtab\0", 25};
  const size_t PayloadAt = EhSize + PhSize;
  const size_t NamesAt = PayloadAt + Payload.size();
  // The section table is aligned up to 8 bytes. In the 64-bit case the payload is at 120 and the
  // names at 146, ending at 171, so the table starts at 176 and the file ends at 432.
  const size_t TableAt = (NamesAt + Names.size() + 7) / 8 * 8;
  // Without sections the file ends where p_filesz ends, so the image end equals the file size for
  // both shapes.
  const size_t End = Shape.WithSections ? TableAt + 4 * ShSize : NamesAt;

  TBytes Out(End, 0);
  const uint8_t Ident[] = {0x7f, 'E', 'L', 'F', uint8_t(W ? 2 : 1), uint8_t(B ? 2 : 1), 1};
  std::copy(std::begin(Ident), std::end(Ident), Out.begin());
  Put(Out, 16, 2, B, 2);                 // e_type: executable
  Put(Out, 18, 2, B, W ? 62 : 3);        // e_machine
  Put(Out, 20, 4, B, 1);                 // e_version
  Put(Out, W ? 32 : 28, W ? 8 : 4, B, EhSize); // e_phoff
  Put(Out, W ? 52 : 40, 2, B, EhSize);   // e_ehsize
  Put(Out, W ? 54 : 42, 2, B, PhSize);   // e_phentsize
  Put(Out, W ? 56 : 44, 2, B, 1);        // e_phnum
  // PT_LOAD covering the headers and the payload.
  Put(Out, EhSize, 4, B, 1);
  // p_filesz reaches up to NamesAt, so the segment covers the headers and the payload only.
  Put(Out, EhSize + (W ? 32 : 16), W ? 8 : 4, B, NamesAt); // p_filesz
  std::copy(Payload.begin(), Payload.end(), Out.begin() + static_cast<ptrdiff_t>(PayloadAt));
  if (!Shape.WithSections) return Out;

  std::copy(Names.begin(), Names.end(), Out.begin() + static_cast<ptrdiff_t>(NamesAt));
  Put(Out, W ? 40 : 32, W ? 8 : 4, B, TableAt); // e_shoff
  Put(Out, W ? 58 : 46, 2, B, ShSize);          // e_shentsize
  Put(Out, W ? 60 : 48, 2, B, 4);               // e_shnum
  // The name table is section 3; section 0 stays all zeros.
  Put(Out, W ? 62 : 50, 2, B, 3);               // e_shstrndx
  auto Section = [&](size_t Index, uint32_t Name, uint32_t Type, uint64_t Offset, uint64_t Size) {
    const size_t At = TableAt + Index * ShSize;
    Put(Out, At, 4, B, Name);
    Put(Out, At + 4, 4, B, Type);
    Put(Out, At + (W ? 24 : 16), W ? 8 : 4, B, Offset);
    Put(Out, At + (W ? 32 : 20), W ? 8 : 4, B, Size);
  };
  Section(1, 1, 1, PayloadAt, Payload.size());
  // This section starts at End and claims 0x10000 bytes, so image-end and read logic must not
  // count it as file data.
  Section(2, 10, 8, End, 0x10000); // .bss: occupies no file space
  Section(3, 15, 3, NamesAt, Names.size());
  return Out;
}

std::string Describe(const TElfShape& Shape) {
  // Labels each of the eight shapes in SCOPED_TRACE output.
  return std::string(Shape.Is64 ? "ELF64 " : "ELF32 ") + (Shape.Big ? "big-endian" : "little-endian") +
         (Shape.WithSections ? "" : " without sections");
}

TEST(ElfResourceSection, AddedSectionIsReadBackAndTheImageKeepsItsContent) {
  const TBytes Data = Bytes(std::string("resource\0table", 14));
  for (const bool Is64 : {true, false})
    for (const bool Big : {false, true})
      for (const bool WithSections : {true, false}) {
        const TElfShape Shape{Is64, Big, WithSections};
        SCOPED_TRACE(Describe(Shape));
        const TBytes Image = MakeElf(Shape);
        // Precondition: the hand-made image is recognized and its end equals its size.
        ASSERT_EQ(ElfImageEnd(Image), Image.size());
        EXPECT_EQ(ReadElfSection(Image, ApplicationResourceSection), std::nullopt);

        const TBytes Packed = AddElfSection(Image, ApplicationResourceSection, Data);
        EXPECT_EQ(ReadElfSection(Packed, ApplicationResourceSection), Data);
        // The new section becomes part of the image, so the image end moves to the new end of
        // file.
        EXPECT_EQ(ElfImageEnd(Packed), Packed.size());
        if (WithSections) {
          EXPECT_EQ(ReadElfSection(Packed, ".payload"), Bytes(Payload));
          EXPECT_EQ(ReadElfSection(Packed, ".bss"), TBytes{});
        }
        // Only the section fields of the ELF header change; the rest of the old image is kept as it was.
        const size_t EhSize = Is64 ? 64 : 52;
        ASSERT_GT(Packed.size(), Image.size());
        EXPECT_TRUE(std::equal(Image.begin() + static_cast<ptrdiff_t>(EhSize), Image.end(),
                               Packed.begin() + static_cast<ptrdiff_t>(EhSize)));
        // The header prefix up to e_shoff (40 or 32 bytes) must match, so e_phoff and everything
        // before it are unchanged.
        EXPECT_TRUE(std::equal(Image.begin(), Image.begin() + (Is64 ? 40 : 32), Packed.begin()));

        // An empty resource section is still a section.
        EXPECT_EQ(ReadElfSection(AddElfSection(Image, ".empty", {}), ".empty"), TBytes{});
      }
}

TEST(ElfResourceSection, AnythingAppendedAfterTheImageIsDroppedAndStaysOutsideIt) {
  const TBytes Image = MakeElf({});
  TBytes WithArchive = Image;
  const TBytes Archive = Bytes("PK\x05\x06 an archive that came after the image");
  WithArchive.insert(WithArchive.end(), Archive.begin(), Archive.end());
  // Bytes after the last part of the image are not part of it.
  EXPECT_EQ(ElfImageEnd(WithArchive), Image.size());

  const TBytes Data = Bytes("resources");
  // Packing with the archive gives the same bytes as packing the bare image, so the appended bytes
  // are dropped.
  EXPECT_EQ(AddElfSection(WithArchive, ApplicationResourceSection, Data),
            AddElfSection(Image, ApplicationResourceSection, Data));
}

TEST(ElfResourceSection, UnusableImagesFailWithAMessageSayingWhy) {
  const TBytes Good = MakeElf({});
  // Changes one byte of the 432-byte little-endian ELF64 image.
  auto With = [&](size_t At, uint8_t Value) {
    TBytes Out = Good;
    Out[At] = Value;
    return Out;
  };
  const TBytes Packed = AddElfSection(Good, ApplicationResourceSection, Bytes("x"));
  struct TCase {
    const char* What;
    TBytes Image;
    const char* Message;
  };
  // Byte 41 moves e_shoff to 176 + 0x7000, and byte 33 moves e_phoff to 64 + 0x7000, both past the
  // end. Setting byte 32 to 8 puts the program headers inside the 64-byte header. Size minus 3*64
  // is the .payload sh_name, and 0x70 lies past the 25-byte name table.
  const std::vector<TCase> Cases = {
      {"empty file", {}, "Not an ELF file"},
      {"other format", Bytes("MZ\x90\0 some other executable format....."), "Not an ELF file"},
      {"unknown class", With(4, 3), "Unsupported ELF class 3"},
      {"unknown byte order", With(5, 0), "Unsupported ELF byte order 0"},
      {"header cut short", TBytes(Good.begin(), Good.begin() + 40), "ELF header is cut short"},
      {"section table cut short", TBytes(Good.begin(), Good.end() - 1), "section header table lies outside"},
      {"section table past the end", With(41, 0x70), "section header table lies outside"},
      {"section entries too small", With(58, 16), "Unsupported ELF section header size 16"},
      {"program header table past the end", With(33, 0x70), "program header table lies outside"},
      {"program header table inside the ELF header", With(32, 8), "program header table overlaps the ELF header"},
      {"section name outside the name table", With(Good.size() - 3 * 64, 0x70), "section-name table is damaged"},
      {"resources already present", Packed, "already contains application resources"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const std::string Message =
        HostErrorOf([&] { AddElfSection(Case.Image, ApplicationResourceSection, Bytes("resources")); });
    EXPECT_NE(Message.find(Case.Message), std::string::npos) << Message;
  }

  // A segment that reaches past the end of the file means the image was cut short.
  TBytes Cut = Good;
  // Sets p_filesz of the PT_LOAD entry to 100 bytes past the file end; the reported image end
  // follows it, and packing refuses the image.
  Put(Cut, 64 + 32, 8, false, Good.size() + 100);
  EXPECT_EQ(ElfImageEnd(Cut), Good.size() + 100);
  EXPECT_NE(HostErrorOf([&] { AddElfSection(Cut, ".x", {}); }).find("cut short"), std::string::npos);

  // Reading a section whose data lies outside the file fails rather than returning a part of it.
  TBytes Outside = Good;
  const size_t PayloadEntry = Good.size() - 3 * 64;
  // Sets the .payload sh_size to 1 MiB, far beyond the 432-byte file.
  Put(Outside, PayloadEntry + 32, 8, false, 1 << 20);
  EXPECT_THROW(ReadElfSection(Outside, ".payload"), EHostError);
}

// ------------------------------------------------------------------------------------------ real executable

struct TRun {
  // Stays -1 when popen fails or the child does not exit normally.
  int ExitCode = -1;
  std::string Output; // standard output and error
};

TRun RunProbe(const std::string& Program, const std::string& Type, const std::string& Name) {
  // Each argument is quoted so that paths with blanks reach the probe as one word; stderr is
  // merged into the captured output.
  const std::string Command = "'" + Program + "' '" + Type + "' '" + Name + "' 2>&1";
  TRun Result;
  FILE* Pipe = popen(Command.c_str(), "r");
  if (Pipe == nullptr) return Result;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Result.Output.append(Buffer, Got);
  const int Status = pclose(Pipe);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal is reported
  // as -1.
  Result.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  return Result;
}

std::string Hex(const TBytes& Data) {
  // Two uppercase digits per byte and a final newline, so {0x00, 0x01, 0xFE} gives "0001FE\n".
  std::string Out;
  char Digits[3];
  for (const uint8_t Byte : Data) {
    std::snprintf(Digits, sizeof Digits, "%02X", Byte);
    Out += Digits;
  }
  return Out + "\n";
}

class ResourceProbe : public ::testing::Test {
protected:
  void SetUp() override {
    std::string Template = (std::filesystem::temp_directory_path() / "lanternfold-res-XXXXXX").string();
    // mkdtemp replaces the X characters in place, and Template then holds the unique folder path.
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FFolder = Template;
    // Reads the whole probe executable, named by LANTERNFOLD_RESOURCE_PROBE, into FProbe for
    // packing.
    std::ifstream In(LANTERNFOLD_RESOURCE_PROBE, std::ios::binary);
    FProbe.assign(std::istreambuf_iterator<char>(In), {});
    // An empty image means the probe could not be read, and the test stops here.
    ASSERT_FALSE(FProbe.empty());
  }
  void TearDown() override { std::filesystem::remove_all(FFolder); }

  std::string WriteProgram(const std::string& FileName, const TBytes& Image) {
    const std::string Path = (FFolder / FileName).string();
    {
      std::ofstream Out(Path, std::ios::binary);
      Out.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
    }
    // owner_all makes the written copy executable so that popen can run it.
    std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
    return Path;
  }

  std::filesystem::path FFolder;
  TBytes FProbe;
};

TEST_F(ResourceProbe, ProgramReadsTheResourcesPackedIntoItsOwnImage) {
  // The probe as built has no application resources.
  EXPECT_EQ(ReadElfSectionFromFile(LANTERNFOLD_RESOURCE_PROBE, ApplicationResourceSection), std::nullopt);
  EXPECT_TRUE(ReadApplicationResources(LANTERNFOLD_RESOURCE_PROBE).Empty());
  // The probe exits with 0 and prints the bytes in hex when it finds a resource, and with 2 when
  // it does not.
  EXPECT_EQ(RunProbe(LANTERNFOLD_RESOURCE_PROBE, "RCDATA", "PROBE").ExitCode, 2);

  const TBytes Probe = {0x00, 0x01, 0xFE, 0xFF, 'A'};
  TResourceTable Table;
  Table.Add(RT_RCDATA, "Probe", Probe);
  // An application resource never takes the place of a built-in one.
  Table.Add(RT_RCDATA, "WEBVIEW2LOADER_VER", {0xAA});
  const TBytes Packed = AddApplicationResources(FProbe, Table);
  const std::string Program = WriteProgram("packed", Packed);

  // Type and name fold letter case here too, so "rcdata"/"PROBE" finds "Probe".
  const TRun Found = RunProbe(Program, "rcdata", "PROBE");
  EXPECT_EQ(Found.ExitCode, 0) << Found.Output;
  EXPECT_EQ(Found.Output, Hex(Probe));
  const TBytes* BuiltIn = BuiltInResources().Find(RT_RCDATA, "WEBVIEW2LOADER_VER");
  ASSERT_NE(BuiltIn, nullptr);
  EXPECT_EQ(RunProbe(Program, "RCDATA", "webview2loader_ver").Output, Hex(*BuiltIn));
  EXPECT_EQ(RunProbe(Program, "RCDATA", "Missing").ExitCode, 2);
  // The packed table reads back entry for entry, including the entry hidden by the built-in one.
  EXPECT_EQ(Entries(ReadApplicationResources(Program)), Entries(Table));

  // With an archive appended after the image the section is still found and the image ends where it did.
  TBytes WithArchive = Packed;
  const TBytes Archive = Bytes("PK\x03\x04 local header and data ... PK\x05\x06 end of central directory");
  WithArchive.insert(WithArchive.end(), Archive.begin(), Archive.end());
  const std::string Appended = WriteProgram("appended", WithArchive);
  EXPECT_EQ(ElfImageEnd(WithArchive), Packed.size());
  // The file-based end matches the in-memory one, and the section content equals Serialize byte
  // for byte.
  EXPECT_EQ(ElfImageEndOfFile(Appended), Packed.size());
  EXPECT_EQ(ReadElfSectionFromFile(Appended, ApplicationResourceSection), Table.Serialize());
  const TRun StillFound = RunProbe(Appended, "RCDATA", "Probe");
  EXPECT_EQ(StillFound.ExitCode, 0) << StillFound.Output;
  EXPECT_EQ(StillFound.Output, Hex(Probe));

  // Packing a packed program again is refused.
  const std::string Again = HostErrorOf([&] { AddApplicationResources(WithArchive, Table); });
  // Refused even though an archive follows the packed image.
  EXPECT_NE(Again.find("already contains application resources"), std::string::npos) << Again;
}

TEST_F(ResourceProbe, DamagedApplicationTableFailsLookupsThatReachIt) {
  // The section holds a signature, a version and too few bytes for the count, so parsing it fails.
  const std::string Program =
      WriteProgram("damaged", AddElfSection(FProbe, ApplicationResourceSection, Bytes("LFRT\x01\0\0\0\x05")));

  const TRun Lookup = RunProbe(Program, "RCDATA", "SETTINGS");
  // Exit code 3 marks a lookup that reached the damaged table.
  EXPECT_EQ(Lookup.ExitCode, 3) << Lookup.Output;
  EXPECT_NE(Lookup.Output.find("Damaged resource table"), std::string::npos) << Lookup.Output;
  // Built-in resources are found before the application table is consulted.
  EXPECT_EQ(RunProbe(Program, "RCDATA", "WEBVIEW2LOADER_VER").ExitCode, 0);

  const std::string Message = HostErrorOf([&] { ReadApplicationResources(Program); });
  // The message names the program path as well as the damage.
  EXPECT_NE(Message.find(Program), std::string::npos) << Message;
  EXPECT_NE(Message.find("Damaged resource table"), std::string::npos) << Message;

  // A file that does not exist also throws EHostError.
  EXPECT_THROW(ReadApplicationResources((FFolder / "missing").string()), EHostError);
}

} // namespace
