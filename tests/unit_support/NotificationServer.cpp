// A stand-in for the desktop's notification service, for end-to-end tests on a private session bus. It owns
// org.freedesktop.Notifications, writes every call it receives as one JSON line to a log file, and clicks (invokes
// the default action of) each notification whose title is the one given with --click, after a short delay.
//
// Usage: lanternfold_notification_server LOG [--click TITLE] [--click-delay-ms N]
// The line {"event":"ready"} is written once the name is owned. SIGTERM or SIGINT ends it.
#include <gio/gio.h>
#include <glib-unix.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace {

// GDBus checks each incoming call's argument types against this description before MethodCall
// runs. That is what lets Notify unpack its parameters with a fixed format. Only the first
// interface of the parsed node is registered.
constexpr const char* Introspection = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

// The state all handlers share through their user data pointer; it lives on main's stack for as
// long as the main loop runs.
struct TServer {
  std::ofstream Log;
  std::string ClickTitle;
  unsigned ClickDelayMs = 500;
  // Ids start at 1 and grow by one for each new notification.
  guint32 NextId = 1;
  GDBusConnection* Connection = nullptr;
  // Captured when the server is built, so every "ms" field counts from start-up.
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();

  // The compact dump uses the replace error handler, so invalid UTF-8 in a summary or body is
  // replaced instead of throwing. Each line is flushed at once so a test reading the log sees it
  // without waiting.
  void Write(nlohmann::json Line) {
    Line["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start).count();
    Log << Line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n' << std::flush;
  }
  // A null destination broadcasts the signal to every listener on the bus.
  void Emit(const char* Signal, GVariant* Arguments) {
    g_dbus_connection_emit_signal(Connection, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", Signal, Arguments, nullptr);
  }
};

// Allocated once per scheduled click and owned by the timer until Click deletes it.
struct TClick {
  TServer* Server;
  guint32 Id;
};

// Runs once from a main loop timer: it logs the click, invokes the "default" action, then closes
// the notification with reason 2, and returns G_SOURCE_REMOVE so the timer does not repeat.
gboolean Click(gpointer Data) {
  auto* C = static_cast<TClick*>(Data);
  C->Server->Write({{"event", "click"}, {"id", C->Id}});
  C->Server->Emit("ActionInvoked", g_variant_new("(us)", C->Id, "default"));
  C->Server->Emit("NotificationClosed", g_variant_new("(uu)", C->Id, 2u)); // dismissed by the user
  delete C;
  return G_SOURCE_REMOVE;
}

void MethodCall(GDBusConnection*, const gchar* Sender, const gchar*, const gchar*, const gchar* Method,
                GVariant* Parameters, GDBusMethodInvocation* Invocation, gpointer Data) {
  auto* Server = static_cast<TServer*>(Data);
  if (std::strcmp(Method, "GetCapabilities") == 0) {
    // The trailing null ends the string array for the ^as format.
    const gchar* Caps[] = {"actions", "body", nullptr};
    g_dbus_method_invocation_return_value(Invocation, g_variant_new("(^as)", Caps));
  } else if (std::strcmp(Method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(Invocation, g_variant_new("(ssss)", "test", "tests", "1", "1.2"));
  } else if (std::strcmp(Method, "CloseNotification") == 0) {
    // The id is not checked against issued ids; any value is logged and answered with a
    // NotificationClosed of reason 3.
    guint32 Id = 0;
    g_variant_get(Parameters, "(u)", &Id);
    Server->Write({{"event", "close"}, {"id", Id}, {"sender", Sender}});
    Server->Emit("NotificationClosed", g_variant_new("(uu)", Id, 3u)); // closed by a call
    g_dbus_method_invocation_return_value(Invocation, nullptr);
  } else if (std::strcmp(Method, "Notify") == 0) {
    const gchar *App, *Icon, *Summary, *Body;
    guint32 Replaces;
    gint32 Timeout;
    GVariantIter* Actions;
    GVariant* Hints;
    // The &s strings are borrowed from Parameters and stay valid only during this call. The action
    // iterator and the hints reference are owned here, which is why both are freed just below.
    g_variant_get(Parameters, "(&su&s&s&sas@a{sv}i)", &App, &Replaces, &Icon, &Summary, &Body, &Actions, &Hints,
                  &Timeout);
    nlohmann::json ActionList = nlohmann::json::array();
    const gchar* Action;
    while (g_variant_iter_next(Actions, "&s", &Action)) ActionList.push_back(Action);
    g_variant_iter_free(Actions);
    g_variant_unref(Hints);
    // A nonzero replaces id is reused as is. For example, the first Notify with 0 gets 1 and
    // NextId becomes 2; a later Notify replacing 1 answers 1 and leaves NextId at 2.
    const guint32 Id = Replaces ? Replaces : Server->NextId++;
    Server->Write({{"event", "notify"}, {"id", Id}, {"app", App}, {"icon", Icon}, {"summary", Summary},
                   {"body", Body}, {"actions", ActionList}, {"timeout", Timeout}});
    // The reply goes out before the click is scheduled, so the caller already holds the id when
    // ActionInvoked arrives.
    g_dbus_method_invocation_return_value(Invocation, g_variant_new("(u)", Id));
    // An empty ClickTitle never matches. Only the summary (title) is compared, while it is still
    // borrowed from Parameters.
    if (!Server->ClickTitle.empty() && Server->ClickTitle == Summary)
      g_timeout_add(Server->ClickDelayMs, &Click, new TClick{Server, Id});
  } else {
    // Any other method name is answered with the standard unknown-method error.
    g_dbus_method_invocation_return_dbus_error(Invocation, "org.freedesktop.DBus.Error.UnknownMethod", Method);
  }
}

gboolean Quit(gpointer Loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(Loop));
  return G_SOURCE_REMOVE;
}

} // namespace

// Exits 2 without a log path and 1 when there is no session bus; otherwise runs until SIGTERM or
// SIGINT and exits 0.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s LOG [--click TITLE] [--click-delay-ms N]\n", argv[0]);
    return 2;
  }
  TServer Server;
  // Append mode keeps the lines of earlier runs that used the same log.
  Server.Log.open(argv[1], std::ios::app);
  // Options are read as flag and value pairs; an unknown flag is skipped with its value, and a
  // last flag with no value is ignored.
  for (int I = 2; I + 1 < argc; I += 2) {
    if (std::strcmp(argv[I], "--click") == 0) Server.ClickTitle = argv[I + 1];
    else if (std::strcmp(argv[I], "--click-delay-ms") == 0) Server.ClickDelayMs = std::stoul(argv[I + 1]);
  }
  GError* Error = nullptr;
  Server.Connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
  if (!Server.Connection) {
    std::fprintf(stderr, "no session bus: %s\n", Error->message);
    return 1;
  }
  GDBusNodeInfo* Node = g_dbus_node_info_new_for_xml(Introspection, nullptr);
  // Static so the table outlives the registration that keeps pointing at it.
  static const GDBusInterfaceVTable VTable{&MethodCall, nullptr, nullptr, {}};
  g_dbus_connection_register_object(Server.Connection, "/org/freedesktop/Notifications", Node->interfaces[0],
                                    &VTable, &Server, nullptr, nullptr);
  GMainLoop* Loop = g_main_loop_new(nullptr, false);
  // The "ready" line is written only once the name is acquired, so a test can wait for it before
  // sending notifications.
  g_bus_own_name_on_connection(
      Server.Connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer Data) { static_cast<TServer*>(Data)->Write({{"event", "ready"}}); },
      [](GDBusConnection*, const gchar*, gpointer Data) {
        static_cast<TServer*>(Data)->Write({{"event", "name lost"}});
      },
      &Server, nullptr);
  // Both signals stop the main loop, after which the loop, node info and connection are released.
  g_unix_signal_add(SIGTERM, &Quit, Loop);
  g_unix_signal_add(SIGINT, &Quit, Loop);
  g_main_loop_run(Loop);
  g_main_loop_unref(Loop);
  g_dbus_node_info_unref(Node);
  g_object_unref(Server.Connection);
  return 0;
}
