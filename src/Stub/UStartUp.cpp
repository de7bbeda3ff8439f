#include "UStartUp.h"

#include <bit>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "DeveloperRun.h"
#include "Diagnostics.h"
#include "TextUtils.h"
#include "frmMain_unit.h"
#include "settings/ProjectManager.h"

namespace Lanternfold {

uint32_t PathHash(std::string_view ExecutablePath) {
  uint32_t Hash = 0;
  for (char16_t Unit : Utf8ToUtf16(ExecutablePath)) Hash = std::rotl(Hash, 5) ^ Unit;
  return Hash;
}

std::string WindowClassName(std::string_view ExecutablePath) {
  std::string_view FileName = ExecutablePath;
  // The file name is the part after the last separator; "\" counts too so Windows-style paths hash alike.
  if (auto Pos = FileName.find_last_of("/\\"); Pos != std::string_view::npos) FileName.remove_prefix(Pos + 1);
  return "{APP-" + std::string(FileName) + "-" + HexUpper8(PathHash(ExecutablePath)) + "}";
}

std::string DesktopClassName(std::string_view Guid) {
  std::string Name = "lanternfold-";
  for (const char Character : Guid)
    if (std::isalnum(static_cast<unsigned char>(Character)))
      Name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(Character))));
  return Name.size() > 12 ? Name : Name + "app";
}

TCommandLine ParseCommandLine(const std::vector<std::string>& Arguments) {
  TCommandLine Result;
  Result.Close = !Arguments.empty() && Arguments[0] == "/CLOSE";
  if (Arguments.size() >= 2) {
    Result.HasStyleFile = Arguments[0] == "--STYLE-FILE";
    Result.HasStyleName = Arguments[0] == "--STYLE";
    if (Result.HasStyleFile || Result.HasStyleName) Result.StyleArgument = Arguments[1];
  }
  // "--URL" counts only in position 3, after one of the style switches, with a non-empty address.
  if (Arguments.size() >= 4 && (Result.HasStyleFile || Result.HasStyleName) && Arguments[2] == "--URL" &&
      !Arguments[3].empty())
    Result.Url = Arguments[3];
  return Result;
}

std::vector<uint8_t> BuildCommandLineBlock(const std::vector<std::string>& Arguments) {
  std::vector<uint8_t> Block;
  auto PutUnit = [&Block](char16_t Unit) {
    Block.push_back(static_cast<uint8_t>(Unit & 0xFF));
    Block.push_back(static_cast<uint8_t>(Unit >> 8));
  };
  for (const auto& Argument : Arguments) {
    for (char16_t Unit : Utf8ToUtf16(Argument)) PutUnit(Unit);
    PutUnit(0);
  }
  PutUnit(0);
  return Block;
}

std::vector<std::string> ParseCommandLineBlock(const std::vector<uint8_t>& Block) {
  std::vector<std::string> Arguments;
  std::u16string Current;
  for (size_t I = 0; I + 1 < Block.size(); I += 2) {
    char16_t Unit = static_cast<char16_t>(Block[I] | (Block[I + 1] << 8));
    if (Unit != 0) {
      Current.push_back(Unit);
      continue;
    }
    if (Current.empty()) break; // the closing extra zero unit
    Arguments.push_back(Utf16ToUtf8(Current));
    Current.clear();
  }
  return Arguments;
}

TInstanceDecision SingleInstanceStep(IInstanceChannel& Channel, const std::string& ClassName,
                                     const std::vector<std::string>& Arguments) {
  // Finding the running window also restores it when minimized and makes it the foreground window.
  if (!Channel.Send(ClassName, TInstanceMessage{WM_ACTIVATE_CODE, 0, {}})) return TInstanceDecision::Continue;
  if (!Arguments.empty()) {
    TInstanceMessage HandOver{WM_COPYDATA_CODE, COPYDATA_COMMANDLINE, BuildCommandLineBlock(Arguments)};
    auto Answer = Channel.Send(ClassName, HandOver);
    if (!Answer || *Answer != 1) return TInstanceDecision::Continue;
  }
  Channel.Send(ClassName, TInstanceMessage{WM_USER_BRINGUP, 0, {}});
  return TInstanceDecision::Stop;
}

namespace {

// The settings of a developer run, read from the workspace the request names; false (after a message naming
// the fault) when they cannot be read.
bool LoadDeveloperRun(TPlatform& Platform, TProjectManager& Manager, const TDeveloperRun& Run) {
  try {
    LoadDeveloperRunSettings(Manager, Run);
    return true;
  } catch (const std::exception& E) {
    Platform.Application.ShowMessage(E.what(), TMessageKind::Error);
    return false;
  }
}

} // namespace

int ProgramMain(TPlatform& Platform) {
  auto ProjectManager = std::make_unique<TProjectManager>();
  // Only the bare host serves a developer run; a packed app ignores the request and loads its own settings.
  const std::optional<TDeveloperRun> Run = DeveloperRunRequest(
      ProgramIsPacked(), std::getenv(DeveloperRunWorkspaceVariable), std::getenv(DeveloperRunWatchVariable));
  if (Run) {
    if (!LoadDeveloperRun(Platform, *ProjectManager, *Run)) return 1;
  } else if (!ProjectManager->LoadProjectFromResource("Settings")) {
    Platform.Application.ShowMessage(std::string(SettingsLoadFailedText), TMessageKind::Error);
    return 1;
  }
  SetActiveDeveloperRun(Run);
  Platform.Application.SetProgramClass(DesktopClassName(ProjectManager->Current().FGUID));
  const auto Arguments = Platform.Environment.Arguments();
  // Runs of different workspaces from the one bare host are different apps to the single-instance rule.
  const std::string ClassName = WindowClassName(Run ? Run->Workspace : Platform.Environment.ExecutablePath());
  if (IsExactly(ProjectManager->Current().FOneInstance, "True") &&
      SingleInstanceStep(Platform.InstanceChannel, ClassName, Arguments) == TInstanceDecision::Stop)
    return 0;
  if (ParseCommandLine(Arguments).Close) return 0;

  Platform.Application.SetTitle(std::string(ApplicationTitle));
  int ExitCode = 0;
  std::vector<std::string> Restart;
  {
    TfrmMain Form(Platform, std::move(ProjectManager), ClassName);
    if (!Form.FormCreate()) return Form.ExitCode();
    Form.ShowAtStart();
    Platform.Application.Run();
    ExitCode = Form.ExitCode();
    Restart = Form.RestartArguments();
  }
  // A style switch starts the program again only now: the window is gone, so its instance name is free for the
  // new instance, and its working folder and browser profile are no longer in use or being removed.
  if (!Restart.empty()) Platform.ProgramStarter.StartProgram(Platform.Environment.ExecutablePath(), Restart);
  return ExitCode;
}

} // namespace Lanternfold
