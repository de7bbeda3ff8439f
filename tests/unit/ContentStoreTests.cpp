// The in-memory content store: loading the appended archive and the external enciphered files, the rules of the
// two lists, and the lookup order with its traces.
#include "Diagnostics.h"
#include "HostError.h"
#include "content/ContentStore.h"
#include "content/HTMLEncryption.h"

#include "../unit_support/ZipBuilder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using Testing::MinimalElfImage;
using Testing::TZipBuilder;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using TBytes = std::vector<uint8_t>;

// The key the fixture installs with SetContentKey and the default for Enciphered; data enciphered
// with any other key still deciphers, but to other bytes, as wrong.txt.wtex shows.
const std::string KContentKey = "content-key 7f3a";

// Copies characters byte for byte with no encoding step, so test strings can carry raw UTF-8 or
// deliberately invalid sequences.
TBytes Bytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }
std::string Str(std::span<const uint8_t> Data) { return std::string(Data.begin(), Data.end()); }
// Produces the same cipher the store reads back from .wtex archive entries and .webex external
// files.
TBytes Enciphered(const TBytes& Plain, const std::string& Key = KContentKey) {
  return THTMLEncryption::EncryptBytes(Plain, Key);
}
// A seeded mt19937 makes each call repeatable: the same Count and Seed always give the same bytes,
// and only the low byte of each 32-bit draw is kept.
TBytes RandomBytes(size_t Count, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Gen());
  return Out;
}

// Parent folders are created first so nested paths such as sub/deeper work; ASSERT_TRUE inside
// this void helper returns from the helper only, not from the calling test.
void WriteFile(const fs::path& Path, const TBytes& Data) {
  fs::create_directories(Path.parent_path());
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  ASSERT_TRUE(Out.good()) << Path;
}

// Index of the first trace line equal to Line, or -1.
long IndexOf(const std::vector<std::string>& Lines, const std::string& Line) {
  const auto It = std::find(Lines.begin(), Lines.end(), Line);
  // Returning a position lets callers check order with EXPECT_LT as well as presence with
  // EXPECT_NE against -1.
  return It == Lines.end() ? -1 : It - Lines.begin();
}

