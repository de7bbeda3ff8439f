#pragma once
// Facts about the running process and the user's folders, as the system reports them.
#include <string>
#include <vector>

namespace Lanternfold {

class IProcessEnvironment {
public:
  virtual ~IProcessEnvironment() = default;
  // Full path of the running executable (argument 0 as the system reports it).
  virtual std::string ExecutablePath() const = 0;
  // Command-line arguments 1..n.
  virtual std::vector<std::string> Arguments() const = 0;
  // The system temporary folder, with a trailing separator.
  virtual std::string TempFolder() const = 0;
  // The per-user application data folder (XDG data home on Linux), with a trailing separator.
  virtual std::string LocalAppDataFolder() const = 0;
  // Identifies the user for per-user channels (the numeric user id on Linux).
  virtual std::string UserIdentity() const = 0;
  // The user's desktop and documents folders (XDG user folders on Linux), without a trailing separator.
  // Throws EHostError when the system cannot name them.
  virtual std::string UserDesktopFolder() const = 0;
  virtual std::string UserDocumentsFolder() const = 0;
  // The decimal separator of the user's regional number format ("." or "," for most locales).
  virtual std::string DecimalSeparator() const = 0;
};

} // namespace Lanternfold
