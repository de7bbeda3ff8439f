// The drop shadow: the blur kernel, the blur against a plain floating-point computation, the refusal of other
// bitmaps, the shape, the alpha conversion, the box's bounds and visibility.
#include "chrome/GaussianBlur.h"
#include "chrome/ShadowBox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <random>

#include "HostError.h"

using namespace Lanternfold;

namespace {

// The kernel written out directly from its definition, in doubles.
std::vector<double> ReferenceKernel(double Radius) {
  std::vector<double> W(201);
  for (int J = -100; J <= 100; ++J) W[J + 100] = std::exp(-(J / Radius) * (J / Radius) / 2);
  const double Sum = std::accumulate(W.begin(), W.end(), 0.0);
  for (double& X : W) X /= Sum;
  int K = 100;
  double Tail = 0;
  while (K > 1 && Tail + 2 * W[K + 100] < 1.0 / 510) Tail += 2 * W[(K--) + 100];
  std::vector<double> Kept(W.begin() + 100 - K, W.begin() + 101 + K);
  const double KeptSum = std::accumulate(Kept.begin(), Kept.end(), 0.0);
  for (double& X : Kept) X /= KeptSum;
  return Kept;
}

// One pass over a line of bytes (Step apart), clamped at its ends, truncated into 0 … 255. The truncation is
// that of the exact sum: the weights add up to one, so a double sum a few units in the last place short of a
// whole number (255 × 0.9999999999999999) counts as that number; truncating it instead would turn every white
// pixel into 254, then 253 after the second pass, and tint the whole shadow box.
void ReferencePass(std::vector<uint8_t>& Bits, size_t Start, size_t Step, int Count, const std::vector<double>& W) {
  const int K = static_cast<int>(W.size() / 2);
  std::vector<uint8_t> Line(static_cast<size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    double Sum = 0;
    for (int J = -K; J <= K; ++J) Sum += W[J + K] * Bits[Start + Step * std::clamp(I + J, 0, Count - 1)];
    Sum += 1e-9;
    Line[I] = Sum <= 0 ? 0 : Sum >= 255 ? 255 : static_cast<uint8_t>(Sum);
  }
  for (int I = 0; I < Count; ++I) Bits[Start + Step * I] = Line[I];
}

TBitmap ReferenceBlur(TBitmap Bitmap, double Radius) {
  const auto W = ReferenceKernel(Radius);
  for (int Y = 0; Y < Bitmap.Height; ++Y)
    for (size_t C = 0; C < 3; ++C) ReferencePass(Bitmap.Bits, Y * Bitmap.Stride + C, 3, Bitmap.Width, W);
  for (int X = 0; X < Bitmap.Width; ++X)
    for (size_t C = 0; C < 3; ++C) ReferencePass(Bitmap.Bits, X * 3 + C, Bitmap.Stride, Bitmap.Height, W);
  return Bitmap;
}

TBitmap RandomBitmap(int Width, int Height, unsigned Seed) {
  TBitmap Bitmap = TBitmap::Filled(TPixelFormat::Bgr24, Width, Height, 0);
  std::mt19937 Gen(Seed);
  std::uniform_int_distribution<int> Byte(0, 255);
  for (int Y = 0; Y < Height; ++Y)
    for (int X = 0; X < Width * 3; ++X) Bitmap.Row(Y)[X] = static_cast<uint8_t>(Byte(Gen));
  return Bitmap;
}

uint8_t AlphaOf(uint32_t Pixel) { return static_cast<uint8_t>(Pixel >> 24); }

} // namespace

TEST(BlurKernel, HalfWidthsAndWeights) {
  // Half widths worked out from the definition by hand-written script, not by this code.
  const std::pair<double, int> Cases[] = {{0.5, 1}, {1, 3}, {2, 6}, {3, 9}, {5, 15}, {10, 31}, {20, 62},
                                          {50, 100}, {1000, 100}, {-5, 15}};
  for (const auto& [Radius, HalfWidth] : Cases) {
    SCOPED_TRACE(Radius);
    const TBlurKernel Kernel = MakeBlurKernel(Radius);
    EXPECT_EQ(Kernel.HalfWidth, HalfWidth);
    ASSERT_EQ(Kernel.Weights.size(), static_cast<size_t>(2 * HalfWidth + 1));
    ASSERT_EQ(Kernel.Fixed.size(), Kernel.Weights.size());
    const auto Reference = ReferenceKernel(std::abs(Radius));
    for (size_t I = 0; I < Reference.size(); ++I) {
      EXPECT_NEAR(Kernel.Weights[I], Reference[I], 1e-12);
      EXPECT_EQ(Kernel.Weights[I], Kernel.Weights[Kernel.Weights.size() - 1 - I]);
    }
    EXPECT_EQ(std::accumulate(Kernel.Fixed.begin(), Kernel.Fixed.end(), uint64_t{0}), uint64_t{1} << KBlurFixedShift);
  }
}

