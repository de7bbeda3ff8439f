#pragma once
// The desktop shell through GIO: default applications for addresses and files, program starts, and the file
// manager's reveal request over D-Bus.
#include "platform/IShell.h"

namespace Lanternfold {

class TGioShell : public IShell {
public:
  int OpenTarget(const std::string& Target) override;
  std::string DefaultBrowserPath() override;
  int StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) override;
  int Execute(const std::string& FilePath, const std::string& Arguments) override;
  // Through org.freedesktop.FileManager1 (ShowItems, ShowFolders) on the session bus.
  int ShowInFileManager(const std::string& Path, bool IsFolder) override;
};

} // namespace Lanternfold
