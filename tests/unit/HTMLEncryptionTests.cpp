// The enciphered-file format, checked against the openssl command line as an independent implementation, and
// the settings password kept scrambled in the program's resources.
#include "HostError.h"
#include "TextUtils.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"

#include <gtest/gtest.h>

#include "../unit_support/TestSupport.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Passed to posix_spawnp so that openssl runs with this process's environment.
extern char** environ;

namespace Lanternfold {
namespace {

// Temporary folders of these tests carry their own prefix.
struct TTempFolder : Lanternfold::Testing::TTempFolder {
  // Every fixture made here is a distinct folder, and each test's files go under it with
  // Folder.File(name).
  TTempFolder() : Lanternfold::Testing::TTempFolder("lanternfold-cipher") {}
};

namespace fs = std::filesystem;
using TBytes = std::vector<uint8_t>;

// Copies the text byte for byte with no terminator, so UTF-8 text stays in its encoded form.
TBytes Bytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

// Deterministic filler: the same Count and Seed always give the same bytes, each one the low 8
// bits of an mt19937 draw.
TBytes PatternBytes(size_t Count, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  TBytes Out(Count);
  for (auto& B : Out) B = static_cast<uint8_t>(Gen());
  return Out;
}

// Lowercase hex with two digits per byte, e.g. {0xAB, 0x01} becomes "ab01". This is the form
// openssl takes for -K and -iv.
std::string Hex(const TBytes& Data) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (uint8_t B : Data) {
    Out.push_back(Digits[B >> 4]);
    Out.push_back(Digits[B & 15]);
  }
  return Out;
}

// Does no bounds check, so From + Count must not exceed Data.size().
TBytes Slice(const TBytes& Data, size_t From, size_t Count) {
  return TBytes(Data.begin() + static_cast<std::ptrdiff_t>(From),
                Data.begin() + static_cast<std::ptrdiff_t>(From + Count));
}

void Append(TBytes& To, const TBytes& Part) { To.insert(To.end(), Part.begin(), Part.end()); }

// Expects Call to throw EHostError with exactly Message.
void ExpectHostError(const std::function<void()>& Call, const std::string& Message) {
  // Only EHostError is caught, so any other exception leaves the test as an error. A call that
  // returns normally is recorded as a failure.
  try {
    Call();
    ADD_FAILURE() << "no error, expected: " << Message;
  } catch (const EHostError& E) {
    EXPECT_EQ(E.what(), Message);
  }
}

// A folder of its own under the temporary directory, removed with the fixture.

void WriteFile(const std::string& Path, const TBytes& Data) {
  // The trunc flag drops any older, longer content. ASSERT_TRUE only returns from this helper, not
  // from the calling test.
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  ASSERT_TRUE(Out.good()) << Path;
}

// A file that cannot be opened reads as an empty vector.
TBytes ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Runs openssl with the given arguments (no shell); returns its exit status, or -1 when it cannot start.
int RunOpenssl(const std::vector<std::string>& Args) {
  std::vector<char*> Argv;
  std::string Program = "openssl";
  Argv.push_back(Program.data());
  // The strings are copied because execution needs writable char pointers. Copy and Program must
  // stay alive until the spawn returns.
  std::vector<std::string> Copy = Args;
  for (auto& A : Copy) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  // posix_spawnp looks up "openssl" on PATH. A missing tool gives -1, which fails the callers'
  // EXPECT_EQ against 0.
  if (posix_spawnp(&Pid, "openssl", nullptr, nullptr, Argv.data(), environ) != 0) return -1;
  int Status = 0;
  if (waitpid(Pid, &Status, 0) != Pid) return -1;
  // A child killed by a signal also counts as -1.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// The openssl command line as the reference: SHA-256 key from `openssl dgst`, whole blocks with
// aes-256-cbc -nopad, the tail with aes-256-cfb8 from the last ciphertext block (or the initial register).
class TOpensslReference {
public:
  // Keeps only a reference, so the folder must outlive this object.
  explicit TOpensslReference(const TTempFolder& Folder) : FFolder(Folder) {}

  // The key is the SHA-256 digest of the password's bytes exactly as given (32 bytes, 64 hex
  // digits). The password is not trimmed or re-encoded.
  std::string KeyHex(const std::string& Password) {
    const std::string PasswordFile = FFolder.File("password"), KeyFile = FFolder.File("key");
    WriteFile(PasswordFile, Bytes(Password));
    EXPECT_EQ(RunOpenssl({"dgst", "-sha256", "-binary", "-out", KeyFile, PasswordFile}), 0)
        << "the openssl command line is required for this test";
    const TBytes Key = ReadFile(KeyFile);
    EXPECT_EQ(Key.size(), 32u);
    return Hex(Key);
  }

  TBytes Cipher(bool Encrypt, const std::string& Mode, const std::string& KeyHex, const TBytes& IV16,
                const TBytes& Input) {
    // Empty input skips openssl entirely. This happens for the CBC part when the plaintext is
    // under 16 bytes, and for the tail when its size is a multiple of 16.
    if (Input.empty()) return {};
    const std::string In = FFolder.File("in"), Out = FFolder.File("out");
    WriteFile(In, Input);
    // With -nopad, CBC needs whole 16-byte blocks, which Encipher guarantees. The same "in" and
    // "out" files are reused and overwritten on each call.
    std::vector<std::string> Args = {"enc", "-" + Mode, Encrypt ? "-e" : "-d", "-nopad", "-K", KeyHex,
                                     "-iv", Hex(IV16), "-in", In, "-out", Out};
    EXPECT_EQ(RunOpenssl(Args), 0) << "openssl enc -" << Mode;
    return ReadFile(Out);
  }

  // Enciphers Plain into the file format with the given 8-byte initialisation value.
  TBytes Encipher(const TBytes& Plain, const std::string& Password, const TBytes& IV8) {
    const std::string Key = KeyHex(Password);
    // Splits the plaintext into whole blocks and a tail, e.g. 20 bytes gives Whole = 16 and a
    // 4-byte tail; 15 bytes gives Whole = 0.
    const size_t Whole = Plain.size() - Plain.size() % 16;
    TBytes Register = IV8;
    // The 8-byte initialisation value, zero-extended to 16 bytes, is the first register for CBC.
    Register.resize(16, 0);
    TBytes Out = IV8;
    const TBytes Blocks = Cipher(true, "aes-256-cbc", Key, Register, Slice(Plain, 0, Whole));
    Append(Out, Blocks);
    // The tail's CFB8 register continues from the last ciphertext block, e.g. bytes 8..23 of Out
    // for 20 bytes of input. With no whole block, it stays the padded initialisation value.
    if (Whole > 0) Register = Slice(Blocks, Whole - 16, 16);
    Append(Out, Cipher(true, "aes-256-cfb8", Key, Register, Slice(Plain, Whole, Plain.size() - Whole)));
    return Out;
  }

private:
  const TTempFolder& FFolder;
};

// ---------------------------------------------------------------- format, against the reference

class TCipherReferenceTest : public ::testing::TestWithParam<size_t> {};

TEST_P(TCipherReferenceTest, MatchesOpensslBothWays) {
  const size_t Size = GetParam();
  // Blanks and non-ASCII characters make sure the key comes from the raw UTF-8 bytes, untrimmed.
  const std::string Password = " Pässwörd\xE2\x9C\x93 "; // UTF-8, blanks at both ends are part of the key
  // A seed derived from the size gives each parameter its own content.
  const TBytes Plain = PatternBytes(Size, static_cast<uint32_t>(Size) + 1);
  TTempFolder Folder;
  TOpensslReference Reference(Folder);

  // Ours enciphered: same as the reference given the same initialisation value.
  const TBytes Ours = THTMLEncryption::EncryptBytes(Plain, Password);
  // No padding and no tag: the output is the 8-byte initialisation value plus exactly one byte per
  // plaintext byte.
  ASSERT_EQ(Ours.size(), 8 + Size);
  // Feeding our own initialisation value to the reference must reproduce our bytes exactly.
  const TBytes Expected = Reference.Encipher(Plain, Password, Slice(Ours, 0, 8));
  EXPECT_TRUE(Ours == Expected) << "size " << Size;

  // Reference enciphered: ours deciphers it.
  const TBytes IV = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  // A fixed initialisation value checks that deciphering takes it from the data rather than
  // generating one.
  const TBytes Theirs = Reference.Encipher(Plain, Password, IV);
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(Theirs, Password) == Plain) << "size " << Size;
}

// The sizes sit around the format's limits: empty, below and at 8, around one block (15, 16, 17),
// a block plus a 4-byte tail, around two blocks, and 1 MiB.
INSTANTIATE_TEST_SUITE_P(Sizes, TCipherReferenceTest,
                         ::testing::Values(0, 7, 8, 15, 16, 17, 20, 31, 32, 1024 * 1024));

// ---------------------------------------------------------------- format edge cases

TEST(HTMLEncryptionTest, DecipherLengthLimits) {
  // Only an initialisation value: empty plaintext, no error.
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(TBytes(8, 0x5A), "pw").empty());
  // Seven bytes is one short of the initialisation value.
  ExpectHostError([] { THTMLEncryption::DecryptBytes(TBytes(7, 0x5A), "pw"); },
                  "Invalid encrypted file: too small to contain IV");
  ExpectHostError([] { THTMLEncryption::DecryptBytes({}, "pw"); },
                  "Invalid encrypted file: too small to contain IV");
  // Empty plaintext still yields the 8-byte initialisation value.
  EXPECT_EQ(THTMLEncryption::EncryptBytes({}, "pw").size(), 8u);
}

