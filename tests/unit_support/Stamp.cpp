// lanternfold_stamp HOST OUT SETTINGS-FILE [--raw]
// Writes OUT = HOST with an application resource section holding RCDATA "SETTINGS": the settings file's text
// enciphered with the settings password, or (--raw) the file's bytes exactly, to model a damaged resource.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/ResourceTable.h"

static std::vector<uint8_t> ReadAll(const char* Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error(std::string("cannot read ") + Path);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

int main(int argc, char** argv) {
  using namespace Lanternfold;
  if (argc < 4) {
    std::fprintf(stderr, "usage: lanternfold_stamp HOST OUT SETTINGS-FILE [--raw]\n");
    return 2;
  }
  try {
    const bool Raw = argc > 4 && std::string(argv[4]) == "--raw";
    auto Host = ReadAll(argv[1]);
    auto Settings = ReadAll(argv[3]);
    TResourceTable Table;
    Table.Add(RT_RCDATA, "SETTINGS", Raw ? Settings : THTMLEncryption::EncryptBytes(Settings, THTMLEncryption::GetPassword()));
    auto Image = AddApplicationResources(Host, Table);
    std::ofstream Out(argv[2], std::ios::binary | std::ios::trunc);
    Out.write(reinterpret_cast<const char*>(Image.data()), static_cast<std::streamsize>(Image.size()));
    Out.close();
    if (!Out) throw std::runtime_error("cannot write output");
    chmod(argv[2], 0755);
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "lanternfold_stamp: %s\n", E.what());
    return 1;
  }
}
