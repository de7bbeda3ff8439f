#include "content/ResourceTable.h"

#include <atomic>
#include <limits>
#include <optional>

#include "HostError.h"
#include "TextUtils.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "settings/Language.h"

namespace Lanternfold {

namespace {

// Binary form: "LFRT", version, entry count, then per entry the type, the name and the data, each as a
// 32-bit length followed by that many bytes. All numbers are little-endian.
constexpr uint8_t Magic[4] = {'L', 'F', 'R', 'T'};
constexpr uint32_t FormatVersion = 1;

std::string MakeKey(std::string_view Type, std::string_view Name) {
  std::string Key = UpperCase(Type);
  Key.push_back('\0');
  Key += UpperCase(Name);
  return Key;
}

void PutUInt32(std::vector<uint8_t>& Out, uint32_t Value) {
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(Value >> (8 * I)));
}

void PutBlock(std::vector<uint8_t>& Out, std::span<const uint8_t> Bytes) {
  if (Bytes.size() > std::numeric_limits<uint32_t>::max())
    throw EHostError("A resource is too large to store (" + std::to_string(Bytes.size()) + " bytes)");
  PutUInt32(Out, static_cast<uint32_t>(Bytes.size()));
  Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}

std::span<const uint8_t> AsBytes(std::string_view Text) {
  return {reinterpret_cast<const uint8_t*>(Text.data()), Text.size()};
}

// Reads the binary form front to back; every length is checked against what is left.
class TTableReader {
public:
  explicit TTableReader(std::span<const uint8_t> Bytes) : FBytes(Bytes) {}

  size_t Left() const { return FBytes.size() - FPos; }

  uint32_t UInt32(const char* What) {
    if (Left() < 4) Fail(std::string(What) + " is cut short");
    uint32_t Value = 0;
    for (int I = 3; I >= 0; --I) Value = (Value << 8) | FBytes[FPos + static_cast<size_t>(I)];
    FPos += 4;
    return Value;
  }

  std::span<const uint8_t> Block(const char* What) {
    const uint32_t Length = UInt32(What);
    if (Length > Left())
      Fail(std::string(What) + " claims " + std::to_string(Length) + " bytes but only " + std::to_string(Left()) +
           " remain");
    const auto Out = FBytes.subspan(FPos, Length);
    FPos += Length;
    return Out;
  }

  std::span<const uint8_t> Raw(size_t Count, const char* What) {
    if (Count > Left()) Fail(std::string(What) + " is cut short");
    const auto Out = FBytes.subspan(FPos, Count);
    FPos += Count;
    return Out;
  }

  [[noreturn]] static void Fail(const std::string& Detail) {
    throw EHostError("Damaged resource table: " + Detail);
  }

private:
  std::span<const uint8_t> FBytes;
  size_t FPos = 0;
};

} // namespace

void TResourceTable::Add(std::string_view Type, std::string_view Name, std::vector<uint8_t> Data) {
  // The key separates type and name with NUL, so a type must not contain one.
  if (Type.find('\0') != std::string_view::npos) throw EHostError("A resource type must not contain NUL");
  FEntries.insert_or_assign(MakeKey(Type, Name), TEntry{std::string(Type), std::string(Name), std::move(Data)});
}

const std::vector<uint8_t>* TResourceTable::Find(std::string_view Type, std::string_view Name) const {
  const auto Found = FEntries.find(MakeKey(Type, Name));
  return Found == FEntries.end() ? nullptr : &Found->second.Data;
}

std::vector<uint8_t> TResourceTable::Serialize() const {
  if (FEntries.size() > std::numeric_limits<uint32_t>::max()) throw EHostError("Too many resources to store");
  std::vector<uint8_t> Out(std::begin(Magic), std::end(Magic));
  PutUInt32(Out, FormatVersion);
  PutUInt32(Out, static_cast<uint32_t>(FEntries.size()));
  for (const auto& [Key, Entry] : FEntries) {
    PutBlock(Out, AsBytes(Entry.Type));
    PutBlock(Out, AsBytes(Entry.Name));
    PutBlock(Out, Entry.Data);
  }
  return Out;
}

TResourceTable TResourceTable::Parse(std::span<const uint8_t> Bytes) {
  TTableReader Reader(Bytes);
  const auto Signature = Reader.Raw(sizeof(Magic), "the signature");
  if (!std::equal(Signature.begin(), Signature.end(), std::begin(Magic)))
    TTableReader::Fail("wrong signature");
  const uint32_t Version = Reader.UInt32("the version");
  if (Version != FormatVersion) TTableReader::Fail("unsupported version " + std::to_string(Version));
  const uint32_t Count = Reader.UInt32("the entry count");

  TResourceTable Table;
  for (uint32_t I = 0; I < Count; ++I) {
    const auto TypeBytes = Reader.Block("a resource type");
    const auto NameBytes = Reader.Block("a resource name");
    const auto DataBytes = Reader.Block("resource data");
    const std::string_view Type(reinterpret_cast<const char*>(TypeBytes.data()), TypeBytes.size());
    const std::string_view Name(reinterpret_cast<const char*>(NameBytes.data()), NameBytes.size());
    if (Type.find('\0') != std::string_view::npos) TTableReader::Fail("a resource type contains NUL");
    if (Table.Find(Type, Name) != nullptr) TTableReader::Fail("resource " + std::string(Type) + "/" +
                                                              std::string(Name) + " appears twice");
    Table.Add(Type, Name, std::vector<uint8_t>(DataBytes.begin(), DataBytes.end()));
  }
  if (Reader.Left() != 0) TTableReader::Fail(std::to_string(Reader.Left()) + " unexpected bytes after the last entry");
  return Table;
}

const TResourceTable& BuiltInResources() {
  // Filled by explicit calls: registration from static initialisers in other object files could be dropped
  // by the linker when those files come from a static library and nothing else refers to them.
  static const TResourceTable Table = [] {
    TResourceTable Built;
    AddSettingsPasswordResource(Built);
    AddLanguageResources(Built);
    AddStyleResources(Built);
    return Built;
  }();
  return Table;
}

namespace {

// The running program's resources: the built-in table first, then the application table that the packager
// stored in the program's own image, read on first use.
class TDefaultResourceSource final : public IResourceSource {
public:
  const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const override {
    if (const auto* Found = BuiltInResources().Find(Type, Name)) return Found;
    const TApplication& Application = ApplicationResources();
    if (Application.Error) throw EHostError(*Application.Error);
    return Application.Table.Find(Type, Name);
  }

private:
  struct TApplication {
    TResourceTable Table;
    std::optional<std::string> Error; // the image could not be read or its table is damaged
  };

  // Read once; a failure is kept and reported to every lookup that reaches the application table.
  static const TApplication& ApplicationResources() {
    static const TApplication Application = [] {
      TApplication Read;
      try {
        Read.Table = ReadApplicationResources("/proc/self/exe");
      } catch (const EHostError& Error) {
        Read.Error = Error.what();
      }
      return Read;
    }();
    return Application;
  }
};

std::atomic<const IResourceSource*> GInstalledSource{nullptr};

} // namespace

const IResourceSource& ProgramResources() {
  const IResourceSource* Installed = GInstalledSource.load(std::memory_order_acquire);
  if (Installed != nullptr) return *Installed;
  static const TDefaultResourceSource DefaultSource;
  return DefaultSource;
}

void SetProgramResources(const IResourceSource* Source) {
  GInstalledSource.store(Source, std::memory_order_release);
}

} // namespace Lanternfold
