#include "content/IconInfo.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace Lanternfold {

namespace {

uint32_t BigEndian32(std::span<const uint8_t> Bytes, size_t At) {
  return (uint32_t(Bytes[At]) << 24) | (uint32_t(Bytes[At + 1]) << 16) | (uint32_t(Bytes[At + 2]) << 8) | Bytes[At + 3];
}
uint32_t LittleEndian32(std::span<const uint8_t> Bytes, size_t At) {
  return uint32_t(Bytes[At]) | (uint32_t(Bytes[At + 1]) << 8) | (uint32_t(Bytes[At + 2]) << 16) |
         (uint32_t(Bytes[At + 3]) << 24);
}
uint16_t LittleEndian16(std::span<const uint8_t> Bytes, size_t At) {
  return static_cast<uint16_t>(Bytes[At] | (Bytes[At + 1] << 8));
}

} // namespace

std::optional<TIconInfo> ReadIconInfo(std::span<const uint8_t> Bytes) {
  static constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // A PNG starts with its signature and then the IHDR chunk: length, "IHDR", width, height (big-endian).
  if (Bytes.size() >= 24 && std::equal(std::begin(PngSignature), std::end(PngSignature), Bytes.begin())) {
    if (std::memcmp(Bytes.data() + 12, "IHDR", 4) != 0) return std::nullopt;
    const uint32_t Width = BigEndian32(Bytes, 16), Height = BigEndian32(Bytes, 20);
    if (Width == 0 || Height == 0 || Width > 0x7FFFFFFF || Height > 0x7FFFFFFF) return std::nullopt;
    return TIconInfo{TIconFormat::Png, {{static_cast<int>(Width), static_cast<int>(Height)}}};
  }
  // An ICO: reserved 0, type 1, the image count, then 16 bytes an image: width, height, colours, reserved,
  // planes, bits per pixel, the image's size and its offset in the file.
  if (Bytes.size() < 6 || LittleEndian16(Bytes, 0) != 0 || LittleEndian16(Bytes, 2) != 1) return std::nullopt;
  const size_t Count = LittleEndian16(Bytes, 4);
  const size_t DirectoryEnd = 6 + 16 * Count;
  if (Count == 0 || Bytes.size() < DirectoryEnd) return std::nullopt;
  TIconInfo Info{TIconFormat::Ico, {}};
  for (size_t Index = 0; Index < Count; ++Index) {
    const size_t At = 6 + 16 * Index;
    const uint64_t Size = LittleEndian32(Bytes, At + 8), Offset = LittleEndian32(Bytes, At + 12);
    if (Size == 0 || Offset < DirectoryEnd || Offset + Size > Bytes.size()) return std::nullopt;
    Info.Sizes.push_back({Bytes[At] == 0 ? 256 : Bytes[At], Bytes[At + 1] == 0 ? 256 : Bytes[At + 1]});
  }
  return Info;
}

} // namespace Lanternfold
