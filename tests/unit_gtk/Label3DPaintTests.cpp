// The 3-D label drawn with cairo and Pango onto image surfaces: where the caption's copies land and in which
// colour, and the frame's pixels.
#include "platform/gtk/GtkLabel3D.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace Lanternfold;

namespace {

constexpr int KWidth = 120, KHeight = 60;

// Paints a label onto an opaque surface without antialiasing, so that every pixel is one of the label's colours.
class TLabelImage {
public:
  explicit TLabelImage(const std::function<void(cairo_t*)>& Paint)
      : FSurface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, KWidth, KHeight)) {
    cairo_t* Cr = cairo_create(FSurface);
    cairo_font_options_t* Options = cairo_font_options_create();
    cairo_font_options_set_antialias(Options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(Options, CAIRO_HINT_STYLE_FULL);
    cairo_set_font_options(Cr, Options);
    cairo_font_options_destroy(Options);
    cairo_set_antialias(Cr, CAIRO_ANTIALIAS_NONE);
    Paint(Cr);
    cairo_destroy(Cr);
    cairo_surface_flush(FSurface);
  }
  ~TLabelImage() { cairo_surface_destroy(FSurface); }
  // The pixel as 0x00BBGGRR, the label's own colour notation.
  uint32_t At(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= KWidth || Y >= KHeight) return 0xFFFFFFFF;
    const unsigned char* Row = cairo_image_surface_get_data(FSurface) + Y * cairo_image_surface_get_stride(FSurface);
    uint32_t Pixel;
    std::memcpy(&Pixel, Row + 4 * X, 4);
    return ((Pixel >> 16) & 0xFF) | (Pixel & 0xFF00) | ((Pixel & 0xFF) << 16);
  }

private:
  cairo_surface_t* FSurface;
};

TLabel3D CaptionLabel(TTextStyle Style) {
  TLabel3D Label;
  Label.SetUseStyleColors(false);
  Label.Caption = "HIL";
  Label.FontName = "DejaVu Sans Bold";
  Label.FontSize = 20;
  Label.FontColor = 0x0000FF;  // red text
  Label.Color = 0xFFFFFF;      // white background
  Label.SetColorRR(/*Recess*/ 0x008000, /*Raise*/ 0xFF0000);  // green dark copy, blue light copy
  Label.TextStyle = Style;
  Label.Layout = TTextLayout::tlCenter;
  Label.Alignment = TAlignment::taCenter;
  return Label;
}

} // namespace

TEST(Label3DPaint, LightRaisedCopies) {
  // The same caption drawn plain gives the text's pixels; with tsLightRaised the text must be on top where it
  // is, the light copy one pixel up-left and the dark copy one pixel down-right where the text is not.
  const TLabel3D Plain = CaptionLabel(TTextStyle::tsNone);
  const TLabel3D Raised = CaptionLabel(TTextStyle::tsLightRaised);
  const TLabelImage Mask([&](cairo_t* Cr) { PaintLabel3D(Cr, Plain, KWidth, KHeight, nullptr); });
  const TLabelImage Image([&](cairo_t* Cr) { PaintLabel3D(Cr, Raised, KWidth, KHeight, nullptr); });
  auto IsText = [&](int X, int Y) { return Mask.At(X, Y) == 0x0000FFu; };
  int TextPixels = 0, Checked = 0, Wrong = 0;
  for (int Y = 0; Y < KHeight; ++Y)
    for (int X = 0; X < KWidth; ++X) {
      uint32_t Expected = 0xFFFFFF;
      if (IsText(X, Y)) Expected = 0x0000FF;
      else if (IsText(X + 1, Y + 1)) Expected = 0xFF0000;  // light copy drawn at (−1, −1), over the dark one
      else if (IsText(X - 1, Y - 1)) Expected = 0x008000;
      TextPixels += IsText(X, Y);
      ++Checked;
      Wrong += Image.At(X, Y) != Expected;
    }
  EXPECT_GT(TextPixels, 100);  // the caption was drawn at all
  EXPECT_EQ(Wrong, 0) << Wrong << " of " << Checked << " pixels";
}

TEST(Label3DPaint, ShadowCopyShift) {
  TLabel3D Label = CaptionLabel(TTextStyle::tsShadow);
  Label.Shift = 3;
  const TLabel3D Plain = CaptionLabel(TTextStyle::tsNone);
  const TLabelImage Mask([&](cairo_t* Cr) { PaintLabel3D(Cr, Plain, KWidth, KHeight, nullptr); });
  const TLabelImage Image([&](cairo_t* Cr) { PaintLabel3D(Cr, Label, KWidth, KHeight, nullptr); });
  int Dark = 0, Wrong = 0;
  for (int Y = 0; Y < KHeight; ++Y)
    for (int X = 0; X < KWidth; ++X) {
      const bool Text = Mask.At(X, Y) == 0x0000FFu, Shadow = Mask.At(X - 3, Y - 3) == 0x0000FFu;
      const uint32_t Expected = Text ? 0x0000FF : Shadow ? 0x008000 : 0xFFFFFF;
      Dark += Expected == 0x008000;
      Wrong += Image.At(X, Y) != Expected;
    }
  EXPECT_GT(Dark, 50);
  EXPECT_EQ(Wrong, 0);
}

TEST(Label3DPaint, FramePixels) {
  TLabel3D Label;
  Label.SetUseStyleColors(false);
  Label.Color = 0xFFFFFF;
  Label.SetColorRR(0x008000, 0xFF0000);
  Label.Border = true;
  Label.BorderType = TBorderType::btRecessed;
  Label.BorderWidth = 2;
  const TLabelImage Image([&](cairo_t* Cr) { PaintLabel3D(Cr, Label, KWidth, KHeight, nullptr); });
  const uint32_t Dark = 0x008000, Light = 0xFF0000, Back = 0xFFFFFF;
  struct TPoint {
    int X, Y;
    uint32_t Color;
  };
  const TPoint Points[] = {{0, 30, Dark},  {1, 30, Dark},  {2, 30, Back}, {60, 0, Dark},  {60, 1, Dark},
                           {60, 2, Back},  {119, 30, Light}, {118, 30, Light}, {117, 30, Back}, {60, 59, Light},
                           {60, 58, Light}, {60, 57, Back}};
  for (const TPoint& Point : Points)
    EXPECT_EQ(Image.At(Point.X, Point.Y), Point.Color) << Point.X << "," << Point.Y;
  // The default frame in its own colour, with a dotted pen leaving gaps.
  Label.BorderType = TBorderType::btDefault;
  Label.BorderWidth = 1;
  Label.BorderPenStyle = TPenStyle::psDot;
  const TLabelImage Dotted([&](cairo_t* Cr) { PaintLabel3D(Cr, Label, KWidth, KHeight, nullptr); });
  for (int X = 10; X < 30; ++X) EXPECT_EQ(Dotted.At(X, 0), X % 2 == 0 ? 0x0000FFu : Back) << X;
  EXPECT_EQ(Dotted.At(0, 0), 0x0000FFu);  // the pattern starts on the first pixel
  EXPECT_EQ(Dotted.At(0, 2), 0x0000FFu);
}
