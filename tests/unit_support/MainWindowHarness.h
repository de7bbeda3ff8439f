#pragma once
// The main window started on the headless platform, the way the window tests start it: a temporary folder
// holding the program's path and its temporary folder, settings that need no network, and TfrmMain built and
// run through its start-up. A test fixture derives from it (beside ::testing::Test); a plain test holds one.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "settings/ProjectManager.h"
#include "TestSupport.h"

namespace Lanternfold::Testing {

// What stands at the program's path when the window starts.
enum class TProgramFile {
  None,          // nothing: there is no program file to read content from
  ThisProgram,   // a link to the running test program: a real executable without an appended archive
  PackagedIndex, // a minimal executable image with an archive holding an empty index.html appended
};

// The knobs the window tests vary.
struct TMainWindowSetup {
  std::string FolderPrefix;               // names the temporary folder
  std::string GUID;                       // the settings' GUID, which names the registry keys
  std::string InstanceName;               // the instance name the window is built with
  TProgramFile Program = TProgramFile::ThisProgram;
};

class TMainWindowHarness {
public:
  explicit TMainWindowHarness(const TMainWindowSetup& Setup);
  virtual ~TMainWindowHarness() = default;
  TMainWindowHarness(const TMainWindowHarness&) = delete;
  TMainWindowHarness& operator=(const TMainWindowHarness&) = delete;

  // Builds the main window with the current settings and runs its start-up; Show also shows it as at start.
  // A failed FormCreate fails the test and leaves FCreated false, for a test that cannot go on without it.
  TfrmMain& Start(bool Show = true);
  // A main window with these settings on a platform of its own (the cases of a table).
  static std::unique_ptr<TfrmMain> StartOn(THeadlessPlatform& Host, const TProjectItem& Settings,
                                           const std::string& InstanceName, bool Show = true);
  THeadlessWindow& Window() { return *FHost.Application.MainWindow(); }
  THeadlessEngine& Engine() { return Window().Engine(); }
  // Posts Message as the page would and returns the scripts the host ran in answer.
  std::vector<std::string> Post(const std::string& Message);
  // Writes the program file: the minimal executable image with Archive appended.
  void WriteProgram(const std::vector<uint8_t>& Archive);

  TTempFolder FRoot;
  THeadlessPlatform FHost;
  TProjectItem FSettings;
  std::unique_ptr<TfrmMain> FForm;
  TProjectManager* FManager = nullptr; // the settings the started window holds
  bool FCreated = false;

private:
  std::string FInstanceName;
};

} // namespace Lanternfold::Testing