// Each test gets its own temporary folder and a store already holding KContentKey.
class ContentStoreTest : public ::testing::Test {
protected:
  ContentStoreTest() {
    // The process id and the test name keep folders of concurrent runs and of different tests
    // apart; the folder is cleared first so leftovers of an earlier run cannot be read.
    Folder = fs::temp_directory_path() / ("lanternfold-store-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(Folder);
    fs::create_directories(Folder);
    // Every enciphered fixture is made with KContentKey, so the store needs the same key to get
    // the plain bytes back.
    Store.SetContentKey(KContentKey);
  }
  // remove_all deletes a symbolic link itself without following it, so the loop link made in the
  // external-files test is removed safely with the rest.
  ~ContentStoreTest() override { fs::remove_all(Folder); }

  // Builds a minimal ELF image with the archive appended after it, the layout LoadZipFromExe
  // reads; the path is always Folder/app, so a second call overwrites the first file.
  std::string WriteExe(const TBytes& Archive) {
    TBytes Image = MinimalElfImage();
    Image.insert(Image.end(), Archive.begin(), Archive.end());
    const fs::path Path = Folder / "app";
    WriteFile(Path, Image);
    return Path.string();
  }

  fs::path Folder;
  TContentStore Store;
};

// ---------------------------------------------------------------- archive

TEST_F(ContentStoreTest, ArchiveEntriesGoToTheListTheirBytesPick) {
  // The leading 0x89 and the 0xFF make this invalid UTF-8, which sends it to the binary list.
  const TBytes Png = {0x89, 'P', 'N', 'G', 0x00, 0x01, 0x02, 0xFF};
  const TBytes Photo = RandomBytes(300, 1);
  const TBytes Big = RandomBytes(1000, 2);
  // Valid UTF-8, with or without a byte order mark, goes to the text list; invalid sequences
  // (overlong, encoded surrogate) and even a valid U+FFFD go to the binary list; a .wtex suffix in
  // any letter case is deciphered, stripped and classified by the plain bytes.
  const TBytes Archive = TZipBuilder()
                             .AddDirectory("css/")
                             .Add("index.html", "<html>\xC3\xA4</html>")
                             .Add("css/site.css", "body{}", false)
                             .Add("img/logo.png", Png)
                             .Add("data/plain.dat", "12345")
                             .Add("bom.txt", "\xEF\xBB\xBFhello")
                             .Add("fffd.txt", "a\xEF\xBF\xBD" "b")
                             .Add("overlong.txt", "\xC0\xAF")
                             .Add("surrogate.txt", "\xED\xA0\x80")
                             .Add("empty.dat", "")
                             .Add("secret.html.WTEX", Enciphered(Bytes("<p>secret</p>")))
                             .Add("photo.jpg.wtex", Enciphered(Photo))
                             .Add("short.wtex", TBytes(7, 0x41))
                             .Add("wrong.txt.wtex", Enciphered(Bytes(std::string(200, 'w')), "another key"))
                             .Add("a=b.html", "eq")
                             .Add("Mixed/Case.JS", "x")
                             .Add("big.bin", Big)
                             .Build();
  // Created before loading so every line of the load is captured.
  TTraceCapture Capture;
  Store.LoadZipFromMemory(Archive);

  // Names keep archive order and their original letter case with the suffix removed; empty.dat and
  // short are in neither list, giving the 7 and 7 of the summary line.
  EXPECT_EQ(Store.TextFileNames(), (std::vector<std::string>{"index.html", "css/site.css", "data/plain.dat",
                                                             "bom.txt", "secret.html", "a=b.html", "Mixed/Case.JS"}));
  EXPECT_EQ(Store.BinaryFileNames(), (std::vector<std::string>{"img/logo.png", "fffd.txt", "overlong.txt",
                                                               "surrogate.txt", "photo.jpg", "wrong.txt", "big.bin"}));
  // The two-byte \xC3\xA4 makes this 13-character text 15 bytes, the size the "Loaded text file"
  // trace reports.
  EXPECT_EQ(Str(Store.FindTextFile("index.html").Bytes()), "<html>\xC3\xA4</html>");
  EXPECT_EQ(Str(Store.FindTextFile("bom.txt").Bytes()), "\xEF\xBB\xBFhello"); // the mark stays
  EXPECT_EQ(Str(Store.FindTextFile("secret.html").Bytes()), "<p>secret</p>");
  EXPECT_EQ(Store.FindBinaryFile("img/logo.png").Bytes().size(), Png.size());
  EXPECT_TRUE(std::ranges::equal(Store.FindBinaryFile("img/logo.png").Bytes(), Png));
  EXPECT_TRUE(std::ranges::equal(Store.FindBinaryFile("photo.jpg").Bytes(), Photo));
  EXPECT_TRUE(std::ranges::equal(Store.FindBinaryFile("big.bin").Bytes(), Big));
  EXPECT_NE(Str(Store.FindBinaryFile("wrong.txt").Bytes()), std::string(200, 'w')) << "a wrong key yields other bytes";
  EXPECT_TRUE(Store.FindTextFile("A=B.HTML")) << "a key holding \"=\" is found again";
  EXPECT_TRUE(Store.FindTextFile("mixed/case.js"));
  // empty.dat is still traced as loaded with 0 bytes, yet no entry for it remains.
  EXPECT_FALSE(Store.FindBinaryFile("empty.dat")) << "zero-byte files are never stored";
  EXPECT_FALSE(Store.FindBinaryFile("short")) << "a failed decipher stores nothing";

  const auto Lines = Capture.Lines();
  // File count 17 is the 16 files plus the css/ directory entry. Base64 sizes follow 4 characters
  // per 3 bytes plus CRLF every 76: 8 bytes give 12, and 300 bytes give 400 characters in five
  // full lines plus 20, so 5 CRLFs make 410. The double space in the "Loaded binary file" lines is
  // part of the expected text.
  for (const std::string& Line : {
           std::string("Zip opened successfully. File count: 17"),
           std::string("Skipping directory: css/"),
           std::string("Loaded text file: index.html (15 bytes)"),
           std::string("Loaded binary file: img/logo.png (8 bytes,  Base64: 12 chars)"),
           std::string("Loaded binary file: empty.dat (0 bytes,  Base64: 0 chars)"),
           std::string("Processing encrypted file: secret.html.WTEX -> secret.html"),
           std::string("Decrypted text file: secret.html.WTEX -> secret.html (13 bytes)"),
           std::string("Decrypted binary file: photo.jpg.wtex -> photo.jpg (300 bytes, Base64: 410 chars)"),
           std::string("Processing encrypted file: short.wtex -> short"),
           std::string("Successfully loaded 7 text files and 7 binary files to memory VFS"),
       })
    EXPECT_NE(IndexOf(Lines, Line), -1) << Line;
  // The error line must carry some reason after the colon; its wording is not fixed by this test.
  const std::string DecryptError = "ERROR: Failed to decrypt short.wtex: ";
  EXPECT_TRUE(std::ranges::any_of(Lines, [&](const std::string& L) {
    return L.starts_with(DecryptError) && L.size() > DecryptError.size();
  }));
  // The summary has to be the very last line, after every per-entry line.
  EXPECT_EQ(Lines.back(), "Successfully loaded 7 text files and 7 binary files to memory VFS");
}

// Keys compare without letter case, so DUP.TXT and same.txt repeat earlier entries.
TEST_F(ContentStoreTest, RepeatedArchiveNamesReadTheFirstEntry) {
  const TBytes Archive = TZipBuilder()
                             .Add("dup.txt", "first")
                             .Add("x.txt", "x")
                             .Add("DUP.TXT", "second!")
                             .Add("same.txt", "one")
                             .Add("same.txt", "two")
                             .Build();
  TTraceCapture Capture;
  Store.LoadZipFromMemory(Archive);
  // The later name replaces the earlier entry in place, with the first entry's bytes.
  EXPECT_EQ(Store.TextFileNames(), (std::vector<std::string>{"DUP.TXT", "x.txt", "same.txt"}));
  // The lowercase spelling still finds the entry now listed as DUP.TXT, holding "first".
  EXPECT_EQ(Str(Store.FindTextFile("dup.txt").Bytes()), "first");
  EXPECT_EQ(Str(Store.FindTextFile("same.txt").Bytes()), "one");
  // The later name is traced with the first entry's 5 bytes, not the 7 of "second!".
  EXPECT_NE(IndexOf(Capture.Lines(), "Loaded text file: DUP.TXT (5 bytes)"), -1);
}

TEST_F(ContentStoreTest, EmptyFilesAndKeysSharedByBothLists) {
  const TBytes Archive = TZipBuilder()
                             .Add("x.bin.wtex", Enciphered(RandomBytes(40, 3)))
                             .Add("x.bin", "")                    // removes the binary x.bin
                             .Add("t.txt.wtex", Enciphered(Bytes("text")))
                             .Add("t.txt", "")                    // the text list keeps t.txt
                             .Add("k.dat", RandomBytes(16, 4))
                             .Add("k.dat.wtex", Enciphered(Bytes("now text"))) // same key, other list
                             .Build();
  Store.LoadZipFromMemory(Archive);
  // x.bin first held 40 deciphered binary bytes; the empty entry then removed it.
  EXPECT_FALSE(Store.FindBinaryFile("x.bin"));
  // The empty t.txt never touches the text list, so the deciphered "text" remains.
  EXPECT_EQ(Str(Store.FindTextFile("t.txt").Bytes()), "text");
  // k.dat lives in both lists at once: random bytes as binary, deciphered text as text, with no
  // removal across lists.
  EXPECT_TRUE(Store.FindBinaryFile("k.dat"));
  EXPECT_TRUE(Store.FindTextFile("k.dat"));

  // The text entry wins the lookup, and its bytes are handed out as they are rather than Base64-decoded.
  EXPECT_TRUE(Store.IsMemoryFileBinary("k.dat"));
  const TVfsFile Found = Store.GetMemoryFileContent("k.dat");
  EXPECT_FALSE(Found.IsBinary());
  const auto Stream = Store.GetMemoryFileStream("k.dat");
  ASSERT_TRUE(Stream);
  EXPECT_EQ(Str(*Stream), "now text");
}

TEST_F(ContentStoreTest, ListRulesReplaceInPlaceRemoveAndAppend) {
  Store.StoreFile("a.txt", Bytes("1"));
  Store.StoreFile("b.txt", Bytes("2"));
  // A case-insensitive match replaces a.txt at its position and takes the new spelling, so A.TXT
  // stays first.
  Store.StoreFile("A.TXT", Bytes("one"));
  EXPECT_EQ(Store.TextFileNames(), (std::vector<std::string>{"A.TXT", "b.txt"}));
  EXPECT_EQ(Str(Store.FindTextFile("a.txt").Bytes()), "one");

  // {0xFF, 0x00} is not UTF-8, so all three go to the binary list.
  for (const char* Name : {"x.png", "y.png", "z.png"}) Store.StoreFile(Name, TBytes{0xFF, 0x00});
  // Empty bytes remove the matching binary entry regardless of letter case, and the later entries
  // close the gap.
  Store.StoreFile("Y.PNG", {});
  EXPECT_EQ(Store.BinaryFileNames(), (std::vector<std::string>{"x.png", "z.png"}));
  EXPECT_EQ(Store.BinaryFileCount(), 2u);
  // Storing y.png again appends it at the end instead of reclaiming its old slot.
  Store.StoreFile("y.png", TBytes{0xFE});
  EXPECT_EQ(Store.BinaryFileNames(), (std::vector<std::string>{"x.png", "z.png", "y.png"}));
  // Empty bytes never reach the text list: they cannot remove a text file.
  Store.StoreFile("b.txt", {});
  EXPECT_TRUE(Store.FindTextFile("b.txt"));
}

// Case folding reaches UTF-8 letters beyond ASCII, while bytes that are not valid UTF-8 are
// compared as they are.
TEST_F(ContentStoreTest, LetterCaseFoldingCoversNonAsciiLetters) {
  Store.StoreFile("\xC3\x84rger/\xC3\x96l.txt", Bytes("umlaut"));  // "Ärger/Öl.txt"
  Store.StoreFile("\xCE\xA3\xCE\xA3.css", Bytes("sigma"));            // "ΣΣ.css"
  Store.StoreFile("raw\xFF.bin", TBytes{0x80});
  // Ä/ä and Ö/ö fold to each other, and the ASCII letters around them fold too.
  EXPECT_TRUE(Store.FindTextFile("\xC3\xA4RGER/\xC3\xB6L.TXT"));     // "äRGER/öL.TXT"
  // Capital sigma matches both the ordinary lowercase σ and the final form ς.
  EXPECT_TRUE(Store.FindTextFile("\xCF\x83\xCF\x82.CSS"));           // "σς.CSS"
  // ASCII letters still fold around the invalid 0xFF byte.
  EXPECT_TRUE(Store.FindBinaryFile("RAW\xFF.BIN"));
  // A different raw byte never matches.
  EXPECT_FALSE(Store.FindBinaryFile("raw\xFE.bin"));
  EXPECT_FALSE(Store.FindBinaryFile("raw\xC3\xBF.bin")) << "a stray byte is not the letter of the same value";
}

TEST_F(ContentStoreTest, LoadZipFromExeReadsTheAppendedArchive) {
  // 200000 random bytes, added uncompressed, are far larger than the ELF image they follow and
  // must come back intact.
  const TBytes Payload = RandomBytes(200000, 5);
  const std::string Exe = WriteExe(
      TZipBuilder().Add("index.html", "<h1>hi</h1>").Add("media/clip.bin", Payload, false).Build());
  // Stored before loading to show that a load starts from an empty store.
  Store.StoreFile("stale.txt", Bytes("from before"));
  TTraceCapture Capture;
  Store.LoadZipFromExe(Exe);
  EXPECT_FALSE(Store.FindTextFile("stale.txt")) << "loading starts from an empty store";
  EXPECT_EQ(Str(Store.FindTextFile("index.html").Bytes()), "<h1>hi</h1>");
  EXPECT_TRUE(std::ranges::equal(Store.FindBinaryFile("media/clip.bin").Bytes(), Payload));
  const auto Lines = Capture.Lines();
  ASSERT_FALSE(Lines.empty());
  // The first line names the executable; extracting the overlay is traced before the archive is
  // opened.
  EXPECT_EQ(Lines.front(), "Loading zip from exe file: " + Exe);
  EXPECT_LT(IndexOf(Lines, "ExtractAppendedZipToStream: Successfully extracted overlay to memory stream"),
            IndexOf(Lines, "Zip opened successfully. File count: 2"));
}

TEST_F(ContentStoreTest, LoadZipFromExeWithoutArchiveShowsAMessageAndStaysEmpty) {
  std::vector<std::string> Messages;
  // The sink receives one user-facing message per failure, without the "ERROR: " prefix; the
  // missing-file one adds the current folder after a CRLF.
  Store.SetMessageSink([&](const std::string& Text) { Messages.push_back(Text); });
  // Read up front because both the trace and the message embed the current directory.
  const std::string Cwd = fs::current_path().string();

  TTraceCapture Capture;
  // The store is emptied even though this load fails, leaving zero text files.
  Store.StoreFile("stale.txt", Bytes("x"));
  const std::string Missing = (Folder / "missing").string();
  Store.LoadZipFromExe(Missing);
  EXPECT_EQ(Store.TextFileCount(), 0u);
  EXPECT_NE(IndexOf(Capture.Lines(), "ERROR: Exe file not found: " + Missing), -1);
  EXPECT_NE(IndexOf(Capture.Lines(), "Current directory: " + Cwd), -1);

  // An ELF image with nothing appended: the file exists but holds no archive.
  const std::string Bare = WriteExe({});
  Store.LoadZipFromExe(Bare);
  EXPECT_NE(IndexOf(Capture.Lines(), "ERROR: Failed to extract appended zip from: " + Bare), -1);
  EXPECT_THAT(Messages, ElementsAre("Exe file not found: " + Missing + "\r\nCurrent dir: " + Cwd,
                                    "Failed to extract appended zip from: " + Bare));
}

TEST_F(ContentStoreTest, DamagedArchivesFailWithTheReadersErrorKeepingWhatWasStored) {
  // a.txt and b.txt are added uncompressed so their letter runs can be found literally below;
  // c.txt is the deflated entry FlipDeflated targets.
  const TBytes Good = TZipBuilder()
                          .Add("a.txt", "AAAAAAAAAAAAAAAA", false)
                          .Add("b.txt", "BBBBBBBBBBBBBBBB", false)
                          .Add("c.txt", std::string(5000, 'c'))
                          .Build();
  // Each case starts from its own copy of Good, so the changes never accumulate.
  auto Damaged = [&](const std::function<void(TBytes&)>& Change) {
    TBytes Copy = Good;
    Change(Copy);
    return Copy;
  };
  // Flips the low bit of the first occurrence of Text; a missing Text fails the assertion and
  // leaves the lambda.
  auto FlipFirst = [](TBytes& Data, std::string_view Text) {
    const auto It = std::search(Data.begin(), Data.end(), Text.begin(), Text.end());
    ASSERT_NE(It, Data.end());
    *It ^= 0x01;
  };
  // Flips a byte inside the compressed data of the third entry (c.txt).
  auto FlipDeflated = [](TBytes& Data) {
    const std::string_view Signature("PK\x03\x04", 4);
    // Searches for the local header signature three times, stepping one byte past each match so
    // the same header is not found again.
    auto It = Data.begin();
    for (int Entry = 0; Entry < 3; ++Entry) {
      if (Entry > 0) ++It;
      It = std::search(It, Data.end(), Signature.begin(), Signature.end());
      ASSERT_NE(It, Data.end());
    }
    const size_t Header = static_cast<size_t>(It - Data.begin());
    // Local header fields: name length at offset 26 and extra length at 28, both little-endian
    // 16-bit; entry data starts at offset 30 plus both lengths.
    const size_t NameLength = Data[Header + 26] | Data[Header + 27] << 8;
    const size_t ExtraLength = Data[Header + 28] | Data[Header + 29] << 8;
    // For c.txt, NameLength is 5, so with no extra field the byte at Header + 37 is changed; at()
    // throws rather than writing past the end.
    Data.at(Header + 30 + NameLength + ExtraLength + 2) ^= 0x55;
  };
  struct TCase {
    const char* What;
    TBytes Archive;
    bool KeepsA; // entries before the damaged one stay stored
  };
  // Cut in half, the archive loses its trailing central directory and nothing is stored; the two
  // changed-data cases damage b.txt or c.txt, after a.txt was already stored.
  const TCase Cases[] = {
      {"not an archive", Bytes("this is not a zip archive at all"), false},
      {"empty", {}, false},
      {"truncated", TBytes(Good.begin(), Good.begin() + static_cast<long>(Good.size() / 2)), false},
      {"stored data changed", Damaged([&](TBytes& D) { FlipFirst(D, "BBBBBBBB"); }), true},
      {"deflated data changed", Damaged(FlipDeflated), true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // A fresh store per case, so entries from one case never reach the next; it holds no key,
    // which these plain entries do not need.
    TContentStore Fresh;
    // The same error type is expected whether the archive cannot be opened or one entry's data is
    // damaged.
    EXPECT_THROW(Fresh.LoadZipFromMemory(Case.Archive), EHostError);
    EXPECT_EQ(static_cast<bool>(Fresh.FindTextFile("a.txt")), Case.KeepsA);
  }
  // The same through the executable.
  EXPECT_THROW(Store.LoadZipFromExe(WriteExe(Bytes("PK\x03\x04 but nothing more than that"))), EHostError);
}

// ---------------------------------------------------------------- external files

TEST_F(ContentStoreTest, ExternalFilesAreLoadedRecursivelyUnderBackslashKeys) {
  // Folder/app is used as a directory here, not as the file WriteExe writes.
  const fs::path Root = Folder / "app";
  const TBytes Picture = RandomBytes(64, 6);
  // The .webex suffix is recognised in any letter case and stripped from the key.
  WriteFile(Root / "top.webex", Enciphered(Bytes("top text")));
  WriteFile(Root / "upper.txt.WEBEX", Enciphered(Bytes("upper")));
  // A leading dot does not hide a file from the scan.
  WriteFile(Root / ".hidden.webex", Enciphered(Bytes("hidden")));
  // Seven bytes fail to decipher: traced as an error, not stored and not counted.
  WriteFile(Root / "bad.webex", TBytes(7, 1));
  // Files without the .webex suffix are left alone.
  WriteFile(Root / "plain.txt", Bytes("not enciphered, not loaded"));
  WriteFile(Root / "sub" / "page.html.webex", Enciphered(Bytes("<p>page</p>")));
  WriteFile(Root / "sub" / "deeper" / "img.png.webex", Enciphered(Picture));
  // A folder whose name ends in .webex is walked as a folder, and its name stays in the key.
  WriteFile(Root / "folder.webex" / "inner.txt.webex", Enciphered(Bytes("inner")));
  // A link back to Root; the final count of 6 shows nothing is loaded through it.
  fs::create_directory_symlink(Root, Root / "sub" / "loop");

  // An external file replaces an archive entry with the same key in the same list.
  Store.LoadZipFromMemory(TZipBuilder().Add("top", "from the archive").Build());
  TTraceCapture Capture;
  // The trailing slash is kept, so it appears in every full path traced below.
  Store.LoadExternalEncryptedFiles(Root.string() + "/");
  const auto Lines = Capture.Lines();

  // The external file replaced the archive's "from the archive" entry.
  EXPECT_EQ(Str(Store.FindTextFile("top").Bytes()), "top text");
  // Five text files: top (replacing, not adding), upper.txt, .hidden, sub\page.html and
  // folder.webex\inner.txt; img.png is the one binary file.
  EXPECT_EQ(Store.TextFileCount(), 5u);
  EXPECT_EQ(Str(Store.FindTextFile("upper.txt").Bytes()), "upper");
  EXPECT_EQ(Str(Store.FindTextFile(".hidden").Bytes()), "hidden");
  // Keys join subfolders with a backslash, whatever separator the file system gives.
  EXPECT_EQ(Str(Store.FindTextFile("sub\\page.html").Bytes()), "<p>page</p>");
  EXPECT_EQ(Str(Store.FindTextFile("folder.webex\\inner.txt").Bytes()), "inner");
  EXPECT_TRUE(std::ranges::equal(Store.FindBinaryFile("sub\\deeper\\img.png").Bytes(), Picture));
  EXPECT_EQ(Str(*Store.GetMemoryFileStream("sub/page.html")), "<p>page</p>") << "found through the / form";

  const std::string R = Root.string() + "/";
  EXPECT_EQ(Lines.front(), "Scanning for external encrypted (.webex) files in: " + R);
  // Six counts each deciphered file, text and binary alike, but not bad.webex.
  EXPECT_EQ(Lines.back(), "Loaded 6 external encrypted files");
  EXPECT_NE(IndexOf(Lines, "Loaded external binary file: sub\\deeper\\img.png (64 bytes)"), -1);
  EXPECT_NE(IndexOf(Lines, "Loaded external text file: sub\\page.html (11 bytes)"), -1);
  EXPECT_TRUE(std::ranges::any_of(Lines, [&](const std::string& L) {
    return L.starts_with("ERROR: Failed to decrypt external file " + R + "bad.webex: ");
  }));
  // A folder's own files come before its subfolders, and each subfolder is finished before the next.
  const long Top = IndexOf(Lines, "Loading external encrypted file: " + R + "top.webex -> top");
  // The traced source path uses "/" as the file system gives it, while the key uses "\".
  const long Page = IndexOf(Lines, "Loading external encrypted file: " + R + "sub/page.html.webex -> sub\\page.html");
  const long Deep = IndexOf(Lines, "Loading external encrypted file: " + R +
                                       "sub/deeper/img.png.webex -> sub\\deeper\\img.png");
  ASSERT_NE(Top, -1);
  EXPECT_LT(Top, Page);
  EXPECT_LT(Page, Deep);
}

TEST_F(ContentStoreTest, ExternalFolderThatIsMissingIsTraced) {
  TTraceCapture Capture;
  const std::string Missing = (Folder / "nowhere").string() + "/";
  Store.LoadExternalEncryptedFiles(Missing);
  // A missing folder yields only this line, with no scan line and no summary count.
  EXPECT_THAT(Capture.Lines(), ElementsAre("LoadExternalEncryptedFiles: Directory not found: " + Missing));
}

// ---------------------------------------------------------------- lookups

class ContentLookupTest : public ::testing::Test {
protected:
  // Four text and two binary entries, mixing "/" and "\" keys and one with capitals; nothing is
  // enciphered, so no key is set.
  ContentLookupTest() {
    Store.StoreFile("index.html", Bytes("<index>"));
    Store.StoreFile("js/app.js", Bytes("app();"));
    Store.StoreFile("notes\\readme.txt", Bytes("readme"));
    Store.StoreFile("Docs/Guide.md", Bytes("# guide"));
    Store.StoreFile("img/logo.png", TBytes{0x89, 0x50});
    Store.StoreFile("fonts\\icon.woff", TBytes{0xF0, 0x00});
  }
  TContentStore Store;
};

TEST_F(ContentLookupTest, LookupOrderAndItsTraces) {
  struct TCase {
    std::string Request;
    std::string FoundName; // empty: not found
    bool Binary;
    std::string Outcome;   // the last trace line
  };
  // Lookup goes in order: exact key in the text list, then the binary list, then with "/" turned
  // into "\" in both, then a case-sensitive partial match over text files only. The normalized
  // binary trace shows the converted request, the partial trace the stored name.
  const TCase Cases[] = {
      {"Index.HTML", "index.html", false, "GetMemoryFileContent: Found direct text match: Index.HTML"},
      {"IMG/LOGO.PNG", "img/logo.png", true, "GetMemoryFileContent: Found direct binary match: IMG/LOGO.PNG"},
      {"notes/readme.txt", "notes\\readme.txt", false,
       "GetMemoryFileContent: Found normalized text match: notes\\readme.txt"},
      {"Fonts/Icon.woff", "fonts\\icon.woff", true,
       "GetMemoryFileContent: Found normalized binary match: Fonts\\Icon.woff"},
      {"app.js", "js/app.js", false, "GetMemoryFileContent: Found partial match: js/app.js"},
      {"guide.md", "", false, "GetMemoryFileContent: NOT FOUND: guide.md"}, // partial match keeps letter case
      {"logo.png", "", false, "GetMemoryFileContent: NOT FOUND: logo.png"}, // binary files are never partial
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    TTraceCapture Capture;
    // When nothing is found, Name() is empty and IsBinary() is false.
    const TVfsFile File = Store.GetMemoryFileContent(Case.Request);
    EXPECT_EQ(File.Name(), Case.FoundName);
    EXPECT_EQ(File.IsBinary(), Case.Binary);
    const auto Lines = Capture.Lines();
    // The counts are the list sizes, 4 and 2, traced before any search step.
    EXPECT_EQ(Lines.front(), "GetMemoryFileContent: Looking for \"" + Case.Request +
                                 "\" (Text: 4 files, Binary: 2 files)");
    EXPECT_EQ(Lines.back(), Case.Outcome);
  }
}

TEST_F(ContentLookupTest, PartialSearchListsTextFilesUpToTheMatch) {
  TTraceCapture Capture;
  EXPECT_EQ(Store.GetMemoryFileContent("app.js").Text(), "app();");
  // The partial search lists text files one by one and stops at the first match, here the second
  // entry.
  EXPECT_THAT(Capture.Lines(),
              ElementsAre(HasSubstr("Looking for"), "GetMemoryFileContent: Available files:",
                          "  [0] \"index.html\"", "  [1] \"js/app.js\"",
                          "GetMemoryFileContent: Found partial match: js/app.js"));
  Capture.Clear();
  // An empty request lists every text file and finds nothing.
  EXPECT_FALSE(Store.GetMemoryFileContent(""));
  // The NOT FOUND line ends with the empty request, so nothing follows its colon and space.
  EXPECT_THAT(Capture.Lines(),
              ElementsAre("GetMemoryFileContent: Looking for \"\" (Text: 4 files, Binary: 2 files)",
                          "GetMemoryFileContent: Available files:", "  [0] \"index.html\"",
                          "  [1] \"js/app.js\"", "  [2] \"notes\\readme.txt\"", "  [3] \"Docs/Guide.md\"",
                          "GetMemoryFileContent: NOT FOUND: "));
}

TEST_F(ContentLookupTest, MemoReceivesTheMarkedLinesOnly) {
  std::vector<std::string> Memo;
  // The memo sink gets the request and outcome lines but not the file listing between them.
  Store.SetMemoSink([&](const std::string& Line) { Memo.push_back(Line); });
  Store.GetMemoryFileContent("app.js");
  EXPECT_THAT(Memo, ElementsAre("GetMemoryFileContent: Looking for \"app.js\" (Text: 4 files, Binary: 2 files)",
                                "GetMemoryFileContent: Found partial match: js/app.js"));
  Memo.clear();
  // A header with the count, then one numbered line per binary key in list order with its stored
  // spelling.
  Store.ListBinaryFiles();
  EXPECT_THAT(Memo, ElementsAre("=== VFS Binary Files (2 files) ===", "[0] img/logo.png", "[1] fonts\\icon.woff"));
}

TEST_F(ContentLookupTest, BinaryTestAndStreamsAndPictures) {
  EXPECT_TRUE(Store.IsMemoryFileBinary("IMG/logo.png"));
  // The "/" form finds the backslash key here as well.
  EXPECT_TRUE(Store.IsMemoryFileBinary("fonts/icon.woff"));
  EXPECT_FALSE(Store.IsMemoryFileBinary("index.html"));
  // No partial matching here either: a bare file name does not find img/logo.png.
  EXPECT_FALSE(Store.IsMemoryFileBinary("logo.png"));

  const auto Logo = Store.GetMemoryFileStream("img/logo.png");
  ASSERT_TRUE(Logo);
  EXPECT_EQ(Logo->data(), Store.FindBinaryFile("img/logo.png").Bytes().data()) << "a view, not a copy";
  EXPECT_FALSE(Store.GetMemoryFileStream("missing.png"));

  TTraceCapture Capture;
  TBytes Seen;
  // The callback receives the stored bytes; true means it returned without throwing.
  EXPECT_TRUE(Store.LoadImageFromVFS("img/logo.png", [&](std::span<const uint8_t> B) { Seen.assign(B.begin(), B.end()); }));
  EXPECT_EQ(Seen, (TBytes{0x89, 0x50}));
  // The callback is called for a text file too; its exception makes the call return false and its
  // message is traced.
  EXPECT_FALSE(Store.LoadImageFromVFS("index.html", [](std::span<const uint8_t>) {
    throw EHostError("Unknown picture format");
  }));
  // For a missing file the callback is never called.
  EXPECT_FALSE(Store.LoadImageFromVFS("none.png", [](std::span<const uint8_t>) { FAIL() << "not called"; }));
  const auto Lines = Capture.Lines();
  EXPECT_NE(IndexOf(Lines, "LoadImageFromVFS: Successfully loaded img/logo.png"), -1);
  EXPECT_NE(IndexOf(Lines, "LoadImageFromVFS: Exception loading index.html: Unknown picture format"), -1);
  EXPECT_NE(IndexOf(Lines, "LoadImageFromVFS: Failed to open stream for none.png"), -1);
}

TEST(ContentValueTest, BinaryValuesAreBase64InLinesOf76) {
  TContentStore Store;
  // One byte 0xFF encodes to "/w==", with two padding characters.
  Store.StoreFile("m", TBytes{0xFF});
  EXPECT_EQ(Store.FindBinaryFile("m").Value(), "/w==");
  // 60 bytes of 0x80 give 80 characters: 19 groups of "gICA" fill the first 76-character line,
  // then CRLF and the last group.
  Store.StoreFile("high", TBytes(60, 0x80));
  std::string FirstLine;
  for (int I = 0; I < 19; ++I) FirstLine += "gICA";
  EXPECT_EQ(Store.FindBinaryFile("high").Value(), FirstLine + "\r\n" + "gICA");

  // Sizes 1, 8, 15 and so on up to 400; the step of 7 cycles through every remainder modulo 3, so
  // each padding case is covered.
  for (size_t Size = 1; Size <= 400; Size += 7) {
    const TBytes Data = RandomBytes(Size, static_cast<uint32_t>(Size));
    const std::string Text = EncodeBase64Lines(Data);
    // Base64TextLength must predict the full text length, line breaks included.
    ASSERT_EQ(Text.size(), Base64TextLength(Size)) << Size;
    std::string Joined;
    // Each step of 78 covers 76 characters plus the CRLF.
    for (size_t At = 0; At < Text.size(); At += 78) {
      const std::string Line = Text.substr(At, 76);
      // Every line is 76 characters long except possibly the last.
      EXPECT_TRUE(Line.size() == 76 || At + Line.size() == Text.size()) << Size;
      if (At + 76 < Text.size()) {
        EXPECT_EQ(Text.substr(At + 76, 2), "\r\n") << Size;
      }
      Joined += Line;
    }
    TBytes Decoded(Joined.size());
    // EVP_DecodeBlock takes the unbroken text, so the lines are joined first.
    const int Length = EVP_DecodeBlock(Decoded.data(), reinterpret_cast<const unsigned char*>(Joined.data()),
                                       static_cast<int>(Joined.size()));
    ASSERT_GE(Length, 0);
    // For Size 1, four characters decode to 3 bytes and (3 - 1) % 3 = 2 are dropped, leaving 1; a
    // Size divisible by 3 drops nothing.
    Decoded.resize(static_cast<size_t>(Length) - (3 - Size % 3) % 3); // EVP keeps the padding's zero bytes
    EXPECT_EQ(Decoded, Data) << Size;
  }
}

} // namespace
} // namespace Lanternfold
