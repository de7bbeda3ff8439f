#pragma once
// Small helpers shared by the unit tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "HostError.h"

namespace Lanternfold::Testing {

// A fresh folder under the temporary folder, removed with its contents when the object goes.
class TTempFolder {
public:
  explicit TTempFolder(const std::string& Prefix = "lanternfold-test") {
    std::string Pattern = (std::filesystem::temp_directory_path() / (Prefix + "-XXXXXX")).string();
    if (!mkdtemp(Pattern.data())) throw std::runtime_error("mkdtemp failed");
    FPath = Pattern;
  }
  ~TTempFolder() {
    std::error_code Ignored;
    std::filesystem::remove_all(FPath, Ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return (FPath / Name).string(); }

private:
  std::filesystem::path FPath;
};

// Runs Work and returns the EHostError message it raised; fails the test when it raises nothing.
template <typename TWork> std::string HostErrorOf(TWork&& Work) {
  try {
    Work();
  } catch (const EHostError& Error) {
    return Error.what();
  }
  ADD_FAILURE() << "no EHostError raised";
  return {};
}

} // namespace Lanternfold::Testing
