/*
 * Sets up the main window's surroundings in a fresh folder and starts the window on the headless
 * platform. The constructor creates the app and tmp folders, points the environment's temporary,
 * local data and executable paths inside that folder, puts the chosen program file in place, and
 * clears the internet requirement in FSettings. Start copies FSettings into a new TProjectManager
 * and hands it to TfrmMain, so settings must be changed before Start. Later changes go through
 * FManager. Post and Engine reach the headless window only after Start has built the form.
 */
#include "MainWindowHarness.h"

#include <filesystem>
#include <fstream>
#include <utility>

#include "ZipBuilder.h"

namespace fs = std::filesystem;

namespace Lanternfold::Testing {

TMainWindowHarness::TMainWindowHarness(const TMainWindowSetup& Setup)
    : FRoot(Setup.FolderPrefix), FSettings("Demo", "1.0", Setup.GUID), FInstanceName(Setup.InstanceName) {
  // Only the app and tmp folders are created below; the data folder is left for the code under
  // test to make.
  FHost.Environment.FTempFolder = FRoot.File("tmp") + "/";
  FHost.Environment.FLocalAppData = FRoot.File("data") + "/";
  FHost.Environment.FExecutablePath = FRoot.File("app/demo");
  fs::create_directories(FRoot.Path() / "app");
  fs::create_directories(FRoot.Path() / "tmp");
  switch (Setup.Program) {
  case TProgramFile::None:
    break;
  case TProgramFile::ThisProgram:
    // The link points at the file /proc/self/exe resolves to, so the program path reads as a real
    // executable with no archive after it.
    fs::create_symlink(fs::read_symlink("/proc/self/exe"), FRoot.Path() / "app" / "demo");
    break;
  case TProgramFile::PackagedIndex:
    // The app folder already exists here, so WriteProgram can create the file at FExecutablePath.
    WriteProgram(TZipBuilder().Add("index.html", "<html></html>").Build());
    break;
  }
  FSettings.FRequireInternet = false;
}

namespace {

// Builds the window and runs its start-up; Created tells whether FormCreate succeeded.
std::unique_ptr<TfrmMain> StartForm(THeadlessPlatform& Host, std::unique_ptr<TProjectManager> Manager,
                                    const std::string& InstanceName, bool Show, bool& Created) {
  auto Form = std::make_unique<TfrmMain>(Host.Platform, std::move(Manager), InstanceName);
  Created = Form->FormCreate();
  EXPECT_TRUE(Created);
  if (Show) Form->ShowAtStart();
  return Form;
}

} // namespace

TfrmMain& TMainWindowHarness::Start(bool Show) {
  auto Manager = std::make_unique<TProjectManager>();
  // This is a copy, so edits to FSettings after Start do not reach the window.
  Manager->Current() = FSettings;
  // The raw pointer is taken before ownership moves into the form, and stays valid as long as
  // FForm holds the manager.
  FManager = Manager.get();
  FForm = StartForm(FHost, std::move(Manager), FInstanceName, Show, FCreated);
  return *FForm;
}

std::unique_ptr<TfrmMain> TMainWindowHarness::StartOn(THeadlessPlatform& Host, const TProjectItem& Settings,
                                                      const std::string& InstanceName, bool Show) {
  auto Manager = std::make_unique<TProjectManager>();
  Manager->Current() = Settings;
  bool Created = false;
  return StartForm(Host, std::move(Manager), InstanceName, Show, Created);
}

std::vector<std::string> TMainWindowHarness::Post(const std::string& Message) {
  // Clearing first leaves only the scripts run in answer to this one message.
  Engine().FScripts.clear();
  FForm->WVBrowser1WebMessageReceived(Message);
  return Engine().FScripts;
}

void TMainWindowHarness::WriteProgram(const std::vector<uint8_t>& Archive) {
  std::vector<uint8_t> Image = MinimalElfImage();
  Image.insert(Image.end(), Archive.begin(), Archive.end());
  std::ofstream(FHost.Environment.FExecutablePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
}

} // namespace Lanternfold::Testing