TEST(HTMLEncryptionTest, BlankPasswordFailsEveryOperation) {
  TTempFolder Folder;
  const std::string Source = Folder.File("source"), Dest = Folder.File("dest");
  WriteFile(Source, TBytes(32, 1));
  THTMLEncryption Cipher;
  // Blank means empty, whitespace only, or control characters only. The explicit length 2 keeps
  // the NUL byte in the string.
  for (const std::string& Blank : {std::string(), std::string(" \t\r\n "), std::string("\0\x1F", 2)}) {
    SCOPED_TRACE(Hex(Bytes(Blank)));
    std::istringstream In(std::string(32, 'x'));
    std::ostringstream Out;
    // All six entry points reject the password with the same message.
    ExpectHostError([&] { THTMLEncryption::EncryptBytes(TBytes(32, 1), Blank); }, "Password cannot be empty");
    ExpectHostError([&] { THTMLEncryption::DecryptBytes(TBytes(32, 1), Blank); }, "Password cannot be empty");
    ExpectHostError([&] { Cipher.EncryptStream(&In, &Out, Blank); }, "Password cannot be empty");
    ExpectHostError([&] { Cipher.DecryptStream(&In, &Out, Blank); }, "Password cannot be empty");
    ExpectHostError([&] { Cipher.EncryptFile(Source, Dest, Blank); }, "Password cannot be empty");
    ExpectHostError([&] { Cipher.DecryptFile(Source, Dest, Blank); }, "Password cannot be empty");
    // Neither stream call wrote anything before failing.
    EXPECT_TRUE(Out.str().empty());
  }
  // After all six failures, EncryptFile and DecryptFile never left Dest behind.
  EXPECT_FALSE(fs::exists(Dest)); // the password is checked before anything is created
}

