#include "content/HTMLEncryption.h"

#include "HostError.h"
#include "TextUtils.h"
#include "content/ResourceTable.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>

namespace Lanternfold {

namespace {

constexpr size_t IVSize = 8;
constexpr size_t BlockSize = 16;
constexpr size_t KeySize = 32;

// Key and chaining register of one operation. Both are wiped when the operation ends, whichever way it ends.
struct TKeyMaterial {
  std::array<uint8_t, KeySize> Key{};
  std::array<uint8_t, BlockSize> Register{}; // initialisation value, then zeros; later the last ciphertext block

  TKeyMaterial() = default;
  TKeyMaterial(const TKeyMaterial&) = delete;
  TKeyMaterial& operator=(const TKeyMaterial&) = delete;
  ~TKeyMaterial() {
    OPENSSL_cleanse(Key.data(), Key.size());
    OPENSSL_cleanse(Register.data(), Register.size());
  }
};

struct TCipherCtxFree {
  void operator()(EVP_CIPHER_CTX* Ctx) const { EVP_CIPHER_CTX_free(Ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxFree>;

[[noreturn]] void CipherFailure() { throw EHostError("Cipher operation failed"); }

void CheckPassword(const std::string& Password) {
  if (Trim(Password).empty()) throw EHostError("Password cannot be empty");
}

// The AES key is the SHA-256 digest of the password's bytes exactly as given (blanks included).
void DeriveKey(const std::string& Password, TKeyMaterial& Material) {
  unsigned int Length = 0;
  if (EVP_Digest(Password.data(), Password.size(), Material.Key.data(), &Length, EVP_sha256(), nullptr) != 1 ||
      Length != KeySize)
    CipherFailure();
}

// Runs one EVP cipher over Count bytes (whole blocks for the chaining mode). EVP takes int lengths, so very
// large inputs go through in block-aligned slices; the context carries the chaining state across them.
void RunCipher(EVP_CIPHER_CTX* Ctx, const EVP_CIPHER* Cipher, bool Encrypt, const TKeyMaterial& Material,
               const uint8_t* In, uint8_t* Out, size_t Count) {
  if (EVP_CipherInit_ex(Ctx, Cipher, nullptr, Material.Key.data(), Material.Register.data(), Encrypt ? 1 : 0) != 1)
    CipherFailure();
  EVP_CIPHER_CTX_set_padding(Ctx, 0);
  constexpr size_t Slice = size_t(1) << 30; // a multiple of the block size, well below INT_MAX
  size_t Done = 0;
  while (Done < Count) {
    const size_t Part = std::min(Slice, Count - Done);
    int Written = 0;
    if (EVP_CipherUpdate(Ctx, Out + Done, &Written, In + Done, static_cast<int>(Part)) != 1 ||
        static_cast<size_t>(Written) != Part)
      CipherFailure();
    Done += Part;
  }
  int Tail = 0;
  if (EVP_CipherFinal_ex(Ctx, Out + Done, &Tail) != 1 || Tail != 0) CipherFailure();
}

// Block chaining over the whole 16-byte blocks, then 8-bit cipher feedback for the remaining 1..15 bytes,
// continuing from the last ciphertext block (or from the initial register when there is no whole block).
// In and Out do not overlap; Material.Register holds the initial register on entry.
void Transform(bool Encrypt, TKeyMaterial& Material, const uint8_t* In, uint8_t* Out, size_t Count) {
  if (Count == 0) return;
  TCipherCtx Ctx(EVP_CIPHER_CTX_new());
  if (!Ctx) CipherFailure();
  const size_t Whole = Count - Count % BlockSize;
  if (Whole > 0) {
    RunCipher(Ctx.get(), EVP_aes_256_cbc(), Encrypt, Material, In, Out, Whole);
    const uint8_t* LastCipherBlock = (Encrypt ? Out : In) + Whole - BlockSize;
    std::memcpy(Material.Register.data(), LastCipherBlock, BlockSize);
  }
  if (Count > Whole) RunCipher(Ctx.get(), EVP_aes_256_cfb8(), Encrypt, Material, In + Whole, Out + Whole, Count - Whole);
}

// Everything from the stream's current position to its end. A seekable stream is measured and read in one
// piece, leaving it good and positioned at its end; a stream that cannot seek is read in chunks until its end.
std::vector<uint8_t> ReadRemaining(std::istream& In) {
  std::vector<uint8_t> Buffer;
  if (In.fail()) throw EHostError("Stream read error");
  if (In.eof()) return Buffer; // already at its end: nothing remains
  const std::streampos Start = In.tellg();
  if (Start != std::streampos(-1)) {
    In.seekg(0, std::ios::end);
    const std::streampos End = In.tellg();
    In.seekg(Start);
    if (In && End != std::streampos(-1)) {
      if (End <= Start) return Buffer;
      Buffer.resize(static_cast<size_t>(End - Start));
      In.read(reinterpret_cast<char*>(Buffer.data()), static_cast<std::streamsize>(Buffer.size()));
      if (In) return Buffer;
      Buffer.resize(static_cast<size_t>(In.gcount())); // shorter than it said: take what is there
    }
  }
  if (!In.bad() && !In.eof()) In.clear(); // a seek the stream does not support
  constexpr size_t Chunk = 64 * 1024;
  while (In.good() && In.peek() != std::istream::traits_type::eof()) {
    const size_t Have = Buffer.size();
    Buffer.resize(Have + Chunk);
    In.read(reinterpret_cast<char*>(Buffer.data() + Have), static_cast<std::streamsize>(Chunk));
    Buffer.resize(Have + static_cast<size_t>(In.gcount()));
  }
  if (In.bad()) throw EHostError("Stream read error");
  // Reading up to the end sets failbit alongside eofbit; the caller's stream stays usable.
  In.clear(In.rdstate() & ~std::ios::failbit);
  return Buffer;
}

void WriteAll(std::ostream& Out, const std::vector<uint8_t>& Data) {
  if (!Data.empty()) Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  if (!Out) throw EHostError("Stream write error");
}

std::vector<uint8_t> ReadSourceFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In.is_open()) throw EHostError("Cannot open file \"" + Path + "\"");
  return ReadRemaining(In);
}

std::ofstream CreateDestFile(const std::string& Path) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  if (!Out.is_open()) throw EHostError("Cannot create file \"" + Path + "\"");
  return Out;
}

bool FileExists(const std::string& Path) {
  std::error_code Ec;
  const auto Status = std::filesystem::status(Path, Ec);
  return !Ec && std::filesystem::exists(Status) && !std::filesystem::is_directory(Status);
}

bool SameFile(const std::string& A, const std::string& B) {
  std::error_code Ec;
  const bool Same = std::filesystem::equivalent(A, B, Ec);
  return !Ec && Same;
}

// File forms: the source is read whole, the destination created (or truncated) and the result written to it.
// When both names lead to one file the destination is only truncated once the result is ready, so enciphering
// or deciphering a file in place cannot lose it.
template <typename TOperation>
void TransformFile(const std::string& SourceFile, const std::string& DestFile, TOperation&& Operation) {
  const std::vector<uint8_t> Source = ReadSourceFile(SourceFile);
  std::optional<std::ofstream> Out;
  if (!SameFile(SourceFile, DestFile)) Out.emplace(CreateDestFile(DestFile));
  const std::vector<uint8_t> Result = Operation(Source);
  if (!Out) Out.emplace(CreateDestFile(DestFile));
  WriteAll(*Out, Result);
  Out->close();
  if (Out->fail()) throw EHostError("Stream write error");
}

// ---------------------------------------------------------------- settings password
// The password is kept as 38 UTF-16 code units (NUL-padded), little-endian, scrambled byte by byte: each byte is
// combined with a keystream byte from a xorshift generator seeded by ScrambleSeed and with the previous stored
// byte, then rotated by a position-dependent count.

constexpr size_t PasswordUnits = 38;
constexpr size_t ScrambledSize = PasswordUnits * 2;
constexpr uint32_t ScrambleSeed = 0x9E3779B9u;

struct TKeystream {
  uint32_t State = ScrambleSeed;
  constexpr uint8_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return static_cast<uint8_t>(State >> 24);
  }
};

constexpr unsigned RotationAt(size_t Index) { return static_cast<unsigned>((Index * 5 + 3) % 8); }

constexpr uint8_t RotateLeft(uint8_t Value, unsigned Count) {
  return Count == 0 ? Value : static_cast<uint8_t>((Value << Count) | (Value >> (8 - Count)));
}

constexpr uint8_t RotateRight(uint8_t Value, unsigned Count) {
  return Count == 0 ? Value : static_cast<uint8_t>((Value >> Count) | (Value << (8 - Count)));
}

constexpr std::array<uint8_t, ScrambledSize> ScrambleUnits(std::u16string_view Text) {
  std::array<uint8_t, ScrambledSize> Out{};
  TKeystream Keystream;
  uint8_t Previous = 0xA5;
  for (size_t Index = 0; Index < ScrambledSize; ++Index) {
    const size_t Unit = Index / 2;
    const char16_t Code = Unit < Text.size() ? Text[Unit] : u'\0';
    const uint8_t Plain = static_cast<uint8_t>(Index % 2 == 0 ? (Code & 0xFF) : (Code >> 8));
    const uint8_t Mask = static_cast<uint8_t>(Keystream.Next() ^ Previous);
    Out[Index] = RotateLeft(static_cast<uint8_t>(Plain ^ Mask), RotationAt(Index));
    Previous = Out[Index];
  }
  return Out;
}

template <size_t N>
consteval std::array<uint8_t, ScrambledSize> ScrambleLiteral(const char16_t (&Text)[N]) {
  static_assert(N - 1 <= PasswordUnits, "the settings password holds at most 38 characters");
  return ScrambleUnits(std::u16string_view(Text, N - 1));
}

// Scrambled at compile time: the plain text is not part of the program image.
constexpr std::array<uint8_t, ScrambledSize> BuiltInScrambledPassword =
    ScrambleLiteral(u"dP/aqxi9B8+8qPKJePSa0GR~xa/qVyqf3ee#ZT");
static_assert(BuiltInScrambledPassword.size() == 76);

constexpr std::string_view PasswordResourceName = "WEBVIEW2LOADER_VER";

} // namespace

