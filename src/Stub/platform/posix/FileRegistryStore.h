#pragma once
// The per-user registry store kept in one JSON file, by default
// $XDG_CONFIG_HOME/Quillmoor/Lanternfold/registry.json (~/.config/... when XDG_CONFIG_HOME is unset).
//
// Several programs share the file. Every operation takes an exclusive lock (flock on "<file>.lock"), reads
// the file afresh, and when it changes something writes the whole document to a temporary file, syncs it and
// renames it over the old one, so a change made by another program is never lost and a reader never sees a
// half-written file. The temporary file gets a fresh unique name each time, so a leftover of an earlier run is
// never in the way. When the store path is a symbolic link, the file it finally points at is replaced and the
// link stays. A file that cannot be parsed is renamed to "<file>.damaged-<UTC time>" and the store
// starts afresh; a file that cannot be read (permissions, I/O errors) makes the operation fail instead.
#include <chrono>
#include <string>

#include "platform/IRegistryStore.h"

namespace Lanternfold {

class TRegistryTree;

class TFileRegistryStore final : public IRegistryStore {
public:
  // FilePath: where the store lives (its folder is created on the first write). LockTimeout: how long an
  // operation waits for another program's lock before it fails.
  explicit TFileRegistryStore(std::string FilePath = DefaultFilePath(),
                              std::chrono::milliseconds LockTimeout = std::chrono::milliseconds(5000));

  // $XDG_CONFIG_HOME (when absolute) or $HOME/.config, then "Quillmoor/Lanternfold/registry.json".
  static std::string DefaultFilePath();
  const std::string& FilePath() const { return FFilePath; }

  bool KeyExists(std::string_view Key) override;
  bool CreateKey(std::string_view Key) override;
  bool DeleteKey(std::string_view Key) override;
  bool ValueExists(std::string_view Key, std::string_view Name) override;
  std::optional<TRegistryValue> ReadValue(std::string_view Key, std::string_view Name) override;
  bool WriteValue(std::string_view Key, std::string_view Name, const TRegistryValue& Value) override;
  bool DeleteValue(std::string_view Key, std::string_view Name) override;
  std::vector<std::string> ListKeys(std::string_view Key) override;
  std::vector<std::string> ListValues(std::string_view Key) override;

private:
  // Runs Read on the current tree. False when the store could not be read.
  template <typename TRead> bool WithTree(TRead&& Read);
  // Runs Change on the current tree and saves it when Change reports a change. Change returns the
  // operation's result and sets its Changed argument. False when the store could not be read or saved.
  template <typename TChange> bool ChangeTree(TChange&& Change);

  std::string FFilePath;
  std::chrono::milliseconds FLockTimeout;
};

} // namespace Lanternfold
