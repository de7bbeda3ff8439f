/*
 * Publishes the tray icon as an object on the session bus and keeps it registered with whichever
 * process owns the watcher name. Connect opens the bus, asks synchronously whether a watcher and a
 * tray host exist, and then subscribes to the watcher's signals and watches its name. SetShown
 * exports the object, its menu and a per-process bus name on the first show. Registration needs
 * both the granted name and a known watcher owner, so Register is tried from SetShown,
 * OnNameAcquired and OnWatcherAppeared, and the last of these to run completes it. Hosts read
 * state through OnGetProperty, and the setters emit signals so that hosts read it again.
 */
#include "StatusNotifierItem.h"

#include <unistd.h>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {
constexpr const char* KItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* KWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* KWatcherPath = "/StatusNotifierWatcher";
constexpr const char* KWatcherInterface = "org.kde.StatusNotifierWatcher";
// The themed icon a host shows when the program gave no image of its own.
constexpr const char* KFallbackIconName = "application-x-executable";

// The introspection data the object is registered with. GDBus checks incoming property reads
// against it, so a property answered in Property is reachable only if it is also listed here.
constexpr const char* KItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// A floating, empty a(iiay) array for the pixmap properties that carry no image; the enclosing
// variant or the property reply takes it over.
GVariant* EmptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The program's id for the desktop (it groups and remembers items by it).
std::string ProgramId() {
  // A null or empty program name falls back to a fixed id, so the Id property is never empty.
  const char* Name = g_get_prgname();
  return Name && *Name ? Name : "lanternfold";
}
} // namespace

TStatusNotifierItem::TStatusNotifierItem(TStatusNotifierEvents Events) : FEvents(std::move(Events)) {
  // One cancellable serves every asynchronous call, so a single cancel in the destructor reaches
  // them all.
  FCancellable = g_cancellable_new();
}

TStatusNotifierItem::~TStatusNotifierItem() {
  // Cancel first: pending Register and ReadHostRegistered calls then finish with a cancelled
  // error, and both callbacks return on it without touching this object.
  g_cancellable_cancel(FCancellable);
  g_object_unref(FCancellable);
  // Unwatch and unown before the connection is released, so OnWatcherAppeared, OnWatcherVanished
  // and OnNameAcquired can no longer reach this object.
  if (FWatchId) g_bus_unwatch_name(FWatchId);
  if (FNameId) g_bus_unown_name(FNameId);
  FMenuExport.reset();
  if (FConnection) {
    if (FSignalId) g_dbus_connection_signal_unsubscribe(FConnection, FSignalId);
    if (FObjectId) g_dbus_connection_unregister_object(FConnection, FObjectId);
    g_object_unref(FConnection);
  }
}

