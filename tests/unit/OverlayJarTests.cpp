// Appended archive locator, tested on real executables: PE images built with the mingw-w64 cross compiler (one
// of them code-signed after the archive was appended), ELF images built with gcc, headers patched into the
// shapes that matter, and synthetic ELF images of both classes and byte orders.
#include "HostError.h"
#include "Diagnostics.h"
#include "content/OverlayJar.h"

#include <gtest/gtest.h>

#include "../unit_support/TestSupport.h"
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

using namespace Lanternfold;
namespace fs = std::filesystem;

namespace {

// Temporary folders of these tests carry their own prefix.
struct TTempFolder : Lanternfold::Testing::TTempFolder {
  TTempFolder() : Lanternfold::Testing::TTempFolder("lanternfold-overlay") {}
};

using TBytes = std::vector<uint8_t>;

const std::string KPrefix = "ExtractAppendedZipToStream: ";

TBytes ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Path, const TBytes& Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  if (!Out.good()) throw std::runtime_error("cannot write " + Path);
}

TBytes Concat(const TBytes& A, const TBytes& B) {
  TBytes Out = A;
  Out.insert(Out.end(), B.begin(), B.end());
  return Out;
}

TBytes Slice(const TBytes& Data, size_t From) { return TBytes(Data.begin() + static_cast<long>(From), Data.end()); }

uint32_t GetLE(const TBytes& Data, size_t At, size_t Width) {
  uint32_t Value = 0;
  for (size_t i = 0; i < Width; ++i) Value |= static_cast<uint32_t>(Data.at(At + i)) << (8 * i);
  return Value;
}

void PutLE(TBytes& Data, size_t At, uint64_t Value, size_t Width) {
  for (size_t i = 0; i < Width; ++i) Data.at(At + i) = static_cast<uint8_t>(Value >> (8 * i));
}

// A folder of its own under the temporary directory, removed with the object.

std::string Quote(const std::string& Text) { return "'" + Text + "'"; }

// Runs a shell command; a non-zero exit raises with the command's output.
std::string Run(const TTempFolder& Folder, const std::string& Command) {
  const std::string Log = Folder.File("command.log");
  const int Status = std::system((Command + " >" + Quote(Log) + " 2>&1").c_str());
  std::string Output;
  if (std::ifstream In{Log}) Output.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  if (Status != 0) throw std::runtime_error("command failed: " + Command + "\n" + Output);
  return Output;
}

// A zip archive made with libzip, as the packager would append it.
TBytes MakeZip(const TTempFolder& Folder, const std::string& Name, const std::string& Content) {
  const std::string Path = Folder.File("app.zip");
  int Error = 0;
  zip_t* Archive = zip_open(Path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &Error);
  if (!Archive) throw std::runtime_error("zip_open failed");
  zip_source_t* Source = zip_source_buffer(Archive, Content.data(), Content.size(), 0);
  if (!Source || zip_file_add(Archive, Name.c_str(), Source, ZIP_FL_OVERWRITE) < 0 || zip_close(Archive) != 0) {
    if (Source) zip_source_free(Source);
    zip_discard(Archive);
    throw std::runtime_error("cannot build the zip archive");
  }
  return ReadFile(Path);
}

// Opens an archive held in memory, as the content loader does, and returns one entry's text.
std::string ReadZipEntry(const TBytes& Archive, const std::string& Name) {
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_buffer_create(Archive.data(), Archive.size(), 0, &Error);
  zip_t* Zip = Source ? zip_open_from_source(Source, ZIP_RDONLY, &Error) : nullptr;
  if (!Zip) {
    const std::string Message = zip_error_strerror(&Error);
    if (Source) zip_source_free(Source);
    zip_error_fini(&Error);
    throw std::runtime_error("archive does not open: " + Message);
  }
  zip_error_fini(&Error);
  std::string Text;
  if (zip_file_t* File = zip_fopen(Zip, Name.c_str(), 0)) {
    char Buffer[256];
    zip_int64_t Got;
    while ((Got = zip_fread(File, Buffer, sizeof Buffer)) > 0) Text.append(Buffer, static_cast<size_t>(Got));
    zip_fclose(File);
  }
  zip_discard(Zip);
  return Text;
}

