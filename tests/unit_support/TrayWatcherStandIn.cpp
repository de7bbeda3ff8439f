// A stand-in for the desktop's side of the tray, for end-to-end tests on a private session bus: the
// StatusNotifierWatcher (and the host it lists), which then acts as a tray host does on the item that registers;
// or, with --xembed-tray, an X program that owns the legacy system tray selection.
//
// Usage: lanternfold_tray_watcher [--once] [--no-host] [--commands] [--timeout SECONDS]
//        lanternfold_tray_watcher --xembed-tray
//
// Watcher mode prints "watcher ready" once it owns its name and "registered <service>" for each item. With
// --once it then prints the item's properties and ends a second later. Otherwise it goes on as a host: prints the
// properties, calls Activate, prints the exported menu, clicks "Disabled Entry" and "Hidden Entry" (which must not reach the program),
// then "Hide Icon" (waiting for the item's NewStatus), then "Exit", and ends with "item gone" when the item's
// name leaves the bus. --no-host reports no tray host registered. With --commands the host prints the properties
// and then does what its standard input says, one command a line, printing "ok <command>" after each:
// "activate" (the primary click), "menu" (prints the exported menu), "click LABEL" (the entry whose label, without
// mnemonic underscores, is LABEL); it prints "done" and ends at the end of the input. Any failure prints
// "FAIL ..." and exits 1.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <map>
#include <thread>

namespace {

constexpr const char* KWatcherXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
    <signal name="StatusNotifierHostUnregistered"/>
  </interface>
</node>)XML";

