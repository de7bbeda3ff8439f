// The registry calls: every answer and message, line breaks of read values, mistyped values, subtree
// deletion, odd and deep keys, a store that fails, and the file store with a damaged file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "bridge/RegistryCalls.h"
#include "platform/headless/HeadlessRegistryStore.h"
#include "platform/posix/FileRegistryStore.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;
using nlohmann::json;

namespace {

// Calls the handler of Type with Request (its callbackId set to "cb").
std::string Call(TRegistryCalls& Calls, const std::string& Type, json Request) {
  // Each handler answers by calling window.<callbackId>, so fixing the id to "cb" makes every
  // expected answer begin with "window.cb(".
  Request["callbackId"] = "cb";
  // The routes are searched by exact type name, and the first match handles the request.
  for (auto& [Name, Handler] : Calls.Routes())
    if (Name == Type) {
      struct TNoAsker : IAskingDocument {
        TAnswerChannel AskingDocument() override { return {}; }
      } Asker;
      return Handler(TBridgeCall{Request, Asker});
    }
  // An unknown type fails the test and yields an empty answer, so the caller's comparison fails as
  // well.
  ADD_FAILURE() << "no route " << Type;
  return {};
}

} // namespace

TEST(RegistryCalls, EveryCallAnswersAsTheClientExpects) {
  THeadlessRegistryStore Store;
  TRegistryCalls Calls(Store);
  // Count is stored as an integer, so the later text read of it gets the invalid-data-type message
  // instead of a value.
  Store.WriteInteger("Software\\Demo", "Count", 7);
  struct TStep {
    const char* Type;
    const char* Request;
    const char* Answer;
  };
  // The steps share one store and run in order. The first five probe Software\Demo\Sub before it
  // exists: reads answer "", and the existence and delete calls answer false. The write then
  // creates Sub\Deep with its parents, and keys and names match in any case. Quotes and
  // backslashes come back escaped. The number 42 reads back as "42". Both "a\r\nb\rc\nd" forms of
  // line break read back as "\n". Deleting "N" removes "n". A key that is empty, null or absent
  // gets the key message, and an empty or absent name gets the name message.
  const TStep Steps[] = {
      {"web.registry.keyExists", R"({"key": "Software\\Demo\\Sub"})", "window.cb(true, false);"},
      {"web.registry.readValue", R"({"key": "Software\\Demo\\Sub", "name": "a"})", R"(window.cb(true, "");)"},
      {"web.registry.valueExists", R"({"key": "Software\\Demo\\Sub", "name": "a"})", "window.cb(true, false);"},
      {"web.registry.deleteValue", R"({"key": "Software\\Demo\\Sub", "name": "a"})", "window.cb(true, false);"},
      {"web.registry.deleteKey", R"({"key": "Software\\Demo\\Sub"})", "window.cb(true, false);"},
      {"web.registry.writeValue", R"({"key": "Software\\Demo\\Sub\\Deep", "name": "a", "value": "x \"y\" \\z"})",
       "window.cb(true, true);"},
      {"web.registry.keyExists", R"({"key": "software\\DEMO\\sub"})", "window.cb(true, true);"},
      {"web.registry.valueExists", R"({"key": "Software\\Demo\\Sub\\Deep", "name": "A"})", "window.cb(true, true);"},
      {"web.registry.readValue", R"({"key": "Software\\Demo\\Sub\\Deep", "name": "a"})",
       R"(window.cb(true, "x \"y\" \\z");)"},
      {"web.registry.readValue", R"({"key": "Software\\Demo\\Sub\\Deep", "name": "b"})", R"(window.cb(true, "");)"},
      {"web.registry.writeValue", R"({"key": "Software\\Demo", "name": "n", "value": 42})", "window.cb(true, true);"},
      {"web.registry.readValue", R"({"key": "Software\\Demo", "name": "n"})", R"(window.cb(true, "42");)"},
      {"web.registry.writeValue", R"({"key": "Software\\Demo", "name": "lines", "value": "a\r\nb\rc\nd"})",
       "window.cb(true, true);"},
      {"web.registry.readValue", R"({"key": "Software\\Demo", "name": "lines"})", R"(window.cb(true, "a\nb\nc\nd");)"},
      {"web.registry.readValue", R"({"key": "Software\\Demo", "name": "Count"})",
       R"(window.cb(false, "Failed to read registry value: Invalid data type for 'Count'");)"},
      {"web.registry.deleteValue", R"({"key": "Software\\Demo", "name": "N"})", "window.cb(true, true);"},
      {"web.registry.deleteValue", R"({"key": "Software\\Demo", "name": "n"})", "window.cb(true, false);"},
      {"web.registry.deleteKey", R"({"key": "Software\\Demo\\Sub"})", "window.cb(true, true);"},
      {"web.registry.keyExists", R"({"key": "Software\\Demo\\Sub\\Deep"})", "window.cb(true, false);"},
      {"web.registry.keyExists", R"({"key": "Software\\Demo"})", "window.cb(true, true);"},
      // Fields the calls need.
      {"web.registry.keyExists", R"({"key": ""})", R"(window.cb(false, "Registry key path is required");)"},
      {"web.registry.deleteKey", R"({"key": null})", R"(window.cb(false, "Registry key path is required");)"},
      {"web.registry.readValue", R"({"name": "a"})", R"(window.cb(false, "Registry key path is required");)"},
      {"web.registry.writeValue", R"({"key": "K", "value": "v"})",
       R"(window.cb(false, "Registry value name is required");)"},
      {"web.registry.deleteValue", R"({"key": "K", "name": ""})",
       R"(window.cb(false, "Registry value name is required");)"},
      {"web.registry.valueExists", R"({"key": "K"})", R"(window.cb(false, "Registry value name is required");)"},
  };
  // The trace names the request, since every step fails at the same line.
  for (const auto& Step : Steps) {
    SCOPED_TRACE(std::string(Step.Type) + " " + Step.Request);
    EXPECT_EQ(Call(Calls, Step.Type, json::parse(Step.Request)), Step.Answer);
  }
  EXPECT_EQ(Store.ReadString("Software\\Demo", "lines"), "a\r\nb\rc\nd"); // stored as written
  EXPECT_FALSE(Store.KeyExists("Software\\Demo\\Sub"));
}

