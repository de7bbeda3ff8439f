#pragma once
// The 3-D label on GTK: drawing a TLabel3D with cairo and Pango, and a widget that shows one and feeds it the
// mouse (hover colour and cursor for links, clicks opening the address).
#include <cairo.h>
#include <gtk/gtk.h>

#include <optional>

#include "chrome/Label3D.h"

namespace Lanternfold {

class IShell;

// Draws the label into a Width × Height area at the context's origin: background unless transparent, the frame,
// then the caption's copies and the caption (rotation and colour markup are not drawn: the program uses neither).
void PaintLabel3D(cairo_t* Cr, const TLabel3D& Label, int Width, int Height, const TStyleColors* ActiveStyle);

// The size the caption needs (auto size): its text extents plus the copies' offsets.
std::pair<int, int> Label3DTextSize(cairo_t* Cr, const TLabel3D& Label);

class TGtkLabel3D {
public:
  explicit TGtkLabel3D(IShell& Shell);
  TGtkLabel3D(const TGtkLabel3D&) = delete;
  TGtkLabel3D& operator=(const TGtkLabel3D&) = delete;
  ~TGtkLabel3D();

  GtkWidget* Widget() const { return FArea; }
  // The label's properties; call Changed() after setting them (repaint, and the new size with auto size).
  TLabel3D& Label() { return FLabel; }
  void Changed();
  // The colours of the window's active visual style, or none when no style is active.
  void SetStyleColors(const std::optional<TStyleColors>& Colors);

private:
  static gboolean OnDraw(GtkWidget* Area, cairo_t* Cr, gpointer Self);
  static gboolean OnEnter(GtkWidget* Area, GdkEventCrossing* Event, gpointer Self);
  static gboolean OnLeave(GtkWidget* Area, GdkEventCrossing* Event, gpointer Self);
  static gboolean OnPress(GtkWidget* Area, GdkEventButton* Event, gpointer Self);
  static gboolean OnRelease(GtkWidget* Area, GdkEventButton* Event, gpointer Self);
  void ShowCursor(TCursorKind Kind);

  IShell& FShell;
  GtkWidget* FArea = nullptr;
  TLabel3D FLabel;
  std::optional<TStyleColors> FStyleColors;
  bool FPressed = false;
};

} // namespace Lanternfold
