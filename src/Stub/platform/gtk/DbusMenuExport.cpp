/*
 * Publishes a TMenu as a libdbusmenu-glib item tree served at the given object path, and turns
 * activations back into entry ids. The constructor creates the server with an empty root. SetMenu
 * builds a whole new tree through the recursive AddEntries and hands it to the server as the root.
 * Each clickable leaf carries its id and a live flag as object data. OnItemActivated reads both
 * and forwards the id to the owner's callback only when the flag is set.
 */
#include "DbusMenuExport.h"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include "TrayIconFormat.h"
#include "TrayIconImages.h"

namespace Lanternfold {

namespace {
// Object-data key under which a clickable leaf keeps its TMenuEntry id, packed into a pointer with
// GINT_TO_POINTER.
constexpr const char* KEntryId = "lanternfold-entry-id";
// Set on entries that may be chosen (they and the submenus they are in are enabled and shown): a click on any
// other is not passed on, whatever the desktop sends.
constexpr const char* KEntryLive = "lanternfold-entry-live";
} // namespace

TDbusMenuExport::TDbusMenuExport(std::string ObjectPath, std::function<void(int Id)> OnClick)
    : FObjectPath(std::move(ObjectPath)), FOnClick(std::move(OnClick)) {
  FServer = dbusmenu_server_new(FObjectPath.c_str());
  FRoot = dbusmenu_menuitem_new();
  dbusmenu_server_set_root(FServer, FRoot);
}

TDbusMenuExport::~TDbusMenuExport() {
  // Releases the server and the current root; FRoot always holds this object's own reference to
  // whatever root was set last.
  g_object_unref(FServer);
  g_object_unref(FRoot);
}

void TDbusMenuExport::SetMenu(const TMenu& Menu) {
  // A new root, so that the server sends one layout change and no item of the old menu keeps reporting.
  DbusmenuMenuitem* Root = dbusmenu_menuitem_new();
  // The tree is complete before it becomes the root, so the server is never given a half-built
  // menu.
  AddEntries(Root, Menu, true);
  dbusmenu_server_set_root(FServer, Root);
  // FRoot's reference is dropped only after the server has been switched to the new root.
  g_object_unref(FRoot);
  FRoot = Root;
}

void TDbusMenuExport::AddEntries(DbusmenuMenuitem* Parent, const TMenu& Entries, bool ParentLive) {
  for (const TMenuEntry& Entry : Entries) {
    // Liveness is inherited: an enabled, visible leaf inside a hidden or disabled submenu gets
    // Live false, so its clicks are later dropped.
    const bool Live = ParentLive && Entry.Enabled && Entry.Visible;
    const TDbusMenuProperties Properties = DbusMenuPropertiesOf(Entry);
    DbusmenuMenuitem* Item = dbusmenu_menuitem_new();
    // A typed entry (non-empty FType) gets its type instead of a label.
    if (!Properties.FType.empty())
      dbusmenu_menuitem_property_set(Item, DBUSMENU_MENUITEM_PROP_TYPE, Properties.FType.c_str());
    else
      dbusmenu_menuitem_property_set(Item, DBUSMENU_MENUITEM_PROP_LABEL, Properties.FLabel.c_str());
    dbusmenu_menuitem_property_set_bool(Item, DBUSMENU_MENUITEM_PROP_ENABLED, Properties.FEnabled);
    dbusmenu_menuitem_property_set_bool(Item, DBUSMENU_MENUITEM_PROP_VISIBLE, Properties.FVisible);
    if (!Properties.FToggleType.empty()) {
      dbusmenu_menuitem_property_set(Item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, Properties.FToggleType.c_str());
      dbusmenu_menuitem_property_set_int(Item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, Properties.FToggleState);
    }
    // Icons go only on untyped entries, and an image that yields no PNG bytes leaves the item
    // without one.
    if (Properties.FType.empty() && !Entry.Image.empty()) {
      const std::string Png = MenuImagePng(Entry.Image);
      if (!Png.empty())
        dbusmenu_menuitem_property_set_byte_array(Item, DBUSMENU_MENUITEM_PROP_ICON_DATA,
                                                  reinterpret_cast<const guchar*>(Png.data()), Png.size());
    }
    if (!Properties.FChildrenDisplay.empty()) {
      dbusmenu_menuitem_property_set(Item, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY,
                                     Properties.FChildrenDisplay.c_str());
      // The submenu's own Live becomes its children's ParentLive. The submenu item itself gets no
      // id and no activation handler.
      AddEntries(Item, Entry.Items, Live);
    } else if (Properties.FType.empty()) {
      // Only untyped leaves store an id and a live flag and listen for activation; typed leaves
      // never report a click.
      g_object_set_data(G_OBJECT(Item), KEntryId, GINT_TO_POINTER(Entry.Id));
      g_object_set_data(G_OBJECT(Item), KEntryLive, GINT_TO_POINTER(Live ? 1 : 0));
      g_signal_connect(Item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(OnItemActivated), this);
    }
    dbusmenu_menuitem_child_append(Parent, Item);
    g_object_unref(Item); // the parent holds it
  }
}

void TDbusMenuExport::OnItemActivated(DbusmenuMenuitem* Item, unsigned, void* Self) {
  // A leaf marked not live is ignored, whatever the desktop sends.
  if (!GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), KEntryLive))) return;
  auto* Export = static_cast<TDbusMenuExport*>(Self);
  if (Export->FOnClick) Export->FOnClick(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), KEntryId)));
}

} // namespace Lanternfold
