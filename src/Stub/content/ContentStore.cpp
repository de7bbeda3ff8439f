#include "content/ContentStore.h"

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "content/HTMLEncryption.h"
#include "content/OverlayJar.h"
#include "content/Utilities.h"

#include <openssl/evp.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unordered_map>

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

namespace Lanternfold {

namespace {

// ---------------------------------------------------------------- UTF-8

// Length of the well-formed UTF-8 sequence at P (1 to 4), or 0 when the bytes there are not one.
// Well-formed means: shortest form, no surrogates, nothing above U+10FFFF.
size_t DecodeOne(const uint8_t* P, const uint8_t* End, char32_t& CodePoint) {
  const uint8_t B0 = P[0];
  if (B0 < 0x80) {
    CodePoint = B0;
    return 1;
  }
  const size_t Available = static_cast<size_t>(End - P);
  auto Tail = [&](size_t I) { return I < Available && (P[I] & 0xC0) == 0x80; };
  if (B0 >= 0xC2 && B0 <= 0xDF) {
    if (!Tail(1)) return 0;
    CodePoint = (char32_t(B0 & 0x1F) << 6) | (P[1] & 0x3F);
    return 2;
  }
  if (B0 >= 0xE0 && B0 <= 0xEF) {
    if (!Tail(1) || !Tail(2)) return 0;
    if (B0 == 0xE0 && P[1] < 0xA0) return 0; // overlong
    if (B0 == 0xED && P[1] > 0x9F) return 0; // surrogate
    CodePoint = (char32_t(B0 & 0x0F) << 12) | (char32_t(P[1] & 0x3F) << 6) | (P[2] & 0x3F);
    return 3;
  }
  if (B0 >= 0xF0 && B0 <= 0xF4) {
    if (!Tail(1) || !Tail(2) || !Tail(3)) return 0;
    if (B0 == 0xF0 && P[1] < 0x90) return 0; // overlong
    if (B0 == 0xF4 && P[1] > 0x8F) return 0; // above U+10FFFF
    CodePoint = (char32_t(B0 & 0x07) << 18) | (char32_t(P[1] & 0x3F) << 12) | (char32_t(P[2] & 0x3F) << 6) |
                (P[3] & 0x3F);
    return 4;
  }
  return 0;
}

// ---------------------------------------------------------------- letter case

locale_t CaseLocale() {
  static const locale_t Locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  return Locale;
}

char32_t FoldCodePoint(char32_t CodePoint) {
  if (CodePoint < 0x80) return (CodePoint >= 'A' && CodePoint <= 'Z') ? CodePoint + 32 : CodePoint;
  const locale_t Locale = CaseLocale();
  if (Locale == locale_t(nullptr)) return CodePoint;
  // Upper then lower, so that letters with several lower-case forms (final sigma) meet.
  return static_cast<char32_t>(towlower_l(towupper_l(static_cast<wint_t>(CodePoint), Locale), Locale));
}

// Walks a path as folded code points. A byte that does not start a well-formed sequence stands for itself,
// outside the code point range, so it only ever equals the same byte.
class TFoldCursor {
public:
  explicit TFoldCursor(std::string_view Text)
      : FAt(reinterpret_cast<const uint8_t*>(Text.data())), FEnd(FAt + Text.size()) {}
  bool Next(char32_t& Out) {
    if (FAt == FEnd) return false;
    const uint8_t B = *FAt;
    if (B < 0x80) {
      Out = (B >= 'A' && B <= 'Z') ? B + 32 : B;
      ++FAt;
      return true;
    }
    char32_t CodePoint;
    const size_t Length = DecodeOne(FAt, FEnd, CodePoint);
    if (Length == 0) {
      Out = 0x110000 + B;
      ++FAt;
    } else {
      Out = FoldCodePoint(CodePoint);
      FAt += Length;
    }
    return true;
  }

private:
  const uint8_t* FAt;
  const uint8_t* FEnd;
};

// ---------------------------------------------------------------- archive

struct TZipDiscard {
  void operator()(zip_t* Archive) const { zip_discard(Archive); }
};
struct TZipFileClose {
  void operator()(zip_file_t* File) const { zip_fclose(File); }
};

[[noreturn]] void ThrowZipError(zip_t* Archive) { throw EHostError(zip_strerror(Archive)); }

// Deflate cannot expand data more than about 1032 times; sizes claimed beyond that (and beyond the archive
// itself) are not trusted for the first allocation, so a damaged header cannot ask for gigabytes up front.
constexpr uint64_t KPlausibleRatio = 1100;
constexpr uint64_t KPlausibleSlack = 64 * 1024;

// Reads entry Index whole, straight into the buffer that will be stored. Its checksum is verified: the reader
// only checks it once it has been asked past the end of the data.
std::vector<uint8_t> ReadEntry(zip_t* Archive, zip_uint64_t Index, uint64_t ArchiveSize) {
  zip_stat_t Stat;
  zip_stat_init(&Stat);
  if (zip_stat_index(Archive, Index, 0, &Stat) != 0) ThrowZipError(Archive);
  std::unique_ptr<zip_file_t, TZipFileClose> File(zip_fopen_index(Archive, Index, 0));
  if (!File) ThrowZipError(Archive);

  const bool SizeKnown = (Stat.valid & ZIP_STAT_SIZE) != 0;
  const uint64_t Declared = SizeKnown ? Stat.size : UINT64_MAX;
  uint64_t Packed = (Stat.valid & ZIP_STAT_COMP_SIZE) ? Stat.comp_size : ArchiveSize;
  Packed = std::min(Packed, ArchiveSize);
  const uint64_t Plausible = Packed > (UINT64_MAX - KPlausibleSlack) / KPlausibleRatio
                                 ? UINT64_MAX
                                 : Packed * KPlausibleRatio + KPlausibleSlack;
  std::vector<uint8_t> Bytes;
  Bytes.resize(static_cast<size_t>(std::min(Declared, Plausible)));
  size_t Got = 0;
  for (;;) {
    if (Got == Bytes.size()) {
      if (Got >= Declared) break;
      // The entry is larger than first assumed: grow towards its declared size.
      const uint64_t Grown = std::min<uint64_t>(Declared, std::max<uint64_t>(Got * 2, Got + KPlausibleSlack));
      Bytes.resize(static_cast<size_t>(Grown));
    }
    const zip_int64_t Read = zip_fread(File.get(), Bytes.data() + Got, Bytes.size() - Got);
    if (Read < 0) throw EHostError(zip_file_strerror(File.get()));
    if (Read == 0) break;
    Got += static_cast<size_t>(Read);
  }
  if (SizeKnown && Got != Declared) throw EHostError("Zip archive inconsistent");
  Bytes.resize(Got);
  // One more read reaches the end of the data, which is where the checksum is compared.
  uint8_t Probe;
  const zip_int64_t Extra = zip_fread(File.get(), &Probe, 1);
  if (Extra < 0) throw EHostError(zip_file_strerror(File.get()));
  if (Extra > 0) throw EHostError("Zip archive inconsistent");
  return Bytes;
}

bool FileExists(const std::string& Path) {
  struct stat Info {};
  return !Path.empty() && ::stat(Path.c_str(), &Info) == 0 && !S_ISDIR(Info.st_mode);
}

std::string CurrentFolder() {
  std::error_code Error;
  const auto Path = std::filesystem::current_path(Error);
  return Error ? std::string() : Path.string();
}

std::string Backslashed(std::string Path) {
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}

} // namespace

// ---------------------------------------------------------------- folding, text test, Base64

size_t TFoldedPathHash::operator()(std::string_view Path) const {
  uint64_t Hash = 0xCBF29CE484222325ull; // FNV-1a over the folded code points
  TFoldCursor Cursor(Path);
  char32_t CodePoint;
  while (Cursor.Next(CodePoint)) {
    Hash ^= CodePoint;
    Hash *= 0x100000001B3ull;
  }
  // Final mix, so that the low bits that pick a slot depend on every character.
  Hash ^= Hash >> 33;
  Hash *= 0xFF51AFD7ED558CCDull;
  Hash ^= Hash >> 33;
  Hash *= 0xC4CEB9FE1A85EC53ull;
  Hash ^= Hash >> 33;
  return static_cast<size_t>(Hash);
}

bool TFoldedPathEqual::operator()(std::string_view A, std::string_view B) const {
  if (A == B) return true;
  TFoldCursor CursorA(A), CursorB(B);
  char32_t FromA, FromB;
  for (;;) {
    const bool MoreA = CursorA.Next(FromA);
    const bool MoreB = CursorB.Next(FromB);
    if (MoreA != MoreB) return false;
    if (!MoreA) return true;
    if (FromA != FromB) return false;
  }
}

bool SamePath(std::string_view A, std::string_view B) { return TFoldedPathEqual{}(A, B); }

bool IsTextContent(std::span<const uint8_t> Bytes) {
  if (Bytes.empty()) return false;
  const uint8_t* At = Bytes.data();
  const uint8_t* const End = At + Bytes.size();
  while (At < End) {
    // Runs of ASCII go eight bytes at a time.
    while (End - At >= 8) {
      uint64_t Word;
      std::memcpy(&Word, At, sizeof Word);
      if (Word & 0x8080808080808080ull) break;
      At += 8;
    }
    if (At == End) break;
    if (*At < 0x80) {
      ++At;
      continue;
    }
    char32_t CodePoint;
    const size_t Length = DecodeOne(At, End, CodePoint);
    if (Length == 0 || CodePoint == 0xFFFD) return false;
    At += Length;
  }
  return true;
}

size_t Base64TextLength(size_t Count) {
  if (Count == 0) return 0;
  const size_t Encoded = 4 * ((Count + 2) / 3);
  const size_t Lines = (Encoded + 75) / 76;
  return Encoded + 2 * (Lines - 1);
}

std::string EncodeBase64Lines(std::span<const uint8_t> Bytes) {
  constexpr size_t BytesPerLine = 57; // 76 characters
  std::string Out(Base64TextLength(Bytes.size()), '\0');
  char* Write = Out.data();
  for (size_t At = 0; At < Bytes.size(); At += BytesPerLine) {
    if (At > 0) {
      *Write++ = '\r';
      *Write++ = '\n';
    }
    const size_t Chunk = std::min(BytesPerLine, Bytes.size() - At);
    // EVP_EncodeBlock ends its output with a NUL: it lands on the next line break, or on the string's own
    // terminator after the last line.
    Write += EVP_EncodeBlock(reinterpret_cast<unsigned char*>(Write), Bytes.data() + At, static_cast<int>(Chunk));
  }
  return Out;
}

std::string TVfsFile::Value() const {
  if (!FEntry) return {};
  return FBinary ? EncodeBase64Lines(Bytes()) : std::string(Text());
}

// ---------------------------------------------------------------- lists

size_t TVfsList::Locate(std::string_view Name, uint64_t Hash) const {
  if (FSlots.empty()) return 0;
  const size_t Mask = FSlots.size() - 1;
  for (size_t At = Hash & Mask;; At = (At + 1) & Mask) {
    const TSlot& Slot = FSlots[At];
    if (Slot.Entry == KEmpty) return FSlots.size();
    if (Slot.Entry != KRemoved && Slot.Hash == Hash && SamePath(FEntries[Slot.Entry].Name, Name)) return At;
  }
}

void TVfsList::Place(uint64_t Hash, uint32_t Entry) {
  const size_t Mask = FSlots.size() - 1;
  size_t At = Hash & Mask;
  while (FSlots[At].Entry != KEmpty && FSlots[At].Entry != KRemoved) At = (At + 1) & Mask;
  if (FSlots[At].Entry == KEmpty) ++FUsedSlots;
  FSlots[At] = TSlot{Hash, Entry};
}

// Doubles the index (or starts it) and drops removed slots.
void TVfsList::Grow() {
  std::vector<TSlot> Old = std::move(FSlots);
  FSlots.assign(std::max<size_t>(16, Old.size() * 2), TSlot{});
  FUsedSlots = 0;
  for (const TSlot& Slot : Old)
    if (Slot.Entry != KEmpty && Slot.Entry != KRemoved) Place(Slot.Hash, Slot.Entry);
}

void TVfsList::Set(std::string_view Name, std::vector<uint8_t>&& Bytes) {
  const uint64_t Hash = TFoldedPathHash{}(Name);
  const size_t At = Locate(Name, Hash);
  if (At < FSlots.size()) {
    TVfsEntry& Entry = FEntries[FSlots[At].Entry];
    if (Bytes.empty()) {
      Entry.Live = false;
      Entry.Bytes = std::vector<uint8_t>();
      FSlots[At].Entry = KRemoved;
      --FLiveCount;
      return;
    }
    Entry.Name.assign(Name);
    Entry.Bytes = std::move(Bytes);
    return;
  }
  if (Bytes.empty()) return;
  if (FEntries.size() >= KRemoved) throw EHostError("Too many files");
  if ((FUsedSlots + 1) * 2 > FSlots.size()) Grow();
  FEntries.push_back(TVfsEntry{std::string(Name), std::move(Bytes), true});
  Place(Hash, static_cast<uint32_t>(FEntries.size() - 1));
  ++FLiveCount;
}

const TVfsEntry* TVfsList::Find(std::string_view Name) const {
  const size_t At = Locate(Name, TFoldedPathHash{}(Name));
  return At < FSlots.size() ? &FEntries[FSlots[At].Entry] : nullptr;
}

void TVfsList::Clear() {
  FEntries.clear();
  FSlots.clear();
  FUsedSlots = 0;
  FLiveCount = 0;
}

// ---------------------------------------------------------------- store

template <typename... TParts>
void TContentStore::Note(bool ToMemo, const TParts&... Parts) const {
  const bool Memo = ToMemo && static_cast<bool>(FMemo);
  const bool Traced = TraceEnabled();
  if (!Memo && !Traced) return;
  std::string Line;
  (Detail::TraceAppend(Line, Parts), ...);
  if (Traced) Detail::TraceWrite(Line);
  if (Memo) FMemo(Line);
}

void TContentStore::Clear() {
  FText.Clear();
  FBinary.Clear();
}

bool TContentStore::StoreFile(std::string_view Key, std::vector<uint8_t>&& Bytes) {
  if (IsTextContent(Bytes)) {
    FText.Set(Key, std::move(Bytes));
    return true;
  }
  FBinary.Set(Key, std::move(Bytes));
  return false;
}

void TContentStore::LoadZipFromExe(const std::string& ExePath) {
  Clear();
  Note(true, "Loading zip from exe file: ", ExePath);
  if (!FileExists(ExePath)) {
    const std::string Folder = CurrentFolder();
    Trace("ERROR: Exe file not found: ", ExePath);
    Trace("Current directory: ", Folder);
    if (FMessage) FMessage("Exe file not found: " + ExePath + "\r\nCurrent dir: " + Folder);
    return;
  }

  // The locator hands the overlay over as a copy in memory. Only its size is kept: the archive is then read
  // from the file itself, so the packed archive and the unpacked files are never held at the same time (an
  // application made of already-compressed pictures would otherwise need twice its size while loading).
  uint64_t OverlaySize = 0;
  {
    std::vector<uint8_t> Overlay;
    if (!ExtractAppendedZipToStream(ExePath, Overlay)) {
      Trace("ERROR: Failed to extract appended zip from: ", ExePath);
      if (FMessage) FMessage("Failed to extract appended zip from: " + ExePath);
      return;
    }
    OverlaySize = Overlay.size();
  }

  // The overlay is the tail of the file.
  FILE* File = std::fopen(ExePath.c_str(), "rbe");
  if (!File) throw EHostError("Cannot open file \"" + ExePath + "\". " + std::strerror(errno));
  struct stat Info {};
  if (::fstat(fileno(File), &Info) != 0 || static_cast<uint64_t>(Info.st_size) < OverlaySize ||
      OverlaySize > static_cast<uint64_t>(INT64_MAX)) {
    std::fclose(File);
    throw EHostError("Stream read error");
  }
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_filep_create(File, static_cast<uint64_t>(Info.st_size) - OverlaySize,
                                                 static_cast<zip_int64_t>(OverlaySize), &Error);
  if (!Source) {
    std::fclose(File);
    const std::string Message = zip_error_strerror(&Error);
    zip_error_fini(&Error);
    throw EHostError(Message);
  }
  zip_error_fini(&Error);
  LoadArchive(Source, OverlaySize);
}

void TContentStore::LoadZipFromMemory(std::span<const uint8_t> Archive) {
  Clear();
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_buffer_create(Archive.data(), Archive.size(), 0, &Error);
  if (!Source) {
    const std::string Message = zip_error_strerror(&Error);
    zip_error_fini(&Error);
    throw EHostError(Message);
  }
  zip_error_fini(&Error);
  LoadArchive(Source, Archive.size());
}

void TContentStore::LoadArchive(zip_source_t* Source, uint64_t ArchiveSize) {
  // The reader takes zero bytes for a new, empty archive; here they are no archive at all.
  if (ArchiveSize == 0) {
    zip_source_free(Source);
    throw EHostError("Not a zip archive");
  }
  zip_error_t Error;
  zip_error_init(&Error);
  std::unique_ptr<zip_t, TZipDiscard> Archive(zip_open_from_source(Source, ZIP_RDONLY, &Error));
  if (!Archive) {
    zip_source_free(Source);
    const std::string Message = zip_error_strerror(&Error);
    zip_error_fini(&Error);
    throw EHostError(Message);
  }
  zip_error_fini(&Error);

  const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
  Note(true, "Zip opened successfully. File count: ", Count);

  // A name repeated in the archive (letter case ignored) reads the bytes of its first entry.
  std::unordered_map<std::string, zip_uint64_t, TFoldedPathHash, TFoldedPathEqual> FirstEntry;
  for (zip_int64_t Index = 0; Index < Count; ++Index) {
    const char* RawName = zip_get_name(Archive.get(), static_cast<zip_uint64_t>(Index), ZIP_FL_ENC_GUESS);
    if (!RawName) ThrowZipError(Archive.get());
    const std::string Name = RawName;
    if (!Name.empty() && Name.back() == '/') {
      Note(true, "Skipping directory: ", Name);
      continue;
    }
    const bool Enciphered = EndsText(".wtex", Name);
    const std::string_view Key = Enciphered ? std::string_view(Name).substr(0, Name.size() - 5) : Name;
    if (Enciphered) Note(true, "Processing encrypted file: ", Name, " -> ", Key);

    const zip_uint64_t Source = FirstEntry.try_emplace(Name, static_cast<zip_uint64_t>(Index)).first->second;
    std::vector<uint8_t> Bytes = ReadEntry(Archive.get(), Source, ArchiveSize);

    if (Enciphered) {
      try {
        Bytes = THTMLEncryption::DecryptBytes(Bytes, FContentKey);
      } catch (const std::exception& Failure) {
        Trace("ERROR: Failed to decrypt ", Name, ": ", Failure.what());
        continue;
      }
    }
    const size_t Size = Bytes.size();
    const bool Text = StoreFile(Key, std::move(Bytes));
    if (Enciphered) {
      if (Text)
        Trace("Decrypted text file: ", Name, " -> ", Key, " (", Size, " bytes)");
      else
        Trace("Decrypted binary file: ", Name, " -> ", Key, " (", Size, " bytes, Base64: ", Base64TextLength(Size),
              " chars)");
    } else {
      if (Text)
        Trace("Loaded text file: ", Name, " (", Size, " bytes)");
      else
        Trace("Loaded binary file: ", Name, " (", Size, " bytes,  Base64: ", Base64TextLength(Size), " chars)");
    }
  }
  Trace("Successfully loaded ", FText.Count(), " text files and ", FBinary.Count(), " binary files to memory VFS");
}

void TContentStore::LoadExternalEncryptedFiles(const std::string& Folder) {
  AddExternalFiles(ReadExternalEncryptedFiles(Folder, FContentKey));
}

TContentStore::TExternalFiles TContentStore::ReadExternalEncryptedFiles(const std::string& Folder,
                                                                        const std::string& ContentKey) {
  namespace fs = std::filesystem;
  TExternalFiles Found;
  std::error_code Error;
  if (Folder.empty() || !fs::is_directory(Folder, Error)) {
    Trace("LoadExternalEncryptedFiles: Directory not found: ", Folder);
    return Found;
  }
  Found.FolderFound = true;
  Trace("Scanning for external encrypted (.webex) files in: ", Folder);
  const std::string Root = Folder.back() == '/' ? Folder : Folder + "/";

  // Depth first: the files of a folder, then each of its subfolders in listing order. Relative folder paths
  // end with "/" (the root is empty). Links to folders are not entered, so a link to a parent cannot loop.
  // The listing's own entry types decide what is a folder, so the walk costs no stat per file.
  std::vector<std::string> Pending{std::string()};
  while (!Pending.empty()) {
    const std::string Relative = std::move(Pending.back());
    Pending.pop_back();
    std::vector<std::string> Files, Folders;
    for (fs::directory_iterator It(Root + Relative, Error), End; !Error && It != End; It.increment(Error)) {
      std::error_code KindError;
      std::string Name = It->path().filename().string();
      if (It->is_directory(KindError)) {
        if (!It->is_symlink(KindError)) Folders.push_back(std::move(Name));
      } else if (EndsText(".webex", Name)) {
        Files.push_back(std::move(Name));
      }
    }
    Error.clear();
    for (const std::string& Name : Files) {
      const std::string RelativeFile = Relative + Name;
      const std::string FilePath = Root + RelativeFile;
      TExternalFile File{Backslashed(RelativeFile.substr(0, RelativeFile.size() - 6)), {}};
      Trace("Loading external encrypted file: ", FilePath, " -> ", File.Key);
      try {
        File.Plain = THTMLEncryption::DecryptBytes(ReadWholeFile(FilePath), ContentKey);
        Found.Files.push_back(std::move(File));
      } catch (const std::exception& Failure) {
        Trace("ERROR: Failed to decrypt external file ", FilePath, ": ", Failure.what());
      }
    }
    for (auto It = Folders.rbegin(); It != Folders.rend(); ++It) Pending.push_back(Relative + *It + "/");
  }
  return Found;
}

void TContentStore::AddExternalFiles(TExternalFiles Found) {
  if (!Found.FolderFound) return;
  for (TExternalFile& File : Found.Files) {
    const size_t Size = File.Plain.size();
    if (StoreFile(File.Key, std::move(File.Plain)))
      Trace("Loaded external text file: ", File.Key, " (", Size, " bytes)");
    else
      Trace("Loaded external binary file: ", File.Key, " (", Size, " bytes)");
  }
  Trace("Loaded ", Found.Files.size(), " external encrypted files");
}

// ---------------------------------------------------------------- lookups

TVfsFile TContentStore::GetMemoryFileContent(std::string_view AFileName) const {
  Note(true, "GetMemoryFileContent: Looking for \"", AFileName, "\" (Text: ", FText.Count(),
       " files, Binary: ", FBinary.Count(), " files)");
  if (const TVfsEntry* Entry = FText.Find(AFileName)) {
    Note(true, "GetMemoryFileContent: Found direct text match: ", AFileName);
    return {Entry, false};
  }
  if (const TVfsEntry* Entry = FBinary.Find(AFileName)) {
    Note(true, "GetMemoryFileContent: Found direct binary match: ", AFileName);
    return {Entry, true};
  }
  // The same with "\" separators, as external files are keyed (nothing new to try without a "/").
  if (AFileName.find('/') != std::string_view::npos) {
    const std::string Normalized = Backslashed(std::string(AFileName));
    if (const TVfsEntry* Entry = FText.Find(Normalized)) {
      Note(true, "GetMemoryFileContent: Found normalized text match: ", Normalized);
      return {Entry, false};
    }
    if (const TVfsEntry* Entry = FBinary.Find(Normalized)) {
      Note(true, "GetMemoryFileContent: Found normalized binary match: ", Normalized);
      return {Entry, true};
    }
  }
  // Last resort: the first text file whose key contains the request (an empty request contains nothing).
  Trace("GetMemoryFileContent: Available files:");
  const bool Listed = TraceEnabled();
  const TVfsEntry* Partial = nullptr;
  size_t Position = 0;
  FText.ForEach([&](const TVfsEntry& Entry) {
    if (Listed) Trace("  [", Position, "] \"", Entry.Name, "\"");
    ++Position;
    if (!AFileName.empty() && Entry.Name.find(AFileName) != std::string::npos) {
      Partial = &Entry;
      return false;
    }
    return true;
  });
  if (Partial) {
    Note(true, "GetMemoryFileContent: Found partial match: ", Partial->Name);
    return {Partial, false};
  }
  Note(true, "GetMemoryFileContent: NOT FOUND: ", AFileName);
  return {};
}

bool TContentStore::IsMemoryFileBinary(std::string_view Path) const {
  if (FBinary.Find(Path)) return true;
  return Path.find('/') != std::string_view::npos && FBinary.Find(Backslashed(std::string(Path)));
}

std::optional<std::span<const uint8_t>> TContentStore::GetMemoryFileStream(std::string_view Path) const {
  // The bytes are those of the entry the lookup found, so a key held in both lists can never hand out text
  // decoded as if it were Base64.
  const TVfsFile File = GetMemoryFileContent(Path);
  if (!File) return std::nullopt;
  return File.Bytes();
}

bool TContentStore::LoadImageFromVFS(std::string_view Path, const TPictureLoader& LoadPicture) const {
  const auto Bytes = GetMemoryFileStream(Path);
  if (!Bytes) {
    Trace("LoadImageFromVFS: Failed to open stream for ", Path);
    return false;
  }
  try {
    LoadPicture(*Bytes);
  } catch (const std::exception& Failure) {
    Trace("LoadImageFromVFS: Exception loading ", Path, ": ", Failure.what());
    return false;
  }
  Trace("LoadImageFromVFS: Successfully loaded ", Path);
  return true;
}

std::vector<std::string> TContentStore::TextFileNames() const {
  std::vector<std::string> Names;
  Names.reserve(FText.Count());
  FText.ForEach([&](const TVfsEntry& Entry) {
    Names.push_back(Entry.Name);
    return true;
  });
  return Names;
}

std::vector<std::string> TContentStore::BinaryFileNames() const {
  std::vector<std::string> Names;
  Names.reserve(FBinary.Count());
  FBinary.ForEach([&](const TVfsEntry& Entry) {
    Names.push_back(Entry.Name);
    return true;
  });
  return Names;
}

void TContentStore::ListBinaryFiles() const {
  if (!FMemo) return;
  std::string Line;
  Detail::TraceAppend(Line, "=== VFS Binary Files (");
  Detail::TraceAppend(Line, FBinary.Count());
  Detail::TraceAppend(Line, " files) ===");
  FMemo(Line);
  size_t Position = 0;
  FBinary.ForEach([&](const TVfsEntry& Entry) {
    Line.clear();
    Line.push_back('[');
    Detail::TraceAppend(Line, Position++);
    Line.append("] ").append(Entry.Name);
    FMemo(Line);
    return true;
  });
}

} // namespace Lanternfold
