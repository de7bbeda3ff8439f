#pragma once
#include "platform/IProcessEnvironment.h"

namespace Lanternfold {

// The process environment on Linux: /proc/self/exe, argv, $TMPDIR, the XDG data home and the user id.
class TPosixEnvironment : public IProcessEnvironment {
public:
  TPosixEnvironment(int Argc, char** Argv);
  std::string ExecutablePath() const override { return FExecutablePath; }
  std::vector<std::string> Arguments() const override { return FArguments; }
  std::string TempFolder() const override;
  std::string LocalAppDataFolder() const override;
  std::string UserIdentity() const override;

private:
  std::string FExecutablePath;
  std::vector<std::string> FArguments;
};

} // namespace Lanternfold
