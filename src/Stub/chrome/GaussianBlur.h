#pragma once
// The Gaussian blur of the drop shadow: a separable blur of 24-bit bitmaps with a truncated, normalised kernel,
// edge clamp, and integer arithmetic.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Lanternfold {

// How a bitmap's pixels are laid out. Only Bgr24 (three bytes a pixel: blue, green, red) can be blurred.
enum class TPixelFormat { Grey8, Bgr24, Bgra32 };

// A device-independent bitmap: rows top to bottom, each Stride bytes long (at least Width × bytes a pixel).
struct TBitmap {
  TPixelFormat Format = TPixelFormat::Bgr24;
  int Width = 0;
  int Height = 0;
  size_t Stride = 0;
  std::vector<uint8_t> Bits;

  // A bitmap of the given size filled with one byte value; rows padded to four bytes.
  static TBitmap Filled(TPixelFormat Format, int Width, int Height, uint8_t Value);
  static int BytesPerPixel(TPixelFormat Format);
  uint8_t* Row(int Y) { return Bits.data() + static_cast<size_t>(Y) * Stride; }
  const uint8_t* Row(int Y) const { return Bits.data() + static_cast<size_t>(Y) * Stride; }
};

// The weights the blur applies at offsets −HalfWidth … HalfWidth.
struct TBlurKernel {
  int HalfWidth = 0;
  // 2 × HalfWidth + 1 weights that sum to 1.
  std::vector<double> Weights;
  // The same weights as integers that sum to exactly 1 << KFixedShift, so that an area of one value keeps it.
  std::vector<uint32_t> Fixed;
};

inline constexpr int KBlurFixedShift = 22;

// The kernel for a radius: weight(j) = exp(−(j / r)² / 2) for j in −100 … 100, normalised; the half width is
// narrowed from 100 while the cut tails stay below half of one colour step (1 / 510), never below 1; the kept
// weights are normalised again. A radius of 0 is the limit of small radii: all weight on the centre.
TBlurKernel MakeBlurKernel(double Radius);

// Blurs every row, then every column, of a Bgr24 bitmap in place: each channel's weighted sum over offsets
// −k … k, positions outside the bitmap taking the nearest edge pixel, truncated and clamped to 0 … 255.
// Any other bitmap is refused with EHostError "GBlur only works for 24-bit bitmaps".
void GaussianBlur(TBitmap& Bitmap, double Radius);

// The same blur on an interleaved plane of Channels bytes a pixel, with a kernel made beforehand. Rows that
// equal their neighbours are blurred once and copied, which makes large flat areas cheap.
void BlurPlane(uint8_t* Bits, int Width, int Height, size_t Stride, int Channels, const TBlurKernel& Kernel);

} // namespace Lanternfold
