#include "frmMain_unit.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <thread>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "UStartUp.h"
#include "bridge/BrowserCommands.h"
#include "bridge/FileDialogs.h"
#include "bridge/FileOperations.h"
#include "bridge/NetworkTransfers.h"
#include "bridge/RegistryCalls.h"
#include "bridge/ScriptMenus.h"
#include "bridge/ShellCommands.h"
#include "bridge/StyleCommands.h"
#include "bridge/SystemCalls.h"
#include "bridge/VariablesStore.h"
#include "bridge/WindowCommands.h"
#include "content/ResourceTable.h"
#include "forms/AboutForm.h"
#include "settings/Language.h"

namespace Lanternfold {

namespace {

bool IsSafeFolderName(const std::string& Name) {
  return !Trim(Name).empty() && Name != "." && Name != ".." && Name.find_first_of("/\\") == std::string::npos &&
         Name.find('\0') == std::string::npos;
}

void RemoveFolderQuietly(const std::string& Folder) {
  std::error_code Ignored;
  std::filesystem::remove_all(Folder, Ignored);
}

} // namespace

TProcessValues ComputeProcessValues(const TProjectItem& Settings, const IProcessEnvironment& Environment,
                                    const std::string& WindowClassName) {
  TProcessValues V;
  std::filesystem::path Exe(Environment.ExecutablePath());
  V.FApplicationFolder = Exe.parent_path().string();
  if (V.FApplicationFolder.empty() || V.FApplicationFolder.back() != '/') V.FApplicationFolder += '/';
  V.FTempFolder = Environment.TempFolder();
  V.FAppIdentity = Settings.FGUID;
  V.FContentKey = Trim(Settings.FContentHash).empty() ? Settings.FGUID : Settings.FContentHash;
  V.FRegistryBase = "Software\\Quillmoor\\Lanternfold\\" + Settings.FGUID;
  V.FWindowClassName = WindowClassName;
  const std::string FolderName = IsSafeFolderName(Settings.FGUID) ? Settings.FGUID : WindowClassName;
  V.FWorkingFolder = V.FTempFolder + FolderName;
  V.FProfileRoot = Environment.LocalAppDataFolder() + "Quillmoor/Lanternfold/" + FolderName + "/";
  return V;
}

std::string UserDataFolder(const TProcessValues& Values) { return Values.FProfileRoot + "EdgeCache"; }

TfrmMain::TfrmMain(TPlatform& Platform, std::unique_ptr<TProjectManager> ProjectManager, const std::string& ClassName)
    : FPlatform(Platform), FProjectManager(std::move(ProjectManager)) {
  // The values are computed again at start-up step 3; the bridge's handlers need the program folder from the
  // start, and it does not change.
  FValues = ComputeProcessValues(Settings(), FPlatform.Environment, ClassName);
  FFileOperations = std::make_unique<TFileOperations>(FValues.FApplicationFolder, FContent);
  FGlobalVariables = std::make_unique<TVariablesStore>(FValues.FApplicationFolder);
  AddRoutes(FFileOperations->Routes());
  AddRoutes(FGlobalVariables->Routes());
  FNetworkTransfers = std::make_unique<TNetworkTransfers>(FValues.FApplicationFolder, FPlatform.Dialogs);
  AddRoutes(FNetworkTransfers->Routes());
  FShellCommands = std::make_unique<TShellCommands>(FPlatform.Shell, FPlatform.Commands);
  AddRoutes(FShellCommands->Routes());
  FRegistryCalls = std::make_unique<TRegistryCalls>(FPlatform.Registry);
  AddRoutes(FRegistryCalls->Routes());
  FFileDialogs = std::make_unique<TFileDialogs>(FPlatform.Dialogs);
  AddRoutes(FFileDialogs->Routes());
  FSystemCalls = std::make_unique<TSystemCalls>(
      FPlatform.Notifications,
      TSystemCallsHost{[this] { return Settings().FAppTitle; }, [this](const std::string& S) { AnswerPage(S); },
                       [this] { InstanceMessageReceived(TInstanceMessage{WM_USER_BRINGUP, 0, {}}); }});
  AddRoutes(FSystemCalls->Routes());
  FScriptMenus = MakeScriptMenus();
  AddRoutes(FScriptMenus->Routes());
  FWindowCommands = std::make_unique<TWindowCommands>(
      TWindowCommandsHost{[this]() -> IMainWindow& { return *FWindow; }, [this] { MinimizeApplication(); },
                          [this] { return FPlatform.Application.WorkArea(); },
                          [](unsigned Ms) { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }},
      FPlatform.Environment);
  AddRoutes(FWindowCommands->Routes());
  AddRoutes(AboutRoutes([this] { About1Click(); }));
  FWindow = FPlatform.Application.CreateMainWindow(ClassName, *this);
  FBrowserCommands =
      std::make_unique<TBrowserCommands>(Browser(), FPlatform.Environment, [this] { return FStartAddress; });
  AddRoutes(FBrowserCommands->Routes());
  FStyleCommands = std::make_unique<TStyleCommands>(
      FPlatform.Application, BuiltInResources(), FValues.FApplicationFolder,
      TStyleCommandsHost{[this] { return Browser().BrowserCreated() ? Browser().Source() : std::string(); },
                         [this](std::vector<std::string> Arguments) { RestartWithArguments(std::move(Arguments)); }});
  AddRoutes(FStyleCommands->Routes());
  FChildHost = MakeChildFormHost();
  FChildForms = std::make_unique<TChildForms>(FPlatform.Application);
  FAnswerDeliver = std::make_shared<const std::function<void(uint64_t, const std::string&)>>(
      [this](uint64_t Document, const std::string& Script) { Browser().AnswerDocument(Document, Script); });
  // The interface language, chosen before anything shows (the picker appears in the settings' style).
  const std::string RegistryBase = "Software\\Quillmoor\\Lanternfold\\" + Settings().FGUID;
  if (!ChooseStartLanguage(Settings(), FPlatform.Registry, RegistryBase, FPlatform.LanguagePicker,
                           [this] { ApplyBuiltInStyle(UpperCase(Settings().FStyle)); }))
    FPlatform.Application.ShowMessage(std::string(LanguageLoadFailedMessage), TMessageKind::Error);
  // The window is findable by other starts of the same executable from its creation on.
  FListening = FPlatform.InstanceChannel.Listen(ClassName, *this);
}

TfrmMain::~TfrmMain() {
  FChildForms.reset();
  FChildHost.reset();
  FAnswerDeliver.reset();
  if (FListening) FPlatform.InstanceChannel.StopListening();
  FPlatform.Tray.SetEvents(nullptr);
  for (uint32_t Timer : {FTimer1, FTimer2, FFadeTimer, FMouseTimer}) FPlatform.Application.KillTimer(Timer);
}

bool TfrmMain::FormCreate() {
  // The subsystems come up in this order; each step's work lives with its subsystem.
  FBrowserExpanded = false; // 1. browser area not expanded yet; the tray's events come here
  FPlatform.Tray.SetEvents(this);
  FWindow->SetAlpha(0);     // 2. fully transparent until the fade-in
  FValues = ComputeProcessValues(Settings(), FPlatform.Environment, FValues.FWindowClassName); // 3.
  FWindow->SetCaption(Settings().FWinTitle); // 4. caption; developer tools follow with the browser
  // 5. About menu items are hidden by the tray menu's state; 6. the drop shadow's settings are read with the
  // window dressing (step 15).
  CreateWorkingFolder();     // 7.
  ApplyStartStyle();         // 8.
  CreateProfileRoot();       // 9.
  PrepareBrowserEngine();    // 10.
  if (FTerminating) {
    // The runtime is missing: the program ends when its message loop first runs, without a browser.
    FPlatform.Application.Terminate();
    return true;
  }
  Trace("webViewPath=", FValues.FWorkingFolder); // 11.
  Trace("param0=", FPlatform.Environment.ExecutablePath());
  ChooseStartAddress();      // 12.
  LoadPackagedContent();     // 13.
  FExitRequested = false;    // 14.
  // The "About" entry of the window's system menu has no counterpart here: X11 window managers own that menu
  // and offer no way for a program to add to it. The tray menu's "About" stands in for it.
  DressWindow();             // 15. window frame, tray icon, user choices, placement, menus, debug memo
  ApplyUserChoices();
  PlaceWindow();
  FWindow->SetDebugMemoVisible(DebugMode);
  // 16. script-menu stores and 17. key routing come with their subsystems.
  RegisterTrayCaptions();    // 18. language texts of the menus
  if (LanguageLoaded()) ApplyMenuLanguage(FTrayMenuCaptions);
  UpdateTrayMenu();
  return CheckInternetRequirement(); // 19.
}

void TfrmMain::CreateWorkingFolder() {
  std::error_code Ignored;
  std::filesystem::create_directories(FValues.FWorkingFolder, Ignored);
}

void TfrmMain::CreateProfileRoot() {
  std::error_code Ignored;
  std::filesystem::create_directories(FValues.FProfileRoot, Ignored);
}

TStyleChoice ChooseStartStyle(const TCommandLine& CommandLine, const TProjectItem& Settings) {
  if (CommandLine.HasStyleFile) return {TStyleChoice::File, CommandLine.StyleArgument};
  if (CommandLine.HasStyleName) return {TStyleChoice::BuiltIn, UpperCase(CommandLine.StyleArgument)};
  return {TStyleChoice::BuiltIn, UpperCase(Settings.FStyle)};
}

void TfrmMain::ApplyStartStyle() {
  const TStyleChoice Choice = ChooseStartStyle(ParseCommandLine(FPlatform.Environment.Arguments()), Settings());
  if (Choice.Name.empty()) return;
  // A file that yields no style leaves the default look.
  if (Choice.Kind == TStyleChoice::File) {
    FStyleCommands->ApplyStyleFile(Choice.Name);
    return;
  }
  ApplyBuiltInStyle(Choice.Name);
}

void TfrmMain::ApplyBuiltInStyle(const std::string& Name) {
  // A missing resource changes nothing.
  FStyleCommands->ApplyBuiltInStyle(Name);
}

bool TfrmMain::CheckInternetRequirement() {
  if (!Settings().FRequireInternet || FPlatform.ConnectionCheck.InternetAvailable()) return true;
  FPlatform.Application.ShowMessage(GetLanguageText(LanguageCode::InternetRequired), TMessageKind::Error);
  FExitCode = 0;
  return false;
}

void TfrmMain::ShowAtStart() {
  // Started minimised with the tray in use, the window stays hidden in the tray until it is brought up.
  if (!FTerminating && !FStartHidden) FWindow->Show();
}

void TfrmMain::FormCloseQuery(bool& CanClose) {
  CanClose = FExitRequested;
  if (CanClose) return;
  // Closing hides the window to the tray, whether or not the settings show the icon otherwise.
  HideToTray();
}

void TfrmMain::FormClose() {
  if (FClosed) return;
  FClosed = true;
  // The child windows close with the main window.
  FChildForms = std::make_unique<TChildForms>(FPlatform.Application);
  FPlatform.Application.KillTimer(FTimer1);
  FTimer1 = 0;
  // A closed window must not come back at the screen edge while the program ends.
  FPlatform.Application.KillTimer(FMouseTimer);
  FMouseTimer = 0;
  SaveWindowState();
  RemoveFolderQuietly(FValues.FWorkingFolder);
  const TProjectItem& S = Settings();
  if (IsTrue(S.FDelUserDataFolder)) {
    FWindow->Hide();
    // The engine lets go of its files before they are removed.
    Browser().CloseBrowser();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    RemoveFolderQuietly(UserDataFolder(FValues));
  } else if (IsTrue(S.FClearCache)) {
    Browser().ClearCache();
  }
}

void TfrmMain::DebugMemoDblClick() { FWindow->SetDebugMemoVisible(false); }

void TfrmMain::SystemCloseCommand() {
  if (SameText(Settings().FMinToTrayOnClose, "false")) FExitRequested = true;
  FWindow->Close();
}

void TfrmMain::ExitApplication() {
  FExitRequested = true;
  FWindow->Close();
}

void TfrmMain::RestartWithArguments(std::vector<std::string> Arguments) {
  FRestartArguments = std::move(Arguments);
  // Posted, so that the answer to the page goes out before the window closes.
  FPlatform.Application.Post([this] { ExitApplication(); });
}

int32_t TfrmMain::InstanceMessageReceived(const TInstanceMessage& Message) {
  switch (Message.Message) {
  case WM_ACTIVATE_CODE:
    if (FWindow->Minimized()) FWindow->Restore();
    FWindow->BringToFront();
    return 1;
  case WM_USER_BRINGUP:
    if (FWindow->Minimized()) FWindow->Restore();
    FWindow->BringToFront();
    BringTheWindowUp();
    return 1;
  default:
    // The command-line hand-over gets no handling of its own: a start with arguments runs beside this one.
    return 0;
  }
}

void TfrmMain::MemoLine(const std::string& Line) {
  if constexpr (DebugMode) FWindow->AddDebugMemoLine(Line);
}

} // namespace Lanternfold
