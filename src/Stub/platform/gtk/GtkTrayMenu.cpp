/*
 * Builds a GTK pop-up menu from the tray menu model, recursing into submenus. Each leaf item
 * stores its entry id as object data, and all items share one click callback through a pointer.
 * The activate handler reads the id back from the item and passes it to that callback, so the
 * callback must outlive the menu. Entries become separators, check or radio items, items with an
 * image, or plain items.
 */
#include "GtkTrayMenu.h"

#include "TrayIconFormat.h"
#include "TrayIconImages.h"

namespace Lanternfold {

namespace {
// The object-data key under which each leaf item keeps its entry id.
constexpr const char* KEntryId = "lanternfold-entry-id";

void OnActivate(GtkMenuItem* Item, gpointer Data) {
  const auto* OnClick = static_cast<const std::function<void(int)>*>(Data);
  // An empty callback is skipped; the id is the one stored by AddEntries.
  if (*OnClick) (*OnClick)(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), KEntryId)));
}

// A plain entry with its image before the caption (GTK 3 has no image item that is not deprecated).
GtkWidget* ImageItem(const std::string& Label, const std::string& Image) {
  GtkWidget* Item = gtk_menu_item_new();
  GtkWidget* Box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  // Null when the bytes cannot be decoded; the item then shows only its caption.
  GdkPixbuf* Decoded = DecodeImage({reinterpret_cast<const uint8_t*>(Image.data()), Image.size()});
  if (Decoded) {
    // Scaled to 24 x 24 whatever the source proportions, e.g. 48 x 32 is squeezed to 24 x 24.
    GdkPixbuf* Scaled = gdk_pixbuf_scale_simple(Decoded, 24, 24, GDK_INTERP_BILINEAR);
    gtk_box_pack_start(GTK_BOX(Box), gtk_image_new_from_pixbuf(Scaled), FALSE, FALSE, 0);
    g_object_unref(Scaled);
    g_object_unref(Decoded);
  }
  GtkWidget* Caption = gtk_label_new_with_mnemonic(Label.c_str());
  // Ties the mnemonic to the item so its underlined letter activates it.
  gtk_label_set_mnemonic_widget(GTK_LABEL(Caption), Item);
  gtk_label_set_xalign(GTK_LABEL(Caption), 0);
  gtk_box_pack_start(GTK_BOX(Box), Caption, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(Item), Box);
  return Item;
}

void AddEntries(GtkWidget* Menu, const TMenu& Entries, const std::function<void(int)>* OnClick) {
  for (const TMenuEntry& Entry : Entries) {
    GtkWidget* Item = nullptr;
    const std::string Label = MnemonicLabel(Entry.Caption);
    if (IsSeparatorEntry(Entry)) {
      Item = gtk_separator_menu_item_new();
    } else if (Entry.Kind == TMenuEntryKind::Check || Entry.Kind == TMenuEntryKind::Radio) {
      Item = gtk_check_menu_item_new_with_mnemonic(Label.c_str());
      // The host decides the marks: the item shows the state it was given and reports the click.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(Item), Entry.Checked);
      gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(Item), Entry.Kind == TMenuEntryKind::Radio);
    } else if (!Entry.Image.empty()) {
      Item = ImageItem(Label, Entry.Image);
    } else {
      Item = gtk_menu_item_new_with_mnemonic(Label.c_str());
    }
    // Applies to separators too.
    gtk_widget_set_sensitive(Item, Entry.Enabled);
    if (!IsSeparatorEntry(Entry)) {
      // An entry with sub-entries opens a submenu and gets no id or handler; only leaf items
      // report clicks.
      if (!Entry.Items.empty()) {
        GtkWidget* Submenu = gtk_menu_new();
        AddEntries(Submenu, Entry.Items, OnClick);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(Item), Submenu);
      } else {
        g_object_set_data(G_OBJECT(Item), KEntryId, GINT_TO_POINTER(Entry.Id));
        g_signal_connect(Item, "activate", G_CALLBACK(OnActivate), const_cast<std::function<void(int)>*>(OnClick));
      }
    }
    // Entries not visible are still appended but never shown.
    if (Entry.Visible) gtk_widget_show_all(Item);
    gtk_menu_shell_append(GTK_MENU_SHELL(Menu), Item);
  }
}
} // namespace

// The returned menu holds a floating reference; the caller sinks it.
GtkWidget* BuildGtkTrayMenu(const TMenu& Menu, const std::function<void(int Id)>* OnClick) {
  GtkWidget* Widget = gtk_menu_new();
  AddEntries(Widget, Menu, OnClick);
  return Widget;
}

} // namespace Lanternfold