TEST(BlurKernel, RadiusZeroIsTheIdentity) {
  // exp(−(j / 0)² / 2) has no value at the centre; the kernel is the small-radius limit and leaves pixels as
  // they are, where a blur setting of 0 would otherwise divide by zero.
  const TBlurKernel Kernel = MakeBlurKernel(0);
  EXPECT_EQ(Kernel.HalfWidth, 1);
  EXPECT_EQ(Kernel.Weights, (std::vector<double>{0, 1, 0}));
  const TBitmap Original = RandomBitmap(9, 7, 4);
  TBitmap Blurred = Original;
  GaussianBlur(Blurred, 0);
  EXPECT_EQ(Blurred.Bits, Original.Bits);
}

TEST(GaussianBlur, MatchesAPlainComputation) {
  // Random pixels (every channel different), a hard step, and a size smaller than the kernel, so that the edge
  // clamp decides most of the result. The integer weights may put a sum that lies within a hair of a whole
  // number on the other side of it: one step at most, and rarely.
  struct TCase {
    TBitmap Bitmap;
    double Radius;
  };
  TBitmap Step = TBitmap::Filled(TPixelFormat::Bgr24, 40, 30, 255);
  for (int Y = 10; Y < 30; ++Y) std::fill(Step.Row(Y) + 3 * 15, Step.Row(Y) + 3 * 40, 0);
  const TCase Cases[] = {{RandomBitmap(37, 23, 1), 1}, {RandomBitmap(37, 23, 2), 2.5}, {RandomBitmap(50, 41, 3), 5},
                         {RandomBitmap(5, 4, 4), 3}, {Step, 5}, {Step, 2}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Bitmap.Width << "x" << Case.Bitmap.Height << " r=" << Case.Radius);
    TBitmap Blurred = Case.Bitmap;
    GaussianBlur(Blurred, Case.Radius);
    const TBitmap Expected = ReferenceBlur(Case.Bitmap, Case.Radius);
    int Different = 0, Compared = 0;
    for (int Y = 0; Y < Blurred.Height; ++Y)
      for (int X = 0; X < Blurred.Width * 3; ++X, ++Compared) {
        const int Delta = std::abs(Blurred.Row(Y)[X] - Expected.Row(Y)[X]);
        ASSERT_LE(Delta, 1) << "at byte " << X << ", row " << Y;
        Different += Delta != 0;
      }
    EXPECT_LE(Different * 100, Compared) << Different << " of " << Compared << " bytes differ";
  }
}

TEST(GaussianBlur, EdgeClampAndFlatAreas) {
  // A flat bitmap keeps its value exactly at every size and radius: the edge clamp adds nothing from outside,
  // and the weights sum to exactly one (a floating-point sum of 254.99999 would truncate white to 254 and
  // tint the whole shadow box).
  for (int Value : {0, 1, 128, 254, 255})
    for (double Radius : {1.0, 5.0, 37.0}) {
      TBitmap Bitmap = TBitmap::Filled(TPixelFormat::Bgr24, 23, 11, static_cast<uint8_t>(Value));
      GaussianBlur(Bitmap, Radius);
      for (int Y = 0; Y < Bitmap.Height; ++Y)
        for (int X = 0; X < Bitmap.Width * 3; ++X)
          ASSERT_EQ(Bitmap.Row(Y)[X], Value) << "value " << Value << " radius " << Radius;
    }
  // One row, black first pixel then white: with the edge clamp the first pixel sees k + 1 black taps, so it
  // stays darker than its neighbour, and the far end stays white.
  TBitmap Row = TBitmap::Filled(TPixelFormat::Bgr24, 20, 1, 255);
  std::fill(Row.Row(0), Row.Row(0) + 3, 0);
  GaussianBlur(Row, 2);
  const auto W = ReferenceKernel(2);
  const double Black = std::accumulate(W.begin(), W.begin() + 7, 0.0);  // offsets −6 … 0 all clamp to pixel 0
  EXPECT_NEAR(Row.Row(0)[0], std::floor(255 * (1 - Black)), 1);
  EXPECT_LT(Row.Row(0)[0], Row.Row(0)[3]);
  EXPECT_EQ(Row.Row(0)[3 * 19], 255);
}

