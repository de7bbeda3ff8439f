/*
 * Works out the drop shadow's box and builds its image. ShadowBounds shifts the control's
 * rectangle by the offsets and grows it by 2 × Blur + 4 on each side. TShadowBox keeps the
 * followed control's bounds and visibility, so Bounds and Paints can be asked at any time. The
 * image starts as a white plane holding a black rounded rectangle, inset by that same margin. It
 * is blurred, and each pixel's darkness then picks a premultiplied colour from a 256-entry table.
 * Size arithmetic is done in 64 bits and clamped back into int.
 */
#include "chrome/ShadowBox.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace Lanternfold {

namespace {

// Full width and height of a corner ellipse; each radius is half of this, or half the rectangle's
// side when that side is shorter.
constexpr int KCornerEllipse = 10;

// Saturates rather than wraps: 3000000000 becomes INT_MAX and -3000000000 becomes INT_MIN.
int ClampToInt(int64_t Value) {
  return static_cast<int>(std::clamp<int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The rounded rectangle [Left, Right) × [Top, Bottom): which pixels of a row it covers.
class TRoundedRect {
public:
  // A negative width or height counts as 0, which gives a radius of 0; a 6-pixel-wide rectangle
  // gets FRadiusX = min(10, 6) / 2 = 3.
  TRoundedRect(int Left, int Top, int Right, int Bottom)
      : FLeft(Left), FTop(Top), FRight(Right), FBottom(Bottom),
        FRadiusX(std::min(KCornerEllipse, std::max(Right - Left, 0)) / 2.0),
        FRadiusY(std::min(KCornerEllipse, std::max(Bottom - Top, 0)) / 2.0) {}

  // The covered pixels of row Y, clipped to [0, Width): [First, Last), empty when First >= Last.
  std::pair<int, int> Span(int Y, int Width) const {
    if (Y < FTop || Y >= FBottom || FLeft >= FRight) return {0, 0};
    // The rounded shape is convex, so the covered pixels of a row are contiguous; trimming
    // uncovered pixels from both ends finds them.
    int First = FLeft, Last = FRight;
    while (First < Last && !Covers(First, Y)) ++First;
    while (Last > First && !Covers(Last - 1, Y)) --Last;
    // The clip can leave First >= Last when the shape lies outside the plane; callers treat that
    // as an empty span.
    return {std::max(First, 0), std::min(Last, Width)};
  }

private:
  // Whether the centre of pixel (X, Y), which lies in the bounding rectangle, is inside the rounded shape.
  bool Covers(int X, int Y) const {
    const double CentreX = X + 0.5, CentreY = Y + 0.5;
    double DX = 0, DY = 0;
    // DX is how far the centre lies outside the straight middle band, measured from the corner
    // ellipse's centre; it stays 0 inside the band.
    if (CentreX < FLeft + FRadiusX) DX = FLeft + FRadiusX - CentreX;
    else if (CentreX > FRight - FRadiusX) DX = CentreX - (FRight - FRadiusX);
    if (CentreY < FTop + FRadiusY) DY = FTop + FRadiusY - CentreY;
    else if (CentreY > FBottom - FRadiusY) DY = CentreY - (FBottom - FRadiusY);
    // A zero radius always lands here, because a centre is at least half a pixel inside the edges;
    // this keeps the division below from dividing by 0.
    if (DX <= 0 || DY <= 0) return true;
    // Example with radius 5: a centre 3 px in from both edges (DX = DY = 2) gives 0.16 + 0.16, so
    // it is covered; at 0.5 px in (DX = DY = 4.5) it gives 1.62, so it is not.
    return (DX / FRadiusX) * (DX / FRadiusX) + (DY / FRadiusY) * (DY / FRadiusY) <= 1;
  }

  int FLeft, FTop, FRight, FBottom;
  double FRadiusX, FRadiusY;
};

// White plane of Channels bytes a pixel with the black rounded rectangle of the shadow on it.
void FillShape(uint8_t* Bits, int Width, int Height, size_t Stride, int Channels, int Inset) {
  // If Inset reaches half the size, Right <= Left and the shape covers no pixel, leaving the plane
  // all white.
  const TRoundedRect Shape(Inset, Inset, ClampToInt(int64_t{Width} - Inset), ClampToInt(int64_t{Height} - Inset));
  const size_t C = static_cast<size_t>(Channels);
  for (int Y = 0; Y < Height; ++Y) {
    uint8_t* Row = Bits + static_cast<size_t>(Y) * Stride;
    // Only Width × Channels bytes are written; any row padding up to Stride is left as it is.
    std::memset(Row, 0xFF, static_cast<size_t>(Width) * C);
    const auto [First, Last] = Shape.Span(Y, Width);
    if (First < Last) std::memset(Row + static_cast<size_t>(First) * C, 0, static_cast<size_t>(Last - First) * C);
  }
}

// The premultiplied pixel of Color at every alpha.
std::array<uint32_t, 256> PremultipliedColors(uint32_t Color) {
  const uint32_t R = Color & 0xFF, G = (Color >> 8) & 0xFF, B = (Color >> 16) & 0xFF;
  std::array<uint32_t, 256> Table{};
  for (uint32_t Alpha = 0; Alpha < 256; ++Alpha)
    Table[Alpha] = Alpha << 24 | (R * Alpha / 255) << 16 | (G * Alpha / 255) << 8 | (B * Alpha / 255);
  return Table;
}

} // namespace

TRect ShadowBounds(const TRect& Control, int OffsetX, int OffsetY, int Blur) {
  const int64_t A = 2 * int64_t{Blur} + 4;
  return {ClampToInt(int64_t{Control.Left} + OffsetX - A), ClampToInt(int64_t{Control.Top} + OffsetY - A),
          ClampToInt(std::max<int64_t>(int64_t{Control.Width} + 2 * A, 0)),
          ClampToInt(std::max<int64_t>(int64_t{Control.Height} + 2 * A, 0))};
}

TBitmap ShadowShape(int Width, int Height, int Inset) {
  TBitmap Bitmap = TBitmap::Filled(TPixelFormat::Bgr24, Width, Height, 0xFF);
  FillShape(Bitmap.Bits.data(), Bitmap.Width, Bitmap.Height, Bitmap.Stride, 3, Inset);
  return Bitmap;
}

TShadowImage ShadowImageFromBitmap(const TBitmap& Blurred, uint32_t Color) {
  const auto Colors = PremultipliedColors(Color);
  TShadowImage Image{Blurred.Width, Blurred.Height, {}};
  Image.Pixels.resize(static_cast<size_t>(Image.Width) * static_cast<size_t>(Image.Height));
  const int Step = TBitmap::BytesPerPixel(Blurred.Format);
  for (int Y = 0; Y < Image.Height; ++Y) {
    const uint8_t* Pixel = Blurred.Row(Y);
    uint32_t* Target = Image.Pixels.data() + static_cast<size_t>(Y) * static_cast<size_t>(Image.Width);
    for (int X = 0; X < Image.Width; ++X, Pixel += Step) {
      const int Grey = Step >= 3 ? (Pixel[0] + Pixel[1] + Pixel[2]) / 3 : Pixel[0];
      // Darker means more opaque: a black pixel (Grey 0) takes the entry at alpha 255, and a white
      // one is fully transparent.
      Target[X] = Colors[255 - Grey];
    }
  }
  return Image;
}

TShadowImage BuildShadowImage(int Width, int Height, int Blur, uint32_t Color) {
  if (Width <= 0 || Height <= 0) return {};
  // This is the same margin ShadowBounds adds, so for an image the size of the box, the black
  // shape is exactly the control's size.
  const int64_t Inset = 2 * int64_t{Blur} + 4;
  TBitmap Grey = TBitmap::Filled(TPixelFormat::Grey8, Width, Height, 0xFF);
  FillShape(Grey.Bits.data(), Width, Height, Grey.Stride, 1, ClampToInt(Inset));
  // Blurs the single grey channel in place.
  BlurPlane(Grey.Bits.data(), Width, Height, Grey.Stride, 1, MakeBlurKernel(Blur));
  return ShadowImageFromBitmap(Grey, Color);
}

void TShadowBox::SetControl(const TRect& Bounds, bool Visible) {
  FHasControl = true;
  FControl = Bounds;
  FControlVisible = Visible;
}

void TShadowBox::ClearControl() {
  // With no control, Bounds returns an empty rectangle and Visible is false.
  FHasControl = false;
  FControl = {};
  FControlVisible = false;
}

void TShadowBox::ControlMoved(const TRect& Bounds) {
  // Moves reported before SetControl are ignored.
  if (FHasControl) FControl = Bounds;
}

void TShadowBox::ControlVisibilityChanged(bool Visible) {
  if (FHasControl) FControlVisible = Visible;
}

TRect TShadowBox::Bounds() const {
  if (!FHasControl) return {};
  return ShadowBounds(FControl, FShadowOffsetX, FShadowOffsetY, FShadowBlur);
}

bool TShadowBox::Paints() const {
  if (!Visible() || FShadowOpacity == 0) return false;
  const TRect Box = Bounds();
  // Refusing boxes larger than KMaxShadowSide keeps an extreme blur setting from requesting a huge
  // image.
  return Box.Width > 0 && Box.Height > 0 && Box.Width <= KMaxShadowSide && Box.Height <= KMaxShadowSide;
}

} // namespace Lanternfold