TEST(HTMLEncryptionTest, PasswordIsHashedUntrimmed) {
  const TBytes Plain = Bytes("settings document, forty bytes long....");
  // The leading space is part of the key, so " secret" and "secret" give different keys.
  const TBytes Enciphered = THTMLEncryption::EncryptBytes(Plain, " secret");
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(Enciphered, " secret") == Plain);
  // There is no integrity check: deciphering with the wrong key just yields other bytes.
  const TBytes Other = THTMLEncryption::DecryptBytes(Enciphered, "secret");
  // A wrong password is not detected: same length, different bytes.
  EXPECT_EQ(Other.size(), Plain.size());
  EXPECT_FALSE(Other == Plain);
}

TEST(HTMLEncryptionTest, EachEncipheringTakesAFreshInitialisationValue) {
  const TBytes Plain = PatternBytes(20, 7);
  const TBytes First = THTMLEncryption::EncryptBytes(Plain, "pw");
  const TBytes Second = THTMLEncryption::EncryptBytes(Plain, "pw");
  // The two initialisation values are drawn afresh each time, so equal values would be a 1-in-2^64
  // coincidence. Equal plaintexts therefore encipher differently.
  EXPECT_FALSE(Slice(First, 0, 8) == Slice(Second, 0, 8));
  EXPECT_FALSE(First == Second);
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(First, "pw") == Plain);
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(Second, "pw") == Plain);
}

