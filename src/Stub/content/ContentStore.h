#pragma once
// The in-memory content store: every packaged file, loaded once at start from the zip archive appended to the
// executable and from the enciphered ".webex" files beside it, then only read.
//
// Files live in two lists: text files (bytes that are non-empty, well-formed UTF-8 without U+FFFD) and binary
// files (everything else). Each list keeps its entries in insertion order, and an index keyed by the path with
// its letter case folded, so a lookup by name costs one hash probe whatever the number of files. Setting a key
// that is present replaces that entry in place (the entry takes the new letter case); setting empty bytes
// removes the key. No stored file is ever empty, so "empty" always means "not found".
//
// Bytes are kept exactly as loaded (deciphered where enciphered). Lookups hand out views of them; Base64 is
// produced only on request, for interfaces that carry Base64.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct zip_source; // libzip's archive source

namespace Lanternfold {

// Receives one debug-memo line.
using TMemoSink = std::function<void(const std::string&)>;
// Shows a message box with the given text (loading failures at start).
using TMessageSink = std::function<void(const std::string&)>;
// Decodes picture bytes into an image control; throws (any std::exception) when the bytes are no picture.
using TPictureLoader = std::function<void(std::span<const uint8_t>)>;

// Letter-case folding of content paths: ASCII letters directly, other letters by their Unicode case mapping;
// bytes that are not well-formed UTF-8 only equal themselves.
struct TFoldedPathHash {
  using is_transparent = void;
  size_t operator()(std::string_view Path) const;
};
struct TFoldedPathEqual {
  using is_transparent = void;
  bool operator()(std::string_view A, std::string_view B) const;
};
bool SamePath(std::string_view A, std::string_view B);

// The text test: non-empty, well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF)
// and no U+FFFD.
bool IsTextContent(std::span<const uint8_t> Bytes);

// Number of characters of the Base64 form of Count bytes: standard alphabet with "=" padding, broken into
// lines of 76 characters joined by CR LF.
size_t Base64TextLength(size_t Count);
// That Base64 form of Bytes.
std::string EncodeBase64Lines(std::span<const uint8_t> Bytes);

struct TVfsEntry {
  std::string Name;           // key in the letter case it was last set with
  std::vector<uint8_t> Bytes; // never empty while the entry is live
  bool Live = true;           // false once removed; removed entries keep their slot until the store is cleared
};

// One stored file as a lookup found it: a view of the store's entry, valid until the store is loaded again.
class TVfsFile {
public:
  TVfsFile() = default;
  TVfsFile(const TVfsEntry* Entry, bool Binary) : FEntry(Entry), FBinary(Binary) {}

  bool Found() const { return FEntry != nullptr; }
  explicit operator bool() const { return Found(); }
  // True when the file was found in the binary list.
  bool IsBinary() const { return FBinary; }
  // The key it is stored under (empty when not found).
  std::string_view Name() const { return FEntry ? std::string_view(FEntry->Name) : std::string_view(); }
  std::span<const uint8_t> Bytes() const {
    return FEntry ? std::span<const uint8_t>(FEntry->Bytes) : std::span<const uint8_t>();
  }
  // The bytes read as UTF-8 text: a text file's value.
  std::string_view Text() const {
    return FEntry ? std::string_view(reinterpret_cast<const char*>(FEntry->Bytes.data()), FEntry->Bytes.size())
                  : std::string_view();
  }
  size_t Size() const { return FEntry ? FEntry->Bytes.size() : 0; }
  // The value as a name/value list of the store would hold it: the text of a text file, the Base64 lines of a
  // binary file; empty when not found.
  std::string Value() const;

private:
  const TVfsEntry* FEntry = nullptr;
  bool FBinary = false;
};

// One of the two lists: entries in insertion order, and an open-addressing index from folded key to entry.
// The index slots keep each key's full hash, so a lookup reads one slot run and then only the entry it finds.
class TVfsList {
public:
  // Sets Name to Bytes: replaces an entry with the same key in place (taking Name's letter case), appends a
  // new one, or with empty Bytes removes the entry (and adds nothing).
  void Set(std::string_view Name, std::vector<uint8_t>&& Bytes);
  const TVfsEntry* Find(std::string_view Name) const;
  size_t Count() const { return FLiveCount; }
  void Clear();
  // Live entries in insertion order; Visit returns false to stop.
  template <typename TVisit>
  void ForEach(TVisit&& Visit) const {
    for (const TVfsEntry& Entry : FEntries)
      if (Entry.Live && !Visit(Entry)) return;
  }

private:
  static constexpr uint32_t KEmpty = UINT32_MAX;
  static constexpr uint32_t KRemoved = UINT32_MAX - 1;
  struct TSlot {
    uint64_t Hash = 0;
    uint32_t Entry = KEmpty;
  };
  // Slot holding the live entry named Name, or FSlots.size().
  size_t Locate(std::string_view Name, uint64_t Hash) const;
  void Place(uint64_t Hash, uint32_t Entry);
  void Grow();

