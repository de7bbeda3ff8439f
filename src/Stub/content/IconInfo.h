#pragma once
// What an icon file is: a PNG or an ICO, and the sizes of its images, read from its bytes alone.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace Lanternfold {

enum class TIconFormat { Png, Ico };

struct TIconSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TIconSize&) const = default;
};

struct TIconInfo {
  TIconFormat Format = TIconFormat::Png;
  std::vector<TIconSize> Sizes; // a PNG's one size, or an ICO's images in directory order
};

// Recognises icon file bytes: a PNG (its size from the IHDR chunk) or an ICO (a directory of at least one
// image, each image's bytes inside the file; a width or height byte of 0 means 256). nullopt for anything else.
std::optional<TIconInfo> ReadIconInfo(std::span<const uint8_t> Bytes);

} // namespace Lanternfold