// ---------------------------------------------------------------- stream forms

TEST(HTMLEncryptionTest, StreamsWorkFromTheirCurrentPositions) {
  THTMLEncryption Cipher;
  // 16 + 4 bytes exercise both the CBC and the CFB8 paths.
  const std::string Plain = "0123456789abcdefXYZW"; // one whole block and a 4-byte tail

  std::istringstream PlainIn("skipped:" + Plain);
  // Skips the 8 characters of "skipped:" so only Plain is enciphered.
  PlainIn.seekg(8);
  std::ostringstream Enciphered;
  // Existing output must be kept: enciphering appends after "HEAD".
  Enciphered << "HEAD";
  Cipher.EncryptStream(&PlainIn, &Enciphered, "pw");
  const std::string Stored = Enciphered.str();
  // 4 for "HEAD", 8 for the initialisation value and 20 for the data make 32.
  ASSERT_EQ(Stored.size(), 4 + 8 + Plain.size());
  EXPECT_EQ(Stored.substr(0, 4), "HEAD");
  EXPECT_EQ(PlainIn.tellg(), std::streampos(8 + Plain.size())); // left at its end, not rewound

  std::istringstream CipherIn(Stored);
  CipherIn.seekg(4); // bytes before the position count as absent
  std::ostringstream Out;
  Out << "=";
  Cipher.DecryptStream(&CipherIn, &Out, "pw");
  EXPECT_EQ(Out.str(), "=" + Plain);

  // Seven bytes after the position are too few, however long the stream is.
  std::istringstream Short(std::string(20, 'x'));
  // Only 20 - 13 = 7 bytes remain after the position.
  Short.seekg(13);
  ExpectHostError([&] { Cipher.DecryptStream(&Short, &Out, "pw"); },
                  "Invalid encrypted file: too small to contain IV");
}

TEST(HTMLEncryptionTest, MissingStreamsAreReportedFirst) {
  THTMLEncryption Cipher;
  std::istringstream In("0123456789");
  std::ostringstream Out;
  // Streams are checked before the password, so the empty password is never reported here. The
  // input is checked before the output.
  ExpectHostError([&] { Cipher.DecryptStream(nullptr, &Out, ""); }, "Input stream is nil");
  ExpectHostError([&] { Cipher.EncryptStream(nullptr, nullptr, "pw"); }, "Input stream is nil");
  ExpectHostError([&] { Cipher.DecryptStream(&In, nullptr, ""); }, "Output stream is nil");
  ExpectHostError([&] { Cipher.EncryptStream(&In, nullptr, "pw"); }, "Output stream is nil");
}

TEST(HTMLEncryptionTest, UnseekableStreamIsReadToItsEnd) {
  // A stream buffer that cannot seek, like a pipe.
  class TPipeBuf : public std::stringbuf {
  public:
    using std::stringbuf::stringbuf;

  protected:
    // Both seek forms report failure, so tellg and seekg fail. Deciphering must then find the
    // length by reading to the end.
    pos_type seekoff(off_type, std::ios::seekdir, std::ios::openmode) override { return pos_type(-1); }
    pos_type seekpos(pos_type, std::ios::openmode) override { return pos_type(-1); }
  };
  // 200000 bytes is far more than one read of a typical stream buffer.
  const TBytes Plain = PatternBytes(200000, 3);
  const TBytes Stored = THTMLEncryption::EncryptBytes(Plain, "pw");
  TPipeBuf Buf(std::string(Stored.begin(), Stored.end()));
  std::istream In(&Buf);
  std::ostringstream Out;
  // A temporary instance is enough, so the object carries no state needed between calls.
  THTMLEncryption().DecryptStream(&In, &Out, "pw");
  EXPECT_TRUE(Bytes(Out.str()) == Plain);
}

