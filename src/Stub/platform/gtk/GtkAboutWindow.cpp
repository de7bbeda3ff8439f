// The About window in GTK 3: a fixed-size modal window over the main window. One drawing area paints the panel
// (background picture, brand picture, the labels by their TLabel3D rules with Pango) and follows the mouse over the
// two links; the Continue button sits on top of it.
#include <algorithm>
#include <cmath>
#include <gtk/gtk.h>

#include "GtkApplication.h"
#include "HostError.h"
#include "platform/IAboutWindow.h"

namespace Lanternfold {

namespace {

// Colours are packed as 0x00BBGGRR, with red in the low byte; for example 0x0000FF is pure red.
void SetColor(cairo_t* Cr, uint32_t Bgr) {
  cairo_set_source_rgb(Cr, (Bgr & 0xFF) / 255.0, ((Bgr >> 8) & 0xFF) / 255.0, ((Bgr >> 16) & 0xFF) / 255.0);
}

// The inverse of SetColor: each channel is clamped to 0..1, scaled to 255 and rounded. For
// example, red 1.0, green 0.5 and blue 0 give 0xFF | 128 << 8 = 0x80FF.
uint32_t ToBgr(const GdkRGBA& C) {
  const auto Byte = [](double V) { return static_cast<uint32_t>(std::lround(std::clamp(V, 0.0, 1.0) * 255)); };
  return Byte(C.red) | Byte(C.green) << 8 | Byte(C.blue) << 16;
}

// Pictures are set beforehand through SetImage. Each ShowModal builds a new window and blocks in
// its own main loop until that window is destroyed.
class TGtkAboutWindow : public IAboutWindow {
public:
  TGtkAboutWindow(GtkWindow* Owner, IAboutWindowEvents& Events) : FOwner(Owner), FEvents(Events) {}
  ~TGtkAboutWindow() override {
    if (FWindow) gtk_widget_destroy(FWindow);
    for (GdkPixbuf* Picture : {FBrand, FBackground})
      if (Picture) g_object_unref(Picture);
  }

  // Decodes the bytes with a pixbuf loader. On success the Brand or Background slot takes its own
  // reference, because the loader's pixbuf belongs to the loader. On failure the slot keeps its
  // earlier picture and false is returned.
  bool SetImage(TAboutImage Which, std::span<const uint8_t> Bytes) override {
    GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
    GError* Error = nullptr;
    const bool Written = gdk_pixbuf_loader_write(Loader, Bytes.data(), Bytes.size(), &Error) &&
                         gdk_pixbuf_loader_close(Loader, &Error);
    if (Error) g_error_free(Error);
    GdkPixbuf* Picture = Written ? gdk_pixbuf_loader_get_pixbuf(Loader) : nullptr;
    // A failed write leaves the loader open, so it is closed here, ignoring errors, before it is
    // released.
    if (!Written) gdk_pixbuf_loader_close(Loader, nullptr);
    GdkPixbuf*& Slot = Which == TAboutImage::Brand ? FBrand : FBackground;
    if (Picture) {
      if (Slot) g_object_unref(Slot);
      Slot = GDK_PIXBUF(g_object_ref(Picture));
    }
    g_object_unref(Loader);
    return Picture != nullptr;
  }