// Executables built once per test process, on first use.
struct TExecutables {
  TTempFolder Folder;
  std::string Error;
  TBytes Zip;       // the archive appended to the executables below
  TBytes PlainPe;   // stripped PE, nothing appended
  TBytes PePlusZip; // PlainPe followed by Zip
  int PeSectionCount = 0;
  TBytes PlainElf;
  TBytes ElfPlusZip;

  static constexpr const char* KEntryName = "index.html";
  static constexpr const char* KEntryText = "<html><body>packaged page</body></html>";

  TExecutables() {
    try {
      const std::string Source = std::string(LANTERNFOLD_TEST_SOURCE_DIR) + "/tests/fixtures/overlay/hello.c";
      Zip = MakeZip(Folder, KEntryName, KEntryText);

      const std::string Pe = Folder.File("plain.exe");
      Run(Folder, "x86_64-w64-mingw32-gcc -O1 -s -o " + Quote(Pe) + " " + Quote(Source));
      PlainPe = ReadFile(Pe);
      PePlusZip = Concat(PlainPe, Zip);
      WriteFile(Folder.File("appended.exe"), PePlusZip);

      // objdump lists every section table entry, one numbered line each.
      const std::string Listing = Run(Folder, "x86_64-w64-mingw32-objdump -h " + Quote(Pe) + " | grep -cE '^ +[0-9]+ '");
      PeSectionCount = std::stoi(Listing);

      const std::string Elf = Folder.File("plain.elf");
      Run(Folder, "gcc -O1 -o " + Quote(Elf) + " " + Quote(Source));
      PlainElf = ReadFile(Elf);
      ElfPlusZip = Concat(PlainElf, Zip);
    } catch (const std::exception& E) {
      Error = E.what();
    }
  }

  // PePlusZip code-signed with a throw-away self-signed certificate, made only where a test needs it.
  TBytes SignPePlusZip() const {
    const std::string Key = Folder.File("key.pem");
    const std::string Cert = Folder.File("cert.pem");
    Run(Folder, "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=overlay-test -keyout " + Quote(Key) +
                    " -out " + Quote(Cert));
    const std::string Signed = Folder.File("signed.exe");
    Run(Folder, "osslsigncode sign -certs " + Quote(Cert) + " -key " + Quote(Key) + " -in " +
                    Quote(Folder.File("appended.exe")) + " -out " + Quote(Signed));
    return ReadFile(Signed);
  }

  // Writes Data to a fresh file of the fixture folder and returns its path.
  std::string Store(const std::string& Name, const TBytes& Data) const {
    const std::string Path = Folder.File(Name);
    WriteFile(Path, Data);
    return Path;
  }
};

const TExecutables& Executables() {
  static const TExecutables Instance;
  return Instance;
}

#define REQUIRE_EXECUTABLES() ASSERT_TRUE(Executables().Error.empty()) << Executables().Error

struct TExtraction {
  bool Result = false;
  TBytes Overlay;
  std::vector<std::string> Lines;
};

TExtraction Extract(const std::string& Path) {
  TExtraction Out;
  Out.Overlay = {0xEE, 0xEE}; // the call must empty it
  TTraceCapture Capture;
  Out.Result = ExtractAppendedZipToStream(Path, Out.Overlay);
  Out.Lines = Capture.Lines();
  return Out;
}

std::vector<std::string> Prefixed(const std::vector<std::string>& Lines) {
  std::vector<std::string> Out;
  for (const auto& Line : Lines) Out.push_back(KPrefix + Line);
  return Out;
}

