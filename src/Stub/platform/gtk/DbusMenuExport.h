#pragma once
// The tray icon's menu exported on the session bus (com.canonical.dbusmenu, served by libdbusmenu-glib), built
// from the host's menu model. The desktop's tray draws it; a click comes back by the entry's id.
#include <functional>
#include <string>

#include "platform/MenuModel.h"

typedef struct _DbusmenuServer DbusmenuServer;
typedef struct _DbusmenuMenuitem DbusmenuMenuitem;

namespace Lanternfold {

class TDbusMenuExport {
public:
  // OnClick runs inside the bus call that reported the click; the owner defers what it does with it.
  TDbusMenuExport(std::string ObjectPath, std::function<void(int Id)> OnClick);
  ~TDbusMenuExport();
  TDbusMenuExport(const TDbusMenuExport&) = delete;
  TDbusMenuExport& operator=(const TDbusMenuExport&) = delete;

  // Replaces the exported entries (the server announces the new layout).
  void SetMenu(const TMenu& Menu);
  const std::string& ObjectPath() const { return FObjectPath; }

private:
  void AddEntries(DbusmenuMenuitem* Parent, const TMenu& Entries, bool ParentLive);
  static void OnItemActivated(DbusmenuMenuitem* Item, unsigned Timestamp, void* Self);

  std::string FObjectPath;
  std::function<void(int Id)> FOnClick;
  DbusmenuServer* FServer = nullptr;
  DbusmenuMenuitem* FRoot = nullptr;
};

} // namespace Lanternfold
