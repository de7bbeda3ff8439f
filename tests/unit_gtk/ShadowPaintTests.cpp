// The drop shadow painted with cairo onto image surfaces: the alpha and colour that land on the pixels, the
// opacity's effect, and that a changed colour or blur is painted anew rather than from the kept image.
#include "platform/gtk/GtkShadowBox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace Lanternfold;

namespace {

// A 600 × 500 ARGB surface, transparent or filled with opaque white.
class TCanvas {
public:
  explicit TCanvas(bool White) : FSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 600, 500)), FCr(cairo_create(FSurface)) {
    if (White) {
      cairo_set_source_rgb(FCr, 1, 1, 1);
      cairo_paint(FCr);
    }
  }
  ~TCanvas() {
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  cairo_t* Cr() const { return FCr; }
  uint32_t At(int X, int Y) const {
    cairo_surface_flush(FSurface);
    const unsigned char* Row = cairo_image_surface_get_data(FSurface) + Y * cairo_image_surface_get_stride(FSurface);
    uint32_t Pixel;
    std::memcpy(&Pixel, Row + 4 * X, 4);
    return Pixel;
  }

private:
  cairo_surface_t* FSurface;
  cairo_t* FCr;
};

int Alpha(uint32_t Pixel) { return static_cast<int>(Pixel >> 24); }
int Red(uint32_t Pixel) { return static_cast<int>((Pixel >> 16) & 0xFF); }
int Blue(uint32_t Pixel) { return static_cast<int>(Pixel & 0xFF); }

TShadowBox DefaultBox(uint8_t Opacity) {
  TShadowBox Box;
  Box.SetControl({100, 100, 400, 300}, true);  // the box lies at (96, 96), 428 × 328
  Box.SetShadowColor(0x0C0C0C);
  Box.SetShadowOpacity(Opacity);
  return Box;
}

} // namespace

TEST(ShadowPaint, AlphaAtPixels) {
  const TShadowImage Image = BuildShadowImage(428, 328, 5, 0x0C0C0C);
  // Points inside, on the rounded edge, in the fading margin, and outside the box.
  const std::pair<int, int> Points[] = {{300, 250}, {110, 250}, {96 + 14, 96 + 14}, {100, 100}, {520, 420},
                                        {97, 300},  {95, 300},  {530, 430},          {50, 50}};
  for (int Opacity : {0, 1, 128, 200, 255}) {
    TCanvas Canvas(false);
    TShadowPainter Painter;
    Painter.Paint(Canvas.Cr(), DefaultBox(static_cast<uint8_t>(Opacity)));
    for (const auto& [X, Y] : Points) {
      SCOPED_TRACE(testing::Message() << "opacity " << Opacity << " at " << X << "," << Y);
      const bool InBox = X >= 96 && X < 96 + 428 && Y >= 96 && Y < 96 + 328;
      const int ImageAlpha = InBox ? Alpha(Image.At(X - 96, Y - 96)) : 0;
      if (Opacity == 255) {
        EXPECT_EQ(Alpha(Canvas.At(X, Y)), ImageAlpha);  // only the per-pixel alpha
      }
      EXPECT_NEAR(Alpha(Canvas.At(X, Y)), ImageAlpha * Opacity / 255.0, 1);
    }
  }
  // The points cover the range: opaque in the middle, partly clear across the edge, clear outside.
  EXPECT_EQ(Alpha(Image.At(300 - 96, 250 - 96)), 255);
  EXPECT_GT(Alpha(Image.At(110 - 96, 250 - 96)), 20);
  EXPECT_LT(Alpha(Image.At(110 - 96, 250 - 96)), 235);
}

TEST(ShadowPaint, BlendsOverTheBackground) {
  // Over opaque white at opacity 200 the middle becomes 12 × 200/255 + 255 × (1 − 200/255) ≈ 64.4.
  TCanvas Canvas(true);
  TShadowPainter Painter;
  Painter.Paint(Canvas.Cr(), DefaultBox(200));
  EXPECT_EQ(Alpha(Canvas.At(300, 250)), 255);
  EXPECT_NEAR(Red(Canvas.At(300, 250)), 64, 1);
  EXPECT_EQ(Canvas.At(50, 50), 0xFFFFFFFFu);  // outside the box: untouched
}

TEST(ShadowPaint, ChangedSettingsArePaintedAnew) {
  TShadowPainter Painter;
  TShadowBox Box = DefaultBox(255);
  {
    TCanvas Canvas(false);
    Painter.Paint(Canvas.Cr(), Box);
    EXPECT_EQ(Canvas.At(300, 250), 0xFF0C0C0Cu);
  }
  Box.SetShadowColor(0xFF0000);  // blue
  {
    TCanvas Canvas(false);
    Painter.Paint(Canvas.Cr(), Box);
    EXPECT_EQ(Canvas.At(300, 250), 0xFF0000FFu);
    EXPECT_EQ(Blue(Canvas.At(300, 250)), 255);
  }
  // A wider blur spreads the shadow further out: the margin pixel gets lighter-edged alpha and the box grows.
  TCanvas Narrow(false), Wide(false);
  Painter.Paint(Narrow.Cr(), Box);
  Box.SetShadowBlur(12);
  Painter.Paint(Wide.Cr(), Box);
  EXPECT_EQ(Alpha(Narrow.At(85, 300)), 0);  // outside the blur-5 box (starts at 96)
  EXPECT_GT(Alpha(Wide.At(85, 300)), 0);    // inside the blur-12 box (starts at 82), within the fade
  // Hidden control or shadow: nothing painted.
  Box.ControlVisibilityChanged(false);
  TCanvas Hidden(false);
  Painter.Paint(Hidden.Cr(), Box);
  EXPECT_EQ(Hidden.At(300, 250), 0u);
}
