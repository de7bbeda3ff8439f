// Feeds arbitrary text to FileUrlToPath and, as a request address, to the resource server over a small store.
// The conversion may only fail with EHostError and never yields a NUL or malformed UTF-8; serving never throws
// and answers with one of its four outcomes, each in its shape.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "HostError.h"
#include "TextUtils.h"
#include "content/ContentStore.h"
#include "content/ResourceServer.h"
#include "content/Utilities.h"

using namespace Lanternfold;

namespace {

const TContentStore& SmallStore() {
  static TContentStore* Store = [] {
    auto* Made = new TContentStore();
    auto Bytes = [](std::string_view Text) { return std::vector<uint8_t>(Text.begin(), Text.end()); };
    Made->StoreFile("index.html", Bytes("<h1>index</h1>"));
    Made->StoreFile("css/site.css", Bytes("body{}"));
    Made->StoreFile("js\\app.js", Bytes("app();"));
    Made->StoreFile("img/logo.png", {0x89, 'P', 'N', 'G', 0xFF});
    Made->StoreFile("a=b.txt", Bytes("equals"));
    return Made;
  }();
  return *Store;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  try {
    const std::string Path = FileUrlToPath(Text);
    if (Path.find('\0') != std::string::npos || !IsValidUtf8(Path)) std::abort();
  } catch (const EHostError&) {
  }

  const TResourceResponse Response = ServeResourceRequest(Text, SmallStore(), "/nonexistent-lanternfold-folder");
  const bool FileAddress = Text.substr(0, 8) == "file:///";
  if (Response.Handled != FileAddress) std::abort();
  if (!Response.Handled) {
    if (Response.Status != 0 || !Response.Body().empty()) std::abort();
  } else if (Response.Status == 200) {
    if (Response.Reason != "OK" || Response.Headers != "Content-Type: " + Response.ContentType) std::abort();
  } else if (Response.Status == 404 || Response.Status == 500) {
    if (!Response.Headers.empty() || !Response.Body().empty()) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
