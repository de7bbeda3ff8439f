/*
 * Paints a TLabel3D with cairo and Pango, and hosts it in a GTK drawing area. MakeLayout builds
 * the caption's Pango layout: font, alignment, wrapping, ellipsis and the accelerator underline.
 * PaintLabel3D fills the background, strokes the lines that BorderLines yields, then draws that
 * one layout once for each entry of TextCopies. Label3DTextSize measures an unbounded layout for
 * auto size. TGtkLabel3D keeps its own reference to its area and repaints on Changed,
 * SetStyleColors and hover. It turns a press then release of the first button into the label's
 * Click, and the label sets the cursor back through ShowCursor.
 */
#include "platform/gtk/GtkLabel3D.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>

#include "platform/IShell.h"

namespace Lanternfold {

namespace {

void SetColor(cairo_t* Cr, uint32_t Color) {
  // Red is in the low byte: 0x0000FF gives red 1, green 0, blue 0.
  cairo_set_source_rgb(Cr, (Color & 0xFF) / 255.0, ((Color >> 8) & 0xFF) / 255.0, ((Color >> 16) & 0xFF) / 255.0);
}

// Dash patterns of the frame's pen styles, in pixels.
std::vector<double> DashesOf(TPenStyle Style) {
  // Solid and clear pens return an empty vector, which turns dashing off in cairo_set_dash.
  switch (Style) {
  case TPenStyle::psDash: return {6, 2};
  case TPenStyle::psDot: return {1, 1};
  case TPenStyle::psDashDot: return {3, 2, 1, 2};
  case TPenStyle::psDashDotDot: return {3, 1, 1, 1, 1, 1};
  case TPenStyle::psSolid:
  case TPenStyle::psClear: break;
  }
  return {};
}

// Lets each return path release the layout.
struct TLayoutDeleter {
  void operator()(PangoLayout* Layout) const { g_object_unref(Layout); }
};
using TLayoutPtr = std::unique_ptr<PangoLayout, TLayoutDeleter>;

// The caption's layout for an area Width wide (Width < 0: unbounded, as for auto size).
TLayoutPtr MakeLayout(cairo_t* Cr, const TLabel3D& Label, int Width) {
  TLayoutPtr Layout(pango_cairo_create_layout(Cr));
  PangoFontDescription* Font = pango_font_description_from_string(Label.FontName.c_str());
  // Clamps the size to at least one point, so 0 or a negative FontSize draws at 1; Pango takes the
  // size in points times PANGO_SCALE.
  pango_font_description_set_size(Font, std::max(Label.FontSize, 1) * PANGO_SCALE);
  pango_layout_set_font_description(Layout.get(), Font);
  pango_font_description_free(Font);

  // Centre and bottom layouts place one line; the top layout may wrap.
  const bool SingleLine = Label.Layout != TTextLayout::tlTop;
  // In single-paragraph mode Pango treats line breaks as ordinary characters, so centre and bottom
  // captions stay on one line.
  pango_layout_set_single_paragraph_mode(Layout.get(), SingleLine);
  pango_layout_set_alignment(Layout.get(), Label.Alignment == TAlignment::taCenter        ? PANGO_ALIGN_CENTER
                                           : Label.Alignment == TAlignment::taRightJustify ? PANGO_ALIGN_RIGHT
                                                                                           : PANGO_ALIGN_LEFT);
  const TAcceleratedText Text = AcceleratedText(Label.Caption, Label.ShowAccelChar);
  std::string Shown = Text.Text;
  if (Width >= 0) {
    // Wrapping needs a known width and a top layout; auto size (Width < 0) never wraps.
    if (Label.WordWrap && !SingleLine) {
      pango_layout_set_width(Layout.get(), Width * PANGO_SCALE);
      pango_layout_set_wrap(Layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    if (Label.EllipsesStyle() == TEllipsesStyle::esEnd) {
      pango_layout_set_width(Layout.get(), Width * PANGO_SCALE);
      pango_layout_set_ellipsize(Layout.get(), PANGO_ELLIPSIZE_END);
    } else if (Label.EllipsesStyle() == TEllipsesStyle::esPath) {
      // PathEllipsis tries shortened candidates, and this callback measures each one with the
      // label's font against Width in pixels.
      Shown = PathEllipsis(Shown, [&](const std::string& Candidate) {
        pango_layout_set_text(Layout.get(), Candidate.c_str(), static_cast<int>(Candidate.size()));
        int TextWidth = 0;
        pango_layout_get_pixel_size(Layout.get(), &TextWidth, nullptr);
        return TextWidth <= Width;
      });
      pango_layout_set_width(Layout.get(), Width * PANGO_SCALE);
      // Sets end ellipsizing after the search, so the search measures candidates at their natural
      // width.
      pango_layout_set_ellipsize(Layout.get(), PANGO_ELLIPSIZE_END);  // when even the last part is too wide
    }
  }
  pango_layout_set_text(Layout.get(), Shown.c_str(), static_cast<int>(Shown.size()));
  // The underline offset indexes the unshortened text, so it is applied only when nothing was cut.
  if (Text.Underline >= 0 && Shown == Text.Text) {
    PangoAttrList* Attributes = pango_attr_list_new();
    PangoAttribute* Underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    Underline->start_index = static_cast<guint>(Text.Underline);
    // Ends the underline after the whole UTF-8 character: an accelerator at byte 2 on a two-byte
    // letter underlines bytes 2 to 4.
    Underline->end_index = static_cast<guint>(g_utf8_next_char(Shown.c_str() + Text.Underline) - Shown.c_str());
    pango_attr_list_insert(Attributes, Underline);
    pango_layout_set_attributes(Layout.get(), Attributes);
    // The layout keeps its own reference to the attribute list.
    pango_attr_list_unref(Attributes);
  }
  return Layout;
}

} // namespace

void PaintLabel3D(cairo_t* Cr, const TLabel3D& Label, int Width, int Height, const TStyleColors* ActiveStyle) {
  const TLabelColors Colors = Label.Colors(ActiveStyle);
  // Save and restore keep the source, line width and dash settings from leaking into the caller's
  // context.
  cairo_save(Cr);
  if (!Label.Transparent) {
    SetColor(Cr, Colors.Background);
    cairo_rectangle(Cr, 0, 0, Width, Height);
    cairo_fill(Cr);
  }

  if (Label.Border && Label.BorderWidth > 0 && Label.BorderPenStyle != TPenStyle::psClear) {
    // Each line runs along the middle of its pixels from the outer edge of its first pixel to the outer edge of
    // its last, so that it covers exactly those pixels and a dash pattern starts at the first one.
    cairo_set_line_width(Cr, 1);
    // Butt caps keep the line from running past its end points, which would cover an extra pixel.
    cairo_set_line_cap(Cr, CAIRO_LINE_CAP_BUTT);
    const std::vector<double> Dashes = DashesOf(Label.BorderPenStyle);
    cairo_set_dash(Cr, Dashes.data(), static_cast<int>(Dashes.size()), 0);
    for (const TBorderLine& Line :
         BorderLines(Label.BorderType, Label.BorderWidth, Label.BorderColor, Colors, Width, Height)) {
      SetColor(Cr, Line.Color);
      // For a horizontal line with X1 = 0, X2 = 9 and Y = 0, the stroke runs from (0, 0.5) to (10,
      // 0.5) and fills pixels 0 to 9 of row 0 exactly.
      if (Line.Y1 == Line.Y2) {
        cairo_move_to(Cr, Line.X1, Line.Y1 + 0.5);
        cairo_line_to(Cr, Line.X2 + 1, Line.Y2 + 0.5);
      } else {
        cairo_move_to(Cr, Line.X1 + 0.5, Line.Y1);
        cairo_line_to(Cr, Line.X2 + 0.5, Line.Y2 + 1);
      }
      cairo_stroke(Cr);
    }
    // Clears the dash before the caption is drawn, so the text outlines are not dashed.
    cairo_set_dash(Cr, nullptr, 0, 0);
  }

  if (!Label.Caption.empty()) {
    TLayoutPtr Layout = MakeLayout(Cr, Label, Width);
    int TextWidth = 0, TextHeight = 0;
    pango_layout_get_pixel_size(Layout.get(), &TextWidth, &TextHeight);
    // Without a layout width Pango aligns lines within the text's own width; the block is placed here.
    int X = 0;
    // A negative layout width means neither wrapping nor ellipsizing set a width; for example,
    // Width 200, TextWidth 80 and centre alignment give X = 60.
    if (pango_layout_get_width(Layout.get()) < 0) {
      if (Label.Alignment == TAlignment::taCenter) X = (Width - TextWidth) / 2;
      else if (Label.Alignment == TAlignment::taRightJustify) X = Width - TextWidth;
    }
    // With Height 30 and TextHeight 16, centre gives 7 and bottom gives 14; text taller than the
    // area gives a negative Y and is clipped.
    const int Y = Label.Layout == TTextLayout::tlCenter   ? (Height - TextHeight) / 2
                  : Label.Layout == TTextLayout::tlBottom ? Height - TextHeight
                                                          : 0;
    // Each copy reuses the same layout and differs only in colour and offset; later copies are
    // drawn over earlier ones.
    for (const TTextCopy& Copy : TextCopies(Label.TextStyle, Label.Shift, Colors)) {
      SetColor(Cr, Copy.Color);
      cairo_move_to(Cr, X + Copy.DX, Y + Copy.DY);
      pango_cairo_show_layout(Cr, Layout.get());
    }
  }
  cairo_restore(Cr);
}

std::pair<int, int> Label3DTextSize(cairo_t* Cr, const TLabel3D& Label) {
  TLayoutPtr Layout = MakeLayout(Cr, Label, -1);
  int Width = 0, Height = 0;
  pango_layout_get_pixel_size(Layout.get(), &Width, &Height);
  // A shadow adds the shift's size in both directions (Shift -3 adds 3); other styles add 1 pixel.
  const int Extra = Label.TextStyle == TTextStyle::tsShadow ? std::abs(Label.Shift) : 1;
  return {Width + Extra, Height + Extra};
}

TGtkLabel3D::TGtkLabel3D(IShell& Shell) : FShell(Shell), FArea(gtk_drawing_area_new()) {
  // Takes ownership of the floating widget, so it survives removal from a container until the
  // destructor's unref.
  g_object_ref_sink(FArea);
  gtk_widget_add_events(FArea, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK |
                                   GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(FArea, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(FArea, "enter-notify-event", G_CALLBACK(OnEnter), this);
  g_signal_connect(FArea, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(FArea, "button-press-event", G_CALLBACK(OnPress), this);
  g_signal_connect(FArea, "button-release-event", G_CALLBACK(OnRelease), this);
  FLabel.OnCursorChange = [this](TCursorKind Kind) { ShowCursor(Kind); };
  // Applies the initial size request when auto size is on.
  Changed();
}

TGtkLabel3D::~TGtkLabel3D() {
  g_signal_handlers_disconnect_by_data(FArea, this);
  g_object_unref(FArea);
}

void TGtkLabel3D::Changed() {
  if (FLabel.AutoSize) {
    // A 1 × 1 scratch surface gives Pango a cairo context for measuring, even before the widget is
    // realized.
    cairo_surface_t* Scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* Cr = cairo_create(Scratch);
    const auto [Width, Height] = Label3DTextSize(Cr, FLabel);
    cairo_destroy(Cr);
    cairo_surface_destroy(Scratch);
    gtk_widget_set_size_request(FArea, Width, Height);
  }
  gtk_widget_queue_draw(FArea);
}

void TGtkLabel3D::SetStyleColors(const std::optional<TStyleColors>& Colors) {
  FStyleColors = Colors;
  gtk_widget_queue_draw(FArea);
}

void TGtkLabel3D::ShowCursor(TCursorKind Kind) {
  GdkWindow* Window = gtk_widget_get_window(FArea);
  // An unrealized widget has no GdkWindow, and the cursor request is dropped.
  if (!Window) return;
  // Other kinds pass null, which makes the window take its parent's cursor.
  const char* Name = Kind == TCursorKind::Hand ? "pointer" : Kind == TCursorKind::StartUp ? "progress" : nullptr;
  GdkCursor* Cursor = Name ? gdk_cursor_new_from_name(gdk_window_get_display(Window), Name) : nullptr;
  gdk_window_set_cursor(Window, Cursor);
  if (Cursor) g_object_unref(Cursor);
  // The start-up cursor is shown while the shell call runs on this thread: make it visible now.
  gdk_display_flush(gdk_window_get_display(Window));
}

gboolean TGtkLabel3D::OnDraw(GtkWidget* Area, cairo_t* Cr, gpointer Data) {
  auto* Self = static_cast<TGtkLabel3D*>(Data);
  PaintLabel3D(Cr, Self->FLabel, gtk_widget_get_allocated_width(Area), gtk_widget_get_allocated_height(Area),
               Self->FStyleColors ? &*Self->FStyleColors : nullptr);
  // Returning FALSE lets other draw handlers run too.
  return FALSE;
}

gboolean TGtkLabel3D::OnEnter(GtkWidget*, GdkEventCrossing*, gpointer Data) {
  auto* Self = static_cast<TGtkLabel3D*>(Data);
  Self->FLabel.MouseEnter();
  gtk_widget_queue_draw(Self->FArea);
  return FALSE;
}

gboolean TGtkLabel3D::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer Data) {
  auto* Self = static_cast<TGtkLabel3D*>(Data);
  // Leaving cancels a pending press, so a release after the pointer has left is not a click.
  Self->FPressed = false;
  Self->FLabel.MouseLeave();
  gtk_widget_queue_draw(Self->FArea);
  return FALSE;
}

gboolean TGtkLabel3D::OnPress(GtkWidget*, GdkEventButton* Event, gpointer Data) {
  // Double-click events do not arm a click; only a plain first-button press does.
  if (Event->button == GDK_BUTTON_PRIMARY && Event->type == GDK_BUTTON_PRESS)
    static_cast<TGtkLabel3D*>(Data)->FPressed = true;
  return FALSE;
}

gboolean TGtkLabel3D::OnRelease(GtkWidget*, GdkEventButton* Event, gpointer Data) {
  auto* Self = static_cast<TGtkLabel3D*>(Data);
  // A click is a press and a release of the first button over the label.
  if (Event->button != GDK_BUTTON_PRIMARY || !Self->FPressed) return FALSE;
  Self->FPressed = false;
  // The label acts through the shell and may switch the cursor during the call.
  Self->FLabel.Click(Self->FShell);
  return FALSE;
}

} // namespace Lanternfold
