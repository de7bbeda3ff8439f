#pragma once
// The tray icon as a StatusNotifierItem: an object on the session bus that the desktop's watcher lists and its
// tray host draws, with the menu exported beside it. It follows the watcher: registers when one appears (again
// after a restart) and reports whether a host is there to show it.
#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DbusMenuExport.h"
#include "TrayIconImages.h"

namespace Lanternfold {

struct TStatusNotifierEvents {
  std::function<void()> Activate;      // the host's primary action on the icon
  std::function<void()> ContextMenu;   // the host asks the program to show the menu itself
  std::function<void(int Id)> MenuClick;
  std::function<void()> WatcherChange; // a watcher appeared or went, or its hosts changed
};

class TStatusNotifierItem {
public:
  static constexpr const char* KObjectPath = "/StatusNotifierItem";
  static constexpr const char* KMenuPath = "/StatusNotifierItem/Menu";

  // Events are raised inside bus calls on the thread that runs the default main context (the UI thread); the
  // owner defers what it does with them.
  explicit TStatusNotifierItem(TStatusNotifierEvents Events);
  ~TStatusNotifierItem();
  TStatusNotifierItem(const TStatusNotifierItem&) = delete;
  TStatusNotifierItem& operator=(const TStatusNotifierItem&) = delete;

  // Connects to the session bus and starts following the watcher; false when there is no session bus.
  bool Connect();
  bool WatcherPresent() const { return !FWatcherOwner.empty(); }
  // A watcher runs and says a tray host is registered with it.
  bool HostAvailable() const { return !FWatcherOwner.empty() && FHostRegistered; }

  // Shown: exported and registered (Status "Active"); hidden: "Passive". The item is exported on the first show.
  void SetShown(bool Shown);
  void SetHint(const std::string& Hint);
  // The icon's pixmaps; none: the themed IconName stands in.
  void SetIcon(std::vector<TIconPixmap> Pixmaps);
  void SetMenu(const TMenu& Menu);

private:
  void Export();
  void Register();
  void ReadHostRegistered();
  void EmitSignal(const char* Name, GVariant* Parameters = nullptr);
  GVariant* PixmapsVariant() const;
  GVariant* Property(const char* Name) const;

  static void OnMethodCall(GDBusConnection*, const char* Sender, const char* Path, const char* Interface,
                           const char* Method, GVariant* Parameters, GDBusMethodInvocation* Invocation, void* Self);
  static GVariant* OnGetProperty(GDBusConnection*, const char* Sender, const char* Path, const char* Interface,
                                 const char* Property, GError** Error, void* Self);
  static void OnWatcherAppeared(GDBusConnection*, const char* Name, const char* Owner, void* Self);
  static void OnWatcherVanished(GDBusConnection*, const char* Name, void* Self);
  static void OnWatcherSignal(GDBusConnection*, const char* Sender, const char* Path, const char* Interface,
                              const char* Signal, GVariant* Parameters, void* Self);
  static void OnNameAcquired(GDBusConnection*, const char* Name, void* Self);

  TStatusNotifierEvents FEvents;
  GDBusConnection* FConnection = nullptr;
  GCancellable* FCancellable = nullptr; // ends the answers of calls still running when the item goes
  bool FConnectTried = false;
  unsigned FWatchId = 0, FSignalId = 0, FObjectId = 0, FNameId = 0;
  std::string FBusName;         // org.kde.StatusNotifierItem-<pid>-1, owned once exported
  bool FNameOwned = false;
  std::string FWatcherOwner;    // unique name of the running watcher; empty: none
  std::string FRegisteredWith;  // the watcher owner the item last registered with
  bool FHostRegistered = false;
  bool FShown = false;
  std::string FHint;
  std::vector<TIconPixmap> FPixmaps;
  TMenu FMenu;
  std::unique_ptr<TDbusMenuExport> FMenuExport;
};

} // namespace Lanternfold
