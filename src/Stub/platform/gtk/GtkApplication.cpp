#include "GtkApplication.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "Diagnostics.h"
#include "HostError.h"
#include "GtkBackgroundImage.h"
#include "chrome/WindowChrome.h"
#include "GtkChildWindow.h"
#include "GtkDragPanel.h"
#include "GtkMenus.h"
#include "GtkShadowBox.h"
#include "WebKitEngine.h"

namespace Lanternfold {

namespace {

constexpr int DebugMemoHeight = 65;
// Where the browser engine runtime can be had.
constexpr const char* RuntimeDownloadPage = "https://webkitgtk.org/";

class TGtkMainWindow : public IMainWindow {
public:
  TGtkMainWindow(const std::string& ClassName, IMainWindowEvents& Events) : FEvents(Events) {
    FWindow = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    g_object_ref_sink(FWindow);
    gtk_widget_set_name(GTK_WIDGET(FWindow), "frmMain");
    gtk_window_set_role(FWindow, ClassName.c_str());
    gtk_window_set_default_size(FWindow, 900, 500);

    GtkWidget* Box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    FBox = Box;
    // The client area: the background picture fills it; the drop shadow's layer covers it above the picture;
    // the web area lies over both, inset by the margins, with the start-up progress indicator laid over its
    // centre. The shadow layer lets clicks through to what lies under it.
    GtkWidget* Overlay = gtk_overlay_new();
    FOverlay = Overlay;
    gtk_container_add(GTK_CONTAINER(Overlay), FBackground.Widget());
    GtkWidget* ShadowLayer = FShadow.Widget();
    gtk_widget_set_halign(ShadowLayer, GTK_ALIGN_FILL);
    gtk_widget_set_valign(ShadowLayer, GTK_ALIGN_FILL);
    gtk_overlay_add_overlay(GTK_OVERLAY(Overlay), ShadowLayer);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(Overlay), ShadowLayer, TRUE);
    FWebPanel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(FWebPanel, "WebPanel");
    gtk_widget_set_halign(FWebPanel, GTK_ALIGN_FILL);
    gtk_widget_set_valign(FWebPanel, GTK_ALIGN_FILL);
    gtk_overlay_add_overlay(GTK_OVERLAY(Overlay), FWebPanel);
    // No shadow until the settings ask for one.
    FShadow.SetShadowVisible(false);
    FShadow.SetControl(FWebPanel);
    FProgress = gtk_progress_bar_new();
    gtk_widget_set_name(FProgress, "ProgressBar1");
    gtk_widget_set_halign(FProgress, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(FProgress, GTK_ALIGN_CENTER);
    gtk_widget_set_size_request(FProgress, 200, -1);
    gtk_overlay_add_overlay(GTK_OVERLAY(Overlay), FProgress);
    gtk_box_pack_start(GTK_BOX(Box), Overlay, TRUE, TRUE, 0);

    // Debug memo: docked at the bottom, 65 pixels, vertical scroll bar, no word wrap.
    FMemoScroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(FMemoScroller), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(FMemoScroller, -1, DebugMemoHeight);
    FMemo = gtk_text_view_new();
    gtk_widget_set_name(FMemo, "debugMessagesMem");
    gtk_text_view_set_editable(GTK_TEXT_VIEW(FMemo), FALSE);
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(FMemo), GTK_WRAP_NONE);
    gtk_container_add(GTK_CONTAINER(FMemoScroller), FMemo);
    gtk_box_pack_end(GTK_BOX(Box), FMemoScroller, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(FWindow), Box);
    gtk_widget_show_all(Box);
    gtk_widget_hide(FMemoScroller);
    gtk_widget_hide(FProgress);
    FEngine = std::make_unique<TWebKitEngine>(GTK_CONTAINER(FWebPanel));

    FHandlers[0] = g_signal_connect(FWindow, "delete-event", G_CALLBACK(OnDeleteEvent), this);
    FHandlers[1] = g_signal_connect(FWindow, "window-state-event", G_CALLBACK(OnStateEvent), this);
    FHandlers[2] = g_signal_connect(FMemo, "button-press-event", G_CALLBACK(OnMemoButton), this);
    FHandlers[3] = g_signal_connect(FWindow, "realize", G_CALLBACK(OnRealize), this);
    FHandlers[4] = g_signal_connect(FWindow, "configure-event", G_CALLBACK(OnConfigure), this);
    FHandlers[5] = g_signal_connect(FWindow, "map-event", G_CALLBACK(OnMap), this);
  }

