// Feeds arbitrary deciphered bytes to the settings loader. Besides never crashing, a document that loads
// must survive the canonical writer: written out and read back it gives the same settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

using namespace Lanternfold;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TProjectManager Manager;
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  if (!Manager.LoadProjectFromText(Text, "Settings")) return 0;

  const TProjectItem& Loaded = Manager.Current();
  const std::string Written = TProjectManager::ProjectToJSON(Loaded).dump(4);
  TProjectItem Reread = Loaded;
  if (!TProjectManager::JSONToProject(ParseSettingsJSON(Written), Reread) || !(Reread == Loaded)) __builtin_trap();
  return 0;
}
