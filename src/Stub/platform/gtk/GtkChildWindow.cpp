#include "GtkChildWindow.h"

#include <algorithm>

#include "WebKitEngine.h"

namespace Lanternfold {

TWindowRect WindowBounds(GtkWindow* Window) {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  gtk_window_get_position(Window, &Left, &Top);
  gtk_window_get_size(Window, &Width, &Height);
  return {Left, Top, Width, Height};
}

TGtkChildWindow::TGtkChildWindow(IChildWindowEvents& Events, GtkWindow* Owner) : FEvents(Events) {
  FWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(FWindow);
  gtk_widget_set_name(GTK_WIDGET(FWindow), "TChildForm");
  if (Owner) {
    gtk_window_set_transient_for(FWindow, Owner);
    gtk_window_set_destroy_with_parent(FWindow, TRUE);
  }
  GtkWidget* Area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(FWindow), Area);
  gtk_widget_show(Area);
  FEngine = std::make_unique<TWebKitEngine>(GTK_CONTAINER(Area));
  // The close box asks the window's logic, which frees the window (browser first) from the loop; an owner
  // destroyed under it takes it along, browser first too.
  FDeleteHandler = g_signal_connect(FWindow, "delete-event", G_CALLBACK(OnDelete), this);
  FDestroyHandler = g_signal_connect(FWindow, "destroy", G_CALLBACK(OnDestroy), this);
}

TGtkChildWindow::~TGtkChildWindow() {
  g_signal_handler_disconnect(FWindow, FDeleteHandler);
  if (FDestroyHandler) g_signal_handler_disconnect(FWindow, FDestroyHandler);
  FEngine.reset();
  if (!FGone) gtk_widget_destroy(GTK_WIDGET(FWindow));
  g_object_unref(FWindow);
}

gboolean TGtkChildWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer Self) {
  auto* Window = static_cast<TGtkChildWindow*>(Self);
  Window->Close();
  return TRUE;
}

void TGtkChildWindow::OnDestroy(GtkWidget*, gpointer Self) {
  auto* Window = static_cast<TGtkChildWindow*>(Self);
  g_signal_handler_disconnect(Window->FWindow, Window->FDestroyHandler);
  Window->FDestroyHandler = 0;
  Window->FGone = true;
  Window->FEngine->CloseBrowser();
  if (!Window->FClosed) {
    Window->FClosed = true;
    Window->FEvents.FormClose();
  }
}

void TGtkChildWindow::SetCaption(const std::string& Caption) { gtk_window_set_title(FWindow, Caption.c_str()); }

std::string TGtkChildWindow::Caption() const {
  const char* Title = gtk_window_get_title(FWindow);
  return Title ? Title : "";
}

void TGtkChildWindow::SetBounds(const TWindowRect& Bounds) {
  gtk_window_move(FWindow, Bounds.Left, Bounds.Top);
  gtk_window_resize(FWindow, std::max(1, Bounds.Width), std::max(1, Bounds.Height));
}

TWindowRect TGtkChildWindow::Bounds() const {
  // Until the window is mapped GTK reports the size asked for, which is what the rules placed.
  return WindowBounds(FWindow);
}

void TGtkChildWindow::SetClientSize(int Width, int Height) {
  // GTK sizes a window by its client area; the window manager adds its frame outside.
  gtk_window_resize(FWindow, Width, Height);
}

void TGtkChildWindow::Show() {
  if (!FGone) gtk_widget_show(GTK_WIDGET(FWindow));
}

bool TGtkChildWindow::Visible() const { return !FGone && gtk_widget_get_visible(GTK_WIDGET(FWindow)); }

void TGtkChildWindow::Close() {
  // Hidden at once; destroyed with this object, when the logic that owns it lets it go.
  if (FClosed) return;
  FClosed = true;
  if (!FGone) gtk_widget_hide(GTK_WIDGET(FWindow));
  FEvents.FormClose();
}

IBrowserEngine& TGtkChildWindow::Browser() { return *FEngine; }

} // namespace Lanternfold