TEST(GaussianBlur, RefusesOtherBitmaps) {
  for (TPixelFormat Format : {TPixelFormat::Grey8, TPixelFormat::Bgra32}) {
    TBitmap Bitmap = TBitmap::Filled(Format, 4, 4, 10);
    const auto Before = Bitmap.Bits;
    try {
      GaussianBlur(Bitmap, 5);
      ADD_FAILURE() << "a bitmap that is not 24-bit was blurred";
    } catch (const EHostError& Error) {
      EXPECT_STREQ(Error.what(), "GBlur only works for 24-bit bitmaps");
    }
    EXPECT_EQ(Bitmap.Bits, Before);
  }
}

TEST(ShadowBounds, Rule) {
  struct TCase {
    TRect Control;
    int OffsetX, OffsetY, Blur;
    TRect Expected;
  };
  const TCase Cases[] = {
      {{100, 100, 400, 300}, 10, 10, 5, {96, 96, 428, 328}},
      {{0, 0, 1920, 1080}, 10, 10, 5, {-4, -4, 1948, 1108}},
      {{50, 60, 10, 20}, -3, 7, 0, {43, 63, 18, 28}},
      {{50, 60, 10, 20}, 0, 0, -4, {54, 64, 2, 12}},
      {{50, 60, 10, 20}, 0, 0, -20, {86, 96, 0, 0}},  // negative sizes come out empty
      {{0, 0, 10, 10}, 0, 0, INT_MAX, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}},  // no overflow
  };
  for (const TCase& Case : Cases) {
    const TRect Box = ShadowBounds(Case.Control, Case.OffsetX, Case.OffsetY, Case.Blur);
    EXPECT_EQ(Box, Case.Expected) << Box.Left << "," << Box.Top << " " << Box.Width << "x" << Box.Height;
  }
}

TEST(ShadowShape, RoundedRectangleInsideTheBox) {
  // Box 40 × 40, inset 14: the black rectangle covers x and y 14 … 25, corners rounded by 10 × 10.
  const TBitmap Shape = ShadowShape(40, 40, 14);
  auto IsBlack = [&](int X, int Y) { return Shape.Row(Y)[3 * X] == 0 && Shape.Row(Y)[3 * X + 2] == 0; };
  auto IsWhite = [&](int X, int Y) { return Shape.Row(Y)[3 * X] == 255 && Shape.Row(Y)[3 * X + 2] == 255; };
  EXPECT_TRUE(IsWhite(13, 19));  // left of the rectangle
  EXPECT_TRUE(IsBlack(14, 19));  // first column, between the corners
  EXPECT_TRUE(IsBlack(25, 19));  // last column
  EXPECT_TRUE(IsWhite(26, 19));  // the right edge is not included
  EXPECT_TRUE(IsWhite(14, 14));  // corner pixels lie outside the ellipse
  EXPECT_TRUE(IsWhite(25, 25));
  EXPECT_TRUE(IsBlack(19, 14));  // the top edge between the corners
  EXPECT_TRUE(IsBlack(16, 16));  // inside the corner's curve
  EXPECT_TRUE(IsWhite(19, 26));  // below the rectangle: the bottom edge is not included either
  // A box whose rectangle would be turned inside out stays white.
  const TBitmap Empty = ShadowShape(10, 10, 6);
  EXPECT_TRUE(std::all_of(Empty.Bits.begin(), Empty.Bits.end(), [](uint8_t B) { return B == 255; }));
}

TEST(ShadowImage, AlphaConversion) {
  // (blue, green, red) → alpha 255 − (R + G + B) div 3, then the colour premultiplied with div 255.
  TBitmap Bitmap = TBitmap::Filled(TPixelFormat::Bgr24, 4, 1, 0);
  const uint8_t Pixels[] = {0, 0, 0, 255, 255, 255, 10, 20, 31, 128, 128, 128};
  std::copy(std::begin(Pixels), std::end(Pixels), Bitmap.Row(0));
  const TShadowImage Image = ShadowImageFromBitmap(Bitmap, 0x00C08040);  // red 0x40, green 0x80, blue 0xC0
  EXPECT_EQ(Image.At(0, 0), 0xFF4080C0u);
  EXPECT_EQ(Image.At(1, 0), 0x00000000u);
  // (10 + 20 + 31) div 3 = 20, alpha 235: 64·235/255 = 58, 128·235/255 = 117, 192·235/255 = 176.
  EXPECT_EQ(Image.At(2, 0), (235u << 24) | (58u << 16) | (117u << 8) | 176u);
  EXPECT_EQ(Image.At(3, 0), (127u << 24) | (31u << 16) | (63u << 8) | 95u);
}