  ~TGtkMainWindow() override {
    if (FReaskSource) g_source_remove(FReaskSource);
    FDragPanel.reset();
    FEngine.reset();
    g_signal_handler_disconnect(FWindow, FHandlers[0]);
    g_signal_handler_disconnect(FWindow, FHandlers[1]);
    g_signal_handler_disconnect(FMemo, FHandlers[2]);
    for (int I = 3; I < 6; ++I) g_signal_handler_disconnect(FWindow, FHandlers[I]);
    gtk_widget_destroy(GTK_WIDGET(FWindow));
    g_object_unref(FWindow);
  }

  void SetCaption(const std::string& Caption) override { gtk_window_set_title(FWindow, Caption.c_str()); }
  std::string Caption() const override {
    const char* Title = gtk_window_get_title(FWindow);
    return Title ? Title : "";
  }
  void SetAlpha(uint8_t Alpha) override { gtk_widget_set_opacity(GTK_WIDGET(FWindow), Alpha / 255.0); }
  void Show() override {
    const bool WasVisible = gtk_widget_get_visible(GTK_WIDGET(FWindow));
    // Centring counts the frame, which is known once the window manager has framed the window: a first guess
    // now, the exact place when the window is mapped.
    if (!FShownOnce && FCenterAtFirstShow) {
      gtk_window_set_position(FWindow, GTK_WIN_POS_CENTER);
      FCenterPending = true;
    }
    gtk_widget_show(GTK_WIDGET(FWindow));
    if (!FShownOnce) gtk_window_set_position(FWindow, GTK_WIN_POS_NONE);
    FShownOnce = true;
    if (!WasVisible) FEvents.FormShow();
  }
  void Hide() override { gtk_widget_hide(GTK_WIDGET(FWindow)); }
  bool Visible() const override { return gtk_widget_get_visible(GTK_WIDGET(FWindow)); }
  bool Minimized() const override { return FState & GDK_WINDOW_STATE_ICONIFIED; }
  bool Maximized() const override { return FState & GDK_WINDOW_STATE_MAXIMIZED; }
  void Restore() override {
    gtk_window_deiconify(FWindow);
    gtk_window_unmaximize(FWindow);
  }
  void Minimize() override { gtk_window_iconify(FWindow); }
  void BringToFront() override { gtk_window_present_with_time(FWindow, GDK_CURRENT_TIME); }
  void Close() override {
    if (FClosed) return;
    bool CanClose = true;
    FEvents.FormCloseQuery(CanClose);
    if (!CanClose) return;
    FClosed = true;
    FEvents.FormClose();
    gtk_widget_hide(GTK_WIDGET(FWindow));
    gtk_main_quit();
  }
  void SetDebugMemoVisible(bool Visible) override { gtk_widget_set_visible(FMemoScroller, Visible); }
  bool DebugMemoVisible() const override { return gtk_widget_get_visible(FMemoScroller); }
  void AddDebugMemoLine(const std::string& Line) override {
    GtkTextBuffer* Buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(FMemo));
    GtkTextIter End;
    gtk_text_buffer_get_end_iter(Buffer, &End);
    if (gtk_text_buffer_get_char_count(Buffer) > 0) gtk_text_buffer_insert(Buffer, &End, "\n", 1);
    gtk_text_buffer_insert(Buffer, &End, Line.c_str(), static_cast<gint>(Line.size()));
  }
  void SetProgressVisible(bool Visible) override { gtk_widget_set_visible(FProgress, Visible); }
  void SetProgressPosition(int Position) override {
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(FProgress), std::clamp(Position, 0, 100) / 100.0);
  }
  IBrowserEngine& Browser() override { return *FEngine; }
  TWindowRect Bounds() const override {
    if (Showing()) return FrameRect();
    // Hidden (in the tray) or minimised: where the window was last shown.
    if (FLastOuter) return *FLastOuter;
    TWindowRect R = WindowBounds(FWindow);
    R.Width += FFrameWidth;
    R.Height += FFrameHeight;
    return R;
  }
  void SetBounds(const TWindowRect& Bounds) override {
    // The frame's size is known once the window manager has framed the window; until then the size is asked
    // for again when the window is mapped.
    FPendingOuterSize.reset();
    // A place asked for after the first show (the pop-out against a screen edge) wins over the centring that
    // would otherwise happen when the window is mapped.
    FCenterPending = false;
    const auto [FrameWidth, FrameHeight] = FrameForResize();
    gtk_window_move(FWindow, Bounds.Left, Bounds.Top);
    ResizeClient(Bounds.Width - FrameWidth, Bounds.Height - FrameHeight);
    if (!gtk_widget_get_mapped(GTK_WIDGET(FWindow)))
      FPendingOuter = Bounds;
    else
      HoldOuterSize(Bounds.Width, Bounds.Height);
  }
  void SetOuterSize(int Width, int Height) override {
    const auto [FrameWidth, FrameHeight] = FrameForResize();
    ResizeClient(Width - FrameWidth, Height - FrameHeight);
    if (!gtk_widget_get_mapped(GTK_WIDGET(FWindow)))
      FPendingOuterSize = {Width, Height};
    else
      HoldOuterSize(Width, Height);
  }
  void SetClientSize(int Width, int Height) override {
    FPendingOuter.reset();
    FPendingOuterSize.reset();
    FHeldOuter.reset();
    ResizeClient(Width, Height);
  }
  TWindowState State() const override {
    if (FState & GDK_WINDOW_STATE_ICONIFIED) return TWindowState::Minimized;
    if (FState & GDK_WINDOW_STATE_MAXIMIZED) return TWindowState::Maximized;
    return TWindowState::Normal;
  }
  void SetState(TWindowState State) override {
    switch (State) {
    case TWindowState::Normal:
      gtk_window_deiconify(FWindow);
      gtk_window_unmaximize(FWindow);
      break;
    case TWindowState::Minimized: gtk_window_iconify(FWindow); break;
    case TWindowState::Maximized:
      gtk_window_deiconify(FWindow);
      gtk_window_maximize(FWindow);
      break;
    }
  }
  void SetBorderStyle(TBorderStyle Style) override {
    if (Style != FBorderStyle) FBorderChangedAt = g_get_monotonic_time();
    FBorderStyle = Style;
    ApplyFrame();
  }
  TBorderStyle BorderStyle() const override { return FBorderStyle; }
  void SetCaptionButtons(const TCaptionButtons& Buttons) override {
    FButtons = Buttons;
    ApplyFrame();
  }
  void SetStayOnTop(bool StayOnTop) override {
    FStayOnTop = StayOnTop;
    gtk_window_set_keep_above(FWindow, StayOnTop);
  }
  bool StayOnTop() const override { return FStayOnTop; }
  void SetFullScreen(bool FullScreen) override {
    FFullScreen = FullScreen;
    if (FullScreen)
      gtk_window_fullscreen(FWindow);
    else
      gtk_window_unfullscreen(FWindow);
  }
  bool FullScreen() const override { return FFullScreen; }
  void SetTaskbarButton(bool Shown) override {
    gtk_window_set_skip_taskbar_hint(FWindow, !Shown);
    gtk_window_set_skip_pager_hint(FWindow, !Shown);
  }
  void SetIcon(const std::vector<uint8_t>& Image) override {
    if (Image.empty()) {
      gtk_window_set_icon(FWindow, nullptr);
      return;
    }
    GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
    const bool Written = gdk_pixbuf_loader_write(Loader, Image.data(), Image.size(), nullptr);
    if (gdk_pixbuf_loader_close(Loader, nullptr) && Written)
      if (GdkPixbuf* Icon = gdk_pixbuf_loader_get_pixbuf(Loader)) gtk_window_set_icon(FWindow, Icon);
    g_object_unref(Loader);
  }
  void SetWebMargins(int Margin) override {
    gtk_widget_set_margin_start(FWebPanel, Margin);
    gtk_widget_set_margin_end(FWebPanel, Margin);
    gtk_widget_set_margin_top(FWebPanel, Margin);
    gtk_widget_set_margin_bottom(FWebPanel, Margin);
  }
  void SetWebShadow(const TShadowSettings& Shadow) override {
    FShadow.SetShadowColor(Shadow.Color);
    FShadow.SetShadowOpacity(Shadow.Opacity);
    FShadow.SetShadowOffsetX(Shadow.OffsetX);
    FShadow.SetShadowOffsetY(Shadow.OffsetY);
    FShadow.SetShadowBlur(Shadow.Blur);
    FShadow.SetShadowVisible(Shadow.Visible);
  }
  bool SetBackgroundImage(const std::vector<uint8_t>& Image, bool Animated) override {
    return FBackground.Load(Image, Animated);
  }
  void CenterAtFirstShow() override { FCenterAtFirstShow = true; }
  void SetMenuBar(const TMenu& Menu) override {
    if (!FMenuBar) {
      // Made on first use, at the top of the window above the web area.
      FMenuBar = gtk_menu_bar_new();
      gtk_widget_set_name(FMenuBar, "AppMainMenu");
      gtk_box_pack_start(GTK_BOX(FBox), FMenuBar, FALSE, FALSE, 0);
      gtk_box_reorder_child(GTK_BOX(FBox), FMenuBar, 0);
    }
    FillGtkMenu(GTK_MENU_SHELL(FMenuBar), Menu, FMenuChoice);
    gtk_widget_set_visible(FMenuBar, !Menu.empty());
  }
  void CreateDragPanel() override {
    if (!FDragPanel) FDragPanel = std::make_unique<TGtkDragPanel>(GTK_OVERLAY(FOverlay), FWindow);
  }
  void SetDragPanelVisible(bool Visible) override {
    if (FDragPanel) FDragPanel->SetVisible(Visible);
  }
  GtkWindow* Native() const { return FWindow; }

