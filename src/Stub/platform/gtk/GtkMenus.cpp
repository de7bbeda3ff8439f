#include "GtkMenus.h"

#include <string>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {

constexpr const char* KIdKey = "lanternfold-menu-id";

void OnActivate(GtkMenuItem* Item, gpointer Choice) {
  const int Id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), KIdKey));
  (*static_cast<const TMenuChoice*>(Choice))(Id);
}

// A menu bar keeps the item under a quick click selected instead of choosing it (a release within half a second
// of the press that opened the bar only opens it), which suits items with a submenu; an item of the bar that
// has none is chosen on the release of the click, as the user expects.
gboolean OnBarItemRelease(GtkWidget* Item, GdkEventButton* Event, gpointer) {
  if (Event->button != GDK_BUTTON_PRIMARY || !gtk_widget_is_sensitive(Item)) return FALSE;
  // The release counts only over the item itself (the bar's grab brings it here from anywhere).
  GtkAllocation Area;
  gtk_widget_get_allocation(Item, &Area);
  int OriginX = 0, OriginY = 0;
  gdk_window_get_origin(gtk_widget_get_window(Item), &OriginX, &OriginY);
  const double X = Event->x_root - OriginX - Area.x, Y = Event->y_root - OriginY - Area.y;
  if (X < 0 || Y < 0 || X >= Area.width || Y >= Area.height) return FALSE;
  if (GtkWidget* Shell = gtk_widget_get_parent(Item)) gtk_menu_shell_deactivate(GTK_MENU_SHELL(Shell));
  gtk_menu_item_activate(GTK_MENU_ITEM(Item));
  return TRUE;
}

// Scales while decoding where the codec can (vector images are drawn at the size), so a large picture is
// never held at full size longer than its decoding takes.
void OnSizePrepared(GdkPixbufLoader* Loader, gint, gint, gpointer Size) {
  const int Side = GPOINTER_TO_INT(Size);
  gdk_pixbuf_loader_set_size(Loader, Side, Side);
}

GtkWidget* MakeItem(const TMenuEntry& Entry) {
  if (Entry.Kind == TMenuEntryKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* Item = nullptr;
  if (Entry.Kind == TMenuEntryKind::Check || Entry.Kind == TMenuEntryKind::Radio) {
    // Radio entries are drawn as check items: the host decides which one of a group is checked.
    Item = gtk_check_menu_item_new();
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(Item), Entry.Kind == TMenuEntryKind::Radio);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(Item), Entry.Checked);
  } else {
    Item = gtk_menu_item_new();
  }
  GtkWidget* Label = gtk_label_new(Entry.Caption.c_str());
  gtk_label_set_xalign(GTK_LABEL(Label), 0.0f);
  GdkPixbuf* Pixbuf = MenuImagePixbuf(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(Entry.Image.data()), Entry.Image.size()));
  if (Pixbuf) {
    GtkWidget* Box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(Box), gtk_image_new_from_pixbuf(Pixbuf), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(Box), Label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(Item), Box);
    g_object_unref(Pixbuf);
  } else {
    if (!Entry.Image.empty()) Trace("Menu: the image of \"", Entry.Caption, "\" could not be decoded");
    gtk_container_add(GTK_CONTAINER(Item), Label);
  }
  gtk_widget_set_sensitive(Item, Entry.Enabled);
  return Item;
}

} // namespace

GdkPixbuf* MenuImagePixbuf(std::span<const uint8_t> Bytes, int Size) {
  if (Bytes.empty()) return nullptr;
  GdkPixbufLoader* Loader = gdk_pixbuf_loader_new();
  g_signal_connect(Loader, "size-prepared", G_CALLBACK(OnSizePrepared), GINT_TO_POINTER(Size));
  GError* Error = nullptr;
  const bool Written = gdk_pixbuf_loader_write(Loader, Bytes.data(), Bytes.size(), &Error);
  // Closing is needed even after a failed write; its own error then adds nothing.
  const bool Closed = gdk_pixbuf_loader_close(Loader, Written ? &Error : nullptr);
  GdkPixbuf* Result = nullptr;
  if (Written && Closed) {
    if (GdkPixbuf* Decoded = gdk_pixbuf_loader_get_pixbuf(Loader)) {
      if (gdk_pixbuf_get_width(Decoded) == Size && gdk_pixbuf_get_height(Decoded) == Size)
        Result = GDK_PIXBUF(g_object_ref(Decoded));
      else
        Result = gdk_pixbuf_scale_simple(Decoded, Size, Size, GDK_INTERP_BILINEAR);
    }
  }
  if (Error) {
    Trace("Menu image: ", Error->message);
    g_error_free(Error);
  }
  g_object_unref(Loader);
  return Result;
}

void FillGtkMenu(GtkMenuShell* Shell, const TMenu& Menu, const TMenuChoice& OnChoose) {
  GList* Old = gtk_container_get_children(GTK_CONTAINER(Shell));
  for (GList* Node = Old; Node; Node = Node->next) gtk_widget_destroy(GTK_WIDGET(Node->data));
  g_list_free(Old);
  for (const TMenuEntry& Entry : Menu) {
    if (!Entry.Visible) continue;
    GtkWidget* Item = MakeItem(Entry);
    if (Entry.Kind != TMenuEntryKind::Separator) {
      g_object_set_data(G_OBJECT(Item), KIdKey, GINT_TO_POINTER(Entry.Id));
      g_signal_connect(Item, "activate", G_CALLBACK(OnActivate), const_cast<TMenuChoice*>(&OnChoose));
      if (!Entry.Items.empty()) {
        GtkWidget* Submenu = gtk_menu_new();
        FillGtkMenu(GTK_MENU_SHELL(Submenu), Entry.Items, OnChoose);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(Item), Submenu);
      } else if (GTK_IS_MENU_BAR(Shell)) {
        g_signal_connect(Item, "button-release-event", G_CALLBACK(OnBarItemRelease), nullptr);
      }
    }
    gtk_menu_shell_append(Shell, Item);
  }
  gtk_widget_show_all(GTK_WIDGET(Shell));
}

} // namespace Lanternfold