// Positions in a PE image, for patching its headers.
struct TPeLayout {
  size_t FileHeader;   // COFF file header (after "PE\0\0")
  size_t SectionTable; // first section table entry
  uint16_t NumberOfSections;
};

TPeLayout PeLayoutOf(const TBytes& Image) {
  const size_t Lfanew = GetLE(Image, 60, 4);
  const size_t FileHeader = Lfanew + 4;
  return {FileHeader, FileHeader + 20 + GetLE(Image, FileHeader + 16, 2),
          static_cast<uint16_t>(GetLE(Image, FileHeader + 2, 2))};
}

size_t SectionEntry(const TPeLayout& Layout, size_t Index) { return Layout.SectionTable + 40 * Index; }

// ---------------------------------------------------------------- PE executables

TEST(OverlayJarPe, PlainExecutableHasNoOverlay) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();
  const std::string Path = X.Store("plain-copy.exe", X.PlainPe);
  const TExtraction Got = Extract(Path);
  EXPECT_FALSE(Got.Result);
  EXPECT_TRUE(Got.Overlay.empty());
  EXPECT_EQ(Got.Lines, Prefixed({"Checking file: " + Path, "File size: " + std::to_string(X.PlainPe.size()),
                                 "FileHeader.SizeOfOptionalHeader: 240",
                                 "Number of sections: " + std::to_string(X.PeSectionCount),
                                 "Last section ends at: " + std::to_string(X.PlainPe.size()), "Overlay size: 0",
                                 "No overlay data found"}));

  const TOverlayInfo Info = LocateOverlay(Path);
  EXPECT_EQ(Info.Status, TOverlayStatus::NoOverlay);
  EXPECT_EQ(Info.Format, TImageFormat::Pe);
  EXPECT_EQ(Info.EndOfImage, X.PlainPe.size());
  EXPECT_EQ(Info.OverlaySize(), 0u);
}

TEST(OverlayJarPe, AppendedArchiveIsCutOutExactly) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();
  const std::string Path = X.Store("appended-copy.exe", X.PePlusZip);
  const TExtraction Got = Extract(Path);
  ASSERT_TRUE(Got.Result);
  EXPECT_EQ(Got.Overlay, X.Zip);
  EXPECT_EQ(ReadZipEntry(Got.Overlay, TExecutables::KEntryName), TExecutables::KEntryText);
  EXPECT_EQ(Got.Lines, Prefixed({"Checking file: " + Path, "File size: " + std::to_string(X.PePlusZip.size()),
                                 "FileHeader.SizeOfOptionalHeader: 240",
                                 "Number of sections: " + std::to_string(X.PeSectionCount),
                                 "Last section ends at: " + std::to_string(X.PlainPe.size()),
                                 "Overlay size: " + std::to_string(X.Zip.size()),
                                 "First 4 bytes of overlay: 50 4B 03 04",
                                 "Successfully extracted overlay to memory stream"}));

  const TOverlayInfo Info = LocateOverlay(Path);
  EXPECT_EQ(Info.Status, TOverlayStatus::Found);
  EXPECT_EQ(Info.EndOfImage, X.PlainPe.size());
  EXPECT_EQ(Info.OverlaySize(), X.Zip.size());
}

