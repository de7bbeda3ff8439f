#include "chrome/GaussianBlur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "HostError.h"

namespace Lanternfold {

namespace {

constexpr int KMaxHalfWidth = 100;
// Half of one colour step: tails lighter than this cannot change a pixel.
constexpr double KTailLimit = 1.0 / 510.0;

// Sums Kernel.Fixed[t] × Source[Offset + t × Step] into Sums for every index below Count. Written as plain
// loops over the whole line so that the compiler turns them into vector code.
void AccumulateLine(uint32_t* __restrict Sums, const uint8_t* __restrict Source, size_t Count, size_t Step,
                    const TBlurKernel& Kernel) {
  const uint32_t First = Kernel.Fixed[0];
  for (size_t I = 0; I < Count; ++I) Sums[I] = First * Source[I];
  for (size_t T = 1; T < Kernel.Fixed.size(); ++T) {
    const uint32_t Weight = Kernel.Fixed[T];
    const uint8_t* __restrict Tap = Source + T * Step;
    for (size_t I = 0; I < Count; ++I) Sums[I] += Weight * Tap[I];
  }
}

// The weights sum to exactly 1 << KBlurFixedShift, so the shift truncates a sum that can never exceed 255.
void StoreLine(uint8_t* __restrict Target, const uint32_t* __restrict Sums, size_t Count) {
  for (size_t I = 0; I < Count; ++I) Target[I] = static_cast<uint8_t>(Sums[I] >> KBlurFixedShift);
}

} // namespace

int TBitmap::BytesPerPixel(TPixelFormat Format) {
  switch (Format) {
  case TPixelFormat::Grey8: return 1;
  case TPixelFormat::Bgr24: return 3;
  case TPixelFormat::Bgra32: return 4;
  }
  return 1;
}

TBitmap TBitmap::Filled(TPixelFormat Format, int Width, int Height, uint8_t Value) {
  TBitmap Bitmap;
  Bitmap.Format = Format;
  Bitmap.Width = std::max(Width, 0);
  Bitmap.Height = std::max(Height, 0);
  Bitmap.Stride = (static_cast<size_t>(Bitmap.Width) * BytesPerPixel(Format) + 3) & ~size_t{3};
  Bitmap.Bits.assign(Bitmap.Stride * static_cast<size_t>(Bitmap.Height), Value);
  return Bitmap;
}

TBlurKernel MakeBlurKernel(double Radius) {
  std::array<double, 2 * KMaxHalfWidth + 1> Weights{};
  if (Radius == 0 || std::isnan(Radius)) {
    // exp(−(j / 0)² / 2) has no value at j = 0; small radii tend to all weight on the centre.
    Weights[KMaxHalfWidth] = 1;
  } else {
    for (int J = -KMaxHalfWidth; J <= KMaxHalfWidth; ++J) {
      const double Scaled = J / Radius;
      Weights[J + KMaxHalfWidth] = std::exp(-Scaled * Scaled / 2);
    }
  }
  double Sum = 0;
  for (double Weight : Weights) Sum += Weight;
  for (double& Weight : Weights) Weight /= Sum;

  int HalfWidth = KMaxHalfWidth;
  double Tail = 0;
  while (HalfWidth > 1 && Tail + 2 * Weights[HalfWidth + KMaxHalfWidth] < KTailLimit) {
    Tail += 2 * Weights[HalfWidth + KMaxHalfWidth];
    --HalfWidth;
  }

  TBlurKernel Kernel;
  Kernel.HalfWidth = HalfWidth;
  Kernel.Weights.assign(Weights.begin() + (KMaxHalfWidth - HalfWidth),
                        Weights.begin() + (KMaxHalfWidth + HalfWidth + 1));
  Sum = 0;
  for (double Weight : Kernel.Weights) Sum += Weight;
  for (double& Weight : Kernel.Weights) Weight /= Sum;

  // Integer weights: rounded, then the rounding remainder given to the centre (by far the largest weight),
  // so that they sum to exactly one.
  constexpr int64_t One = int64_t{1} << KBlurFixedShift;
  int64_t FixedSum = 0;
  Kernel.Fixed.reserve(Kernel.Weights.size());
  for (double Weight : Kernel.Weights) {
    Kernel.Fixed.push_back(static_cast<uint32_t>(std::llround(Weight * static_cast<double>(One))));
    FixedSum += Kernel.Fixed.back();
  }
  Kernel.Fixed[HalfWidth] = static_cast<uint32_t>(Kernel.Fixed[HalfWidth] + (One - FixedSum));
  return Kernel;
}

void BlurPlane(uint8_t* Bits, int Width, int Height, size_t Stride, int Channels, const TBlurKernel& Kernel) {
  if (Width <= 0 || Height <= 0) return;
  const int K = Kernel.HalfWidth;
  const size_t C = static_cast<size_t>(Channels);
  const size_t LineBytes = static_cast<size_t>(Width) * C;
  std::vector<uint32_t> Sums(LineBytes);

  // Rows: each row is copied into a line padded with K copies of its first and last pixel (the edge clamp),
  // and the blurred row written back. A row equal to the row before it gets that row's result.
  std::vector<uint8_t> Padded((static_cast<size_t>(Width) + 2 * static_cast<size_t>(K)) * C);
  std::vector<uint8_t> PreviousRow(LineBytes);
  uint8_t* const Middle = Padded.data() + static_cast<size_t>(K) * C;
  for (int Y = 0; Y < Height; ++Y) {
    uint8_t* Row = Bits + static_cast<size_t>(Y) * Stride;
    if (Y > 0 && std::memcmp(Row, PreviousRow.data(), LineBytes) == 0) {
      std::memcpy(Row, Row - Stride, LineBytes);
      continue;
    }
    std::memcpy(PreviousRow.data(), Row, LineBytes);
    std::memcpy(Middle, Row, LineBytes);
    for (int T = 0; T < K; ++T) {
      std::memcpy(Padded.data() + static_cast<size_t>(T) * C, Row, C);
      std::memcpy(Middle + LineBytes + static_cast<size_t>(T) * C, Row + LineBytes - C, C);
    }
    AccumulateLine(Sums.data(), Padded.data(), LineBytes, C, Kernel);
    StoreLine(Row, Sums.data(), LineBytes);
  }

  // Columns, done a whole row at a time from a copy of the row-blurred bitmap. Where every row the kernel
  // reaches is one and the same (runs of equal rows), the result is that row unchanged, as the weights sum
  // to one.
  std::vector<uint8_t> Source(LineBytes * static_cast<size_t>(Height));
  std::vector<int> RunStart(static_cast<size_t>(Height));
  for (int Y = 0; Y < Height; ++Y) {
    uint8_t* Copy = Source.data() + static_cast<size_t>(Y) * LineBytes;
    std::memcpy(Copy, Bits + static_cast<size_t>(Y) * Stride, LineBytes);
    RunStart[Y] = Y > 0 && std::memcmp(Copy, Copy - LineBytes, LineBytes) == 0 ? RunStart[Y - 1] : Y;
  }
  std::vector<const uint8_t*> Taps(Kernel.Fixed.size());
  for (int Y = 0; Y < Height; ++Y) {
    const int Low = std::max(Y - K, 0);
    const int High = std::min(Y + K, Height - 1);
    uint8_t* Row = Bits + static_cast<size_t>(Y) * Stride;
    if (RunStart[High] <= Low) {
      std::memcpy(Row, Source.data() + static_cast<size_t>(Y) * LineBytes, LineBytes);
      continue;
    }
    for (int T = -K; T <= K; ++T) {
      const int From = std::clamp(Y + T, 0, Height - 1);
      Taps[T + K] = Source.data() + static_cast<size_t>(From) * LineBytes;
    }
    const uint32_t First = Kernel.Fixed[0];
    const uint8_t* __restrict Tap0 = Taps[0];
    uint32_t* __restrict Acc = Sums.data();
    for (size_t I = 0; I < LineBytes; ++I) Acc[I] = First * Tap0[I];
    for (size_t T = 1; T < Taps.size(); ++T) {
      const uint32_t Weight = Kernel.Fixed[T];
      const uint8_t* __restrict Tap = Taps[T];
      for (size_t I = 0; I < LineBytes; ++I) Acc[I] += Weight * Tap[I];
    }
    StoreLine(Row, Sums.data(), LineBytes);
  }
}

void GaussianBlur(TBitmap& Bitmap, double Radius) {
  if (Bitmap.Format != TPixelFormat::Bgr24) throw EHostError("GBlur only works for 24-bit bitmaps");
  if (Bitmap.Width <= 0 || Bitmap.Height <= 0) return;
  if (Bitmap.Stride < static_cast<size_t>(Bitmap.Width) * 3 ||
      Bitmap.Bits.size() < Bitmap.Stride * static_cast<size_t>(Bitmap.Height))
    throw std::invalid_argument("GaussianBlur: the bitmap's rows do not fit its pixel buffer");
  BlurPlane(Bitmap.Bits.data(), Bitmap.Width, Bitmap.Height, Bitmap.Stride, 3, MakeBlurKernel(Radius));
}

} // namespace Lanternfold