bool TStatusNotifierItem::Connect() {
  // The bus is opened at most once; later calls (SetShown calls Connect each time) only repeat the
  // first outcome.
  if (FConnectTried) return FConnection != nullptr;
  FConnectTried = true;
  GError* Error = nullptr;
  // This blocks the calling thread until the session bus answers.
  FConnection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
  if (!FConnection) {
    Trace("Tray icon: no session bus: ", Error ? Error->message : "");
    g_clear_error(&Error);
    return false;
  }
  // Whether a watcher runs now, so that the first answer to "is there a tray" is right before the watch below
  // reports; asking the bus itself is quick, the watcher's answer about its hosts follows asynchronously.
  GVariant* Owner = g_dbus_connection_call_sync(FConnection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetNameOwner",
                                                g_variant_new("(s)", KWatcherName), G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
  // A null reply (the name has no owner, or no answer came within 1000 ms) leaves FWatcherOwner
  // empty. The name watch set up below fills it in if a watcher appears.
  if (Owner) {
    const char* Unique = nullptr;
    g_variant_get(Owner, "(&s)", &Unique);
    // The unique name is kept because later calls go to it directly and OnWatcherSignal accepts
    // signals only from it.
    FWatcherOwner = Unique;
    g_variant_unref(Owner);
    // The hosts' answer is needed at once as well: hiding a window where no host shows the icon would lose it.
    GVariant* Reply = g_dbus_connection_call_sync(
        FConnection, FWatcherOwner.c_str(), KWatcherPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", KWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (Reply) {
      GVariant* Value = nullptr;
      g_variant_get(Reply, "(v)", &Value);
      // A reply that is not a boolean counts as no host.
      FHostRegistered = g_variant_is_of_type(Value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(Value);
      g_variant_unref(Value);
      g_variant_unref(Reply);
    }
  }
  // Subscribes to every watcher signal at its path; OnWatcherSignal then keeps only those sent by
  // the current owner.
  FSignalId = g_dbus_connection_signal_subscribe(FConnection, KWatcherName, KWatcherInterface, nullptr, KWatcherPath,
                                                 nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnWatcherSignal, this, nullptr);
  // For a watcher that is already running, GDBus reports it through OnWatcherAppeared soon after
  // this call. That is where an item already shown first registers.
  FWatchId = g_bus_watch_name_on_connection(FConnection, KWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            OnWatcherAppeared, OnWatcherVanished, this, nullptr);
  // Success means only that the bus is open: a watcher may still be missing.
  return true;
}

// Hiding does not unregister. The item stays known to the watcher and only its Status turns
// "Passive". Example: the first SetShown(true) exports, emits NewStatus "Active", and calls
// Register. Register usually returns at once because the bus name is not yet granted, so
// OnNameAcquired registers later. SetShown(false) then emits "Passive" and nothing more.
void TStatusNotifierItem::SetShown(bool Shown) {
  if (!Connect()) return;
  const bool Changed = Shown != FShown;
  FShown = Shown;
  if (Shown && !FObjectId) Export();
  // Export comes before the signal, so a SetShown(false) before any show emits nothing.
  if (Changed && FObjectId) EmitSignal("NewStatus", g_variant_new("(s)", Shown ? "Active" : "Passive"));
  if (Shown) Register();
}

// Title and ToolTip both read FHint, so both change signals are needed.
void TStatusNotifierItem::SetHint(const std::string& Hint) {
  if (Hint == FHint) return;
  FHint = Hint;
  EmitSignal("NewTitle");
  EmitSignal("NewToolTip");
}

// There is no equality check: every call emits NewIcon.
void TStatusNotifierItem::SetIcon(std::vector<TIconPixmap> Pixmaps) {
  FPixmaps = std::move(Pixmaps);
  EmitSignal("NewIcon");
}

// The copy in FMenu lets Export hand the menu to the menu export it creates later.
void TStatusNotifierItem::SetMenu(const TMenu& Menu) {
  FMenu = Menu;
  if (FMenuExport) FMenuExport->SetMenu(FMenu);
}

void TStatusNotifierItem::Export() {
  GError* Error = nullptr;
  GDBusNodeInfo* Node = g_dbus_node_info_new_for_xml(KItemXml, &Error);
  if (!Node) { // the description above is fixed text: this is a fault of the build, not of the desktop
    Trace("Tray icon: ", Error->message);
    g_clear_error(&Error);
    return;
  }
  // No set_property handler, since every property is read-only.
  static const GDBusInterfaceVTable VTable = {OnMethodCall, OnGetProperty, nullptr, {}};
  // interfaces[0] is the only interface KItemXml declares.
  FObjectId = g_dbus_connection_register_object(FConnection, KObjectPath, Node->interfaces[0], &VTable, this,
                                                nullptr, &Error);
  g_dbus_node_info_unref(Node);
  if (!FObjectId) {
    Trace("Tray icon: the item could not be exported: ", Error->message);
    g_clear_error(&Error);
    return;
  }
  // The menu export's callback holds its own copy of the click handler, taken at export time.
  auto OnClick = FEvents.MenuClick;
  FMenuExport = std::make_unique<TDbusMenuExport>(KMenuPath, [OnClick](int Id) {
    if (OnClick) OnClick(Id);
  });
  FMenuExport->SetMenu(FMenu);
  // The name hosts know the item by; the watcher is told once the bus has granted it.
  FBusName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
  // With DO_NOT_QUEUE and no lost handler, a name that is already owned elsewhere is simply not
  // granted. FNameOwned then stays false, and Register keeps returning early.
  FNameId = g_bus_own_name_on_connection(FConnection, FBusName.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                         OnNameAcquired, nullptr, this, nullptr);
}

void TStatusNotifierItem::Register() {
  // Each watcher owner is registered with at most once. Example: if the watcher restarts as
  // ":1.90" after ":1.42", FRegisteredWith no longer matches and the item registers again.
  // OnWatcherVanished clears it as well.
  if (!FNameOwned || FWatcherOwner.empty() || FRegisteredWith == FWatcherOwner) return;
  // This is set before the call, so triggers that arrive while the call is pending do not register
  // twice; the callback clears it on refusal.
  FRegisteredWith = FWatcherOwner;
  Trace("Tray icon: registering ", FBusName, " with the watcher ", FWatcherOwner);
  g_dbus_connection_call(
      FConnection, FWatcherOwner.c_str(), KWatcherPath, KWatcherInterface, "RegisterStatusNotifierItem",
      g_variant_new("(s)", FBusName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, FCancellable,
      [](GObject* Source, GAsyncResult* Result, gpointer Self) {
        GError* Error = nullptr;
        GVariant* Reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(Source), Result, &Error);
        if (Reply) {
          g_variant_unref(Reply);
          return;
        }
        // Cancellation means the item is being destroyed, so Self must not be touched.
        if (!g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
          Trace("Tray icon: the watcher refused the item: ", Error->message);
          // Try again when the watcher next appears.
          static_cast<TStatusNotifierItem*>(Self)->FRegisteredWith.clear();
        }
        g_error_free(Error);
      },
      this);
}

// The asynchronous form of Connect's synchronous read, used when a watcher appears or a host
// leaves.
void TStatusNotifierItem::ReadHostRegistered() {
  if (FWatcherOwner.empty()) return;
  g_dbus_connection_call(
      FConnection, FWatcherOwner.c_str(), KWatcherPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", KWatcherInterface, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NONE, -1, FCancellable,
      [](GObject* Source, GAsyncResult* Result, gpointer Data) {
        GError* Error = nullptr;
        GVariant* Reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(Source), Result, &Error);
        if (!Reply) {
          // A cancelled call's item is gone; any other failure leaves the last known answer.
          g_error_free(Error);
          return;
        }
        auto* Self = static_cast<TStatusNotifierItem*>(Data);
        GVariant* Value = nullptr;
        g_variant_get(Reply, "(v)", &Value);
        Self->FHostRegistered = g_variant_is_of_type(Value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(Value);
        g_variant_unref(Value);
        g_variant_unref(Reply);
        // WatcherChange is raised only once the answer has arrived, so the owner sees the updated
        // HostAvailable.
        if (Self->FEvents.WatcherChange) Self->FEvents.WatcherChange();
      },
      this);
}

// Before export there is no object to emit from. A floating Parameters would leak, so it is sunk
// and then released.
void TStatusNotifierItem::EmitSignal(const char* Name, GVariant* Parameters) {
  if (!FObjectId) {
    if (Parameters) g_variant_unref(g_variant_ref_sink(Parameters));
    return;
  }
  // A null destination broadcasts the signal to every listener.
  g_dbus_connection_emit_signal(FConnection, nullptr, KObjectPath, KItemInterface, Name, Parameters, nullptr);
}

GVariant* TStatusNotifierItem::PixmapsVariant() const {
  GVariantBuilder Builder;
  g_variant_builder_init(&Builder, G_VARIANT_TYPE("a(iiay)"));
  for (const TIconPixmap& Pixmap : FPixmaps) {
    // Element size 1 because each element is a byte; the builder below takes over the floating
    // variant through "@ay".
    GVariant* Bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, Pixmap.FArgb.data(), Pixmap.FArgb.size(), 1);
    g_variant_builder_add(&Builder, "(ii@ay)", Pixmap.FWidth, Pixmap.FHeight, Bytes);
  }
  return g_variant_builder_end(&Builder);
}

// Returns a floating variant, or null for a name it does not know, which OnGetProperty turns into
// an error.
GVariant* TStatusNotifierItem::Property(const char* Name) const {
  const std::string_view Key = Name;
  if (Key == "Category") return g_variant_new_string("ApplicationStatus");
  if (Key == "Id") return g_variant_new_string(ProgramId().c_str());
  if (Key == "Title") return g_variant_new_string(FHint.c_str());
  if (Key == "Status") return g_variant_new_string(FShown ? "Active" : "Passive");
  if (Key == "WindowId") return g_variant_new_int32(0);
  // IconName is empty while pixmaps exist, so hosts draw the pixmaps; with no pixmaps, the themed
  // fallback is shown.
  if (Key == "IconName") return g_variant_new_string(FPixmaps.empty() ? KFallbackIconName : "");
  if (Key == "IconPixmap") return PixmapsVariant();
  if (Key == "OverlayIconPixmap" || Key == "AttentionIconPixmap") return EmptyPixmaps();
  if (Key == "IconThemePath" || Key == "OverlayIconName" || Key == "AttentionIconName" ||
      Key == "AttentionMovieName")
    return g_variant_new_string("");
  // The tooltip fields are icon name, pixmaps, title and text; only the title carries FHint.
  if (Key == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", EmptyPixmaps(), FHint.c_str(), "");
  // false tells hosts to send Activate on a primary click instead of opening the menu themselves.
  if (Key == "ItemIsMenu") return g_variant_new_boolean(false);
  // The path of the menu export that Export creates.
  if (Key == "Menu") return g_variant_new_object_path(KMenuPath);
  return nullptr;
}

void TStatusNotifierItem::OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* Method,
                                       GVariant*, GDBusMethodInvocation* Invocation, void* Data) {
  auto* Self = static_cast<TStatusNotifierItem*>(Data);
  const std::string_view Name = Method;
  // Answer first: what the program does next (showing a window, even ending) must not leave the host waiting.
  g_dbus_method_invocation_return_value(Invocation, nullptr);
  if (Name == "Activate" && Self->FEvents.Activate) Self->FEvents.Activate();
  if (Name == "ContextMenu" && Self->FEvents.ContextMenu) Self->FEvents.ContextMenu();
  // SecondaryActivate (a middle click) and Scroll have no meaning for the program's icon.
}

GVariant* TStatusNotifierItem::OnGetProperty(GDBusConnection*, const char*, const char*, const char*,
                                             const char* Property, GError** Error, void* Data) {
  GVariant* Value = static_cast<TStatusNotifierItem*>(Data)->Property(Property);
  // GDBus returns the error to the caller as the reply.
  if (!Value) g_set_error(Error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", Property);
  return Value;
}

// This also runs for the watcher that Connect already found. In that case the owner is unchanged,
// FHostRegistered keeps its value, and it is read again.
void TStatusNotifierItem::OnWatcherAppeared(GDBusConnection*, const char*, const char* Owner, void* Data) {
  auto* Self = static_cast<TStatusNotifierItem*>(Data);
  if (Self->FWatcherOwner != Owner) {
    Self->FWatcherOwner = Owner;
    Self->FHostRegistered = false; // until the new watcher says otherwise
  }
  Self->ReadHostRegistered();
  // Register's own guards skip this when the name is not yet granted or this owner already has the
  // item.
  if (Self->FShown) Self->Register();
  if (Self->FEvents.WatcherChange) Self->FEvents.WatcherChange();
}

void TStatusNotifierItem::OnWatcherVanished(GDBusConnection*, const char*, void* Data) {
  auto* Self = static_cast<TStatusNotifierItem*>(Data);
  // GDBus can report a vanished name once at the start when no watcher runs; with no known owner,
  // that raises no event.
  const bool Had = !Self->FWatcherOwner.empty();
  Self->FWatcherOwner.clear();
  // Cleared so that the next watcher, even one with the same unique name, gets a fresh
  // registration.
  Self->FRegisteredWith.clear();
  Self->FHostRegistered = false;
  if (Had && Self->FEvents.WatcherChange) Self->FEvents.WatcherChange();
}

void TStatusNotifierItem::OnWatcherSignal(GDBusConnection*, const char* Sender, const char*, const char*,
                                          const char* Signal, GVariant*, void* Data) {
  auto* Self = static_cast<TStatusNotifierItem*>(Data);
  // Signals from any other sender are ignored, including all signals before a watcher is known.
  if (Self->FWatcherOwner.empty() || Self->FWatcherOwner != Sender) return;
  const std::string_view Name = Signal;
  if (Name == "StatusNotifierHostRegistered") {
    Self->FHostRegistered = true;
    if (Self->FEvents.WatcherChange) Self->FEvents.WatcherChange();
  } else if (Name == "StatusNotifierHostUnregistered") {
    Self->ReadHostRegistered(); // other hosts may remain
  }
}

void TStatusNotifierItem::OnNameAcquired(GDBusConnection*, const char*, void* Data) {
  auto* Self = static_cast<TStatusNotifierItem*>(Data);
  Self->FNameOwned = true;
  // This completes a registration that SetShown could not finish because the name was still
  // pending.
  if (Self->FShown) Self->Register();
}

} // namespace Lanternfold
