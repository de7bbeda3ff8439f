#pragma once
// The drag panel of a frameless window: a half-transparent layer laid over the client area that moves the
// window when dragged with the left mouse button (the window manager's move, as a caption would start it).
// It hides itself when Ctrl or Alt is released.
#include <gtk/gtk.h>

namespace Lanternfold {

class TGtkDragPanel {
public:
  // Lays the panel, hidden, over Overlay's main child; Window is the toplevel it moves.
  TGtkDragPanel(GtkOverlay* Overlay, GtkWindow* Window);
  ~TGtkDragPanel();
  TGtkDragPanel(const TGtkDragPanel&) = delete;
  TGtkDragPanel& operator=(const TGtkDragPanel&) = delete;
  void SetVisible(bool Visible);
  bool Visible() const;

private:
  static gboolean OnDraw(GtkWidget* Widget, cairo_t* Cairo, gpointer Self);
  static gboolean OnButtonPress(GtkWidget* Widget, GdkEventButton* Event, gpointer Self);
  static gboolean OnKeyRelease(GtkWidget* Widget, GdkEventKey* Event, gpointer Self);
  static void OnRealize(GtkWidget* Widget, gpointer Self);

  GtkWindow* FWindow;
  GtkWidget* FArea;
  gulong FKeyHandler = 0;
};

} // namespace Lanternfold
