#pragma once
// The main window's logic: brings the subsystems up in their fixed order, owns what the window owns, answers
// the single-instance channel and runs the close sequence. It reaches the toolkit, the engine and the system
// only through the platform interfaces.
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "FolderWatch.h"
#include "bridge/BridgeRoutes.h"
#include "chrome/WindowChrome.h"
#include "content/ContentStore.h"
#include "forms/ChildForm.h"
#include "platform/TPlatform.h"
#include "settings/Language.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

class TBrowserCommands;
class TFileDialogs;
class TFileOperations;
class TNetworkTransfers;
class TRegistryCalls;
class TScriptMenus;
class TShellCommands;
class TStyleCommands;
class TSystemCalls;
class TVariablesStore;
class TWindowCommands;

// Values computed once during start-up and read by the subsystems.
struct TProcessValues {
  std::string FApplicationFolder;  // folder of the running executable, with trailing separator
  std::string FTempFolder;         // system temporary folder, with trailing separator
  std::string FWorkingFolder;      // temporary folder + identity; created at start, deleted at exit
  std::string FAppIdentity;        // guid of the settings document
  std::string FContentKey;         // contentHash, or guid when contentHash is blank
  std::string FRegistryBase;       // "Software\Quillmoor\Lanternfold\" + guid
  std::string FProfileRoot;        // local application data + "Quillmoor/Lanternfold/" + guid, with separator
  std::string FWindowClassName;
};

// Computes the process-wide values from the settings and the environment. A guid that is blank or could
// leave the parent folder ("..", separators) never names a folder: the working and profile folders then use
// the window class name, so the exit sequence can never remove the temporary folder itself.
TProcessValues ComputeProcessValues(const TProjectItem& Settings, const IProcessEnvironment& Environment,
                                    const std::string& WindowClassName);

// The style applied at start: a style file, else a built-in style by upper-cased name.
struct TStyleChoice {
  enum TKind { BuiltIn, File } Kind = BuiltIn;
  std::string Name;
};
struct TCommandLine;
TStyleChoice ChooseStartStyle(const TCommandLine& CommandLine, const TProjectItem& Settings);

// The engine's user-data folder inside the profile root.
std::string UserDataFolder(const TProcessValues& Values);