TEST(ShadowImage, FastPathGivesTheSamePixelsAsThe24BitRoute) {
  struct TCase {
    int Width, Height, Blur;
    uint32_t Color;
  };
  const TCase Cases[] = {{428, 328, 5, 0x0C0C0C}, {60, 50, 2, 0x808080}, {30, 30, 9, 0x123456}, {12, 9, 0, 0xFF}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.Width << "x" << Case.Height << " blur " << Case.Blur);
    TBitmap Bitmap = ShadowShape(Case.Width, Case.Height, 2 * Case.Blur + 4);
    GaussianBlur(Bitmap, Case.Blur);
    const TShadowImage Slow = ShadowImageFromBitmap(Bitmap, Case.Color);
    const TShadowImage Fast = BuildShadowImage(Case.Width, Case.Height, Case.Blur, Case.Color);
    ASSERT_EQ(Fast.Width, Case.Width);
    ASSERT_EQ(Fast.Height, Case.Height);
    EXPECT_EQ(Fast.Pixels, Slow.Pixels);
  }
}

TEST(ShadowImage, Profile) {
  // The shadow of a 400 × 300 control with blur 5: opaque in the middle, clear at the box's corner, and fading
  // monotonically from the inside out across the edge.
  const TShadowImage Image = BuildShadowImage(428, 328, 5, 0x0C0C0C);
  EXPECT_EQ(Image.At(214, 164), 0xFF0C0C0Cu);
  EXPECT_LE(AlphaOf(Image.At(0, 0)), 2);  // the kernel (15 a side) reaches a little past the 14-pixel margin
  for (int X = 1; X < 214; ++X) EXPECT_GE(AlphaOf(Image.At(X, 164)), AlphaOf(Image.At(X - 1, 164))) << X;
  EXPECT_GT(AlphaOf(Image.At(14, 164)), 64);
  EXPECT_LT(AlphaOf(Image.At(14, 164)), 192);
}

TEST(ShadowBox, FollowsTheControlsVisibility) {
  TShadowBox Box;
  EXPECT_FALSE(Box.Visible());  // no control, nothing to shadow
  EXPECT_EQ(Box.Bounds(), TRect{});
  Box.SetControl({100, 100, 400, 300}, true);
  EXPECT_TRUE(Box.Visible());
  EXPECT_EQ(Box.Bounds(), (TRect{96, 96, 428, 328}));
  Box.ControlVisibilityChanged(false);
  EXPECT_FALSE(Box.Visible());
  Box.SetShadowVisible(true);  // while the control is hidden, the shadow stays hidden
  EXPECT_FALSE(Box.Visible());
  Box.SetShadowVisible(false);
  Box.ControlVisibilityChanged(true);
  EXPECT_FALSE(Box.Visible());  // shown again only while ShadowVisible is on
  Box.SetShadowVisible(true);
  EXPECT_TRUE(Box.Visible());
  Box.ControlMoved({0, 0, 50, 40});
  Box.SetShadowBlur(0);
  Box.SetShadowOffsetX(-2);
  EXPECT_EQ(Box.Bounds(), (TRect{-6, 6, 58, 48}));
  Box.ClearControl();
  EXPECT_FALSE(Box.Visible());
  Box.ControlVisibilityChanged(true);  // events of a control no longer followed change nothing
  EXPECT_FALSE(Box.Visible());
}

TEST(ShadowBox, PaintsOnlyWhatCanBeSeenAndAllocated) {
  TShadowBox Box;
  Box.SetControl({0, 0, 400, 300}, true);
  EXPECT_TRUE(Box.Paints());
  Box.SetShadowOpacity(0);
  EXPECT_FALSE(Box.Paints());
  Box.SetShadowOpacity(255);
  Box.SetShadowBlur(1000000);  // a box of two million pixels a side is not painted
  EXPECT_FALSE(Box.Paints());
  Box.SetShadowBlur(-300);  // nor an empty one
  EXPECT_FALSE(Box.Paints());
}
