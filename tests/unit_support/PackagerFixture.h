/*
 * Supplies the packager tests with a site and a build. SetUp creates a temporary root with a
 * seven-file site and an out folder. MakeWorkspace initialises a workspace for that site, then
 * edits file entries and the content hash as a user would. Build packs that workspace into out/app
 * from the resource probe. RunProbe and FromHex read a resource back from the packed program for
 * comparison with FFiles. The free helpers read and write whole files, make deterministic bytes
 * and turn an EHostError into its message.
 */
#pragma once
// The packager tests' project: a small site in a fresh folder, a workspace for it with entries adjusted the way
// a user would, and a build of it into a copy of the resource probe, with the file helpers those tests share.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "HostError.h"
#include "content/PackageWriter.h"
#include "settings/ConsolidatedProjectData.h"

namespace Lanternfold::Testing {

using TBytes = std::vector<uint8_t>;

// A missing or unreadable file yields an empty vector.
inline TBytes ReadBytes(const std::filesystem::path& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& Path, const TBytes& Data) {
  // Parent folders are created first, so nested names such as "img/logo.png" can be written into a
  // bare folder.
  std::filesystem::create_directories(Path.parent_path());
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()),
                                              static_cast<std::streamsize>(Data.size()));
}

inline TBytes Text(std::string_view Value) { return TBytes(Value.begin(), Value.end()); }

// A linear congruential step keeps the top byte of each new seed, so the same seed always gives
// the same bytes. For example, seed 1 becomes 1015568748, whose top byte is 60.
inline TBytes Noise(size_t Size, uint32_t Seed) {
  TBytes Out(Size);
  for (uint8_t& Byte : Out) {
    Seed = Seed * 1664525u + 1013904223u;
    Byte = static_cast<uint8_t>(Seed >> 24);
  }
  return Out;
}

// The EHostError message Work raises, or empty when it completes.
template <typename TWork> std::string ErrorIfAny(TWork&& Work) {
  // Only EHostError is caught; any other exception propagates to the test.
  try {
    Work();
  } catch (const EHostError& Error) {
    return Error.what();
  }
  return {};
}

// Runs the packed probe program, which prints the named resource of its own image as hex.
inline std::string RunProbe(const std::string& Program, const std::string& Name) {
  // The program path is single-quoted for the shell, and the probe's stderr is discarded so only
  // its hex output is read.
  FILE* Pipe = popen(("'" + Program + "' RCDATA " + Name + " 2>/dev/null").c_str(), "r");
  if (!Pipe) return {};
  std::string Output;
  char Buffer[4096];
  size_t Got;
  while ((Got = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Got);
  const int Status = pclose(Pipe);
  // A failed exit fails the test, showing the output, but the output is still returned.
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Output;
  return Output;
}

// Reads two hex digits per byte and stops at the first newline or a lone trailing digit; "0aff\n"
// gives {0x0a, 0xff}.
inline TBytes FromHex(std::string_view Hex) {
  TBytes Out;
  for (size_t I = 0; I + 1 < Hex.size() && Hex[I] != '\n'; I += 2)
    Out.push_back(static_cast<uint8_t>(std::stoi(std::string(Hex.substr(I, 2)), nullptr, 16)));
  return Out;
}

// The ASSERTs return only from this helper, not from the calling test.
inline void SetWorkspaceValue(const std::string& Workspace, const std::string& Key, const std::string& Value) {
  TProjectData Data;
  ASSERT_TRUE(Data.LoadFromFile(Workspace));
  Data.FProject[Key] = Value;
  ASSERT_TRUE(Data.SaveToFile(Workspace));
}

class Packager : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, which is why the string's buffer is passed.
    std::string Template = (std::filesystem::temp_directory_path() / "lanternfold-pack-XXXXXX").string();
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    FRoot = Template;
    FSite = FRoot / "site";
    FOut = FRoot / "out";
    std::filesystem::create_directories(FOut);
    // Covers non-ASCII text, incompressible binaries of 5000 and 70000 bytes, nested folders, a
    // file MakeWorkspace excludes and a zero-byte file.
    FFiles = {{"index.html", Text("<!DOCTYPE html><h1>Hello \xC3\xA9</h1>\n")},
              {"img/logo.png", Noise(5000, 1)},
              {"js/app.js", Text("console.log('packed');\n")},
              {"data/big.bin", Noise(70000, 2)},
              {"docs/readme.txt", Text("read me\n")},
              {"notes.txt", Text("not packed\n")},
              {"empty.txt", {}}};
    for (const auto& [Name, Data] : FFiles) WriteBytes(FSite / Name, Data);
  }
  void TearDown() override { std::filesystem::remove_all(FRoot); }

  // A workspace for the site with the entries adjusted the way a user would in the file.
  std::string MakeWorkspace() {
    const TInitResult Init = InitWorkspace({FSite.string(), "", false});
    TProjectData Data;
    EXPECT_TRUE(Data.LoadFromFile(Init.WorkspacePath));
    auto& Section = Data.FFileManagement;
    // Workspace entries name files with backslash separators, unlike the slashes used on disk.
    Section.FindFile("js\\app.js")->FEncrypted = true;
    Section.FindFile("data\\big.bin")->FStorageType = TStorageType::External;
    Section.FindFile("docs\\readme.txt")->FVirtualPath = "help\\readme.txt";
    Section.FindFile("docs\\readme.txt")->FCompressionType = TCompressionType::None;
    Section.FindFile("notes.txt")->FInclusionType = TInclusionType::Excluded;
    Section.FindFile("img\\logo.png")->FCompressionType = TCompressionType::Maximum;
    // Sets the project's contentHash entry to FContentKey.
    Data.FProject["contentHash"] = FContentKey;
    EXPECT_TRUE(Data.SaveToFile(Init.WorkspacePath));
    return Init.WorkspacePath;
  }

  TBuildResult Build(const std::string& Workspace, std::function<void(const TPackProgress&)> Progress = {}) {
    // The package is written to out/app, built from the probe program at
    // LANTERNFOLD_RESOURCE_PROBE; Progress is called only if a test passes one.
    return BuildPackage({Workspace, (FOut / "app").string(), LANTERNFOLD_RESOURCE_PROBE, std::move(Progress), {}});
  }

  std::filesystem::path FRoot, FSite, FOut;
  std::map<std::string, TBytes> FFiles;
  std::string FContentKey = "{0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}";
};

} // namespace Lanternfold::Testing
