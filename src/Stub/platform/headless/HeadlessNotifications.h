#pragma once
// Test double of the desktop notifications: records what the host showed, answers from a field the test sets
// and lets tests click a notification as a user would.
#include <vector>

#include "platform/INotifications.h"

namespace Lanternfold {

class THeadlessNotifications : public INotifications {
public:
  void SetEvents(INotificationEvents* Events) override { FEvents = Events; }
  bool Show(const TNotification& Notification) override {
    if (!FServiceRuns) return false;
    FShown.push_back(Notification);
    return true;
  }

  // Test side: a click on a notification shown before.
  void Click() {
    if (FEvents) FEvents->NotificationClicked();
  }
  INotificationEvents* FEvents = nullptr;
  bool FServiceRuns = true; // false: a desktop without a notification service
  std::vector<TNotification> FShown;
};

} // namespace Lanternfold
