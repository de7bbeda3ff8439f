#pragma once
// A child window on GTK: a toplevel kept above its owner and destroyed with it, whose browser fills it.
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/IApplication.h"

namespace Lanternfold {

class TWebKitEngine;

// A window's outer rectangle (frame included where the window manager reports it).
TWindowRect WindowBounds(GtkWindow* Window);

class TGtkChildWindow : public IChildWindow {
public:
  TGtkChildWindow(IChildWindowEvents& Events, GtkWindow* Owner);
  ~TGtkChildWindow() override;
  TGtkChildWindow(const TGtkChildWindow&) = delete;
  TGtkChildWindow& operator=(const TGtkChildWindow&) = delete;

  void SetCaption(const std::string& Caption) override;
  std::string Caption() const override;
  void SetBounds(const TWindowRect& Bounds) override;
  TWindowRect Bounds() const override;
  void SetClientSize(int Width, int Height) override;
  void Show() override;
  bool Visible() const override;
  void Close() override;
  IBrowserEngine& Browser() override;
  GtkWindow* Native() const { return FWindow; }

private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer Self);
  static void OnDestroy(GtkWidget*, gpointer Self);

  IChildWindowEvents& FEvents;
  GtkWindow* FWindow;
  std::unique_ptr<TWebKitEngine> FEngine;
  gulong FDeleteHandler = 0, FDestroyHandler = 0;
  bool FGone = false;   // the widget has been destroyed
  bool FClosed = false; // FormClose was raised
};

} // namespace Lanternfold
