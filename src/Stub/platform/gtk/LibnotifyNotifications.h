#pragma once
// Desktop notifications through libnotify (org.freedesktop.Notifications on the session bus). Each notification
// carries a default action, which the desktop invokes when the user clicks the notification; a GLib timeout
// withdraws it when its lifetime ends, so nothing waits on the UI thread meanwhile.
#include <list>

#include "platform/INotifications.h"

typedef struct _NotifyNotification NotifyNotification;

namespace Lanternfold {

class TLibnotifyNotifications : public INotifications {
public:
  TLibnotifyNotifications() = default;
  ~TLibnotifyNotifications() override;
  TLibnotifyNotifications(const TLibnotifyNotifications&) = delete;
  TLibnotifyNotifications& operator=(const TLibnotifyNotifications&) = delete;

  void SetEvents(INotificationEvents* Events) override { FEvents = Events; }
  bool Show(const TNotification& Notification) override;

private:
  // A notification the desktop may still show: kept (and its click still heard) until its lifetime ends.
  struct TShown {
    TLibnotifyNotifications* Owner;
    NotifyNotification* Note;
    unsigned Timer;
  };
  static void DefaultAction(NotifyNotification* Note, char* Action, void* Data);
  static int LifetimeEnded(void* Data);
  void Withdraw(std::list<TShown>::iterator Shown);

  INotificationEvents* FEvents = nullptr;
  std::list<TShown> FShown;
};

} // namespace Lanternfold
