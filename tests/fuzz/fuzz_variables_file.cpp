// Feeds arbitrary bytes to the variables file reader, which must take any file without failing, and builds a
// store of arbitrary names and values from them: the file the store writes must read back into the same
// variables in the same order, whatever bytes they hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bridge/VariablesStore.h"

using namespace Lanternfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  {
    TVariablesStore Read("/nonexistent/");
    Read.MergeFileText(std::string_view(reinterpret_cast<const char*>(Data), Size));
  }

  FuzzedDataProvider Input(Data, Size);
  TVariablesStore Saved("/nonexistent/");
  while (Input.remaining_bytes() > 0) {
    std::string Name = Input.ConsumeRandomLengthString(64);
    std::string Value = Input.ConsumeRandomLengthString(256);
    if (!Name.empty()) Saved.Set(std::move(Name), std::move(Value)); // setVar refuses empty names
  }
  TVariablesStore Loaded("/nonexistent/");
  if (Loaded.MergeFileText(Saved.FileText("06/11/24 13:43:05")) != Saved.Count()) std::abort();
  auto Want = Saved.Variables().begin();
  for (const TVariable& Got : Loaded.Variables()) {
    if (Got.Name != Want->Name || Got.Value != Want->Value) std::abort();
    ++Want;
  }
  if (Loaded.Count() != Saved.Count()) std::abort();
  return 0;
}
