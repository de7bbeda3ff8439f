// Feeds arbitrary bytes to the content store as the appended archive. Loading may only fail with EHostError,
// and whatever was stored before it ended must obey the store's rules: no empty file, every text file passes
// the text test and no binary file does, and every stored key is found again by a lookup.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "HostError.h"
#include "content/ContentStore.h"

using namespace Lanternfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TContentStore Store;
  Store.SetContentKey("fuzz content key");
  try {
    Store.LoadZipFromMemory(std::span<const uint8_t>(Data, Size));
  } catch (const EHostError&) {
  }
  for (const std::string& Name : Store.TextFileNames()) {
    const TVfsFile File = Store.FindTextFile(Name);
    if (!File || File.Size() == 0 || !IsTextContent(File.Bytes())) std::abort();
    if (!Store.GetMemoryFileContent(Name)) std::abort();
  }
  for (const std::string& Name : Store.BinaryFileNames()) {
    const TVfsFile File = Store.FindBinaryFile(Name);
    if (!File || File.Size() == 0 || IsTextContent(File.Bytes())) std::abort();
    if (File.Value().size() != Base64TextLength(File.Size())) std::abort();
    if (!Store.GetMemoryFileContent(Name)) std::abort();
  }
  return 0;
}