private:
  static gboolean OnDeleteEvent(GtkWidget*, GdkEvent*, gpointer Self) {
    auto* Window = static_cast<TGtkMainWindow*>(Self);
    // The window manager's close: the host decides through its close query; GTK never destroys the window.
    Window->FEvents.SystemCloseCommand();
    return TRUE;
  }
  static gboolean OnStateEvent(GtkWidget*, GdkEventWindowState* Event, gpointer Self) {
    auto* Window = static_cast<TGtkMainWindow*>(Self);
    Window->FState = Event->new_window_state;
    if ((Event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && (Event->new_window_state & GDK_WINDOW_STATE_ICONIFIED))
      Window->FEvents.ApplicationMinimize();
    Window->FEvents.FormResize();
    return FALSE;
  }
  static void OnRealize(GtkWidget*, gpointer Self) { static_cast<TGtkMainWindow*>(Self)->ApplyFrame(); }
  static gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer Self) {
    auto* Window = static_cast<TGtkMainWindow*>(Self);
    Window->MeasureFrame();
    Window->CheckHeldOuterSize();
    return FALSE;
  }
  // A size the program asks for right after a border change can be undone by the window manager: it reframes
  // the window for the new decorations with the size it knew before, or clamps the request to the size hints
  // of the border it last read. For a short while after the request the window therefore watches its size and
  // asks again (a few times at most) when the window manager settled on another one.
  bool NormalState() const {
    return !(FState & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED));
  }
  void HoldOuterSize(int Width, int Height) {
    FHeldOuter = THeldOuter{Width, Height, g_get_monotonic_time() + HoldOuterMicroseconds, 0};
  }
  void CheckHeldOuterSize() {
    if (!FHeldOuter || FReaskSource) return;
    if (!NormalState() || g_get_monotonic_time() > FHeldOuter->Until || FHeldOuter->Asked >= MaxReasks) {
      FHeldOuter.reset();
      return;
    }
    if (!Showing()) return;
    const TWindowRect Outer = FrameRect();
    if (Outer.Width == FHeldOuter->Width && Outer.Height == FHeldOuter->Height) return;
    // Asked a moment later, so that the window manager's answers still queued arrive first.
    FReaskSource = g_timeout_add(ReaskDelayMs, OnReask, this);
  }
  static gboolean OnReask(gpointer Self) {
    auto* Window = static_cast<TGtkMainWindow*>(Self);
    Window->FReaskSource = 0;
    if (!Window->FHeldOuter || !Window->Showing() || !Window->NormalState()) return G_SOURCE_REMOVE;
    const TWindowRect Outer = Window->FrameRect();
    auto& Held = *Window->FHeldOuter;
    if (Outer.Width == Held.Width && Outer.Height == Held.Height) return G_SOURCE_REMOVE;
    ++Held.Asked;
    const auto [FrameWidth, FrameHeight] = Window->FrameForResize();
    const int Width = std::max(1, Held.Width - FrameWidth), Height = std::max(1, Held.Height - FrameHeight);
    Window->ResizeClient(Width, Height);
    // GTK sends nothing when its own request has not changed, so the native window is asked directly too.
    gdk_window_resize(gtk_widget_get_window(GTK_WIDGET(Window->FWindow)), Width, Height);
    return G_SOURCE_REMOVE;
  }
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer Self) {
    auto* Window = static_cast<TGtkMainWindow*>(Self);
    Window->MeasureFrame();
    if (Window->FPendingOuter) {
      const TWindowRect Outer = *Window->FPendingOuter;
      Window->FPendingOuter.reset();
      Window->SetBounds(Outer);
    } else if (Window->FPendingOuterSize) {
      const auto [Width, Height] = *Window->FPendingOuterSize;
      Window->FPendingOuterSize.reset();
      Window->SetOuterSize(Width, Height);
    }
    if (Window->FCenterPending) {
      Window->FCenterPending = false;
      Window->CenterOnMonitor();
    }
    return FALSE;
  }
  // The outer rectangle in the middle of the work area of the monitor the window is on, never left of or above
  // that work area.
  void CenterOnMonitor() {
    GdkWindow* Native = gtk_widget_get_window(GTK_WIDGET(FWindow));
    GdkMonitor* Monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(Native), Native);
    if (!Monitor) return;
    GdkRectangle Work;
    gdk_monitor_get_workarea(Monitor, &Work);
    const int Width = gdk_window_get_width(Native) + FFrameWidth, Height = gdk_window_get_height(Native) + FFrameHeight;
    const TWindowRect Centred = CenterOnWorkArea({0, 0, Width, Height}, {Work.x, Work.y, Work.width, Work.height});
    gtk_window_move(FWindow, Centred.Left, Centred.Top);
  }

  // A window that is not resizable takes its default size when it is first shown and ignores resize requests, so
  // both are set.
  void ResizeClient(int Width, int Height) {
    gtk_window_set_default_size(FWindow, std::max(1, Width), std::max(1, Height));
    gtk_window_resize(FWindow, std::max(1, Width), std::max(1, Height));
  }
  bool BorderRecentlyChanged() const { return g_get_monotonic_time() - FBorderChangedAt < 1000000; }
  // The frame to count when the program sets an outer size. Right after a border change the window manager may
  // not have redrawn the frame yet, so the frame last seen with that border counts; otherwise the one measured now.
  std::pair<int, int> FrameForResize() {
    MeasureFrame();
    const auto& Known = FFrameOf[static_cast<size_t>(FBorderStyle)];
    if (BorderRecentlyChanged() && Known) return *Known;
    return {FFrameWidth, FFrameHeight};
  }
  // Mapped and not minimised: the frame's place is current.
  bool Showing() const {
    return gtk_widget_get_window(GTK_WIDGET(FWindow)) && gtk_widget_get_mapped(GTK_WIDGET(FWindow)) &&
           !(FState & GDK_WINDOW_STATE_ICONIFIED);
  }
  // The outer rectangle: the frame the window manager drew around the client area.
  TWindowRect FrameRect() const {
    GdkRectangle Frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(FWindow)), &Frame);
    return {Frame.x, Frame.y, Frame.width, Frame.height};
  }
  // The frame's share of the outer size, as the window manager drew it, and the last place the window was shown.
  void MeasureFrame() {
    if (!Showing()) return;
    GdkWindow* Native = gtk_widget_get_window(GTK_WIDGET(FWindow));
    const TWindowRect Frame = FrameRect();
    FFrameWidth = std::max(0, Frame.Width - gdk_window_get_width(Native));
    FFrameHeight = std::max(0, Frame.Height - gdk_window_get_height(Native));
    FLastOuter = Frame;
    // The frame of a border style, once the window manager has surely drawn it (a normal window whose border
    // has not changed for a second).
    if (!BorderRecentlyChanged() && !(FState & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)))
      FFrameOf[static_cast<size_t>(FBorderStyle)] = std::pair{FFrameWidth, FFrameHeight};
  }
  // The border style and caption buttons as window-manager hints: decorations and the functions offered.
  void ApplyFrame() {
    gtk_window_set_decorated(FWindow, FBorderStyle != TBorderStyle::None);
    // A window without a frame offers the user no edge to size it by, but the program must still be able to
    // size and maximize it (full screen): a fixed window announces its size as both minimum and maximum, and
    // window managers then refuse to maximize it.
    gtk_window_set_resizable(FWindow, FBorderStyle != TBorderStyle::Single);
    GdkWindow* Native = gtk_widget_get_window(GTK_WIDGET(FWindow));
    if (!Native || FBorderStyle == TBorderStyle::None) return;
    int Decorations = GDK_DECOR_BORDER;
    int Functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
    if (FBorderStyle == TBorderStyle::Sizeable) {
      Decorations |= GDK_DECOR_RESIZEH;
      Functions |= GDK_FUNC_RESIZE;
    }
    // Without the system menu the frame has no caption at all (a frameless window keeps only its border).
    if (FButtons.SystemMenu) Decorations |= GDK_DECOR_TITLE | GDK_DECOR_MENU;
    if (FButtons.SystemMenu && FButtons.Minimize) {
      Decorations |= GDK_DECOR_MINIMIZE;
      Functions |= GDK_FUNC_MINIMIZE;
    }
    if (FButtons.SystemMenu && FButtons.Maximize && FBorderStyle == TBorderStyle::Sizeable) {
      Decorations |= GDK_DECOR_MAXIMIZE;
      Functions |= GDK_FUNC_MAXIMIZE;
    }
    gdk_window_set_decorations(Native, GdkWMDecoration(Decorations));
    gdk_window_set_functions(Native, GdkWMFunction(Functions));
  }
  static gboolean OnMemoButton(GtkWidget*, GdkEventButton* Event, gpointer Self) {
    if (Event->type == GDK_2BUTTON_PRESS) static_cast<TGtkMainWindow*>(Self)->FEvents.DebugMemoDblClick();
    return FALSE;
  }

  IMainWindowEvents& FEvents;
  GtkWindow* FWindow = nullptr;
  GtkWidget* FBox = nullptr;
  GtkWidget* FMenuBar = nullptr;
  // The menu bar's items report choices here; it lives as long as they do.
  TMenuChoice FMenuChoice = [this](int Id) { FEvents.MenuBarClick(Id); };
  GtkWidget* FWebPanel = nullptr;
  GtkWidget* FOverlay = nullptr;
  std::unique_ptr<TGtkDragPanel> FDragPanel; // frameless windows only
  GtkWidget* FMemoScroller = nullptr;
  GtkWidget* FMemo = nullptr;
  GtkWidget* FProgress = nullptr;
  TGtkBackgroundImage FBackground;
  TGtkShadowBox FShadow;
  std::unique_ptr<TWebKitEngine> FEngine;
  gulong FHandlers[6] = {};
  TBorderStyle FBorderStyle = TBorderStyle::Sizeable;
  TCaptionButtons FButtons;
  bool FStayOnTop = false, FFullScreen = false, FCenterAtFirstShow = false, FShownOnce = false;
  bool FCenterPending = false;
  int FFrameWidth = 0, FFrameHeight = 0;
  std::optional<TWindowRect> FPendingOuter;
  std::optional<TWindowRect> FLastOuter;
  // The frame seen with each border style (Sizeable, Single, None), and when the border last changed.
  std::optional<std::pair<int, int>> FFrameOf[3];
  gint64 FBorderChangedAt = 0;
  std::optional<std::pair<int, int>> FPendingOuterSize;
  // The outer size the program asked for last, held against the window manager until Until.
  struct THeldOuter {
    int Width, Height;
    gint64 Until;
    int Asked;
  };
  static constexpr gint64 HoldOuterMicroseconds = 1500000;
  static constexpr int MaxReasks = 3, ReaskDelayMs = 30;
  std::optional<THeldOuter> FHeldOuter;
  guint FReaskSource = 0;
  GdkWindowState FState = GdkWindowState(0);
  bool FClosed = false;
};

} // namespace

