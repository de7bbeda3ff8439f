#pragma once
#include <string>

#include "platform/IProcessEnvironment.h"

namespace Lanternfold {

// One folder from the text of an XDG user-dirs file ($XDG_CONFIG_HOME/user-dirs.dirs): the value of the line
// `Key="..."`, with a leading "$HOME" replaced by Home. Empty text when the key is absent or its value is
// neither absolute nor under $HOME (such values are to be ignored).
std::string UserDirectoryFromConfig(const std::string& ConfigText, const std::string& Key, const std::string& Home);

// The process environment on Linux: /proc/self/exe, argv, $TMPDIR, the XDG data home and the user id.
class TPosixEnvironment : public IProcessEnvironment {
public:
  TPosixEnvironment(int Argc, char** Argv);
  std::string ExecutablePath() const override { return FExecutablePath; }
  std::vector<std::string> Arguments() const override { return FArguments; }
  std::string TempFolder() const override;
  std::string LocalAppDataFolder() const override;
  std::string UserIdentity() const override;
  std::string UserDesktopFolder() const override;
  std::string UserDocumentsFolder() const override;
  // From the numeric locale the environment names (LC_ALL, LC_NUMERIC, LANG); "." when none is installed.
  std::string DecimalSeparator() const override;

private:
  std::string FExecutablePath;
  std::vector<std::string> FArguments;
};

} // namespace Lanternfold
