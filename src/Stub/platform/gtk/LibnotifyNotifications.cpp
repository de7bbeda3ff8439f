#include "platform/gtk/LibnotifyNotifications.h"

#include <libnotify/notify.h>

#include "Diagnostics.h"

namespace Lanternfold {

TLibnotifyNotifications::~TLibnotifyNotifications() {
  // Notifications still showing are withdrawn with the program: their click would reach nobody.
  while (!FShown.empty()) {
    g_source_remove(FShown.front().Timer);
    Withdraw(FShown.begin());
  }
  if (notify_is_initted()) notify_uninit();
}

bool TLibnotifyNotifications::Show(const TNotification& Notification) {
  if (!notify_is_initted() && !notify_init(Notification.Source.c_str())) {
    Trace("Notifications: libnotify could not start");
    return false;
  }
  NotifyNotification* Note =
      notify_notification_new(Notification.Title.c_str(), Notification.Body.c_str(), "dialog-information");
  notify_notification_set_app_name(Note, Notification.Source.c_str());
  notify_notification_set_timeout(Note, static_cast<int>(Notification.DisplayMs));
  // The click is reported to this object, which outlives every notification it shows.
  notify_notification_add_action(Note, "default", "Open", &TLibnotifyNotifications::DefaultAction, this, nullptr);
  // The list keeps its nodes in place, so the node's address is the timeout's data.
  auto Shown = FShown.insert(FShown.end(), TShown{this, Note, 0});
  GError* Error = nullptr;
  if (!notify_notification_show(Note, &Error)) {
    Trace("Notifications: no notification service took it: ", Error ? Error->message : "unknown error");
    g_clear_error(&Error);
    g_object_unref(Note);
    FShown.erase(Shown);
    return false;
  }
  Shown->Timer = g_timeout_add(Notification.LifetimeMs, &TLibnotifyNotifications::LifetimeEnded, &*Shown);
  return true;
}

void TLibnotifyNotifications::DefaultAction(NotifyNotification*, char*, void* Data) {
  auto* Owner = static_cast<TLibnotifyNotifications*>(Data);
  if (Owner->FEvents) Owner->FEvents->NotificationClicked();
}

int TLibnotifyNotifications::LifetimeEnded(void* Data) {
  auto* Shown = static_cast<TShown*>(Data);
  TLibnotifyNotifications* Owner = Shown->Owner;
  for (auto It = Owner->FShown.begin(); It != Owner->FShown.end(); ++It)
    if (&*It == Shown) {
      Owner->Withdraw(It);
      break;
    }
  return G_SOURCE_REMOVE;
}

void TLibnotifyNotifications::Withdraw(std::list<TShown>::iterator Shown) {
  // A notification the desktop has closed already (clicked, dismissed, timed out) has a close reason; only one
  // still open is closed (libnotify would otherwise send a close request for notification 0).
  if (notify_notification_get_closed_reason(Shown->Note) == -1) {
    GError* Error = nullptr;
    if (!notify_notification_close(Shown->Note, &Error)) Trace("Notifications: close: ", Error ? Error->message : "");
    g_clear_error(&Error);
  }
  g_object_unref(Shown->Note);
  FShown.erase(Shown);
}

} // namespace Lanternfold
