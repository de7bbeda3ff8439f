// The main window's side of the pages' menus: the menu store it owns, and the page events of menu choices.
#include "Diagnostics.h"
#include "TextUtils.h"
#include "bridge/BridgeScripts.h"
#include "bridge/ScriptMenus.h"
#include "frmMain_unit.h"

namespace Lanternfold {

std::unique_ptr<TScriptMenus> TfrmMain::MakeScriptMenus() {
  auto Menus = std::make_unique<TScriptMenus>(
      FContent, FValues.FApplicationFolder, FPlatform.Tray,
      [this](const TMenu& Menu) {
        if (FWindow) FWindow->SetMenuBar(Menu);
      },
      [this] { return SameText(Settings().FUseTrayIcon, "true"); });
  if constexpr (DebugMode) Menus->SetMemoSink([this](const std::string& Line) { MemoLine(Line); });
  return Menus;
}

// The engine runs a script asynchronously: the menu's handler returns at once and never waits for the page.
void TfrmMain::MenuBarClick(int Id) { Browser().ExecuteScript(AppMenuItemClickScript(Id)); }

void TfrmMain::ScriptTrayMenuClick(int Id) { Browser().ExecuteScript(TrayMenuItemClickScript(Id)); }

} // namespace Lanternfold
