/*
 * Answers the page's system calls: getSysInfo builds a report from fresh sources and the shared
 * identifier cache, and notification shows a desktop notification. The object registers itself as
 * the notifications' event receiver for its whole lifetime. It remembers the last notification's
 * name, so a click can run that name's script in the page and raise the window.
 */
#include "bridge/SystemCalls.h"

#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"

namespace Lanternfold {

// Limits count UTF-16 code units, not bytes. Example: "a😀" with Limit 2 is a, D83D, DE00; the cut
// leaves a, D83D, and the lone high surrogate is dropped, giving "a".
std::string CutToCodeUnits(const std::string& Text, size_t Limit) {
  std::u16string Units = Utf8ToUtf16(Text);
  if (Units.size() <= Limit) return Utf16ToUtf8(Units);
  Units.resize(Limit);
  // A cut between the two halves of a surrogate pair drops the first half.
  if (!Units.empty() && Units.back() >= 0xD800 && Units.back() <= 0xDBFF) Units.pop_back();
  return Utf16ToUtf8(Units);
}

TSystemCalls::TSystemCalls(INotifications& Notifications, TSystemCallsHost Host, TSourcesMaker Sources,
                           TMachineIdentifierCache& Cache)
    : FNotifications(Notifications), FHost(std::move(Host)), FSources(std::move(Sources)), FCache(Cache) {
  // Clicks arrive through NotificationClicked only while this registration holds; the destructor
  // clears it, so no event reaches a destroyed object.
  FNotifications.SetEvents(this);
}

TSystemCalls::~TSystemCalls() { FNotifications.SetEvents(nullptr); }

std::string TSystemCalls::GetSysInfo(const nlohmann::json& Request) {
  // Without an identifier that can be answered nothing is computed.
  const std::string CallbackId = RequestText(Request, "callbackId");
  if (!IsScriptIdentifier(CallbackId)) return {};
  try {
    // The report is passed as an object literal: JSON text is one.
    TSystemInfo Info(FSources(), FCache);
    return AnswerScript(CallbackId, {Info.GetSystemInfoJSON()});
  } catch (const std::exception& Error) {
    Trace("web.system.getSysInfo: ", Error.what());
    return AnswerScript(CallbackId, {ScriptNull});
  }
}

void TSystemCalls::ShowToastNotification(const std::string& Title, const std::string& Body, const std::string& Name) {
  TNotification Note;
  Note.Source = CutToCodeUnits(FHost.ApplicationTitle() + " Notification", NotificationSourceLimit);
  Note.Title = CutToCodeUnits(Title, NotificationTitleLimit);
  Note.Body = CutToCodeUnits(Body, NotificationBodyLimit);
  // The name is stored before Show, so it is kept even when Show fails and this throws.
  FLastNotificationName = Name;
  if (!FNotifications.Show(Note)) throw EHostError("No notification service took the notification");
}

std::string TSystemCalls::Notification(const nlohmann::json& Request) {
  std::string CallbackId;
  try {
    // A call without an identifier is answered under the client script's fixed name.
    CallbackId = RequestText(Request, "callbackId");
    if (CallbackId.empty()) CallbackId = "webSystemNotificationCallback";
    const std::string Name = RequestText(Request, "name");
    const std::string Title = RequestText(Request, "title");
    // Missing name or title answers a single false; success answers two trues, and a thrown error
    // answers two falses.
    if (Name.empty() || Title.empty()) return AnswerScript(CallbackId, {ScriptBool(false)});
    ShowToastNotification(Title, RequestText(Request, "body"), Name);
    return AnswerScript(CallbackId, {ScriptBool(true), ScriptBool(true)});
  } catch (const std::exception& Error) {
    Trace("web.system.notification: ", Error.what());
    return AnswerScript(CallbackId, {ScriptBool(false), ScriptBool(false)});
  }
}

void TSystemCalls::NotificationClicked() {
  // A click with no notification shown so far only raises the window.
  if (!FLastNotificationName.empty()) FHost.RunInPage(NotificationClickScript(FLastNotificationName));
  FHost.RaiseWindow();
}

TBridgeRoutes TSystemCalls::Routes() {
  return {
      {"web.system.getSysInfo", [this](const TBridgeCall& C) { return GetSysInfo(C.Request); }},
      {"web.system.notification", [this](const TBridgeCall& C) { return Notification(C.Request); }},
  };
}

} // namespace Lanternfold
