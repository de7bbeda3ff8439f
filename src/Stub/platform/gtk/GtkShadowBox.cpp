/*
 * Draws a blurred drop shadow behind one GTK widget. TShadowPainter keeps a cairo surface that
 * borrows the pixels of a built TShadowImage, and rebuilds both only when the size, blur or colour
 * change. TGtkShadowBox owns a drawing-area layer and listens to the followed control's size,
 * visibility and destroy signals. It feeds these, and every setter's value, into one TShadowBox,
 * then queues a redraw; each draw first re-reads the control's bounds and then paints through the
 * painter.
 */
#include "platform/gtk/GtkShadowBox.h"

namespace Lanternfold {

TShadowPainter::~TShadowPainter() { Release(); }

void TShadowPainter::Release() {
  if (!FSurface) return;
  // Finished first, so that nothing can read the pixels through a leftover reference once they are freed.
  cairo_surface_finish(FSurface);
  cairo_surface_destroy(FSurface);
  FSurface = nullptr;
}

void TShadowPainter::Paint(cairo_t* Cr, const TShadowBox& Box) {
  if (!Box.Paints()) return;
  const TRect Bounds = Box.Bounds();
  if (!FSurface || FImage.Width != Bounds.Width || FImage.Height != Bounds.Height || FBlur != Box.ShadowBlur() ||
      FColor != Box.ShadowColor()) {
    // Must run before FImage is replaced at the next line: the old surface still points into the
    // old pixel buffer.
    Release();
    FImage = BuildShadowImage(Bounds.Width, Bounds.Height, Box.ShadowBlur(), Box.ShadowColor());
    FBlur = Box.ShadowBlur();
    FColor = Box.ShadowColor();
    const int Stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, FImage.Width);
    // Returns with no surface, so the next paint tries the rebuild again and draws nothing until
    // it succeeds.
    if (Stride != FImage.Width * 4) return;  // cairo's rows are the image's rows for every width it accepts
    FSurface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(FImage.Pixels.data()),
                                                   CAIRO_FORMAT_ARGB32, FImage.Width, FImage.Height, Stride);
    if (cairo_surface_status(FSurface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(FSurface);
      FSurface = nullptr;
      return;
    }
  }
  // The save and restore keep the clip and source set here from reaching the rest of the draw.
  cairo_save(Cr);
  cairo_rectangle(Cr, Bounds.Left, Bounds.Top, Bounds.Width, Bounds.Height);
  cairo_clip(Cr);
  cairo_set_source_surface(Cr, FSurface, Bounds.Left, Bounds.Top);
  // Full opacity takes the plain paint; otherwise the opacity scales to 0..1, e.g. 128 gives 128 /
  // 255 ≈ 0.50.
  if (Box.ShadowOpacity() == 255)
    cairo_paint(Cr);
  else
    cairo_paint_with_alpha(Cr, Box.ShadowOpacity() / 255.0);
  cairo_restore(Cr);
}

TGtkShadowBox::TGtkShadowBox() : FLayer(gtk_drawing_area_new()) {
  // Sinks the floating reference so the layer outlives removal from its container; the destructor
  // drops it.
  g_object_ref_sink(FLayer);
  gtk_widget_set_name(FLayer, "ShadowBox");
  g_signal_connect(FLayer, "draw", G_CALLBACK(OnDraw), this);
}

TGtkShadowBox::~TGtkShadowBox() {
  // The control is detached first so its signals can no longer call into an object being
  // destroyed.
  SetControl(nullptr);
  g_signal_handlers_disconnect_by_data(FLayer, this);
  g_object_unref(FLayer);
}

void TGtkShadowBox::SetControl(GtkWidget* Control) {
  if (FControl) {
    // Removes all three handlers that were connected below in one call, because they share this
    // object as data.
    g_signal_handlers_disconnect_by_data(FControl, this);
    FControl = nullptr;
    FBox.ClearControl();
  }
  if (Control) {
    FControl = Control;
    g_signal_connect(Control, "size-allocate", G_CALLBACK(OnControlAllocated), this);
    g_signal_connect(Control, "notify::visible", G_CALLBACK(OnControlVisibility), this);
    g_signal_connect(Control, "destroy", G_CALLBACK(OnControlDestroyed), this);
    // Seeds the box with the control's current place and visibility so the first draw needs no
    // signal.
    FBox.SetControl(ControlBounds(), gtk_widget_get_visible(Control));
  }
  // Queues a redraw both when a control is attached and when one is detached, so a stale shadow is
  // erased.
  Refresh();
}

void TGtkShadowBox::SetShadowOffsetX(int Value) {
  FBox.SetShadowOffsetX(Value);
  Refresh();
}

void TGtkShadowBox::SetShadowOffsetY(int Value) {
  FBox.SetShadowOffsetY(Value);
  Refresh();
}

void TGtkShadowBox::SetShadowColor(uint32_t Value) {
  FBox.SetShadowColor(Value);
  Refresh();
}

void TGtkShadowBox::SetShadowOpacity(uint8_t Value) {
  FBox.SetShadowOpacity(Value);
  Refresh();
}

void TGtkShadowBox::SetShadowBlur(int Value) {
  FBox.SetShadowBlur(Value);
  Refresh();
}

void TGtkShadowBox::SetShadowVisible(bool Value) {
  FBox.SetShadowVisible(Value);
  Refresh();
}

TRect TGtkShadowBox::ControlBounds() const {
  GtkAllocation Allocation;
  gtk_widget_get_allocation(FControl, &Allocation);
  int X = Allocation.x, Y = Allocation.y;
  // Relative to the layer wherever the two sit; before both are realized, the place in the control's parent.
  if (!gtk_widget_translate_coordinates(FControl, FLayer, 0, 0, &X, &Y)) {
    // Translation fails, for example before both widgets are realized; the raw allocation is used
    // then.
    X = Allocation.x;
    Y = Allocation.y;
  }
  return {X, Y, Allocation.width, Allocation.height};
}

void TGtkShadowBox::Refresh() { gtk_widget_queue_draw(FLayer); }

gboolean TGtkShadowBox::OnDraw(GtkWidget*, cairo_t* Cr, gpointer Data) {
  auto* Self = static_cast<TGtkShadowBox*>(Data);
  // A move of the layer or of an ancestor changes the translated place without any size-allocate
  // on the control.
  if (Self->FControl) Self->FBox.ControlMoved(Self->ControlBounds());
  Self->FPainter.Paint(Cr, Self->FBox);
  // FALSE lets the draw signal go on to any other handlers.
  return FALSE;
}

void TGtkShadowBox::OnControlAllocated(GtkWidget*, GdkRectangle*, gpointer Data) {
  auto* Self = static_cast<TGtkShadowBox*>(Data);
  Self->FBox.ControlMoved(Self->ControlBounds());
  Self->Refresh();
}

void TGtkShadowBox::OnControlVisibility(GObject* Control, GParamSpec*, gpointer Data) {
  auto* Self = static_cast<TGtkShadowBox*>(Data);
  Self->FBox.ControlVisibilityChanged(gtk_widget_get_visible(GTK_WIDGET(Control)));
  Self->Refresh();
}

void TGtkShadowBox::OnControlDestroyed(GtkWidget*, gpointer Data) {
  // Detaching here clears the box and redraws, so the shadow of a destroyed control disappears.
  static_cast<TGtkShadowBox*>(Data)->SetControl(nullptr);
}

} // namespace Lanternfold
