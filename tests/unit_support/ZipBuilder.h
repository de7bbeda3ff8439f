#pragma once
// Builds zip archives in memory with libzip, for tests, fuzz seeds and benchmarks.
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lanternfold::Testing {

class TZipBuilder {
public:
  // Adds a file entry; Deflate picks deflate over stored. Names are written as given, duplicates included.
  TZipBuilder& Add(std::string Name, std::vector<uint8_t> Bytes, bool Deflate = true) {
    FEntries.push_back({std::move(Name), std::move(Bytes), Deflate, false});
    return *this;
  }
  TZipBuilder& Add(std::string Name, std::string_view Text, bool Deflate = true) {
    return Add(std::move(Name), std::vector<uint8_t>(Text.begin(), Text.end()), Deflate);
  }
  TZipBuilder& AddDirectory(std::string Name) {
    FEntries.push_back({std::move(Name), {}, false, true});
    return *this;
  }

  std::vector<uint8_t> Build() const {
    zip_error_t Error;
    zip_error_init(&Error);
    zip_source_t* Target = zip_source_buffer_create(nullptr, 0, 0, &Error);
    if (!Target) throw std::runtime_error("zip buffer");
    zip_source_keep(Target);
    zip_t* Archive = zip_open_from_source(Target, ZIP_TRUNCATE, &Error);
    if (!Archive) throw std::runtime_error("zip open");
    // libzip refuses a name twice, so repeated names are written under a placeholder of the same length and
    // patched afterwards.
    std::vector<std::pair<std::string, std::string>> Patches;
    for (size_t I = 0; I < FEntries.size(); ++I) {
      const TEntry& Entry = FEntries[I];
      std::string Name = Entry.Name;
      if (zip_name_locate(Archive, Name.c_str(), 0) >= 0) {
        std::string Placeholder = Name;
        std::string Tag(1, '#');
        Tag.append(std::to_string(I)).push_back('#');
        if (Placeholder.size() < Tag.size()) throw std::runtime_error("repeated name too short");
        Placeholder.replace(0, Tag.size(), Tag);
        Patches.emplace_back(Placeholder, Name);
        Name = Placeholder;
      }
      zip_int64_t Index;
      if (Entry.Directory) {
        Index = zip_dir_add(Archive, Name.c_str(), ZIP_FL_ENC_UTF_8);
      } else {
        zip_source_t* Data = zip_source_buffer(Archive, Entry.Bytes.data(), Entry.Bytes.size(), 0);
        Index = zip_file_add(Archive, Name.c_str(), Data, ZIP_FL_ENC_UTF_8);
        if (Index >= 0)
          zip_set_file_compression(Archive, static_cast<zip_uint64_t>(Index), Entry.Deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
      }
      if (Index < 0) throw std::runtime_error(std::string("zip add: ") + zip_strerror(Archive));
    }
    if (zip_close(Archive) != 0) throw std::runtime_error("zip close");
    zip_stat_t Stat;
    zip_stat_init(&Stat);
    zip_source_stat(Target, &Stat);
    std::vector<uint8_t> Out(Stat.size);
    zip_source_open(Target);
    if (!Out.empty() && zip_source_read(Target, Out.data(), Out.size()) != static_cast<zip_int64_t>(Out.size()))
      throw std::runtime_error("zip read");
    zip_source_close(Target);
    zip_source_free(Target);
    for (const auto& [Placeholder, Name] : Patches) Replace(Out, Placeholder, Name);
    return Out;
  }

private:
  struct TEntry {
    std::string Name;
    std::vector<uint8_t> Bytes;
    bool Deflate;
    bool Directory;
  };

  // Replaces every occurrence (local header and central directory) of From by To, both of one length.
  static void Replace(std::vector<uint8_t>& Data, const std::string& From, const std::string& To) {
    for (size_t At = 0; At + From.size() <= Data.size(); ++At)
      if (std::equal(From.begin(), From.end(), Data.begin() + static_cast<std::ptrdiff_t>(At)))
        std::copy(To.begin(), To.end(), Data.begin() + static_cast<std::ptrdiff_t>(At));
  }

  std::deque<TEntry> FEntries; // the archive refers to the bytes until it is written
};

// A minimal executable image for the overlay locator: a 64-bit little-endian ELF header with no program or
// section headers, so the image ends after its 64 bytes and everything appended is the overlay.
inline std::vector<uint8_t> MinimalElfImage() {
  std::vector<uint8_t> Header(64, 0);
  Header[0] = 0x7F;
  Header[1] = 'E';
  Header[2] = 'L';
  Header[3] = 'F';
  Header[4] = 2; // 64-bit
  Header[5] = 1; // little-endian
  Header[6] = 1; // version
  return Header;
}

} // namespace Lanternfold::Testing