// The signing tool writes its certificate table after the archive; the certificate data directory is not
// consulted, so the overlay is the archive followed by the signature, and the archive still opens from it.
TEST(OverlayJarPe, SignatureAfterArchiveStaysInOverlay) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();
  TBytes SignedPe;
  try {
    SignedPe = X.SignPePlusZip();
  } catch (const std::exception& E) {
    FAIL() << E.what();
  }
  ASSERT_GT(SignedPe.size(), X.PePlusZip.size());
  const TExtraction Got = Extract(X.Store("signed-copy.exe", SignedPe));
  ASSERT_TRUE(Got.Result);
  EXPECT_EQ(Got.Overlay, Slice(SignedPe, X.PlainPe.size()));
  EXPECT_TRUE(std::equal(X.Zip.begin(), X.Zip.end(), Got.Overlay.begin()));
  EXPECT_EQ(ReadZipEntry(Got.Overlay, TExecutables::KEntryName), TExecutables::KEntryText);
  EXPECT_EQ(Got.Lines.at(4), KPrefix + "Last section ends at: " + std::to_string(X.PlainPe.size()));
  EXPECT_EQ(Got.Lines.at(6), KPrefix + "First 4 bytes of overlay: 50 4B 03 04");

  // The certificate table the tool recorded starts inside the overlay, after the archive.
  const TPeLayout Layout = PeLayoutOf(SignedPe);
  const size_t OptionalHeader = Layout.FileHeader + 20;
  ASSERT_EQ(GetLE(SignedPe, OptionalHeader, 2), 0x20Bu); // PE32+
  const size_t CertificateEntry = OptionalHeader + 112 + 4 * 8;
  EXPECT_GE(GetLE(SignedPe, CertificateEntry, 4), X.PePlusZip.size());
}

// Headers patched into the shapes the end-of-image rule must handle.
TEST(OverlayJarPe, PatchedHeaders) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();
  const TPeLayout Layout = PeLayoutOf(X.PePlusZip);
  ASSERT_GE(Layout.NumberOfSections, 2);

  // The entry whose raw data ends last.
  size_t LastEntry = 0;
  uint32_t LastEnd = 0;
  for (size_t i = 0; i < Layout.NumberOfSections; ++i) {
    const size_t At = SectionEntry(Layout, i);
    const uint32_t End = GetLE(X.PePlusZip, At + 20, 4) + GetLE(X.PePlusZip, At + 16, 4);
    if (End > LastEnd) LastEnd = End, LastEntry = At;
  }
  ASSERT_EQ(LastEnd, X.PlainPe.size());

  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Patch;
    bool Result;
    std::function<TBytes(const TBytes&)> Overlay; // expected overlay of the patched image
    std::string ExpectedLine;                     // must appear among the trace lines
  };
  const TCase Cases[] = {
      // No sections: the image ends at 0, so the whole file, headers included, is the overlay.
      {"zero sections", [&](TBytes& I) { PutLE(I, Layout.FileHeader + 2, 0, 2); }, true,
       [](const TBytes& I) { return I; }, "Last section ends at: 0"},
      // Raw data running past the end of the file: a negative overlay size and no overlay.
      {"section beyond file",
       [&](TBytes& I) { PutLE(I, LastEntry + 16, I.size() + 4096 - GetLE(I, LastEntry + 20, 4), 4); }, false,
       [](const TBytes&) { return TBytes(); }, "Overlay size: -4096"},
      // 0xFFFFF000 + 0x2000 wraps to 0x1000 in 32 bits, below the real end: the archive is still found.
      {"32-bit wrap",
       [&](TBytes& I) {
         PutLE(I, SectionEntry(Layout, 0) + 20, 0xFFFFF000u, 4);
         PutLE(I, SectionEntry(Layout, 0) + 16, 0x2000u, 4);
       },
       true, [&](const TBytes&) { return X.Zip; }, "Last section ends at: " + std::to_string(X.PlainPe.size())},
      // The bytes after the image are returned whatever they are.
      {"not a zip", [&](TBytes& I) { I.resize(X.PlainPe.size()); I.insert(I.end(), {'n', 'o', 't', ' ', 'z'}); },
       true, [](const TBytes&) { return TBytes{'n', 'o', 't', ' ', 'z'}; }, "First 4 bytes of overlay: 6E 6F 74 20"},
      {"bad DOS signature", [](TBytes& I) { I[0] = 'X'; }, false, [](const TBytes&) { return TBytes(); },
       "Invalid DOS signature"},
      {"bad PE signature", [&](TBytes& I) { I[Layout.FileHeader - 2] = 'X'; }, false,
       [](const TBytes&) { return TBytes(); }, "Invalid PE signature"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBytes Image = X.PePlusZip;
    Case.Patch(Image);
    const TExtraction Got = Extract(X.Store("patched.exe", Image));
    EXPECT_EQ(Got.Result, Case.Result);
    EXPECT_EQ(Got.Overlay, Case.Overlay(Image));
    EXPECT_NE(std::find(Got.Lines.begin(), Got.Lines.end(), KPrefix + Case.ExpectedLine), Got.Lines.end());
    if (!Case.Result) {
      EXPECT_EQ(Got.Lines.back().rfind("Successfully"), std::string::npos);
    }
  }
}