  void ShowModal(const TAboutContent& Content) override {
    // Work already waiting runs first, so the window opens on an up-to-date screen.
    while (gtk_events_pending()) gtk_main_iteration();
    // Labels() and Hover point into this copy; Hover changes the product line's colour state on
    // it, never on the caller's content.
    FContent = Content;

    // FWindow is non-null only while the dialog is open; the destroy handler clears it.
    FWindow = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* Window = GTK_WINDOW(FWindow);
    gtk_window_set_title(Window, Content.Caption.c_str());
    gtk_window_set_type_hint(Window, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(Window, FALSE);
    gtk_window_set_skip_taskbar_hint(Window, TRUE);
    gtk_window_set_modal(Window, TRUE);
    // With an owner the dialog is destroyed along with it, and that destruction also ends the
    // nested loop through the destroy handler.
    if (FOwner) {
      gtk_window_set_transient_for(Window, FOwner);
      gtk_window_set_destroy_with_parent(Window, TRUE);
      gtk_window_set_position(Window, GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
      gtk_window_set_position(Window, GTK_WIN_POS_CENTER);
    }

    GtkWidget* Fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(FWindow), Fixed);
    FArea = gtk_drawing_area_new();
    // The drawing area takes the content's full size at (0, 0). The button, added after it, sits
    // above it at the content's absolute coordinates.
    gtk_widget_set_size_request(FArea, Content.Width, Content.Height);
    // A drawing area does not receive pointer presses, motion or leave events unless asked, and
    // Hover and Press depend on them.
    gtk_widget_add_events(FArea, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_fixed_put(GTK_FIXED(Fixed), FArea, 0, 0);
    GtkWidget* Button = gtk_button_new_with_label(Content.ButtonCaption.c_str());
    gtk_widget_set_size_request(Button, Content.ButtonWidth, Content.ButtonHeight);
    gtk_fixed_put(GTK_FIXED(Fixed), Button, Content.ButtonLeft, Content.ButtonTop);

    g_signal_connect(FArea, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* Cr, gpointer Self) {
                       static_cast<TGtkAboutWindow*>(Self)->Draw(Cr);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(FArea, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* E, gpointer Self) {
                       static_cast<TGtkAboutWindow*>(Self)->Hover(E->x, E->y);
                       return FALSE;
                     }),
                     this);
    g_signal_connect(FArea, "leave-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventCrossing*, gpointer Self) {
                       static_cast<TGtkAboutWindow*>(Self)->Hover(-1, -1);
                       return FALSE;
                     }),
                     this);
    // Only left-button presses of type GDK_BUTTON_PRESS reach Press; double- and triple-click
    // events are skipped.
    g_signal_connect(FArea, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* E, gpointer Self) {
                       if (E->type == GDK_BUTTON_PRESS && E->button == 1)
                         static_cast<TGtkAboutWindow*>(Self)->Press(E->x, E->y);
                       return FALSE;
                     }),
                     this);
    // Continue destroys the window, and the destroy handler then quits the nested loop.
    g_signal_connect_swapped(Button, "clicked", G_CALLBACK(gtk_widget_destroy), FWindow);
    // Only Escape is consumed; every other key goes on to the focused button.
    g_signal_connect(FWindow, "key-press-event", G_CALLBACK(+[](GtkWidget* W, GdkEventKey* E, gpointer) -> gboolean {
                       if (E->keyval != GDK_KEY_Escape) return FALSE;
                       gtk_widget_destroy(W);
                       return TRUE;
                     }),
                     nullptr);
    GMainLoop* Loop = g_main_loop_new(nullptr, FALSE);
    FLoop = Loop;
    // Clearing FWindow and FArea keeps the destructor from destroying the window twice and later
    // calls from using a dead drawing area.
    g_signal_connect(FWindow, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer Self) {
                       auto* This = static_cast<TGtkAboutWindow*>(Self);
                       This->FWindow = nullptr;
                       This->FArea = nullptr;
                       g_main_loop_quit(This->FLoop);
                     }),
                     this);

    gtk_widget_show_all(FWindow);
    gtk_widget_grab_focus(Button);
    g_main_loop_run(Loop); // until the window is destroyed: the button, Escape, the close box or its owner
    FLoop = nullptr;
    g_main_loop_unref(Loop);
  }