void Print(const std::string& Line) {
  std::fwrite(Line.data(), 1, Line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

[[noreturn]] void Fail(const std::string& What) {
  Print("FAIL " + What);
  std::exit(1);
}

struct TWatcher {
  GDBusConnection* Connection = nullptr;
  bool Once = false, Host = true, Commands = false;
  std::string ItemName, ItemPath; // the item that registered
  std::atomic<bool> Registered{false};
  std::atomic<int> NewStatusCount{0};
  std::string LastNewStatus;
  GMutex Lock;
} GWatcher;

GVariant* Call(const std::string& Path, const char* Interface, const char* Method, GVariant* Parameters,
               const char* ReplyType) {
  GError* Error = nullptr;
  GVariant* Reply = g_dbus_connection_call_sync(GWatcher.Connection, GWatcher.ItemName.c_str(), Path.c_str(),
                                                Interface, Method, Parameters,
                                                ReplyType ? G_VARIANT_TYPE(ReplyType) : nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &Error);
  if (!Reply) Fail(std::string(Method) + ": " + (Error ? Error->message : "?"));
  return Reply;
}

std::string Hex(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%02X%02X%02X%02X", A, R, G, B);
  return Text;
}

// Prints the item's properties; returns the menu's object path.
std::string PrintProperties() {
  GVariant* Reply = Call(GWatcher.ItemPath, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  GVariant* All = g_variant_get_child_value(Reply, 0);
  std::string MenuPath;
  GVariantIter Iter;
  g_variant_iter_init(&Iter, All);
  const char* Key = nullptr;
  GVariant* Value = nullptr;
  while (g_variant_iter_next(&Iter, "{&sv}", &Key, &Value)) {
    const std::string Name = Key;
    if (Name == "IconPixmap") {
      std::string Sizes;
      std::string Pixels;
      GVariantIter Pixmaps;
      g_variant_iter_init(&Pixmaps, Value);
      int Width = 0, Height = 0;
      GVariant* Bytes = nullptr;
      while (g_variant_iter_next(&Pixmaps, "(ii@ay)", &Width, &Height, &Bytes)) {
        gsize Size = 0;
        const auto* Data = static_cast<const uint8_t*>(g_variant_get_fixed_array(Bytes, &Size, 1));
        if (Size != static_cast<gsize>(Width) * Height * 4)
          Fail("pixmap " + std::to_string(Width) + "x" + std::to_string(Height) + " has " + std::to_string(Size) +
               " bytes");
        Sizes += (Sizes.empty() ? "" : ",") + std::to_string(Width) + "x" + std::to_string(Height);
        if (Width == 64 && Height == 64) {
          const uint8_t* Right = Data + (Width - 1) * 4;
          Pixels = "left=" + Hex(Data[0], Data[1], Data[2], Data[3]) + " right_alpha=" + std::to_string(Right[0]);
        }
        g_variant_unref(Bytes);
      }
      Print("IconPixmap " + Sizes);
      if (!Pixels.empty()) Print("IconPixmap64 " + Pixels);
    } else if (Name == "ToolTip") {
      const char* Title = nullptr;
      g_variant_get_child(Value, 2, "&s", &Title);
      Print("ToolTip " + std::string(Title));
    } else if (g_variant_is_of_type(Value, G_VARIANT_TYPE_STRING) ||
               g_variant_is_of_type(Value, G_VARIANT_TYPE_OBJECT_PATH)) {
      Print(Name + " " + g_variant_get_string(Value, nullptr));
      if (Name == "Menu") MenuPath = g_variant_get_string(Value, nullptr);
    } else if (g_variant_is_of_type(Value, G_VARIANT_TYPE_BOOLEAN)) {
      Print(Name + " " + (g_variant_get_boolean(Value) ? "true" : "false"));
    }
    g_variant_unref(Value);
  }
  g_variant_unref(All);
  g_variant_unref(Reply);
  return MenuPath;
}

std::string PropertyText(GVariant* Properties, const char* Name) {
  GVariant* Value = g_variant_lookup_value(Properties, Name, nullptr);
  if (!Value) return "-";
  std::string Text;
  if (g_variant_is_of_type(Value, G_VARIANT_TYPE_STRING)) Text = g_variant_get_string(Value, nullptr);
  else if (g_variant_is_of_type(Value, G_VARIANT_TYPE_BOOLEAN)) Text = g_variant_get_boolean(Value) ? "true" : "false";
  else if (g_variant_is_of_type(Value, G_VARIANT_TYPE_INT32)) Text = std::to_string(g_variant_get_int32(Value));
  else if (g_variant_is_of_type(Value, G_VARIANT_TYPE_BYTESTRING)) {
    gsize Size = 0;
    const auto* Data = static_cast<const uint8_t*>(g_variant_get_fixed_array(Value, &Size, 1));
    // PNG bytes start with \x89PNG.
    Text = std::string(Size > 4 && Data[1] == 'P' && Data[2] == 'N' && Data[3] == 'G' ? "png" : "other") + ":" +
           std::to_string(Size);
  } else Text = "?";
  g_variant_unref(Value);
  return Text;
}

// Prints the layout (one line an entry, indented by depth) and finds entries by label.
void PrintLayout(GVariant* Node, int Depth, std::map<std::string, int>& Ids, bool Show = true) {
  int Id = 0;
  GVariant* Properties = nullptr;
  GVariant* Children = nullptr;
  g_variant_get(Node, "(i@a{sv}@av)", &Id, &Properties, &Children);
  if (Depth > 0) {
    const std::string Label = PropertyText(Properties, "label");
    Ids[Label] = Id;
    if (Show)
      Print("menu " + std::string(2 * (Depth - 1), ' ') + "label=" + Label + " type=" +
            PropertyText(Properties, "type") + " enabled=" + PropertyText(Properties, "enabled") +
            " visible=" + PropertyText(Properties, "visible") + " toggle=" + PropertyText(Properties, "toggle-type") +
            ":" + PropertyText(Properties, "toggle-state") + " children=" +
            PropertyText(Properties, "children-display") + " icon=" + PropertyText(Properties, "icon-data"));
  }
  GVariantIter Iter;
  g_variant_iter_init(&Iter, Children);
  GVariant* Child = nullptr;
  while (g_variant_iter_next(&Iter, "v", &Child)) {
    PrintLayout(Child, Depth + 1, Ids, Show);
    g_variant_unref(Child);
  }
  g_variant_unref(Properties);
  g_variant_unref(Children);
}

void Click(const std::string& MenuPath, int Id) {
  g_variant_unref(Call(MenuPath, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", Id, "clicked", g_variant_new_int32(0), 0u), nullptr));
}

template <typename TCondition> bool WaitFor(TCondition Condition, int Milliseconds) {
  for (int Waited = 0; Waited < Milliseconds; Waited += 20) {
    if (Condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return Condition();
}

// The exported menu's entries by label, mnemonic underscores left out; Show prints each entry as well.
std::map<std::string, int> MenuEntries(const std::string& MenuPath, bool Show) {
  GVariant* Layout = Call(MenuPath, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  GVariant* Root = g_variant_get_child_value(Layout, 1);
  std::map<std::string, int> Ids;
  PrintLayout(Root, 0, Ids, Show);
  g_variant_unref(Root);
  g_variant_unref(Layout);
  std::map<std::string, int> Plain;
  for (const auto& [Label, Id] : Ids) {
    std::string Text;
    for (char C : Label)
      if (C != '_') Text += C;
    Plain[Text] = Id;
  }
  return Plain;
}

// --commands: the host's actions as the test's script orders them.
void RunCommands(const std::string& MenuPath) {
  std::string Line;
  while (std::getline(std::cin, Line)) {
    if (Line.empty()) continue;
    if (Line == "activate") {
      g_variant_unref(Call(GWatcher.ItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                           nullptr));
    } else if (Line == "menu" || Line.rfind("click ", 0) == 0) {
      if (MenuPath.empty()) Fail("no menu path");
      const auto Ids = MenuEntries(MenuPath, Line == "menu");
      if (Line != "menu") {
        const std::string Label = Line.substr(6);
        const auto Found = Ids.find(Label);
        if (Found == Ids.end()) Fail("no menu entry " + Label);
        Click(MenuPath, Found->second);
      }
    } else {
      Fail("unknown command " + Line);
    }
    Print("ok " + Line);
  }
  Print("done");
  std::exit(0);
}

// The host's side, run off the main loop so that the watcher keeps answering the item meanwhile.
void ActAsHost() {
  const std::string MenuPath = PrintProperties();
  if (GWatcher.Commands) RunCommands(MenuPath);
  if (GWatcher.Once) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Print("done");
    std::exit(0);
  }
  g_variant_unref(Call(GWatcher.ItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0),
                       nullptr));
  Print("activate sent");
  if (MenuPath.empty()) Fail("no menu path");
  GVariant* Layout = Call(MenuPath, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
  GVariant* Root = g_variant_get_child_value(Layout, 1);
  std::map<std::string, int> Ids;
  PrintLayout(Root, 0, Ids);
  g_variant_unref(Root);
  g_variant_unref(Layout);
  for (const char* Needed : {"Disabled Entry", "Hidden Entry", "Hide Icon", "Exit"})
    if (!Ids.count(Needed)) Fail(std::string("no menu entry ") + Needed);
  Click(MenuPath, Ids["Disabled Entry"]);
  Print("clicked Disabled Entry");
  Click(MenuPath, Ids["Hidden Entry"]);
  Print("clicked Hidden Entry");
  Click(MenuPath, Ids["Hide Icon"]);
  Print("clicked Hide Icon");
  if (!WaitFor([] { return GWatcher.NewStatusCount.load() > 0; }, 5000)) Fail("no NewStatus after Hide Icon");
  g_mutex_lock(&GWatcher.Lock);
  Print("NewStatus " + GWatcher.LastNewStatus);
  g_mutex_unlock(&GWatcher.Lock);
  GVariant* StatusReply = Call(GWatcher.ItemPath, "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Status"), "(v)");
  GVariant* Value = nullptr;
  g_variant_get(StatusReply, "(v)", &Value);
  Print(std::string("Status now ") + g_variant_get_string(Value, nullptr));
  g_variant_unref(Value);
  g_variant_unref(StatusReply);
  Click(MenuPath, Ids["Exit"]);
  Print("clicked Exit");
}

void OnItemVanished(GDBusConnection*, const char*, gpointer) {
  if (!GWatcher.Registered) return;
  Print("item gone");
  std::exit(0);
}

void OnNewStatus(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* Parameters,
                 gpointer) {
  const char* NewStatus = nullptr;
  g_variant_get(Parameters, "(&s)", &NewStatus);
  g_mutex_lock(&GWatcher.Lock);
  GWatcher.LastNewStatus = NewStatus;
  g_mutex_unlock(&GWatcher.Lock);
  ++GWatcher.NewStatusCount;
}

void OnMethodCall(GDBusConnection* Connection, const char* Sender, const char*, const char*, const char* Method,
                  GVariant* Parameters, GDBusMethodInvocation* Invocation, gpointer) {
  const std::string Name = Method;
  const char* Service = nullptr;
  g_variant_get(Parameters, "(&s)", &Service);
  g_dbus_method_invocation_return_value(Invocation, nullptr);
  if (Name != "RegisterStatusNotifierItem") return;
  Print(std::string("registered ") + Service);
  // A service that is a path names an object of the sender; otherwise it is the item's bus name.
  GWatcher.ItemName = Service[0] == '/' ? Sender : Service;
  GWatcher.ItemPath = Service[0] == '/' ? Service : "/StatusNotifierItem";
  if (GWatcher.Registered.exchange(true)) return;
  g_dbus_connection_emit_signal(Connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                "StatusNotifierItemRegistered", g_variant_new("(s)", Service), nullptr);
  g_dbus_connection_signal_subscribe(Connection, GWatcher.ItemName.c_str(), "org.kde.StatusNotifierItem",
                                     "NewStatus", GWatcher.ItemPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     OnNewStatus, nullptr, nullptr);
  g_bus_watch_name_on_connection(Connection, GWatcher.ItemName.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
                                 OnItemVanished, nullptr, nullptr);
  std::thread(ActAsHost).detach();
}

GVariant* OnGetProperty(GDBusConnection*, const char*, const char*, const char*, const char* Property, GError**,
                        gpointer) {
  const std::string Name = Property;
  if (Name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(GWatcher.Host);
  if (Name == "ProtocolVersion") return g_variant_new_int32(0);
  const char* Items[] = {GWatcher.Registered ? GWatcher.ItemName.c_str() : nullptr, nullptr};
  return g_variant_new_strv(Items, GWatcher.Registered ? 1 : 0);
}

// Owns the legacy tray manager selection of the default screen until killed.
int RunXembedTray() {
  GtkWidget* Window = gtk_invisible_new();
  gtk_widget_realize(Window);
  GdkDisplay* Display = gdk_display_get_default();
  const std::string Selection =
      "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(GDK_DISPLAY_XDISPLAY(Display)));
  if (!gdk_selection_owner_set_for_display(Display, gtk_widget_get_window(Window),
                                           gdk_atom_intern(Selection.c_str(), FALSE), GDK_CURRENT_TIME, TRUE))
    Fail("could not own " + Selection);
  Print("tray manager ready");
  gtk_main();
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  int Timeout = 30;
  bool Xembed = false;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--once") GWatcher.Once = true;
    else if (Arg == "--no-host") GWatcher.Host = false;
    else if (Arg == "--commands") GWatcher.Commands = true;
    else if (Arg == "--xembed-tray") Xembed = true;
    else if (Arg == "--timeout" && I + 1 < argc) Timeout = std::stoi(argv[++I]);
  }
  if (Xembed) {
    gtk_init(&argc, &argv);
    return RunXembedTray();
  }
  g_mutex_init(&GWatcher.Lock);
  GError* Error = nullptr;
  GWatcher.Connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
  if (!GWatcher.Connection) Fail(std::string("no session bus: ") + Error->message);
  GDBusNodeInfo* Node = g_dbus_node_info_new_for_xml(KWatcherXml, nullptr);
  static const GDBusInterfaceVTable VTable = {OnMethodCall, OnGetProperty, nullptr, {}};
  if (!g_dbus_connection_register_object(GWatcher.Connection, "/StatusNotifierWatcher", Node->interfaces[0], &VTable,
                                         nullptr, nullptr, &Error))
    Fail(std::string("export: ") + Error->message);
  g_bus_own_name_on_connection(
      GWatcher.Connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const char*, gpointer) { Print("watcher ready"); },
      [](GDBusConnection*, const char*, gpointer) { Fail("the watcher name is taken"); }, nullptr, nullptr);
  g_timeout_add_seconds(Timeout, [](gpointer) -> gboolean { Fail("timeout"); }, nullptr);
  GMainLoop* Loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(Loop);
  return 0;
}