class TfrmMain : public IMainWindowEvents,
                 public IInstanceReceiver,
                 public IBrowserEvents,
                 public IAskingDocument,
                 public ITrayIconEvents {
public:
  TfrmMain(TPlatform& Platform, std::unique_ptr<TProjectManager> ProjectManager, const std::string& ClassName);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // Brings the subsystems up in order. False when start-up ended the program (ExitCode says how).
  bool FormCreate();
  // Shows the window after FormCreate (unless the user chose to start hidden in the tray).
  void ShowAtStart();
  int ExitCode() const { return FExitCode; }

  // Window events.
  void FormShow() override;
  void FormCloseQuery(bool& CanClose) override;
  void FormClose() override;
  void DebugMemoDblClick() override;
  // Page menus (frmMain_menus.cpp): a choice in the page's menu bar, and one in the page's tray menu, which the
  // tray's menu click hands over while the tray shows the page's menu (ScriptMenus().ShowsTrayMenu()). Each
  // runs the page's menu event without waiting for the page.
  void MenuBarClick(int Id) override;
  void ScriptTrayMenuClick(int Id);
  TScriptMenus& ScriptMenus() { return *FScriptMenus; }
  // The close box ends the program when closing does not hide to the tray.
  void SystemCloseCommand() override;
  // Lets the next close request end the program, then closes ("Exit", "web.app.close").
  void ExitApplication();
  // Ends the program as ExitApplication does, once the message being handled is answered; the program is then
  // started again with Arguments (RestartArguments) after this window has let go of its instance name, working
  // folder and browser profile, so the new instance finds no old one to hand over to or race with.
  void RestartWithArguments(std::vector<std::string> Arguments);
  const std::vector<std::string>& RestartArguments() const { return FRestartArguments; }
  // Bring-up routine: shows the window if hidden, restores and raises it.
  void BringTheWindowUp();

  // Window chrome (frmMain_chrome.cpp): dressing, user choices, placement, tray, minimising and the fade-in.
  // The user minimised the application: with the tray in use and minimize to tray on, it hides in the tray.
  void ApplicationMinimize() override;
  void FormResize() override;
  // "Minimize to Tray" (context menu): turns minimize to tray on and minimises the application.
  void MinimizeToTray();
  // Minimises the application as its minimise button does.
  void MinimizeApplication();
  void TrayIconActivate() override;
  void TrayMenuClick(int Id) override;
  const TUserChoices& UserChoices() const { return FChoices; }
  const TShadowSettings& ShadowSettings() const { return FShadow; }
  // The built-in tray menu as the tray shows it now (captions from the language table).
  TMenu PresetTrayMenu() const;
  // Whether the message loop shows the window at start (not when it starts hidden in the tray).
  bool StartsHidden() const { return FStartHidden; }

  // Browser start-up and navigation (frmMain_browser.cpp).
  void PrepareBrowserEngine();
  void ChooseStartAddress();
  void Timer1Timer();
  void WVBrowser1AfterCreated() override;
  void WVBrowser1InitializationError(const std::string& ErrorText) override;
  void WVBrowser1NavigationStarting(const std::string& Uri) override;
  void WVBrowser1ContentLoading() override;
  void WVBrowser1DOMContentLoaded() override;
  void WVBrowser1NavigationCompleted(bool Success) override;
  void WVBrowser1DocumentTitleChanged() override;
  void WVBrowser1WebMessageReceived(const std::string& Text) override;
  TWebResourceResponse WVBrowser1WebResourceRequested(const std::string& Uri) override;
  TWebResourceResponse WVBrowser1DocumentRequested(const std::string& Uri) override;
  // Pop-ups (frmMain_popups.cpp): acts by advanced.popupAction.
  void WVBrowser1NewWindowRequested(TNewWindowRequest& Request) override;
  // The child windows opened from the main window's pages (each owns those opened from its own).
  const TChildForms& ChildForms() const { return *FChildForms; }
  const std::string& StartAddress() const { return FStartAddress; }

  // Downloads (frmMain_downloads.cpp): save-as by browser.useSaveAsDownloader, else the Downloads folder.
  void WVBrowser1DownloadStarting(TDownloadStart& Download) override;
  void WVBrowser1DownloadFinished(const TDownloadOutcome& Outcome) override;
  // Shows "Save File As" for a starting download and answers it (a path, or cancelled).
  bool ShowSaveAsForDownload(TDownloadStart& Download);
  // Context menu and its commands (frmMain_menu.cpp), by browser.contextmenu.
  void WVBrowser1ContextMenuRequested(TContextMenuRequest& Request) override;
  // The commands of the application's own context menu, BrowsePopupMenu; each entry's id is its command.
  enum TBrowseCommand {
    cmdAbout = 1, cmdLanguage, cmdHelp, cmdCut, cmdCopy, cmdPaste, cmdUndo, cmdRedo, cmdHome, cmdBack, cmdForward,
    cmdTakeScreenshot, cmdPrint, cmdMinimizeToTray, cmdExitApplication
  };
  TMenu BrowsePopupMenu() const;
  void BrowsePopupMenuClick(int Command);
  void Help1Click();
  void TakeScreenshot1Click();
  void Language1Click();
  // Later work wires these: the About window and hiding to the tray.
  void About1Click();
  void MinimizeToTray1Click();
  // Keyboard (frmMain_keys.cpp): the accelerator steps, then the address prompt.
  void WVBrowser1AcceleratorKeyPressed(TAcceleratorKey& Key) override;
  // The drag panel's show (true) and hide (false), set by whoever makes the panel; none: no panel.
  void SetDragPanel(std::function<void(bool Show)> ShowOrHide) { FDragPanel = std::move(ShowOrHide); }
  bool BrowserExpanded() const { return FBrowserExpanded; }

  // Edge pop-out and drag mode (frmMain_popout.cpp).
  // "Use Popout": flips the choice; the edge poll runs exactly while it is on.
  void UsePopout1Click();
  // One step of the edge poll: the pointer at the chosen edge brings the window up, leaving it hides it again.
  void CheckMousePosition();
  bool EdgePollRunning() const { return FMouseTimer != 0; }

  // Single-instance channel.
  int32_t InstanceMessageReceived(const TInstanceMessage& Message) override;

  // Debug memo line (development builds only).
  void MemoLine(const std::string& Line);

  const TProjectItem& Settings() const { return FProjectManager->Current(); }
  const TProcessValues& Values() const { return FValues; }
  bool ExitRequested() const { return FExitRequested; }
  IMainWindow& Window() { return *FWindow; }
  const TContentStore& Content() const { return FContent; }
  // The way back to the document whose message is being handled, for handlers that answer later.
  TAnswerChannel AskingDocument() override;
  // The page's named values, kept across navigations until the program ends.
  TVariablesStore& GlobalVariables() { return *FGlobalVariables; }

private:
  void CreateWorkingFolder();
  void ApplyStartStyle();
  void ApplyBuiltInStyle(const std::string& Name);
  void CreateProfileRoot();
  bool CheckInternetRequirement();
  void CreateBrowserNow();
  void StartProgress();
  void StopProgress();
  void LoadPackagedContent();
  // Stores the enciphered files beside the program once their worker has read them (waits for it when it
  // has not finished); does nothing after the first call. Runs before the first navigation and before any
  // request or page message is answered, so every reader of the store sees it complete.
  void CompletePackagedContent();
  void StartFadeIn();
  void FadeInTick(uint64_t Start);
  void DressWindow();
  void ApplyUserChoices();
  void PlaceWindow();
  void ApplyWindowIcon();
  void RegisterTrayCaptions();
  void UpdateTrayMenu();
  void ApplyRunAtLogin(bool On);
  // Hides the window to the tray (the icon shows); where the desktop has no tray it is minimised instead.
  void HideToTray();
  void SaveWindowState();
  IBrowserEngine& Browser() { return FWindow->Browser(); }
  std::string ClientScript() const;
  std::string LanguageText(const std::string& Code) const;

  // Script bridge (frmMain_bridge.cpp). A handler takes the parsed request and returns its answer script
  // (empty text: no answer).
  // Gathers a namespace's routes into the dispatcher's table.
  void AddRoutes(TBridgeRoutes Routes);
  void HandlePlainCommand(const std::string& Text);
  void AnswerPage(const std::string& Script);
  std::shared_ptr<IChildFormHost> MakeChildFormHost();
  std::unique_ptr<TScriptMenus> MakeScriptMenus();

  TPlatform& FPlatform;
  std::unique_ptr<TProjectManager> FProjectManager;
  // The packaged files; declared before the window so the engine never outlives bytes it serves.
  TContentStore FContent;
  std::unique_ptr<IMainWindow> FWindow;
  // The worker reading the enciphered files beside the program (LoadPackagedContent); waited for, at the
  // latest, when the window goes.
  std::future<TContentStore::TExternalFiles> FExternalScan;
  // Child windows reach the settings and the store through FChildHost while the window exists; they are
  // declared after the window so that they go first.
  std::shared_ptr<IChildFormHost> FChildHost;
  std::unique_ptr<TChildForms> FChildForms;
  TProcessValues FValues;
  std::unique_ptr<TFileOperations> FFileOperations;
  std::unique_ptr<TVariablesStore> FGlobalVariables;
  std::unique_ptr<TNetworkTransfers> FNetworkTransfers;
  std::unique_ptr<TShellCommands> FShellCommands;
  std::unique_ptr<TRegistryCalls> FRegistryCalls;
  std::unique_ptr<TFileDialogs> FFileDialogs;
  std::unique_ptr<TSystemCalls> FSystemCalls;
  std::unique_ptr<TScriptMenus> FScriptMenus;
  std::unique_ptr<TBrowserCommands> FBrowserCommands;
  std::unique_ptr<TStyleCommands> FStyleCommands;
  std::vector<std::string> FRestartArguments; // not empty: start the program again after it has ended
  std::unique_ptr<TWindowCommands> FWindowCommands;
  // Request type -> handler, gathered from the namespaces' route lists.
  std::unordered_map<std::string_view, TBridgeHandler> FRoutes;
  // Delivers later answers to the engine; answer channels hold it weakly, so none outlives the window.
  std::shared_ptr<const std::function<void(uint64_t, const std::string&)>> FAnswerDeliver;
  bool FExitRequested = false;
  bool FBrowserExpanded = false;
  bool FListening = false;
  bool FClosed = false;
  bool FTerminating = false; // start-up asked the application to end
  int FExitCode = 0;
  std::string FStartAddress;
  uint64_t FWaitStart = 0;
  uint32_t FTimer1 = 0; // engine start poll
  uint32_t FTimer2 = 0; // progress animation
  int FProgressPosition = 0;
  bool FFadeStarted = false;
  uint32_t FFadeTimer = 0;
  bool FFadeMarginsSet = false;
  // Window chrome.
  TShadowSettings FShadow;
  TUserChoices FChoices;
  bool FRunAtStartupVisible = true;
  bool FStartHidden = false;
  TWindowState FLastWindowState = TWindowState::Normal;
  std::map<int, std::string> FTrayCaptions; // language texts that replace the English captions
  TMenuCaptions FTrayMenuCaptions;
  std::function<void(bool)> FDragPanel;
  void SetEdgePoll(bool On);
  // Ctrl+Alt with an arrow key while the drag panel is up moves the window by 5 pixels; true when it did.
  bool DragModeKey(const TAcceleratorKey& Key);
  uint32_t FMouseTimer = 0;    // the edge poll, 200 ms, running while the pop-out is on
  bool FMouseInForm = false;   // the poll brought the window up and the pointer has not left it since
  bool FMousePolling = false;  // a poll step is running (a step never nests)

  // A developer run (lanternfold-pack run): the store filled from the workspace's files on disk and, when
  // watching, refilled and the page reloaded when one of them or the workspace changes.
  void LoadDeveloperRunContent();
  void DeveloperFilesChanged(const std::vector<std::string>& Paths);
  void WatchDeveloperFiles();
  std::vector<std::string> FDeveloperSources; // the files on disk, and the workspace
  std::vector<std::string> FDeveloperFolders; // the folders holding them, watched
  std::shared_ptr<int> FDeveloperAlive;       // reports of the watch posted to a window that has gone are dropped
  // Declared last: the watch's thread stops before anything it reports to goes.
  std::unique_ptr<TFolderWatch> FDeveloperWatch;
};

} // namespace Lanternfold
