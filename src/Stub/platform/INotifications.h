#pragma once
// Desktop notifications: a short message with a title and a body that the desktop shows for a while. On Linux
// desktops they go to the session bus's notification service (org.freedesktop.Notifications), and a click on a
// notification is its default action.
#include <string>

namespace Lanternfold {

// One notification as the host hands it over; the texts are already cut to their lengths.
struct TNotification {
  std::string Source; // who sends it (shown by the desktop as the sending application)
  std::string Title;
  std::string Body;
  unsigned DisplayMs = 5000;  // how long the desktop is asked to show it
  unsigned LifetimeMs = 6000; // after this the host withdraws it, whether the desktop still shows it or not
};

// Events of the notifications, raised on the UI thread.
class INotificationEvents {
public:
  virtual ~INotificationEvents() = default;
  // The user clicked a notification this program showed (its default action).
  virtual void NotificationClicked() = 0;
};

class INotifications {
public:
  virtual ~INotifications() = default;
  // Where clicks go (null: nowhere). The owner of the handlers sets itself while it exists.
  virtual void SetEvents(INotificationEvents* Events) = 0;
  // Shows a notification and withdraws it after its lifetime without holding up the caller meanwhile. False
  // when no notification service took it (none runs, or it refused the request).
  virtual bool Show(const TNotification& Notification) = 0;
};

} // namespace Lanternfold
