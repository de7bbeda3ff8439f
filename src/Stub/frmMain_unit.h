#pragma once
// The main window's logic: brings the subsystems up in their fixed order, owns what the window owns, answers
// the single-instance channel and runs the close sequence. It reaches the toolkit, the engine and the system
// only through the platform interfaces.
#include <memory>
#include <string>

#include "platform/TPlatform.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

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

class TfrmMain : public IMainWindowEvents, public IInstanceReceiver {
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
  // The close box ends the program when closing does not hide to the tray.
  void SystemCloseCommand() override;
  // Lets the next close request end the program, then closes ("Exit", "web.app.close").
  void ExitApplication();
  // Bring-up routine: shows the window if hidden, restores and raises it.
  void BringTheWindowUp();

  // Single-instance channel.
  int32_t InstanceMessageReceived(const TInstanceMessage& Message) override;

  // Debug memo line (development builds only).
  void MemoLine(const std::string& Line);

  const TProjectItem& Settings() const { return FProjectManager->Current(); }
  const TProcessValues& Values() const { return FValues; }
  bool ExitRequested() const { return FExitRequested; }
  IMainWindow& Window() { return *FWindow; }

private:
  void CreateWorkingFolder();
  void ApplyStartStyle();
  void CreateProfileRoot();
  bool CheckInternetRequirement();

  TPlatform& FPlatform;
  std::unique_ptr<TProjectManager> FProjectManager;
  std::unique_ptr<IMainWindow> FWindow;
  TProcessValues FValues;
  bool FExitRequested = false;
  bool FBrowserExpanded = false;
  bool FMouseInWindow = false;
  bool FListening = false;
  bool FClosed = false;
  int FExitCode = 0;
};

} // namespace Lanternfold