// A file that ends inside a header, inside the section table or inside the first 4 overlay bytes fails the
// read, and nothing is handed out.
TEST(OverlayJarPe, TruncatedOrMisplacedHeadersFailTheRead) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();
  const TPeLayout Layout = PeLayoutOf(X.PlainPe);
  struct TCase {
    const char* Name;
    TBytes Image;
    bool HeadersFail = true; // false: the headers are whole, only the first overlay bytes are missing
  };
  TBytes NegativeLfanew = X.PlainPe;
  PutLE(NegativeLfanew, 60, 0xFFFFFF00u, 4);
  TBytes LfanewPastEnd = X.PlainPe;
  PutLE(LfanewPastEnd, 60, X.PlainPe.size() + 100, 4);
  TBytes TooManySections = X.PlainPe;
  PutLE(TooManySections, Layout.FileHeader + 2, 0xFFFF, 2);
  const TCase Cases[] = {
      {"empty file", {}},
      {"inside DOS header", TBytes(X.PlainPe.begin(), X.PlainPe.begin() + 40)},
      {"inside PE signature", TBytes(X.PlainPe.begin(), X.PlainPe.begin() + static_cast<long>(Layout.FileHeader) - 2)},
      {"inside file header", TBytes(X.PlainPe.begin(), X.PlainPe.begin() + static_cast<long>(Layout.FileHeader) + 10)},
      {"inside section table",
       TBytes(X.PlainPe.begin(), X.PlainPe.begin() + static_cast<long>(SectionEntry(Layout, 1)) + 17)},
      {"section count beyond table", TooManySections},
      {"negative e_lfanew", NegativeLfanew},
      {"e_lfanew past end", LfanewPastEnd},
      {"overlay of 3 bytes", Concat(X.PlainPe, {'P', 'K', 3}), false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Path = X.Store("truncated.exe", Case.Image);
    TBytes Overlay{1, 2, 3};
    try {
      ExtractAppendedZipToStream(Path, Overlay);
      ADD_FAILURE() << "no read error";
    } catch (const EHostError& E) {
      EXPECT_STREQ(E.what(), "Stream read error");
    }
    EXPECT_TRUE(Overlay.empty());
    if (Case.HeadersFail) {
      EXPECT_THROW(LocateOverlay(Path), EHostError);
    } else {
      EXPECT_EQ(LocateOverlay(Path).OverlaySize(), 3u);
    }
  }
}

TEST(OverlayJar, MissingFileOrFolderIsNotAnError) {
  TTempFolder Folder;
  for (const std::string& Path : {Folder.File("absent.exe"), Folder.File("")}) {
    SCOPED_TRACE(Path);
    const TExtraction Got = Extract(Path);
    EXPECT_FALSE(Got.Result);
    EXPECT_TRUE(Got.Overlay.empty());
    EXPECT_EQ(Got.Lines, Prefixed({"Checking file: " + Path, "File does not exist"}));
    EXPECT_EQ(LocateOverlay(Path).Status, TOverlayStatus::FileMissing);
  }
}

// ---------------------------------------------------------------- ELF executables

