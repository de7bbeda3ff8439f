#pragma once
// The bridge's system calls: web.system.getSysInfo (the system information report) and web.system.notification
// (a desktop notification whose click comes back to the page as web.events.onNotificationClick and raises the
// main window).
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "bridge/BridgeRoutes.h"
#include "platform/INotifications.h"
#include "system/SystemInfo.h"

namespace Lanternfold {

// What the calls need of the main window.
struct TSystemCallsHost {
  std::function<std::string()> ApplicationTitle;          // the settings' application title
  std::function<void(const std::string&)> RunInPage;      // runs an event script in the main page
  std::function<void()> RaiseWindow;                      // the window's activation request
};

// The longest texts a notification carries, in UTF-16 code units: its source (the application title and
// " Notification"), its body and its title.
inline constexpr size_t NotificationSourceLimit = 127;
inline constexpr size_t NotificationBodyLimit = 255;
inline constexpr size_t NotificationTitleLimit = 63;

// Text cut to at most Limit UTF-16 code units, never inside a character.
std::string CutToCodeUnits(const std::string& Text, size_t Limit);

class TSystemCalls : public INotificationEvents {
public:
  using TSourcesMaker = std::function<TSystemSources()>;
  TSystemCalls(INotifications& Notifications, TSystemCallsHost Host, TSourcesMaker Sources = &TSystemSources::Local,
               TMachineIdentifierCache& Cache = ProcessIdentifierCache());
  ~TSystemCalls() override;
  TSystemCalls(const TSystemCalls&) = delete;
  TSystemCalls& operator=(const TSystemCalls&) = delete;
  TBridgeRoutes Routes();

  std::string GetSysInfo(const nlohmann::json& Request);
  std::string Notification(const nlohmann::json& Request);
  // Shows the notification and remembers its name; raises EHostError when no notification service took it.
  void ShowToastNotification(const std::string& Title, const std::string& Body, const std::string& Name);
  // A click on any notification reports the latest name (only one is remembered) and raises the main window.
  void NotificationClicked() override;
  const std::string& LastNotificationName() const { return FLastNotificationName; }

private:
  INotifications& FNotifications;
  TSystemCallsHost FHost;
  TSourcesMaker FSources;
  TMachineIdentifierCache& FCache;
  std::string FLastNotificationName;
};

} // namespace Lanternfold
