#pragma once
// Test double of run at login: keeps the entries in memory.
#include <map>
#include <string>

#include "platform/IRunAtLogin.h"

namespace Lanternfold {

class THeadlessRunAtLogin : public IRunAtLogin {
public:
  bool Register(const std::string& Identity, const std::string& ExecutablePath, const std::string&) override {
    FEntries[Identity] = ExecutablePath;
    ++FWrites;
    return true;
  }
  bool Unregister(const std::string& Identity) override {
    FEntries.erase(Identity);
    ++FRemovals;
    return true;
  }
  bool Registered(const std::string& Identity) const override { return FEntries.count(Identity) != 0; }

  std::map<std::string, std::string> FEntries; // identity -> executable
  int FWrites = 0, FRemovals = 0;
};

} // namespace Lanternfold
