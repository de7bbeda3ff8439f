// Test helper: prints, as upper-case hex on one line, the bytes of the resource named on the command line,
// looked up the way the host looks up its own resources.
//   lanternfold_resource_probe <type> <name>
// Exit codes: 0 found, 1 usage, 2 no such resource, 3 the lookup failed (message on standard error).
#include <cstdio>
#include <exception>

#include "content/ResourceTable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <type> <name>\n", argv[0]);
    return 1;
  }
  try {
    const auto* Data = Lanternfold::ProgramResources().FindResource(argv[1], argv[2]);
    if (Data == nullptr) {
      std::fprintf(stderr, "not found\n");
      return 2;
    }
    for (const uint8_t Byte : *Data) std::printf("%02X", Byte);
    std::printf("\n");
    return 0;
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s\n", Error.what());
    return 3;
  }
}
