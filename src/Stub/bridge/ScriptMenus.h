#pragma once
// Menus the pages define: the main window's menu bar and the tray icon's menu, described in JSON by the four
// calls web.appMenu.createMenu / updateMenu and web.trayMenu.createMenu / updateMenu, with menu images taken
// from the packaged files or from disk.
//
// Each menu is kept here as a tree of items plus a map from item id to the item's place in the tree. Items are
// only ever appended (the tray menu is also emptied as a whole by its createMenu), so a place, once taken, stays
// valid. After every change the whole tree is handed to the window or the tray icon as a TMenu; menus are small,
// and the backends rebuild their widgets from it.
//
// Images are loaded once per path as written in the item JSON (the index cache) into one collection shared by
// both menus; an item refers to its image by index, and the TMenu handed out carries the image's bytes. With a
// memo sink set (development builds), the image operations and the menu-bar build write their trace lines.
#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bridge/BridgeRoutes.h"
#include "content/ContentStore.h"
#include "platform/ITrayIcon.h"
#include "platform/MenuModel.h"

namespace Lanternfold {

// One item of a page's menu as the host keeps it.
struct TScriptMenuItem {
  int Id = -1; // the number a click reports (separators keep -1)
  bool Separator = false;
  std::string Caption;
  bool Enabled = true;
  int ImageIndex = -1; // index into the image collection; -1: no image
  std::vector<TScriptMenuItem> Items;
};

// One of the two menus: its top-level items and the id map (id -> indexes from the top level down).
struct TScriptMenu {
  std::vector<TScriptMenuItem> Items;
  std::unordered_map<int, std::vector<size_t>> Ids;
};

// An image of the collection: the name it was added under and the image file's bytes.
struct TMenuImage {
  std::string Name;
  std::string Bytes;
};

class TScriptMenus {
public:
  // Content: the packaged files; ProgramFolder: the folder of the program, ending in "/" (relative image paths
  // on disk are taken from there). ShowMenuBar receives the whole menu bar after every change. Tray is the tray
  // icon; TrayIconEnabled tells whether the settings enable it (ui.useTrayIcon), in which case the built-in tray
  // menu stays attached and the page's tray menu is kept but never shown.
  TScriptMenus(const TContentStore& Content, std::string ProgramFolder, ITrayIcon& Tray,
               std::function<void(const TMenu&)> ShowMenuBar, std::function<bool()> TrayIconEnabled);
  TScriptMenus(const TScriptMenus&) = delete;
  TScriptMenus& operator=(const TScriptMenus&) = delete;

  // Debug-memo lines go to Sink (leave it unset when there is no memo).
  void SetMemoSink(TMemoSink Sink) { FMemo = std::move(Sink); }

  // The web.appMenu and web.trayMenu request types and their handlers. The tray menu's createMenu route makes
  // the tray icon visible before the handler runs.
  TBridgeRoutes Routes();

  // The four handlers. Each returns the answer script; empty text for a request without a callbackId, which
  // then changes nothing. None throws.
  std::string CreateAppMenu(const nlohmann::json& Request);
  std::string UpdateAppMenu(const nlohmann::json& Request);
  std::string CreateTrayMenu(const nlohmann::json& Request);
  std::string UpdateTrayMenu(const nlohmann::json& Request);

  // The menus as the backends receive them.
  TMenu MenuBar() const { return ToMenu(FAppMenu.Items); }
  TMenu TrayMenu() const { return ToMenu(FTrayMenu.Items); }
  const TScriptMenu& AppMenuTree() const { return FAppMenu; }
  const TScriptMenu& TrayMenuTree() const { return FTrayMenu; }
  // True when the tray icon shows the page's menu (the settings do not enable the tray icon); the window then
  // hands the tray's menu clicks to the page as tray-menu events.
  bool ShowsTrayMenu() const { return !FTrayIconEnabled(); }

  // Image operations.
  // True when the binary files of the store hold Path in one of its four forms: as given, with "/" turned into
  // "\", without a leading "/", and both.
  bool ImageExistsInVFS(std::string_view Path) const;
  // The first of those forms that is packaged; else the program folder + Path when a regular file is there;
  // else Path unchanged.
  std::string ResolveImagePath(const std::string& Path) const;
  // Adds the packaged binary file Path to the collection under that name; its index, or -1.
  int LoadImageFromVFSToCollection(const std::string& Path);
  // The image for an item's image path: the cached index when this path was loaded before, else loaded from
  // the store or the disk (via ResolveImagePath; a full path, a regular file of at most KMaxImageFileSize bytes)
  // and cached; -1 when there is none.
  int LoadImageIntoCollection(const std::string& Path);
  const std::vector<TMenuImage>& Images() const { return FImages; }

  // Largest image file read from disk, and deepest nesting of submenus a description may have.
  static constexpr uint64_t KMaxImageFileSize = 16u << 20;
  static constexpr size_t KMaxMenuDepth = 32;

private:
  enum class TMenuKind { App, Tray };
  TMenu ToMenu(const std::vector<TScriptMenuItem>& Items) const;
  TScriptMenu& Menu(TMenuKind Kind) { return Kind == TMenuKind::App ? FAppMenu : FTrayMenu; }
  // updateMenu of either menu: the two differ only in their answer texts.
  std::string UpdateMenu(TMenuKind Kind, const nlohmann::json& Request);
  // Builds one entry described by Description below the item at ParentPath (empty: the top level).
  void BuildEntry(TMenuKind Kind, const std::vector<size_t>& ParentPath, const nlohmann::json& Description);
  void UpdateEntries(TMenuKind Kind, const nlohmann::json& Entries);
  // Sets an item's image from its image path; writes the menu-bar trace lines.
  void SetItemImage(TMenuKind Kind, TScriptMenuItem& Item, const std::string& ImagePath);
  // Runs Work, which changes the menu, then hands the menu to the window or the tray, also when Work fails
  // part way (what was built before the error stays and shows).
  template <typename TWork>
  void ChangeMenu(TMenuKind Kind, TWork&& Work);
  void Publish(TMenuKind Kind);
  int LoadImageFile(const std::string& Path);
  template <typename... TParts>
  void Memo(const TParts&... Parts) const;

  const TContentStore& FContent;
  std::string FProgramFolder;
  ITrayIcon& FTray;
  std::function<void(const TMenu&)> FShowMenuBar;
  std::function<bool()> FTrayIconEnabled;
  TMemoSink FMemo;
  TScriptMenu FAppMenu;
  TScriptMenu FTrayMenu;
  bool FMenuBarHasImages = false; // the menu bar was given the image list (its first createMenu)
  std::vector<TMenuImage> FImages;
  std::unordered_map<std::string, int> FImageIndexMap; // image path as written -> index
};

} // namespace Lanternfold