TGtkApplication::~TGtkApplication() {
  if (FStyleProvider) g_object_unref(FStyleProvider);
}

void TGtkApplication::SetProgramClass(const std::string& Name) {
  // X11 windows carry WM_CLASS (program name, program class) and Wayland ones the program name as their
  // application id; both are this name, which the app's desktop entry states as StartupWMClass.
  FProgramClass = Name;
  g_set_prgname(Name.c_str());
  gdk_set_program_class(Name.c_str());
}

bool TGtkApplication::EnsureToolkit() {
  if (!FToolkitTried) {
    FToolkitTried = true;
    FToolkitReady = gtk_init_check(nullptr, nullptr);
    // Starting the toolkit sets the class to the program name with a capital first letter.
    if (!FProgramClass.empty()) gdk_set_program_class(FProgramClass.c_str());
  }
  return FToolkitReady;
}

void TGtkApplication::ShowMessage(const std::string& Text, TMessageKind Kind) {
  std::fprintf(stderr, "%s: %s\n", FTitle.empty() ? "Lanternfold" : FTitle.c_str(), Text.c_str());
  if (!EnsureToolkit()) return;
  const GtkMessageType Type = Kind == TMessageKind::Error     ? GTK_MESSAGE_ERROR
                              : Kind == TMessageKind::Warning ? GTK_MESSAGE_WARNING
                                                              : GTK_MESSAGE_INFO;
  GtkWidget* Dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, Type, GTK_BUTTONS_OK, "%s", Text.c_str());
  gtk_window_set_title(GTK_WINDOW(Dialog), FTitle.empty() ? "Lanternfold" : FTitle.c_str());
  gtk_dialog_run(GTK_DIALOG(Dialog));
  gtk_widget_destroy(Dialog);
}

