// Feeds arbitrary bytes to the resource-table reader and to the ELF section reader and writer: they may
// only fail with EHostError. A section that was added must read back unchanged and end the image.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>

#include "HostError.h"
#include "content/ExeResources.h"
#include "content/ResourceTable.h"

using namespace Lanternfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const uint8_t> Bytes(Data, Size);
  try {
    // A table that parses survives being stored and read again.
    const auto Stored = TResourceTable::Parse(Bytes).Serialize();
    if (TResourceTable::Parse(Stored).Serialize() != Stored) std::abort();
  } catch (const EHostError&) {
  }
  try {
    (void)ReadElfSection(Bytes, ApplicationResourceSection);
    (void)ElfImageEnd(Bytes);
  } catch (const EHostError&) {
  }
  try {
    const uint8_t Resource[] = {'r', 'e', 's', 0, 0xff};
    const auto Packed = AddElfSection(Bytes, ".fuzz.added", Resource);
    const auto ReadBack = ReadElfSection(Packed, ".fuzz.added");
    if (!ReadBack || !std::equal(ReadBack->begin(), ReadBack->end(), std::begin(Resource), std::end(Resource)))
      std::abort();
    if (ElfImageEnd(Packed) != Packed.size()) std::abort();
  } catch (const EHostError&) {
  }
  return 0;
}