TEST(OverlayJarElf, BuiltExecutableWithAndWithoutArchive) {
  REQUIRE_EXECUTABLES();
  const auto& X = Executables();

  const std::string Plain = X.Store("plain-copy.elf", X.PlainElf);
  const TExtraction None = Extract(Plain);
  EXPECT_FALSE(None.Result);
  EXPECT_TRUE(None.Overlay.empty());
  ASSERT_GE(None.Lines.size(), 3u);
  EXPECT_EQ(None.Lines[2], KPrefix + "ELF header: class 64, little-endian");
  EXPECT_EQ(None.Lines[None.Lines.size() - 3], KPrefix + "Last section ends at: " + std::to_string(X.PlainElf.size()));
  EXPECT_EQ(None.Lines[None.Lines.size() - 2], KPrefix + "Overlay size: 0");
  EXPECT_EQ(None.Lines.back(), KPrefix + "No overlay data found");

  const std::string Appended = X.Store("appended.elf", X.ElfPlusZip);
  const TExtraction Got = Extract(Appended);
  ASSERT_TRUE(Got.Result);
  EXPECT_EQ(Got.Overlay, X.Zip);
  EXPECT_EQ(ReadZipEntry(Got.Overlay, TExecutables::KEntryName), TExecutables::KEntryText);
  EXPECT_EQ(Got.Lines.back(), KPrefix + "Successfully extracted overlay to memory stream");

  const TOverlayInfo Info = LocateOverlay(Appended);
  EXPECT_EQ(Info.Status, TOverlayStatus::Found);
  EXPECT_EQ(Info.Format, TImageFormat::Elf64);
  EXPECT_EQ(Info.EndOfImage, X.PlainElf.size());
  EXPECT_EQ(Info.OverlaySize(), X.Zip.size());
}

// Synthetic ELF images: header, program header table, section header table and data placed by hand.
struct TElfSection {
  uint32_t Type;
  uint64_t Offset, Size;
};
struct TElfSegment {
  uint32_t Type;
  uint64_t Offset, FileSize;
};
struct TElfShape {
  uint64_t PhOff;
  std::vector<TElfSegment> Segments;
  uint64_t ShOff;
  std::vector<TElfSection> Sections;
  uint64_t ImageSize; // bytes written before the overlay (zero filled where nothing is placed)
};

class TElfWriter {
public:
  TElfWriter(bool Is64, bool BigEndian) : FIs64(Is64), FBigEndian(BigEndian) {}
  size_t HeaderSize() const { return FIs64 ? 64 : 52; }
  size_t PhEntSize() const { return FIs64 ? 56 : 32; }
  size_t ShEntSize() const { return FIs64 ? 64 : 40; }

  TBytes Build(const TElfShape& Shape) const {
    TBytes Image(Shape.ImageSize, 0);
    const uint8_t Ident[] = {0x7F, 'E', 'L', 'F', uint8_t(FIs64 ? 2 : 1), uint8_t(FBigEndian ? 2 : 1), 1};
    std::copy(std::begin(Ident), std::end(Ident), Image.begin());
    const size_t W = FIs64 ? 8 : 4; // width of offsets and sizes
    Put(Image, 16, 2, 2);           // ET_EXEC
    Put(Image, FIs64 ? 32 : 28, W, Shape.PhOff);
    Put(Image, FIs64 ? 40 : 32, W, Shape.ShOff);
    Put(Image, FIs64 ? 52 : 40, 2, HeaderSize());
    Put(Image, FIs64 ? 54 : 42, 2, PhEntSize());
    Put(Image, FIs64 ? 56 : 44, 2, Shape.Segments.size());
    Put(Image, FIs64 ? 58 : 46, 2, ShEntSize());
    Put(Image, FIs64 ? 60 : 48, 2, Shape.Sections.size());
    for (size_t i = 0; i < Shape.Segments.size(); ++i) {
      const size_t At = Shape.PhOff + i * PhEntSize();
      Put(Image, At, 4, Shape.Segments[i].Type);
      Put(Image, At + (FIs64 ? 8 : 4), W, Shape.Segments[i].Offset);
      Put(Image, At + (FIs64 ? 32 : 16), W, Shape.Segments[i].FileSize);
    }
    for (size_t i = 0; i < Shape.Sections.size(); ++i) {
      const size_t At = Shape.ShOff + i * ShEntSize();
      Put(Image, At + 4, 4, Shape.Sections[i].Type);
      Put(Image, At + (FIs64 ? 24 : 16), W, Shape.Sections[i].Offset);
      Put(Image, At + (FIs64 ? 32 : 20), W, Shape.Sections[i].Size);
    }
    return Image;
  }

