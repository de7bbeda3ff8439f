#pragma once
// Run at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<identity>.desktop (default
// ~/.config/autostart), written beside its place and renamed into it.
#include <string>

#include "platform/IRunAtLogin.h"

namespace Lanternfold {

// The Exec value of a desktop entry that starts Path with no arguments: quoted when it holds anything the
// Exec syntax reserves, then escaped as a desktop-entry string. Empty when Path cannot be written (a line break
// or a NUL in it).
std::string DesktopEntryExec(const std::string& Path);
// The whole entry's text.
std::string AutostartEntryText(const std::string& ExecutablePath, const std::string& Name);

class TXdgAutostart : public IRunAtLogin {
public:
  // Folder: where entries go; empty: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
  explicit TXdgAutostart(std::string Folder = {});
  bool Register(const std::string& Identity, const std::string& ExecutablePath, const std::string& Name) override;
  bool Unregister(const std::string& Identity) override;
  bool Registered(const std::string& Identity) const override;
  // The entry's file; empty for an identity that cannot name a file (blank, separators, "." or "..").
  std::string EntryPath(const std::string& Identity) const;

private:
  std::string FFolder;
};

} // namespace Lanternfold