// ---------------------------------------------------------------- in-memory forms

std::vector<uint8_t> THTMLEncryption::DecryptBytes(std::span<const uint8_t> Data, const std::string& Password) {
  CheckPassword(Password);
  if (Data.size() < IVSize) throw EHostError("Invalid encrypted file: too small to contain IV");
  TKeyMaterial Material;
  DeriveKey(Password, Material);
  std::memcpy(Material.Register.data(), Data.data(), IVSize);
  std::vector<uint8_t> Plain(Data.size() - IVSize);
  Transform(false, Material, Data.data() + IVSize, Plain.data(), Plain.size());
  return Plain;
}

std::vector<uint8_t> THTMLEncryption::EncryptBytes(std::span<const uint8_t> Data, const std::string& Password) {
  CheckPassword(Password);
  TKeyMaterial Material;
  DeriveKey(Password, Material);
  if (RAND_bytes(Material.Register.data(), static_cast<int>(IVSize)) != 1)
    throw EHostError("Random generator failed");
  std::vector<uint8_t> Out(IVSize + Data.size());
  std::memcpy(Out.data(), Material.Register.data(), IVSize);
  Transform(true, Material, Data.data(), Out.data() + IVSize, Data.size());
  return Out;
}

// ---------------------------------------------------------------- stream forms