  std::deque<TVfsEntry> FEntries; // a deque keeps entries in place as it grows
  std::vector<TSlot> FSlots;      // a power of two in size, never more than half used (removed slots count)
  size_t FUsedSlots = 0;
  size_t FLiveCount = 0;
};

class TContentStore {
public:
  TContentStore() = default;
  TContentStore(const TContentStore&) = delete;
  TContentStore& operator=(const TContentStore&) = delete;

  // Password of enciphered packaged files; must be set before loading.
  void SetContentKey(std::string Key) { FContentKey = std::move(Key); }
  const std::string& ContentKey() const { return FContentKey; }
  // Debug-memo lines are handed to Sink (leave it unset when there is no memo).
  void SetMemoSink(TMemoSink Sink) { FMemo = std::move(Sink); }
  // Message boxes of a failed archive load are shown through Sink.
  void SetMessageSink(TMessageSink Sink) { FMessage = std::move(Sink); }

  // ---------------------------------------------------------------- loading
  // Clears the store and loads every entry of the archive appended to the executable. A missing executable or
  // one without an archive shows a message and leaves the store empty. An archive that cannot be opened, or an
  // entry that cannot be read, throws EHostError; entries stored before stay.
  void LoadZipFromExe(const std::string& ExePath);
  // Clears the store and loads every entry of a zip archive held in memory (same rules and traces as the
  // archive part of LoadZipFromExe).
  void LoadZipFromMemory(std::span<const uint8_t> Archive);
  // Loads every "*.webex" file in Folder and its subfolders, deciphered, under its path relative to Folder with
  // "\" separators and without ".webex". Failures only lose the file concerned.
  void LoadExternalEncryptedFiles(const std::string& Folder);
  // The two halves of LoadExternalEncryptedFiles, so that the walk and the deciphering can run on a worker
  // thread while the window and the engine start: ReadExternalEncryptedFiles touches no store and may run on
  // any thread; AddExternalFiles stores what it read, in the order found (on the thread that owns the store).
  struct TExternalFile {
    std::string Key;
    std::vector<uint8_t> Plain;
  };
  struct TExternalFiles {
    bool FolderFound = false;
    std::vector<TExternalFile> Files;
  };
  static TExternalFiles ReadExternalEncryptedFiles(const std::string& Folder, const std::string& ContentKey);
  void AddExternalFiles(TExternalFiles Found);
  // Stores Bytes under Key in the list the text test picks (empty bytes remove Key from the binary list).
  // Returns true for text.
  bool StoreFile(std::string_view Key, std::vector<uint8_t>&& Bytes);
  void Clear();

  // ---------------------------------------------------------------- lookups
  // The file for a request path, in this order: direct text match, direct binary match (letter case ignored),
  // the same two with every "/" turned into "\", then the first text file whose key contains the path
  // (letter case significant). Not found: an empty result.
  TVfsFile GetMemoryFileContent(std::string_view AFileName) const;
  // True when the path, or the path with every "/" turned into "\", is a key of the binary list.
  bool IsMemoryFileBinary(std::string_view Path) const;
  // The bytes of the file GetMemoryFileContent finds, whichever list holds it; nullopt when not found.
  std::optional<std::span<const uint8_t>> GetMemoryFileStream(std::string_view Path) const;
  // Hands the file's bytes to LoadPicture; false (traced) when the file is missing or LoadPicture throws.
  bool LoadImageFromVFS(std::string_view Path, const TPictureLoader& LoadPicture) const;

  // Exact key tests of one list (letter case ignored), without traces.
  TVfsFile FindTextFile(std::string_view Key) const { return {FText.Find(Key), false}; }
  TVfsFile FindBinaryFile(std::string_view Key) const { return {FBinary.Find(Key), true}; }
  size_t TextFileCount() const { return FText.Count(); }
  size_t BinaryFileCount() const { return FBinary.Count(); }
  // Keys in insertion order.
  std::vector<std::string> TextFileNames() const;
  std::vector<std::string> BinaryFileNames() const;
  // Writes the binary files to the debug memo: "=== VFS Binary Files (N files) ===", then "[i] name".
  void ListBinaryFiles() const;

private:
  template <typename... TParts>
  void Note(bool ToMemo, const TParts&... Parts) const;
  void LoadArchive(::zip_source* Source, uint64_t ArchiveSize);

  TVfsList FText;
  TVfsList FBinary;
  std::string FContentKey;
  TMemoSink FMemo;
  TMessageSink FMessage;
};

} // namespace Lanternfold
