/*
 * Lays a hidden drawing area over an overlay's main child, paints it as a translucent grey panel
 * with a darker centred hint box, and turns a left-button press on it into a window-manager move
 * of the toplevel. The constructor connects draw, press and realize on the area and key-release on
 * the toplevel window; the destructor disconnects both sets, so no callback reaches a destroyed
 * panel. The panel appears only through SetVisible(true), and releasing Ctrl, Alt or Meta hides it
 * again.
 */
#include "GtkDragPanel.h"

namespace Lanternfold {

namespace {

// The panel is drawn at 128 of 255 opacity over the client area: dark grey, with a darker box 400 x 100 pixels
// centred horizontally 50 pixels from the top, holding the hint text in white.
constexpr double PanelOpacity = 128.0 / 255.0;
constexpr int BoxWidth = 400, BoxHeight = 100, BoxTop = 50;
constexpr const char* HintText = "\U0001F5B1\uFE0F Drag Mode Active\n\nHold left mouse button to drag window\n"
                                 "        \u2022 Release to place \u2022         ";

// Meta counts with Ctrl and Alt, and each key counts on either side, so releasing any of the six
// hides the panel.
bool IsCtrlOrAlt(guint Key) {
  switch (Key) {
  case GDK_KEY_Control_L: case GDK_KEY_Control_R:
  case GDK_KEY_Alt_L: case GDK_KEY_Alt_R:
  case GDK_KEY_Meta_L: case GDK_KEY_Meta_R:
    return true;
  default:
    return false;
  }
}

} // namespace

TGtkDragPanel::TGtkDragPanel(GtkOverlay* Overlay, GtkWindow* Window) : FWindow(Window) {
  FArea = gtk_drawing_area_new();
  gtk_widget_set_name(FArea, "DragPanel");
  gtk_widget_set_halign(FArea, GTK_ALIGN_FILL);
  gtk_widget_set_valign(FArea, GTK_ALIGN_FILL);
  // The drawing area gets button presses only with this mask added; without it the drag could
  // never start.
  gtk_widget_add_events(FArea, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(FArea, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(FArea, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(FArea, "realize", G_CALLBACK(OnRealize), this);
  gtk_overlay_add_overlay(Overlay, FArea);
  // Keeps a gtk_widget_show_all on the window from revealing the panel, so it stays hidden until
  // SetVisible(true).
  gtk_widget_set_no_show_all(FArea, TRUE);
  gtk_widget_hide(FArea);
  // The toplevel sees every key release before the focused widget (the browser) does.
  FKeyHandler = g_signal_connect(FWindow, "key-release-event", G_CALLBACK(OnKeyRelease), this);
}

TGtkDragPanel::~TGtkDragPanel() {
  // Zero means no handler was connected, and there is nothing to disconnect.
  if (FKeyHandler) g_signal_handler_disconnect(FWindow, FKeyHandler);
  // The overlay owns the area and may outlive the panel, so handlers carrying this pointer must be
  // removed.
  g_signal_handlers_disconnect_by_data(FArea, this);
}

void TGtkDragPanel::SetVisible(bool Visible) {
  // Returns early when the panel is already in the requested state, so repeated key releases do
  // nothing.
  if (Visible == this->Visible()) return;
  gtk_widget_set_visible(FArea, Visible);
}

bool TGtkDragPanel::Visible() const { return gtk_widget_get_visible(FArea); }

gboolean TGtkDragPanel::OnDraw(GtkWidget* Widget, cairo_t* Cairo, gpointer) {
  const int Width = gtk_widget_get_allocated_width(Widget);
  cairo_set_source_rgba(Cairo, 32 / 255.0, 32 / 255.0, 32 / 255.0, PanelOpacity);
  cairo_paint(Cairo);
  // Centres the box: an 800-pixel-wide panel gives (800 - 400) / 2 = 200; a panel narrower than
  // 400 gives a negative left edge, and the box is clipped on both sides.
  const int BoxLeft = (Width - BoxWidth) / 2;
  cairo_set_source_rgba(Cairo, 16 / 255.0, 16 / 255.0, 16 / 255.0, PanelOpacity);
  cairo_rectangle(Cairo, BoxLeft, BoxTop, BoxWidth, BoxHeight);
  cairo_fill(Cairo);

  PangoLayout* Layout = gtk_widget_create_pango_layout(Widget, HintText);
  PangoFontDescription* Font = pango_font_description_from_string("Segoe UI, Sans 12");
  pango_layout_set_font_description(Layout, Font);
  pango_font_description_free(Font);
  // Sets the layout width to the box width, so centre alignment centres each line within the box,
  // drawn from BoxLeft.
  pango_layout_set_width(Layout, BoxWidth * PANGO_SCALE);
  pango_layout_set_wrap(Layout, PANGO_WRAP_WORD);
  pango_layout_set_alignment(Layout, PANGO_ALIGN_CENTER);
  int TextWidth = 0, TextHeight = 0;
  pango_layout_get_pixel_size(Layout, &TextWidth, &TextHeight);
  cairo_set_source_rgba(Cairo, 1, 1, 1, PanelOpacity);
  // Centres the text block vertically: a text height of 60 gives 50 + (100 - 60) / 2 = 70.
  cairo_move_to(Cairo, BoxLeft, BoxTop + (BoxHeight - TextHeight) / 2.0);
  pango_cairo_show_layout(Cairo, Layout);
  g_object_unref(Layout);
  return TRUE;
}

gboolean TGtkDragPanel::OnButtonPress(GtkWidget*, GdkEventButton* Event, gpointer Self) {
  // Double-click events also arrive on this signal, so only a single press of the first button
  // starts a move; anything else passes on.
  if (Event->type != GDK_BUTTON_PRESS || Event->button != GDK_BUTTON_PRIMARY) return FALSE;
  // The window manager moves the window with the pointer until the button is released, holding the pointer
  // for the whole drag.
  auto* Panel = static_cast<TGtkDragPanel*>(Self);
  gtk_window_begin_move_drag(Panel->FWindow, static_cast<gint>(Event->button), static_cast<gint>(Event->x_root),
                             static_cast<gint>(Event->y_root), Event->time);
  return TRUE;
}

gboolean TGtkDragPanel::OnKeyRelease(GtkWidget*, GdkEventKey* Event, gpointer Self) {
  if (IsCtrlOrAlt(Event->keyval)) static_cast<TGtkDragPanel*>(Self)->SetVisible(false);
  // Returning FALSE lets the release go on to the focused widget.
  return FALSE;
}

void TGtkDragPanel::OnRealize(GtkWidget* Widget, gpointer) {
  // The four-way move cursor over the panel.
  GdkCursor* Cursor = gdk_cursor_new_from_name(gtk_widget_get_display(Widget), "move");
  // Falls back to the older four-way cursor when the cursor theme has no cursor named "move".
  if (!Cursor) Cursor = gdk_cursor_new_for_display(gtk_widget_get_display(Widget), GDK_FLEUR);
  gdk_window_set_cursor(gtk_widget_get_window(Widget), Cursor);
  // The window holds its own reference to the cursor, so this one is released.
  if (Cursor) g_object_unref(Cursor);
}

} // namespace Lanternfold
