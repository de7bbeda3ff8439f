// The context menu on WebKitGTK ("context-menu"): the host's handler sees the engine's entries by caption and may
// leave some out, keep the engine's menu from showing, or have the application's own menu (a TMenu) popped up at
// the pointer instead; the id of the entry chosen there goes back to the handler once the menu has closed.
#include <memory>

#include "Diagnostics.h"
#include "WebKitEngine.h"
#include "WebKitEnvironment.h"

namespace Lanternfold {

namespace {

constexpr const char* EntryIdKey = "lanternfold-menu-id";
constexpr const char* ChosenKey = "lanternfold-menu-chosen";

// An engine entry's caption, as the menu shows it (mnemonic marks included); empty for a separator.
std::string EngineItemName(WebKitContextMenuItem* Item) {
  if (webkit_context_menu_item_is_separator(Item)) return {};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkAction* Action = webkit_context_menu_item_get_action(Item);
  const char* Label = Action ? gtk_action_get_label(Action) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (Label) return Label;
  // Without a label the stock action still tells the one entry the host looks for.
  return webkit_context_menu_item_get_stock_action(Item) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT
             ? "Inspect Element"
             : "";
}

// A caption's "&" access key in GTK's form: "&x" marks x, "&&" is a plain "&", and "_" stands for itself.
std::string MnemonicCaption(const std::string& Caption) {
  std::string Out;
  for (size_t I = 0; I < Caption.size(); ++I) {
    const char C = Caption[I];
    if (C == '_') {
      Out += "__";
    } else if (C == '&' && I + 1 < Caption.size() && Caption[I + 1] == '&') {
      Out += '&';
      ++I;
    } else if (C == '&') {
      Out += '_';
    } else {
      Out += C;
    }
  }
  return Out;
}

// "Ctrl+Shift+S" as a GTK accelerator, shown beside a caption.
void ShowShortcut(GtkWidget* Label, const std::string& Text) {
  std::string Accelerator;
  size_t Start = 0;
  for (size_t Plus = Text.find('+'); Plus != std::string::npos && Plus + 1 < Text.size();
       Start = Plus + 1, Plus = Text.find('+', Start)) {
    const std::string Modifier = Text.substr(Start, Plus - Start);
    Accelerator += Modifier == "Ctrl" ? "<Control>" : "<" + Modifier + ">";
  }
  Accelerator += Text.substr(Start);
  guint Key = 0;
  GdkModifierType Modifiers{};
  gtk_accelerator_parse(Accelerator.c_str(), &Key, &Modifiers);
  if (Key) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(Label), Key, Modifiers);
}

using TChosen = std::function<void(int)>;

GtkWidget* BuildMenu(const TMenu& Menu, TChosen* Chosen);

void EntryActivated(GtkMenuItem* Item, gpointer Data) {
  // Submenu holders have no command of their own.
  if (gtk_menu_item_get_submenu(Item)) return;
  const int Id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(Item), EntryIdKey));
  // The command runs once the menu is gone: it may close the window that holds the menu.
  auto* Later = new TChosen([Chosen = *static_cast<TChosen*>(Data), Id](int) { Chosen(Id); });
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer Work) -> gboolean {
        (*static_cast<TChosen*>(Work))(0);
        return G_SOURCE_REMOVE;
      },
      Later, [](gpointer Work) { delete static_cast<TChosen*>(Work); });
}