  void Put(TBytes& Image, size_t At, size_t Width, uint64_t Value) const {
    for (size_t i = 0; i < Width; ++i) {
      const size_t Shift = FBigEndian ? Width - 1 - i : i;
      Image.at(At + i) = static_cast<uint8_t>(Value >> (8 * Shift));
    }
  }

private:
  bool FIs64, FBigEndian;
};

constexpr uint32_t KPtLoad = 1, KShtProgBits = 1, KShtNoBits = 8;

TEST(OverlayJarElf, EndOfImageIsTheFurthestExtentInEveryClassAndByteOrder) {
  TTempFolder Folder;
  const TBytes Archive = {'P', 'K', 3, 4, 'a', 'r', 'c', 'h', 'i', 'v', 'e'};
  for (const bool Is64 : {false, true}) {
    for (const bool BigEndian : {false, true}) {
      const TElfWriter Writer(Is64, BigEndian);
      const uint64_t Ph = Writer.HeaderSize();
      // The common layout: one segment over the headers, a section table at 0x200 with a null entry, a data
      // section ending at 0x500 and a no-bits section whose huge size occupies no file space.
      const std::vector<TElfSegment> Segments = {{KPtLoad, 0, 0x100}};
      const std::vector<TElfSection> Sections = {
          {0, 0, 0}, {KShtProgBits, 0x400, 0x100}, {KShtNoBits, 0x500, 0x7FFFFFF0}};
      struct TCase {
        const char* Name;
        TElfShape Shape;
        uint64_t EndOfImage;
      };
      const TCase Cases[] = {
          {"section data furthest", {Ph, Segments, 0x200, Sections, 0x500}, 0x500},
          {"section table furthest", {Ph, Segments, 0x600, Sections, 0x600 + 3 * Writer.ShEntSize()},
           0x600 + 3 * Writer.ShEntSize()},
          {"segment furthest", {Ph, {{KPtLoad, 0x100, 0x700}}, 0x200, Sections, 0x800}, 0x800},
          {"program header table furthest", {0x900, Segments, 0x200, Sections, 0x900 + Writer.PhEntSize()},
           0x900 + Writer.PhEntSize()},
          {"no tables: the header alone", {0, {}, 0, {}, Writer.HeaderSize()}, Writer.HeaderSize()},
      };
      for (const TCase& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + (Is64 ? " ELF64" : " ELF32") + (BigEndian ? " BE" : " LE"));
        const TBytes Image = Writer.Build(Case.Shape);
        ASSERT_EQ(Image.size(), Case.EndOfImage);
        const std::string Path = Folder.File("image.elf");
        WriteFile(Path, Concat(Image, Archive));
        const TExtraction Got = Extract(Path);
        EXPECT_TRUE(Got.Result);
        EXPECT_EQ(Got.Overlay, Archive);
        EXPECT_EQ(Got.Lines.at(2), KPrefix + "ELF header: class " + (Is64 ? "64" : "32") +
                                       (BigEndian ? ", big-endian" : ", little-endian"));
        const TOverlayInfo Info = LocateOverlay(Path);
        EXPECT_EQ(Info.Format, Is64 ? TImageFormat::Elf64 : TImageFormat::Elf32);
        EXPECT_EQ(Info.EndOfImage, Case.EndOfImage);
      }
    }
  }
}