private:
  // The label list in drawing order; the product line and the web site react to the mouse.
  std::vector<TAboutLabel*> Labels() {
    return {&FContent.Title, &FContent.Version, &FContent.Date, &FContent.Product, &FContent.Copyright,
            &FContent.CompanyUrl};
  }

  PangoLayout* Layout(const TAboutLabel& Label) {
    // A new layout on each call, released by the caller. The size is absolute, in pixels: a
    // FontSize of 12 gives 12-pixel text.
    PangoLayout* Result = gtk_widget_create_pango_layout(FArea, nullptr);
    PangoFontDescription* Font = pango_font_description_new();
    pango_font_description_set_family(Font, Label.Label.FontName.c_str());
    pango_font_description_set_absolute_size(Font, Label.Label.FontSize * PANGO_SCALE);
    pango_font_description_set_weight(Font, Label.Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(Result, Font);
    pango_font_description_free(Font);
    pango_layout_set_text(Result, Label.Label.Caption.c_str(), -1);
    return Result;
  }

  // Hit test over the caption's pixel extent at Left and Top, as half-open ranges: a
  // 100-pixel-wide label at Left 20 covers X 20 to 119. Hidden or empty labels never match.
  bool Contains(const TAboutLabel& Label, double X, double Y) {
    if (!Label.Visible || Label.Label.Caption.empty()) return false;
    PangoLayout* L = Layout(Label);
    int Width = 0, Height = 0;
    pango_layout_get_pixel_size(L, &Width, &Height);
    g_object_unref(L);
    return X >= Label.Left && X < Label.Left + Width && Y >= Label.Top && Y < Label.Top + Height;
  }

  // The colours of the active theme, for labels that take theirs from the visual style.
  TStyleColors ThemeColors() {
    TStyleColors Result;
    GtkStyleContext* Style = gtk_widget_get_style_context(FArea);
    GdkRGBA Text;
    gtk_style_context_get_color(Style, gtk_style_context_get_state(Style), &Text);
    Result.WindowText = ToBgr(Text);
    return Result;
  }

  void Draw(cairo_t* Cr) {
    const int Width = gtk_widget_get_allocated_width(FArea), Height = gtk_widget_get_allocated_height(FArea);
    // The theme background goes first, so transparent parts of the pictures show the window's own
    // colour.
    gtk_render_background(gtk_widget_get_style_context(FWindow), Cr, 0, 0, Width, Height);
    if (FBackground) { // stretched over the panel
      cairo_save(Cr);
      // Each axis is stretched on its own: a 200 x 100 picture on a 400 x 300 area is scaled by 2
      // and 3.
      cairo_scale(Cr, double(Width) / gdk_pixbuf_get_width(FBackground),
                  double(Height) / gdk_pixbuf_get_height(FBackground));
      gdk_cairo_set_source_pixbuf(Cr, FBackground, 0, 0);
      // Scaling samples beyond the picture's edge: repeat the edge pixels there, so the border does not fade.
      cairo_pattern_set_extend(cairo_get_source(Cr), CAIRO_EXTEND_PAD);
      cairo_paint(Cr);
      cairo_restore(Cr);
    }
    if (FBrand) { // 64 x 64 at (10, 30), scaled keeping its proportions, centred in that box
      const double W = gdk_pixbuf_get_width(FBrand), H = gdk_pixbuf_get_height(FBrand);
      // The smaller ratio keeps the proportions. A 128 x 32 picture gives Scale 0.5, so it is
      // drawn 64 x 16 at (10, 30 + 24) = (10, 54).
      const double Scale = std::min(64 / W, 64 / H);
      cairo_save(Cr);
      cairo_translate(Cr, 10 + (64 - W * Scale) / 2, 30 + (64 - H * Scale) / 2);
      cairo_scale(Cr, Scale, Scale);
      gdk_cairo_set_source_pixbuf(Cr, FBrand, 0, 0);
      cairo_pattern_set_extend(cairo_get_source(Cr), CAIRO_EXTEND_PAD);
      cairo_rectangle(Cr, 0, 0, W, H);
      cairo_fill(Cr);
      cairo_restore(Cr);
    }
    const TStyleColors Theme = ThemeColors();
    for (TAboutLabel* Label : Labels()) {
      if (!Label->Visible || Label->Label.Caption.empty()) continue;
      PangoLayout* L = Layout(*Label);
      const TLabelColors Colors = Label->Label.Colors(&Theme);
      // A 3-D label's copies end with the caption itself; a plain label is the caption alone.
      const std::vector<TTextCopy> Copies = Label->Plain ? std::vector<TTextCopy>{{0, 0, Colors.Text}}
                                                         : TextCopies(Label->Label.TextStyle, Label->Label.Shift, Colors);
      // Copies are drawn in order, each over the one before, so the last copy ends on top.
      for (const TTextCopy& Copy : Copies) {
        SetColor(Cr, Copy.Color);
        cairo_move_to(Cr, Label->Left + Copy.DX, Label->Top + Copy.DY);
        pango_cairo_show_layout(Cr, L);
      }
      g_object_unref(L);
    }
  }

  void Hover(double X, double Y) {
    bool OverLink = false;
    // Both links are hit-tested for the hand cursor, but only the product line changes colour and
    // asks for a redraw.
    for (TAboutLabel* Label : {&FContent.Product, &FContent.CompanyUrl}) {
      const bool Over = Contains(*Label, X, Y);
      OverLink = OverLink || Over;
      if (Label != &FContent.Product || Over == FOverProduct) continue;
      // The product line is a web-address label: it takes its active colour while the mouse is over it.
      FOverProduct = Over;
      if (Over) Label->Label.MouseEnter();
      else Label->Label.MouseLeave();
      gtk_widget_queue_draw(FArea);
    }
    // The cursor changes only when the link state flips, and only once the drawing area has a
    // native window.
    GdkWindow* Surface = gtk_widget_get_window(FArea);
    if (!Surface || OverLink == FHandShown) return;
    FHandShown = OverLink;
    // A null cursor returns the area to its default pointer.
    GdkCursor* Hand = OverLink ? gdk_cursor_new_from_name(gdk_window_get_display(Surface), "pointer") : nullptr;
    gdk_window_set_cursor(Surface, Hand);
    if (Hand) g_object_unref(Hand);
  }

  void Press(double X, double Y) {
    // The product line is tested first, so it wins where the two labels overlap.
    if (Contains(FContent.Product, X, Y)) FEvents.ProductLineClick();
    else if (Contains(FContent.CompanyUrl, X, Y)) FEvents.CompanyUrlClick();
  }

  GtkWindow* FOwner;
  IAboutWindowEvents& FEvents;
  TAboutContent FContent;
  GtkWidget* FWindow = nullptr;
  GtkWidget* FArea = nullptr;
  GMainLoop* FLoop = nullptr;
  GdkPixbuf* FBrand = nullptr;
  GdkPixbuf* FBackground = nullptr;
  bool FOverProduct = false, FHandShown = false;
};

} // namespace

// The toolkit must be running before any widget exists. The owner is the main window if one has
// been created, otherwise null, which centres the dialog on the screen.
std::unique_ptr<IAboutWindow> TGtkApplication::CreateAboutWindow(IAboutWindowEvents& Events) {
  if (!EnsureToolkit()) throw EHostError("Cannot open the display");
  return std::make_unique<TGtkAboutWindow>(FMainWindow, Events);
}

} // namespace Lanternfold
