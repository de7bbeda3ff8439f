/*
 * Shows one tray icon through whichever backend the desktop offers, keeping the hint, icon and
 * menu so that a backend made later starts with them. Update chooses the backend from visibility
 * and from what runs on the session. Every user action from either backend goes through Deliver,
 * which queues it on an idle source. Each queued action holds a weak reference to FAlive, so
 * actions still queued when the icon is destroyed are dropped.
 */
#include "GtkTrayIcon.h"

#include "Diagnostics.h"
#include "GtkLegacyTrayIcon.h"
#include "GtkTrayMenu.h"
#include "StatusNotifierItem.h"
#include "TrayIconImages.h"

namespace Lanternfold {

namespace {
// The program's default icon: the largest of the toolkit's default window icons, if the program set any.
GdkPixbuf* DefaultIcon() {
  GList* Icons = gtk_window_get_default_icon_list();
  GdkPixbuf* Best = nullptr;
  for (GList* It = Icons; It; It = It->next) {
    auto* Icon = GDK_PIXBUF(It->data);
    // Picks the icon with the greatest height.
    if (!Best || gdk_pixbuf_get_height(Icon) > gdk_pixbuf_get_height(Best)) Best = Icon;
  }
  // Only the list is freed below, so the chosen pixbuf gets its own reference for the caller.
  if (Best) g_object_ref(Best);
  g_list_free(Icons);
  return Best;
}

const char* BackendName(TGtkTrayIcon::TBackend Backend) {
  switch (Backend) {
  case TGtkTrayIcon::TBackend::StatusNotifierItem: return "a StatusNotifierItem";
  case TGtkTrayIcon::TBackend::Legacy: return "the legacy tray icon";
  default: return "nothing (no tray)";
  }
}
} // namespace

// FAlive holds a pointer to this object; queued events keep only weak copies of it.
TGtkTrayIcon::TGtkTrayIcon() : FAlive(std::make_shared<TGtkTrayIcon*>(this)) {
  TStatusNotifierEvents Events;
  Events.Activate = [this] { Deliver([](ITrayIconEvents& To) { To.TrayIconActivate(); }); };
  Events.MenuClick = [this](int Id) { Deliver([Id](ITrayIconEvents& To) { To.TrayMenuClick(Id); }); };
  Events.ContextMenu = [this] { PopupMenu(); };
  Events.WatcherChange = [this] { Update(); };
  FItem = std::make_unique<TStatusNotifierItem>(std::move(Events));
  FPopupClick = [this](int Id) { Deliver([Id](ITrayIconEvents& To) { To.TrayMenuClick(Id); }); };
}

TGtkTrayIcon::~TGtkTrayIcon() {
  // Reset first, so events already queued find the icon gone and skip the host.
  FAlive.reset();
  if (FPopup) {
    gtk_widget_destroy(FPopup);
    // Drops the reference taken by ref_sink in PopupMenu.
    g_object_unref(FPopup);
  }
  FLegacy.reset();
  FItem.reset();
  if (FIcon) g_object_unref(FIcon);
}

void TGtkTrayIcon::SetVisible(bool Visible) {
  FVisible = Visible;
  Update();
}

void TGtkTrayIcon::SetHint(const std::string& Hint) {
  FHint = Hint;
  FItem->SetHint(Hint);
  if (FLegacy) FLegacy->SetHint(Hint);
}

void TGtkTrayIcon::SetIcon(std::span<const uint8_t> Image) {
  if (FIcon) g_object_unref(FIcon);
  // An empty image skips decoding; only a failed decode is traced.
  FIcon = Image.empty() ? nullptr : DecodeImage(Image);
  if (!FIcon && !Image.empty()) Trace("Tray icon: the icon image could not be read; the default icon stands in");
  // May still be null when the program set no default window icon.
  if (!FIcon) FIcon = DefaultIcon();
  FItem->SetIcon(IconPixmaps(FIcon));
  if (FLegacy) FLegacy->SetIcon(FIcon);
}

void TGtkTrayIcon::SetMenu(const TMenu& Menu) {
  FMenu = Menu;
  FItem->SetMenu(Menu);
}

bool TGtkTrayIcon::Available() const {
  // Connects first so HostAvailable has a bus to ask; a bare XEMBED tray also counts as available.
  FItem->Connect();
  return FItem->HostAvailable() || TLegacyTrayIcon::TrayPresent();
}

void TGtkTrayIcon::Update() {
  TBackend Backend = TBackend::None;
  if (FVisible) {
    // A watcher takes the item even before its host has registered: the host lists it when it comes.
    if (FItem->Connect() && FItem->WatcherPresent())
      Backend = TBackend::StatusNotifierItem;
    else if (TLegacyTrayIcon::TrayPresent())
      Backend = TBackend::Legacy;
  }
  // Made lazily; SetHint and SetIcon only forward to an existing legacy icon, so the current
  // values are copied in here.
  if (Backend == TBackend::Legacy && !FLegacy) {
    FLegacy = std::make_unique<TLegacyTrayIcon>(
        [this] { Deliver([](ITrayIconEvents& To) { To.TrayIconActivate(); }); }, [this] { PopupMenu(); });
    FLegacy->SetHint(FHint);
    FLegacy->SetIcon(FIcon);
  }
  if (FLegacy) FLegacy->SetShown(Backend == TBackend::Legacy);
  // Without a legacy tray the item stays shown while visible, so that a watcher that starts later lists it.
  FItem->SetShown(FVisible && Backend != TBackend::Legacy);
  // Traced only when the backend changes, not on every update.
  if (Backend != FBackend) Trace("Tray icon: shown as ", BackendName(Backend));
  FBackend = Backend;
}

void TGtkTrayIcon::Deliver(std::function<void(ITrayIconEvents&)> Event) {
  struct TPending {
    std::weak_ptr<TGtkTrayIcon*> Icon;
    std::function<void(ITrayIconEvents&)> Event;
  };
  // Freed by the destroy notify below whether or not the callback ran.
  auto* Pending = new TPending{FAlive, std::move(Event)};
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer Data) -> gboolean {
        auto* Work = static_cast<TPending*>(Data);
        // Skips the event when the icon is destroyed or no events sink is set.
        if (auto Icon = Work->Icon.lock(); Icon && (*Icon)->FEvents) Work->Event(*(*Icon)->FEvents);
        return G_SOURCE_REMOVE;
      },
      Pending, [](gpointer Data) { delete static_cast<TPending*>(Data); });
}

void TGtkTrayIcon::PopupMenu() {
  // Nothing pops up without entries or a display.
  if (FMenu.empty() || !gdk_display_get_default()) return;
  if (FPopup) {
    gtk_widget_destroy(FPopup);
    g_object_unref(FPopup);
  }
  // The menu keeps FPopupClick's address, which stays valid as long as this object does.
  FPopup = BuildGtkTrayMenu(FMenu, &FPopupClick);
  // Owned until the next popup or the destructor, so the menu survives after it hides.
  g_object_ref_sink(FPopup);
  gtk_menu_popup_at_pointer(GTK_MENU(FPopup), nullptr);
}

} // namespace Lanternfold