// ---------------------------------------------------------------- file forms

TEST(HTMLEncryptionTest, FileRoundTripTruncatesTheDestination) {
  TTempFolder Folder;
  const std::string Plain = Folder.File("page.html"), Stored = Folder.File("page.webex"),
                    Back = Folder.File("back.html");
  const TBytes Content = PatternBytes(1000, 11);
  WriteFile(Plain, Content);
  // Back is prefilled with 5000 bytes; any stale remainder would make ReadFile differ from
  // Content.
  WriteFile(Back, TBytes(5000, 0xEE)); // longer than the result: must be truncated
  THTMLEncryption Cipher;
  Cipher.EncryptFile(Plain, Stored, "pw");
  // 8 + 1000 = 1008.
  EXPECT_EQ(fs::file_size(Stored), 8u + Content.size());
  Cipher.DecryptFile(Stored, Back, "pw");
  EXPECT_TRUE(ReadFile(Back) == Content);
}

TEST(HTMLEncryptionTest, FileInPlaceKeepsTheContent) {
  TTempFolder Folder;
  const std::string Path = Folder.File("in-place");
  const TBytes Content = PatternBytes(100, 5);
  WriteFile(Path, Content);
  THTMLEncryption Cipher;
  // Source and destination are the same path. The whole content must be read before the file is
  // rewritten: 100 bytes become 108 and then 100 again.
  Cipher.EncryptFile(Path, Path, "pw");
  EXPECT_EQ(fs::file_size(Path), 108u);
  Cipher.DecryptFile(Path, Path, "pw");
  EXPECT_TRUE(ReadFile(Path) == Content);
}

TEST(HTMLEncryptionTest, FileFailures) {
  TTempFolder Folder;
  const std::string Missing = Folder.File("missing.webex"), Dest = Folder.File("dest");
  THTMLEncryption Cipher;
  // A missing source is reported before the password is looked at, and nothing is created.
  ExpectHostError([&] { Cipher.DecryptFile(Missing, Dest, ""); }, "Encrypted file does not exist: " + Missing);
  ExpectHostError([&] { Cipher.EncryptFile(Missing, Dest, "pw"); }, "Source file does not exist: " + Missing);
  ExpectHostError([&] { Cipher.EncryptFile(Folder.File(""), Dest, "pw"); },
                  "Source file does not exist: " + Folder.File("")); // a folder is not a file
  EXPECT_FALSE(fs::exists(Dest));

  // A too-small source fails after the destination was created; the (empty) destination stays.
  const std::string Small = Folder.File("small.webex");
  WriteFile(Small, TBytes(7, 0));
  // Dest starts at 100 bytes. The later zero size shows it was truncated before the source length
  // was checked.
  WriteFile(Dest, TBytes(100, 0xEE));
  ExpectHostError([&] { Cipher.DecryptFile(Small, Dest, "pw"); }, "Invalid encrypted file: too small to contain IV");
  ASSERT_TRUE(fs::exists(Dest));
  EXPECT_EQ(fs::file_size(Dest), 0u);
}

// ---------------------------------------------------------------- settings password

class TTableSource : public IResourceSource {
public:
  TResourceTable Table;
  // Forwards lookups to the table the test fills.
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    return Table.Find(Type, Name);
  }
};

class TSettingsPasswordTest : public ::testing::Test {
protected:
  // Installs the fixture's table as the program's resources. TearDown clears it so later tests do
  // not reach a destroyed fixture.
  void SetUp() override { SetProgramResources(&FSource); }
  void TearDown() override { SetProgramResources(nullptr); }
  TTableSource FSource;
};