// With no callbackId, or an empty one, WriteValue answers "" and the store stays untouched.
TEST(RegistryCalls, CallsWithoutACallbackIdDoNothing) {
  THeadlessRegistryStore Store;
  TRegistryCalls Calls(Store);
  EXPECT_EQ(Calls.WriteValue({{"key", "K"}, {"name", "a"}, {"value", "v"}}), "");
  EXPECT_EQ(Calls.WriteValue({{"callbackId", ""}, {"key", "K"}, {"name", "a"}, {"value", "v"}}), "");
  EXPECT_FALSE(Store.KeyExists("K"));
}

// The odd key keeps non-ASCII letters, quotes, a forward slash and braces. The name is found again
// with its "n" in another case.
TEST(RegistryCalls, OddAndDeepKeysAreKeptOrRefusedAsTheRegistryDoes) {
  THeadlessRegistryStore Store;
  TRegistryCalls Calls(Store);
  const std::string Odd = "Software\\Grüße \"quoted\" / slash ✓\\{guid}";
  EXPECT_EQ(Call(Calls, "web.registry.writeValue", {{"key", Odd}, {"name", "ü \"n\""}, {"value", "v"}}),
            "window.cb(true, true);");
  EXPECT_EQ(Call(Calls, "web.registry.readValue", {{"key", Odd}, {"name", "ü \"N\""}}), R"(window.cb(true, "v");)");

  std::string Deep = "Software";
  // Deep is "Software" plus 600 "\k" parts, 601 levels in all. The write of it is refused in the
  // normal false form, not with an error message.
  for (int I = 0; I < 600; ++I) Deep += "\\k";
  EXPECT_EQ(Call(Calls, "web.registry.writeValue", {{"key", Deep}, {"name", "a"}, {"value", "v"}}),
            "window.cb(true, false);");
  EXPECT_EQ(Call(Calls, "web.registry.keyExists", {{"key", Deep}}), "window.cb(true, false);");
  // The substring takes 800 characters: "Software" (8) plus 396 "\k" pairs, 397 levels, which is
  // accepted.
  EXPECT_EQ(Call(Calls, "web.registry.writeValue", {{"key", Deep.substr(0, 2 * 400)}, {"name", "a"}, {"value", "v"}}),
            "window.cb(true, true);");
  // Deleting "Software" removes its whole subtree, so the 397-level key is gone too.
  EXPECT_EQ(Call(Calls, "web.registry.deleteKey", {{"key", "Software"}}), "window.cb(true, true);");
  EXPECT_EQ(Call(Calls, "web.registry.keyExists", {{"key", Deep.substr(0, 2 * 400)}}), "window.cb(true, false);");
}

