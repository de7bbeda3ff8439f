#pragma once
// Running the application when the user logs in: one entry per application identity, naming the executable.
// On Linux desktops it is an XDG autostart entry; on Windows it would be the Run value.
#include <string>

namespace Lanternfold {

class IRunAtLogin {
public:
  virtual ~IRunAtLogin() = default;
  // Writes (or replaces) the entry for Identity that starts ExecutablePath; Name is what desktops list it as.
  // False when it could not be written.
  virtual bool Register(const std::string& Identity, const std::string& ExecutablePath, const std::string& Name) = 0;
  // Removes the entry; true when none is left.
  virtual bool Unregister(const std::string& Identity) = 0;
  virtual bool Registered(const std::string& Identity) const = 0;
};

} // namespace Lanternfold
