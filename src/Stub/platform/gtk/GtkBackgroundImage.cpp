/*
 * Turns image bytes into what the drawing area paints. Load decodes them with a pixbuf loader into
 * a still pixbuf, or an animation with its frame iterator, and OnDraw stretches the current
 * picture to the area or paints the error text. Animated frames advance through a chain of
 * one-shot timeouts, each scheduling the next. Clear runs before every load and in the destructor,
 * stopping the timer and dropping every pixbuf and the error. FScaled is a cache dropped whenever
 * the frame changes and rebuilt in OnDraw when the size differs.
 */
#include "GtkBackgroundImage.h"

namespace Lanternfold {

TGtkBackgroundImage::TGtkBackgroundImage() {
  FArea = gtk_drawing_area_new();
  // Sinking the floating reference makes this object own the widget apart from any container; the
  // unref in the destructor balances it.
  g_object_ref_sink(FArea);
  gtk_widget_set_name(FArea, "BackgroundImage");
  g_signal_connect(FArea, "draw", G_CALLBACK(OnDraw), this);
}

TGtkBackgroundImage::~TGtkBackgroundImage() {
  Clear();
  // Disconnecting before the unref stops a container that still holds the widget from calling
  // OnDraw with a destroyed this.
  g_signal_handlers_disconnect_by_data(FArea, this);
  g_object_unref(FArea);
}

void TGtkBackgroundImage::Clear() {
  if (FFrameTimer) g_source_remove(FFrameTimer);
  FFrameTimer = 0;
  g_clear_object(&FFrames);
  g_clear_object(&FAnimation);
  g_clear_object(&FPicture);
  g_clear_object(&FScaled);
  FError.clear();
}

bool TGtkBackgroundImage::Load(const std::vector<uint8_t>& Image, bool Animated) {
  Clear();
  // The format is recognised from the data.
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
  GError* Error = nullptr;
  const bool Written = gdk_pixbuf_loader_write(Loader, Image.data(), Image.size(), &Error);
  // The loader is closed on every path; its error is the first one met.
  const bool Closed = gdk_pixbuf_loader_close(Loader, Error ? nullptr : &Error);
  if (!Written || !Closed) {
    FError = std::string("Error: ") + (Error && Error->message ? Error->message : "the picture cannot be decoded");
    g_clear_error(&Error);
  } else if (Animated && gdk_pixbuf_loader_get_animation(Loader) &&
             !gdk_pixbuf_animation_is_static_image(gdk_pixbuf_loader_get_animation(Loader))) {
    FAnimation = GDK_PIXBUF_ANIMATION(g_object_ref(gdk_pixbuf_loader_get_animation(Loader)));
    FFrames = gdk_pixbuf_animation_get_iter(FAnimation, nullptr);
    FPicture = GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_iter_get_pixbuf(FFrames)));
    ScheduleNextFrame();
  } else if (GdkPixbuf* Picture = gdk_pixbuf_loader_get_pixbuf(Loader)) {
    FPicture = GDK_PIXBUF(g_object_ref(Picture));
  } else {
    FError = "Error: the picture cannot be decoded";
  }
  g_object_unref(Loader);
  gtk_widget_queue_draw(FArea);
  return FError.empty();
}

void TGtkBackgroundImage::ScheduleNextFrame() {
  const int Delay = gdk_pixbuf_animation_iter_get_delay_time(FFrames);
  if (Delay < 0) return; // the last frame stays
  // Delays under 10 ms are raised to 10, so a frame reporting 0 ms is shown for 10 ms instead of
  // spinning the loop.
  FFrameTimer = g_timeout_add(static_cast<guint>(Delay > 10 ? Delay : 10), OnFrameDue, this);
}

gboolean TGtkBackgroundImage::OnFrameDue(gpointer Data) {
  auto* Self = static_cast<TGtkBackgroundImage*>(Data);
  // Each timeout returns G_SOURCE_REMOVE, so its id is zeroed here; Clear then never removes a
  // source that has already ended.
  Self->FFrameTimer = 0;
  // Only a changed frame drops the scaled copy, so OnDraw rescales the new frame once.
  if (gdk_pixbuf_animation_iter_advance(Self->FFrames, nullptr)) {
    g_clear_object(&Self->FPicture);
    g_clear_object(&Self->FScaled);
    Self->FPicture = GDK_PIXBUF(g_object_ref(gdk_pixbuf_animation_iter_get_pixbuf(Self->FFrames)));
    gtk_widget_queue_draw(Self->FArea);
  }
  Self->ScheduleNextFrame();
  return G_SOURCE_REMOVE;
}

gboolean TGtkBackgroundImage::OnDraw(GtkWidget* Widget, cairo_t* Cairo, gpointer Data) {
  auto* Self = static_cast<TGtkBackgroundImage*>(Data);
  const int Width = gtk_widget_get_allocated_width(Widget), Height = gtk_widget_get_allocated_height(Widget);
  if (!Self->FError.empty()) {
    PangoLayout* Layout = gtk_widget_create_pango_layout(Widget, Self->FError.c_str());
    GdkRGBA Color;
    gtk_style_context_get_color(gtk_widget_get_style_context(Widget), gtk_widget_get_state_flags(Widget), &Color);
    gdk_cairo_set_source_rgba(Cairo, &Color);
    cairo_move_to(Cairo, 10, 10);
    pango_cairo_show_layout(Cairo, Layout);
    g_object_unref(Layout);
    return FALSE;
  }
  // With no picture or an empty allocation nothing is painted, and no zero-sized scale is
  // attempted.
  if (!Self->FPicture || Width <= 0 || Height <= 0) return FALSE;
  if (!Self->FScaled || gdk_pixbuf_get_width(Self->FScaled) != Width ||
      gdk_pixbuf_get_height(Self->FScaled) != Height) {
    g_clear_object(&Self->FScaled);
    Self->FScaled = gdk_pixbuf_scale_simple(Self->FPicture, Width, Height, GDK_INTERP_BILINEAR);
  }
  // Scaling can return null, in which case nothing is painted.
  if (!Self->FScaled) return FALSE;
  gdk_cairo_set_source_pixbuf(Cairo, Self->FScaled, 0, 0);
  cairo_paint(Cairo);
  return FALSE;
}

} // namespace Lanternfold