TEST(RegistryCalls, AStoreThatFailsAnswersInEachCallsFailureForm) {
  THeadlessRegistryStore Store;
  TRegistryCalls Calls(Store);
  Store.WriteString("K", "a", "v");
  // In Fail mode, the write answers true,false and the read answers "" as if the value were
  // missing.
  Store.FFailure = THeadlessRegistryStore::TFailure::Fail;
  EXPECT_EQ(Call(Calls, "web.registry.writeValue", {{"key", "K"}, {"name", "a"}, {"value", "w"}}),
            "window.cb(true, false);");
  EXPECT_EQ(Call(Calls, "web.registry.readValue", {{"key", "K"}, {"name", "a"}}), R"(window.cb(true, "");)");

  Store.FFailure = THeadlessRegistryStore::TFailure::Throw;
  struct TCase {
    const char* Type;
    json Request;
    bool FailureForm; // false, message; otherwise true, false
  };
  // In Throw mode, reads and existence checks answer with false and a message. Writes and deletes
  // answer true,false.
  const TCase Cases[] = {
      {"web.registry.readValue", {{"key", "K"}, {"name", "a"}}, true},
      {"web.registry.keyExists", {{"key", "K"}}, true},
      {"web.registry.valueExists", {{"key", "K"}, {"name", "a"}}, true},
      {"web.registry.writeValue", {{"key", "K"}, {"name", "a"}, {"value", "w"}}, false},
      {"web.registry.deleteValue", {{"key", "K"}, {"name", "a"}}, false},
      {"web.registry.deleteKey", {{"key", "K"}}, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Type);
    const std::string Answer = Call(Calls, Case.Type, Case.Request);
    // rfind(prefix, 0) == 0 is a starts-with test. Only the prefix is checked, because the message
    // text is not fixed here.
    if (Case.FailureForm)
      EXPECT_EQ(Answer.rfind("window.cb(false, \"", 0), 0u) << Answer;
    else
      EXPECT_EQ(Answer, "window.cb(true, false);");
  }
  Store.FFailure = THeadlessRegistryStore::TFailure::None;
  // Neither failing mode changed the stored value.
  EXPECT_EQ(Store.ReadString("K", "a"), "v");
}

TEST(RegistryCalls, ADamagedStoreFileIsKeptAsideAndTheCallsCarryOn) {
  Testing::TTempFolder Folder("lf-registry-calls");
  const std::string File = Folder.File("registry.json");
  // The file holds truncated JSON, so the store treats it as damaged.
  std::ofstream(File) << "{\"keys\": {broken";
  TFileRegistryStore Store(File);
  TRegistryCalls Calls(Store);
  // The damaged file reads as an empty store; the write then succeeds and is read back.
  EXPECT_EQ(Call(Calls, "web.registry.readValue", {{"key", "K"}, {"name", "a"}}), R"(window.cb(true, "");)");
  EXPECT_EQ(Call(Calls, "web.registry.writeValue", {{"key", "K"}, {"name", "a"}, {"value", "v"}}),
            "window.cb(true, true);");
  EXPECT_EQ(Call(Calls, "web.registry.readValue", {{"key", "K"}, {"name", "a"}}), R"(window.cb(true, "v");)");
  int Kept = 0;
  // Exactly one copy named registry.json.damaged-* must exist: the later write and read set
  // nothing else aside.
  for (const auto& Entry : std::filesystem::directory_iterator(Folder.Path()))
    if (Entry.path().filename().string().rfind("registry.json.damaged-", 0) == 0) ++Kept;
  EXPECT_EQ(Kept, 1);
}