void THTMLEncryption::DecryptStream(std::istream* InputStream, std::ostream* OutputStream,
                                    const std::string& Password) {
  if (!InputStream) throw EHostError("Input stream is nil");
  if (!OutputStream) throw EHostError("Output stream is nil");
  CheckPassword(Password);
  const std::vector<uint8_t> Data = ReadRemaining(*InputStream);
  WriteAll(*OutputStream, DecryptBytes(Data, Password));
}

void THTMLEncryption::EncryptStream(std::istream* InputStream, std::ostream* OutputStream,
                                    const std::string& Password) {
  if (!InputStream) throw EHostError("Input stream is nil");
  if (!OutputStream) throw EHostError("Output stream is nil");
  CheckPassword(Password);
  const std::vector<uint8_t> Data = ReadRemaining(*InputStream);
  WriteAll(*OutputStream, EncryptBytes(Data, Password));
}

// ---------------------------------------------------------------- file forms

void THTMLEncryption::DecryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  const std::string& Password) {
  if (!FileExists(SourceFile)) throw EHostError("Encrypted file does not exist: " + SourceFile);
  CheckPassword(Password);
  TransformFile(SourceFile, DestFile, [&](const std::vector<uint8_t>& Data) { return DecryptBytes(Data, Password); });
}

void THTMLEncryption::EncryptFile(const std::string& SourceFile, const std::string& DestFile,
                                  const std::string& Password) {
  if (!FileExists(SourceFile)) throw EHostError("Source file does not exist: " + SourceFile);
  CheckPassword(Password);
  TransformFile(SourceFile, DestFile, [&](const std::vector<uint8_t>& Data) { return EncryptBytes(Data, Password); });
}