TEST(OverlayJarElf, LyingOrBrokenHeaders) {
  TTempFolder Folder;
  const TElfWriter Writer(true, false);
  // Segment to 0x100, section table 0x200..0x280, section data 0x300..0x310: the image ends at 0x310.
  const TElfShape Base{64, {{KPtLoad, 0, 0x100}}, 0x200, {{0, 0, 0}, {KShtProgBits, 0x300, 0x10}}, 0x310};
  const TBytes Tail = {'P', 'K', 3, 4, 0, 0};

  // Extents beyond the file, even beyond 64-bit arithmetic, leave no overlay and print a negative size.
  for (const uint64_t FileSize : {uint64_t{0x10000}, ~uint64_t{0}}) {
    SCOPED_TRACE(FileSize);
    TElfShape Shape = Base;
    Shape.Segments[0] = {KPtLoad, 0x10, FileSize};
    const std::string Path = Folder.File("lying.elf");
    WriteFile(Path, Concat(Writer.Build(Shape), Tail));
    const TExtraction Got = Extract(Path);
    EXPECT_FALSE(Got.Result);
    EXPECT_TRUE(Got.Overlay.empty());
    ASSERT_GE(Got.Lines.size(), 2u);
    EXPECT_EQ(Got.Lines[Got.Lines.size() - 2].rfind(KPrefix + "Overlay size: -", 0), 0u);
    EXPECT_EQ(Got.Lines.back(), KPrefix + "No overlay data found");
  }

  // Extended numbering: e_shnum 0 with the real count in section 0's sh_size.
  {
    TElfShape Shape = Base;
    Shape.Sections[0].Size = 2;
    TBytes Image = Writer.Build(Shape);
    Writer.Put(Image, 60, 2, 0);
    const std::string Path = Folder.File("extended.elf");
    WriteFile(Path, Concat(Image, Tail));
    const TOverlayInfo Info = LocateOverlay(Path);
    EXPECT_EQ(Info.Status, TOverlayStatus::Found);
    EXPECT_EQ(Info.EndOfImage, 0x310u); // ignoring the extended count would stop at the segment's 0x100
  }

  // Headers that cannot be parsed: result false with a trace, or a read error when a table leaves the file.
  struct TCase {
    const char* Name;
    std::function<void(TBytes&)> Patch;
    bool Throws;
  };
  const TCase Cases[] = {
      {"unknown class", [](TBytes& I) { I[4] = 3; }, false},
      {"unknown byte order", [](TBytes& I) { I[5] = 0; }, false},
      {"section entries too small", [&](TBytes& I) { Writer.Put(I, 58, 2, 16); }, false},
      {"program header entries too small", [&](TBytes& I) { Writer.Put(I, 54, 2, 8); }, false},
      {"section table past the end", [&](TBytes& I) { Writer.Put(I, 40, 8, 0x3F0); }, true},
      {"huge section count", [&](TBytes& I) { Writer.Put(I, 60, 2, 0xFFFF); }, true},
      {"huge extended count", [&](TBytes& I) { Writer.Put(I, 60, 2, 0); Writer.Put(I, 0x200 + 32, 8, ~0ull); }, true},
      {"program header table offset overflows",
       [&](TBytes& I) { Writer.Put(I, 32, 8, ~0ull - 8); }, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TBytes Image = Writer.Build(Base);
    Case.Patch(Image);
    const std::string Path = Folder.File("broken.elf");
    WriteFile(Path, Concat(Image, Tail));
    if (Case.Throws) {
      TBytes Overlay{9};
      EXPECT_THROW(ExtractAppendedZipToStream(Path, Overlay), EHostError);
      EXPECT_TRUE(Overlay.empty());
    } else {
      const TExtraction Got = Extract(Path);
      EXPECT_FALSE(Got.Result);
      EXPECT_EQ(Got.Lines.back(), KPrefix + "Invalid ELF header");
      EXPECT_EQ(LocateOverlay(Path).Status, TOverlayStatus::InvalidElfHeader);
    }
  }
}

} // namespace
