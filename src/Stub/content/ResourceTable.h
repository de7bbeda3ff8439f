#pragma once
// Executable resources: a table of (type, name) -> bytes, types and names compared without regard to case.
// The host's own resources are compiled in (BuiltInResources); the application's resources travel in a
// section of the executable image that the packager writes (ExeResources.h).
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold {

inline constexpr std::string_view RT_RCDATA = "RCDATA";
// The application's icon: an RCDATA resource holding the icon file the workspace names (PNG or ICO), as given.
inline constexpr std::string_view AppIconResourceName = "MAINICON";
inline constexpr std::string_view RT_VCLSTYLE = "VCLSTYLE";

class TResourceTable {
public:
  // Adds or replaces the resource of that type and name.
  void Add(std::string_view Type, std::string_view Name, std::vector<uint8_t> Data);
  // The resource's bytes, or nullptr when the table has none of that type and name.
  const std::vector<uint8_t>* Find(std::string_view Type, std::string_view Name) const;
  size_t Count() const { return FEntries.size(); }
  bool Empty() const { return FEntries.empty(); }
  // Calls Visit(Type, Name, Data) for every entry, in key order.
  template <typename TVisit> void ForEach(TVisit&& Visit) const {
    for (const auto& [Key, Entry] : FEntries) Visit(Entry.Type, Entry.Name, Entry.Data);
  }

  // Binary form stored in the executable's resource section. Parse fails with EHostError on damage.
  std::vector<uint8_t> Serialize() const;
  static TResourceTable Parse(std::span<const uint8_t> Bytes);

private:
  struct TEntry {
    std::string Type, Name;
    std::vector<uint8_t> Data;
  };
  std::map<std::string, TEntry> FEntries; // key: upper-cased type, NUL, upper-cased name
};

// The host's compiled-in resources (settings password, language tables, built-in styles).
const TResourceTable& BuiltInResources();
// Adds the built-in styles (resources/styles) as VCLSTYLE resources.
void AddStyleResources(TResourceTable& Table);

// Where the running program's resources come from. The default looks in the built-in table, then in the
// application table read once from the program's own image. Tests install their own source.
class IResourceSource {
public:
  virtual ~IResourceSource() = default;
  virtual const std::vector<uint8_t>* FindResource(std::string_view Type, std::string_view Name) const = 0;
};

const IResourceSource& ProgramResources();
// Installs a source for the rest of the process (nullptr restores the default). Not thread-safe: call at
// start-up or from a test fixture.
void SetProgramResources(const IResourceSource* Source);

} // namespace Lanternfold