// ---------------------------------------------------------------- settings password

std::vector<uint8_t> ScramblePassword(const std::u16string& Password) {
  if (Password.size() > PasswordUnits) throw EHostError("Password is longer than 38 characters");
  auto Scrambled = ScrambleUnits(Password);
  std::vector<uint8_t> Out(Scrambled.begin(), Scrambled.end());
  OPENSSL_cleanse(Scrambled.data(), Scrambled.size());
  return Out;
}

std::u16string UnscramblePassword(std::span<const uint8_t> Scrambled) {
  std::u16string Text(Scrambled.size() / 2, u'\0');
  TKeystream Keystream;
  uint8_t Previous = 0xA5;
  for (size_t Index = 0; Index < Text.size() * 2; ++Index) {
    const uint8_t Mask = static_cast<uint8_t>(Keystream.Next() ^ Previous);
    const uint8_t Plain = static_cast<uint8_t>(RotateRight(Scrambled[Index], RotationAt(Index)) ^ Mask);
    Previous = Scrambled[Index];
    char16_t& Unit = Text[Index / 2];
    Unit = static_cast<char16_t>(Index % 2 == 0 ? (Unit | Plain) : (Unit | (Plain << 8)));
  }
  // The stored form is padded with NULs to its fixed size.
  size_t Length = Text.size();
  while (Length > 0 && Text[Length - 1] == u'\0') --Length;
  Text.resize(Length);
  return Text;
}

void AddSettingsPasswordResource(TResourceTable& Table) {
  Table.Add(RT_RCDATA, PasswordResourceName,
            std::vector<uint8_t>(BuiltInScrambledPassword.begin(), BuiltInScrambledPassword.end()));
}

std::string THTMLEncryption::GetPassword() {
  const std::vector<uint8_t>* Resource = ProgramResources().FindResource(RT_RCDATA, PasswordResourceName);
  if (!Resource) throw EHostError("Encryption resource not found");
  if (Resource->empty()) throw EHostError("Encryption resource is empty");
  std::u16string Text = UnscramblePassword(*Resource);
  std::string Utf8 = Utf16ToUtf8(Text);
  OPENSSL_cleanse(Text.data(), Text.size() * sizeof(char16_t));
  std::string Password = Trim(Utf8);
  OPENSSL_cleanse(Utf8.data(), Utf8.size());
  return Password;
}

} // namespace Lanternfold