bool TGtkApplication::ShowRuntimeInstallDialog(const std::string& FirstLine, const std::string& SecondLine,
                                               const std::string& ThirdLine) {
  std::fprintf(stderr, "%s\n%s\n\n%s\n", FirstLine.c_str(), SecondLine.c_str(), ThirdLine.c_str());
  if (!EnsureToolkit()) return false;
  GtkWidget* Dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             FirstLine.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(Dialog), "%s\n\n%s", SecondLine.c_str(),
                                           ThirdLine.c_str());
  gtk_window_set_title(GTK_WINDOW(Dialog), "WebView2 Runtime Required");
  gtk_window_set_position(GTK_WINDOW(Dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_add_button(GTK_DIALOG(Dialog), "Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(Dialog), "Download & Install", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(Dialog), GTK_RESPONSE_OK);
  const bool Download = gtk_dialog_run(GTK_DIALOG(Dialog)) == GTK_RESPONSE_OK;
  gtk_widget_destroy(Dialog);
  if (Download) g_app_info_launch_default_for_uri(RuntimeDownloadPage, nullptr, nullptr);
  return Download;
}

std::unique_ptr<IMainWindow> TGtkApplication::CreateMainWindow(const std::string& ClassName,
                                                               IMainWindowEvents& Events) {
  if (!EnsureToolkit()) throw EHostError("Cannot open the display");
  auto Window = std::make_unique<TGtkMainWindow>(ClassName, Events);
  FMainWindow = Window->Native();
  return Window;
}

std::unique_ptr<IChildWindow> TGtkApplication::CreateChildWindow(IChildWindowEvents& Events, IChildWindow* Owner) {
  GtkWindow* OwnerWindow = Owner ? static_cast<TGtkChildWindow*>(Owner)->Native() : FMainWindow;
  return std::make_unique<TGtkChildWindow>(Events, OwnerWindow);
}

TWindowRect TGtkApplication::WorkArea() const {
  GdkDisplay* Display = gdk_display_get_default();
  GdkMonitor* Monitor = Display ? gdk_display_get_primary_monitor(Display) : nullptr;
  if (!Monitor && Display) Monitor = gdk_display_get_monitor(Display, 0);
  if (!Monitor) return {0, 0, 1024, 768};
  GdkRectangle Area;
  gdk_monitor_get_workarea(Monitor, &Area);
  return {Area.x, Area.y, Area.width, Area.height};
}

TScreenPoint TGtkApplication::CursorPosition() const {
  GdkDisplay* Display = gdk_display_get_default();
  GdkSeat* Seat = Display ? gdk_display_get_default_seat(Display) : nullptr;
  GdkDevice* Pointer = Seat ? gdk_seat_get_pointer(Seat) : nullptr;
  TScreenPoint Point;
  if (Pointer) gdk_device_get_position(Pointer, nullptr, &Point.X, &Point.Y);
  return Point;
}

int TGtkApplication::MonitorCount() const {
  GdkDisplay* Display = gdk_display_get_default();
  return Display ? gdk_display_get_n_monitors(Display) : 1;
}

void TGtkApplication::Run() {
  if (EnsureToolkit()) gtk_main();
}

void TGtkApplication::Terminate() {
  if (FToolkitReady && gtk_main_level() > 0) gtk_main_quit();
}

bool TGtkApplication::ApplyStyle(const std::string& StyleSheet) {
  if (!EnsureToolkit()) return false;
  GdkScreen* Screen = gdk_screen_get_default();
  // The new sheet is parsed before the old one goes: a style that does not parse leaves the current look.
  GtkCssProvider* Provider = nullptr;
  if (!StyleSheet.empty()) {
    Provider = gtk_css_provider_new();
    GError* Error = nullptr;
    if (!gtk_css_provider_load_from_data(Provider, StyleSheet.data(), static_cast<gssize>(StyleSheet.size()),
                                         &Error)) {
      Trace("ApplyStyle: ", Error ? Error->message : "the style sheet does not parse");
      g_clear_error(&Error);
      g_object_unref(Provider);
      return false;
    }
  }
  if (FStyleProvider) {
    gtk_style_context_remove_provider_for_screen(Screen, GTK_STYLE_PROVIDER(FStyleProvider));
    g_object_unref(FStyleProvider);
  }
  FStyleProvider = Provider;
  if (Provider)
    gtk_style_context_add_provider_for_screen(Screen, GTK_STYLE_PROVIDER(Provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  return true;
}

uint32_t TGtkApplication::SetTimer(unsigned IntervalMs, std::function<void()> Tick) {
  auto* Boxed = new std::function<void()>(std::move(Tick));
  auto Run = [](gpointer Data) -> gboolean {
    (*static_cast<std::function<void()>*>(Data))();
    return G_SOURCE_CONTINUE;
  };
  auto Free = [](gpointer Data) { delete static_cast<std::function<void()>*>(Data); };
  return g_timeout_add_full(G_PRIORITY_DEFAULT, IntervalMs, Run, Boxed, Free);
}

void TGtkApplication::KillTimer(uint32_t Id) {
  if (Id == 0) return;
  if (GSource* Source = g_main_context_find_source_by_id(nullptr, Id)) g_source_destroy(Source);
}

uint64_t TGtkApplication::TickCount() const { return static_cast<uint64_t>(g_get_monotonic_time() / 1000); }

void TGtkApplication::Post(std::function<void()> Work, unsigned DelayMs) {
  auto* Boxed = new std::function<void()>(std::move(Work));
  auto Run = [](gpointer Data) -> gboolean {
    (*static_cast<std::function<void()>*>(Data))();
    return G_SOURCE_REMOVE;
  };
  auto Free = [](gpointer Data) { delete static_cast<std::function<void()>*>(Data); };
  if (DelayMs == 0)
    g_idle_add_full(G_PRIORITY_DEFAULT, Run, Boxed, Free);
  else
    g_timeout_add_full(G_PRIORITY_DEFAULT, DelayMs, Run, Boxed, Free);
}

bool TGioConnectionCheck::InternetAvailable() {
  // A connection attempt to a fixed public address, given up after a few seconds.
  GNetworkMonitor* Monitor = g_network_monitor_get_default();
  GSocketConnectable* Address = g_network_address_new("www.debian.org", 443);
  GCancellable* Cancel = g_cancellable_new();
  g_timeout_add_seconds(
      5, [](gpointer C) -> gboolean { g_cancellable_cancel(G_CANCELLABLE(C)); return G_SOURCE_REMOVE; }, Cancel);
  struct TState {
    GMainLoop* Loop;
    bool Reached = false;
  } State{g_main_loop_new(nullptr, FALSE)};
  g_network_monitor_can_reach_async(
      Monitor, Address, Cancel,
      [](GObject* Source, GAsyncResult* Result, gpointer Data) {
        auto* S = static_cast<TState*>(Data);
        S->Reached = g_network_monitor_can_reach_finish(G_NETWORK_MONITOR(Source), Result, nullptr);
        g_main_loop_quit(S->Loop);
      },
      &State);
  g_main_loop_run(State.Loop);
  g_source_remove_by_user_data(Cancel);
  g_main_loop_unref(State.Loop);
  g_object_unref(Cancel);
  g_object_unref(Address);
  return State.Reached;
}

} // namespace Lanternfold
