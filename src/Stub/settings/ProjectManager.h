#pragma once
// The application settings document: its in-memory model (TProjectItem), the table that ties each JSON key
// to its field, and the owner that loads the enciphered SETTINGS resource at start (TProjectManager).
//
// Every setting is held as the text the document gave ("900", "True", "1.0"); consumers convert and test it
// where they use it. The one exception is FRequireInternet, a truth value.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/MyCollectionUnit.h"

namespace Lanternfold {

class TProjectItem : public TMyObject {
public:
  std::string FAppTitle;
  std::string FProjectFilePath; // not part of the document
  std::string FVersion;
  std::string FGUID;
  std::string FBuilder;
  std::string FCompany;
  std::string FAuthor;
  std::string FCopyright;
  std::string FDescription;
  std::string FWebsite;
  std::string FEmail;
  std::string FHomePage;
  std::string FAppIconFile;
  std::string FWinWidth;
  std::string FWinHeight;
  std::string FWinTitle;
  std::string FWinStayOnTop;
  std::string FWinShowMinBtn;
  std::string FWinShowMaxBtn;
  std::string FWinResizable;
  std::string FWinFullScreen;
  std::string FWinFrameless;
  std::string FUseTrayIcon;
  std::string FStyle;
  std::string FBackgroundImg;
  std::string FAppMargin;
  std::string FAboutBackImg;
  std::string FAboutBrandImage;
  std::string FAutoPlay;
  std::string FDisableWebSecurity;
  std::string FSaveUserWinPos;
  std::string FCenterWin;
  std::string FBrowserArgs;
  std::string FClearCache;
  std::string FDelUserDataFolder;
  std::string FDeveloper;
  std::string FDisableAboutFrm;
  std::string FAllStyles;
  std::string FAllLanguages;
  std::string FEscExit;
  std::string FMinToTrayOnClose;
  std::string FStartupBehavior;
  std::string FUseStyleFontColor;
  std::string FUseShadow;
  std::string FShadowColor;
  std::string FShadowAlpha;
  std::string FShadowOffsetY;
  std::string FShadowOffsetX;
  std::string FShadowBlur;
  std::string FPopupAction;
  std::string FUserAgent;
  std::string FTargetLanguage;
  std::string FBrowserColorScheme;
  std::string FNoBranding;
  std::string FJavaScript;
  std::string FJavaScript2;
  std::string FJavaScript3;
  std::string FContextMenu;
  std::string FTitleType;
  std::string FOneInstance;
  std::string FWin32;
  std::string FWin64;
  std::string FUseStatusBar;
  std::string FUseSaveAsDownloader;
  std::string FZoomFactor;
  std::string FUseUrlInput;
  // "True": a top-level navigation to a packaged address that names no file and has no extension is answered with
  // the home page (apps with a client-side router); "False" keeps the not-found answer.
  std::string FSpaFallback;
  bool FRequireInternet = true;
  std::string FContentHash;
  std::string FAppCompileTime;

  // Title and window caption from AAppProject, version and guid as given, a new content key, and every
  // other setting at its default.
  TProjectItem(const std::string& AAppProject, const std::string& AVersion, const std::string& AGUID);

  bool operator==(const TProjectItem&) const = default;

  // A new GUID text: 32 upper-case hexadecimal digits grouped 8-4-4-4-12 between braces, from the
  // cryptographic random source. Fails with EHostError when the source has no randomness to give.
  static std::string NewGUIDText();
};

// One text setting of the document: its section ("" for the top level of "project", else "window", "ui",
// "browser", "advanced" or "compiler"), its JSON key, and the field that holds it. The table is in the
// writer's order; requireInternet, the one truth value, is not in it.
struct TSettingsKey {
  std::string_view Section;
  std::string_view Key;
  std::string TProjectItem::*Field;
};
std::span<const TSettingsKey> SettingsKeys();

class TProjectManager {
public:
  std::vector<std::unique_ptr<TProjectItem>> FProjects; // stays empty in the host
  std::string FProjectsFolder;
  std::unique_ptr<TProjectItem> FCurrent; // never null
  std::string FCurrentProjectPath;

  TProjectManager();

  const TProjectItem& Current() const { return *FCurrent; }
  TProjectItem& Current() { return *FCurrent; }

  // Replaces the current settings with the document in the named RCDATA resource of the running program
  // (names compare without regard to letter case). False when the resource is missing, cannot be
  // deciphered into text, is empty or is not a readable settings document.
  bool LoadProjectFromResource(const std::string& ResourceName);
  // The same load from already deciphered bytes (UTF-8, a leading byte-order mark allowed). ResourceName
  // only names the document in traces.
  bool LoadProjectFromText(const std::string& Text, const std::string& ResourceName);
  // Completes the current settings when the resource text is not JSON; the lines are not interpreted.
  bool LoadLegacyProjectFromResource(const std::vector<std::string>& Lines);

  // Fills Project from a parsed document root. True when the "project" object was found and read without
  // error; otherwise traces the reason and returns false, leaving the fields read so far. ProjectPath, when
  // set, is the project file that a relative homePage is resolved against.
  static bool JSONToProject(const nlohmann::json& JSONObj, TProjectItem& Project,
                            const std::string& ProjectPath = std::string());
  // The canonical document for Project, keys in the writer's order.
  static nlohmann::ordered_json ProjectToJSON(const TProjectItem& Project);
  // The bytes the packager stores as the SETTINGS resource: the canonical document as UTF-8 JSON text,
  // enciphered under the settings password.
  static std::vector<uint8_t> EncipherSettingsDocument(const TProjectItem& Project);

private:
  bool ReadDocumentText(const std::string& Text, const std::string& ResourceName);
  bool FailLoad(const std::string& ResourceName, const char* Reason);
};

} // namespace Lanternfold
