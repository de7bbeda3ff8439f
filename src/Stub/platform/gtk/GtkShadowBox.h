#pragma once
// The drop shadow on GTK: painting a TShadowBox with cairo, and a layer widget that follows the widget casting
// the shadow (the window's web area).
#include <cairo.h>
#include <gtk/gtk.h>

#include "chrome/ShadowBox.h"

namespace Lanternfold {

// Paints a shadow box into a cairo context whose user space is the box's parent's: the image at the box's
// bounds, blended with the box's opacity. The image is kept and made again only when its size, blur or colour
// change, so repaints of an unchanged shadow (the area uncovered, the window redrawn) cost only the blend.
class TShadowPainter {
public:
  TShadowPainter() = default;
  TShadowPainter(const TShadowPainter&) = delete;
  TShadowPainter& operator=(const TShadowPainter&) = delete;
  ~TShadowPainter();

  // Draws nothing when the box does not paint (hidden, no control, opacity 0, too large a box).
  void Paint(cairo_t* Cr, const TShadowBox& Box);

private:
  void Release();

  TShadowImage FImage;
  int FBlur = 0;
  uint32_t FColor = 0;
  cairo_surface_t* FSurface = nullptr;
};

// A layer that shows the shadow of one widget. The window puts Widget() behind that widget, covering the area
// the shadow can fall on (typically the whole client area under the web area: a GtkOverlay's main child with the
// web area as an overlay, or the first child of a GtkFixed that holds both). The layer works out where the widget lies relative to
// itself on every draw, so the two need not share a parent. It follows the widget: a new size or place redraws
// it, hiding or showing the widget hides or shows the shadow, and destroying the widget detaches it.
class TGtkShadowBox {
public:
  TGtkShadowBox();
  TGtkShadowBox(const TGtkShadowBox&) = delete;
  TGtkShadowBox& operator=(const TGtkShadowBox&) = delete;
  ~TGtkShadowBox();

  GtkWidget* Widget() const { return FLayer; }

  // The widget that casts the shadow; nullptr stops following the one before.
  void SetControl(GtkWidget* Control);
  GtkWidget* Control() const { return FControl; }

  void SetShadowOffsetX(int Value);
  void SetShadowOffsetY(int Value);
  void SetShadowColor(uint32_t Value);  // 0x00BBGGRR
  void SetShadowOpacity(uint8_t Value);
  void SetShadowBlur(int Value);
  void SetShadowVisible(bool Value);
  const TShadowBox& Box() const { return FBox; }

private:
  static gboolean OnDraw(GtkWidget* Layer, cairo_t* Cr, gpointer Self);
  static void OnControlAllocated(GtkWidget* Control, GdkRectangle* Allocation, gpointer Self);
  static void OnControlVisibility(GObject* Control, GParamSpec* Property, gpointer Self);
  static void OnControlDestroyed(GtkWidget* Control, gpointer Self);

  // The control's bounds in the layer's coordinates (its allocation size at the place it is drawn).
  TRect ControlBounds() const;
  void Refresh();

  GtkWidget* FLayer = nullptr;
  GtkWidget* FControl = nullptr;
  TShadowBox FBox;
  TShadowPainter FPainter;
};

} // namespace Lanternfold