GtkWidget* BuildEntry(const TMenuEntry& Entry, TChosen* Chosen) {
  if (Entry.Kind == TMenuEntryKind::Separator) return gtk_separator_menu_item_new();
  GtkWidget* Item = Entry.Kind == TMenuEntryKind::Command ? gtk_menu_item_new() : gtk_check_menu_item_new();
  if (Entry.Kind != TMenuEntryKind::Command) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(Item), Entry.Checked);
    gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(Item), Entry.Kind == TMenuEntryKind::Radio);
  }
  GtkWidget* Label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(Label), MnemonicCaption(Entry.Caption).c_str());
  gtk_label_set_xalign(GTK_LABEL(Label), 0);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(Label), Item);
  if (!Entry.ShortcutText.empty()) ShowShortcut(Label, Entry.ShortcutText);
  gtk_container_add(GTK_CONTAINER(Item), Label);
  gtk_widget_set_sensitive(Item, Entry.Enabled);
  g_object_set_data(G_OBJECT(Item), EntryIdKey, GINT_TO_POINTER(Entry.Id));
  if (!Entry.Items.empty())
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(Item), BuildMenu(Entry.Items, Chosen));
  else
    g_signal_connect(Item, "activate", G_CALLBACK(EntryActivated), Chosen);
  return Item;
}

GtkWidget* BuildMenu(const TMenu& Menu, TChosen* Chosen) {
  GtkWidget* Widget = gtk_menu_new();
  for (const TMenuEntry& Entry : Menu) {
    GtkWidget* Item = BuildEntry(Entry, Chosen);
    gtk_menu_shell_append(GTK_MENU_SHELL(Widget), Item);
    if (Entry.Visible) gtk_widget_show_all(Item);
  }
  return Widget;
}

} // namespace

struct TWebKitEngine::TInputCallbacks {
  static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu* Menu, GdkEvent* Event, WebKitHitTestResult* Hit,
                              gpointer Self) {
    auto* Engine = static_cast<TWebKitEngine*>(Self);
    if (!Engine->FEvents) return FALSE;
    TContextMenuRequest Request;
    Request.EditableKnown = Hit != nullptr;
    Request.Editable = Hit && webkit_hit_test_result_context_is_editable(Hit);
    gdouble X = 0, Y = 0;
    if (Event && gdk_event_get_coords(Event, &X, &Y)) {
      Request.X = static_cast<int>(X);
      Request.Y = static_cast<int>(Y);
    }
    std::vector<WebKitContextMenuItem*> Entries;
    for (GList* Item = webkit_context_menu_get_items(Menu); Item; Item = Item->next) {
      auto* Entry = static_cast<WebKitContextMenuItem*>(Item->data);
      Entries.push_back(Entry);
      Request.Items.push_back({EngineItemName(Entry)});
    }
    Engine->FEvents->WVBrowser1ContextMenuRequested(Request);
    // From the last entry to the first, so the positions of those still to be looked at stay.
    for (size_t I = std::min(Entries.size(), Request.Items.size()); I-- > 0;)
      if (Request.Items[I].Remove) webkit_context_menu_remove(Menu, Entries[I]);
    if (!Request.Handled) return FALSE;
    if (!Request.HostMenu.empty() && Request.HostMenuChosen)
      Engine->PopUpHostMenu(Request.HostMenu, std::move(Request.HostMenuChosen), Event);
    return TRUE;
  }
};

void TWebKitEngine::PopUpHostMenu(const TMenu& Menu, std::function<void(int)> Chosen, const GdkEvent* Trigger) {
  if (FHostMenu) gtk_widget_destroy(FHostMenu);
  // The command runs only while this engine (and so the window that handles it) still exists.
  auto* Guarded = new TChosen([Alive = std::weak_ptr<int>(FAlive), Chosen = std::move(Chosen)](int Id) {
    if (!Alive.expired()) Chosen(Id);
  });
  FHostMenu = BuildMenu(Menu, Guarded);
  g_object_set_data_full(G_OBJECT(FHostMenu), ChosenKey, Guarded, [](gpointer P) { delete static_cast<TChosen*>(P); });
  gtk_menu_attach_to_widget(GTK_MENU(FHostMenu), GTK_WIDGET(FView), nullptr);
  gtk_menu_popup_at_pointer(GTK_MENU(FHostMenu), Trigger);
}

void TWebKitEngine::ConnectInputSignals() {
  g_signal_connect(FView, "context-menu", G_CALLBACK(TInputCallbacks::ContextMenu), this);
  ConnectKeySignals();
}

} // namespace Lanternfold
