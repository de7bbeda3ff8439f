#pragma once
// The soft drop shadow drawn behind another control (the main window's web area): its settings, the box it
// occupies beside that control, whether it shows, and the premultiplied image it paints. No toolkit here: the
// GTK side (platform/gtk/GtkShadowBox) follows a widget and paints the image with cairo.
#include <cstdint>
#include <vector>

#include "chrome/GaussianBlur.h"

namespace Lanternfold {

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect&) const = default;
};

// The box for a control's bounds (in the control's parent): a = 2 × Blur + 4 around the control shifted by the
// offsets. Computed without overflow; a size that comes out negative (a large negative blur) is 0.
TRect ShadowBounds(const TRect& Control, int OffsetX, int OffsetY, int Blur);

// A premultiplied ARGB image as cairo holds it in memory (CAIRO_FORMAT_ARGB32: one 32-bit word a pixel,
// alpha in the top byte, then red, green, blue), rows of Width words.
struct TShadowImage {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  uint32_t At(int X, int Y) const { return Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Width) + X]; }
};

// The shape the shadow starts from: a white bitmap with a black rectangle from (Inset, Inset) up to, not
// including, (Width − Inset, Height − Inset), its corners rounded by ellipses of 10 × 10 pixels (smaller when
// the rectangle is). A pixel is black when its centre lies inside the shape.
TBitmap ShadowShape(int Width, int Height, int Inset);

// Colour (0x00BBGGRR) at per-pixel alpha 255 − (R + G + B) div 3 of a blurred Bgr24 bitmap, premultiplied:
// each channel × alpha div 255.
TShadowImage ShadowImageFromBitmap(const TBitmap& Blurred, uint32_t Color);

// The whole shadow image for a box of the given size: shape, blur, alpha conversion. Gives the same pixels as
// ShadowShape → GaussianBlur → ShadowImageFromBitmap, working on one grey channel since the three are equal.
TShadowImage BuildShadowImage(int Width, int Height, int Blur, uint32_t Color);

// The largest box the shadow is painted for (each side); a larger one (an absurd blur from the settings) is not
// painted rather than made to allocate gigabytes.
inline constexpr int KMaxShadowSide = 16384;

// The shadow box's properties and the state of the control it follows.
class TShadowBox {
public:
  // The control that casts the shadow: its bounds in its parent and whether it is visible.
  void SetControl(const TRect& Bounds, bool Visible);
  void ClearControl();
  // The control moved or was resized (its window position changed).
  void ControlMoved(const TRect& Bounds);
  // The control was shown or hidden.
  void ControlVisibilityChanged(bool Visible);

  void SetShadowOffsetX(int Value) { FShadowOffsetX = Value; }
  void SetShadowOffsetY(int Value) { FShadowOffsetY = Value; }
  void SetShadowColor(uint32_t Value) { FShadowColor = Value; }
  void SetShadowOpacity(uint8_t Value) { FShadowOpacity = Value; }
  void SetShadowBlur(int Value) { FShadowBlur = Value; }
  void SetShadowVisible(bool Value) { FShadowVisible = Value; }

  bool HasControl() const { return FHasControl; }
  int ShadowOffsetX() const { return FShadowOffsetX; }
  int ShadowOffsetY() const { return FShadowOffsetY; }
  uint32_t ShadowColor() const { return FShadowColor; }
  uint8_t ShadowOpacity() const { return FShadowOpacity; }
  int ShadowBlur() const { return FShadowBlur; }
  bool ShadowVisible() const { return FShadowVisible; }

  // Where the box lies, in the control's parent (empty without a control).
  TRect Bounds() const;
  // Shown exactly when there is a control, it is visible, and ShadowVisible is on.
  bool Visible() const { return FHasControl && FControlVisible && FShadowVisible; }
  // Whether painting draws anything: visible, some opacity, a box of a paintable size.
  bool Paints() const;

private:
  bool FHasControl = false;
  TRect FControl;
  bool FControlVisible = false;
  int FShadowOffsetX = 10;
  int FShadowOffsetY = 10;
  uint32_t FShadowColor = 0x808080;
  uint8_t FShadowOpacity = 200;
  int FShadowBlur = 5;
  bool FShadowVisible = true;
};

} // namespace Lanternfold