TEST(SettingsPasswordScrambleTest, RoundTripsAndHidesTheText) {
  for (const std::u16string& Text : {std::u16string(u"a"), std::u16string(u"  spaced  "),
                                    std::u16string(u"Ünïcødé ✓ 密码"), std::u16string(38, u'Z')}) {
    const TBytes Scrambled = ScramblePassword(Text);
    // The scrambled form is a fixed 76 bytes, room for 38 UTF-16 units, whatever the text length.
    ASSERT_EQ(Scrambled.size(), 76u);
    EXPECT_EQ(UnscramblePassword(Scrambled), Text);
    TBytes Plain(76, 0);
    // Builds the text's little-endian UTF-16 bytes, zero-padded to 76. The scrambled bytes must
    // differ from this unscrambled layout.
    for (size_t I = 0; I < Text.size(); ++I) {
      Plain[2 * I] = static_cast<uint8_t>(Text[I] & 0xFF);
      Plain[2 * I + 1] = static_cast<uint8_t>(Text[I] >> 8);
    }
    EXPECT_FALSE(Scrambled == Plain);
  }
  // 39 units exceed the 76-byte capacity.
  EXPECT_THROW(ScramblePassword(std::u16string(39, u'x')), EHostError);
}

TEST_F(TSettingsPasswordTest, BuiltInResourceYieldsAHiddenPassword) {
  AddSettingsPasswordResource(FSource.Table);
  const TBytes* Stored = FSource.Table.Find(RT_RCDATA, "webview2loader_ver");
  ASSERT_NE(Stored, nullptr);
  ASSERT_EQ(Stored->size(), 76u);

  const std::string Password = THTMLEncryption::GetPassword();
  ASSERT_FALSE(Password.empty());
  // GetPassword returns UTF-8 text that is already trimmed.
  EXPECT_EQ(Password, Trim(Password));
  const std::u16string Wide = Utf8ToUtf16(Password);
  ASSERT_LE(Wide.size(), 38u);

  // Neither the stored bytes nor this test's program image hold the text in the clear.
  TBytes WideBytes;
  for (char16_t C : Wide) {
    WideBytes.push_back(static_cast<uint8_t>(C & 0xFF));
    WideBytes.push_back(static_cast<uint8_t>(C >> 8));
  }
  TBytes Padded = WideBytes;
  Padded.resize(76, 0);
  EXPECT_FALSE(*Stored == Padded);
  // /proc/self/exe is the running test binary on Linux. Searching it shows the password is in
  // neither UTF-8 nor UTF-16LE form there.
  const TBytes Image = ReadFile("/proc/self/exe");
  ASSERT_FALSE(Image.empty());
  for (const TBytes& Needle : {Bytes(Password), WideBytes})
    EXPECT_EQ(std::search(Image.begin(), Image.end(), Needle.begin(), Needle.end()), Image.end());

  // It keys the settings document.
  const TBytes Settings = Bytes("{\"project\":{}}");
  // GetPassword is called again for deciphering, so the same text must come back on each call.
  EXPECT_TRUE(THTMLEncryption::DecryptBytes(THTMLEncryption::EncryptBytes(Settings, Password),
                                            THTMLEncryption::GetPassword()) == Settings);
}

TEST_F(TSettingsPasswordTest, StoredTextIsTrimmed) {
  // Tab, spaces and CRLF around the stored text are removed by GetPassword.
  FSource.Table.Add(RT_RCDATA, "WEBVIEW2LOADER_VER", ScramblePassword(u"\t Käse 42 \r\n"));
  EXPECT_EQ(THTMLEncryption::GetPassword(), "Käse 42");
}

TEST_F(TSettingsPasswordTest, ResourceFailures) {
  // With an empty table, GetPassword fails rather than returning an empty password.
  ExpectHostError([] { THTMLEncryption::GetPassword(); }, "Encryption resource not found");
  FSource.Table.Add(RT_RCDATA, "OTHER", ScramblePassword(u"x"));
  // Only the RT_RCDATA type counts; the same name under another type is not found.
  FSource.Table.Add("VCLSTYLE", "WEBVIEW2LOADER_VER", ScramblePassword(u"x")); // wrong type
  ExpectHostError([] { THTMLEncryption::GetPassword(); }, "Encryption resource not found");
  // An entry that is present but has no bytes gets a separate message.
  FSource.Table.Add(RT_RCDATA, "WEBVIEW2LOADER_VER", {});
  ExpectHostError([] { THTMLEncryption::GetPassword(); }, "Encryption resource is empty");
}

} // namespace
} // namespace Lanternfold
