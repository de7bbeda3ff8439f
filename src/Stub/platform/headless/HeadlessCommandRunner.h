#pragma once
// Test double of the command runner: hidden commands really run through /bin/sh (the behaviour under test is
// the system's), visible ones are recorded instead of opening terminal windows, and either can be made to fail.
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "HostError.h"
#include "platform/posix/PosixCommandRunner.h"

namespace Lanternfold {

class THeadlessCommandRunner : public ICommandRunner {
public:
  struct TVisible {
    std::string Script;
    std::string WorkingDir;
  };
  TCommandResult RunHidden(const std::string& Command, const std::string& WorkingDir,
                           std::chrono::milliseconds Limit, const std::atomic<bool>& Stop) override {
    if (const auto Failure = Scripted()) throw EHostError(*Failure);
    return FSystem.RunHidden(Command, WorkingDir, Limit, Stop);
  }
  void RunVisible(const std::string& Script, const std::string& WorkingDir) override {
    if (const auto Failure = Scripted()) throw EHostError(*Failure);
    std::lock_guard Hold(FLock);
    FVisible.push_back({Script, WorkingDir});
  }

  // Test side (commands run on worker threads, so access goes through the lock).
  std::vector<TVisible> Visible() const {
    std::lock_guard Hold(FLock);
    return FVisible;
  }
  // The next command fails with this message instead of running.
  void FailNext(std::string Message) {
    std::lock_guard Hold(FLock);
    FFailure = std::move(Message);
  }

private:
  std::optional<std::string> Scripted() {
    std::lock_guard Hold(FLock);
    return std::exchange(FFailure, std::nullopt);
  }
  TPosixCommandRunner FSystem;
  mutable std::mutex FLock;
  std::vector<TVisible> FVisible;
  std::optional<std::string> FFailure;
};

} // namespace Lanternfold
