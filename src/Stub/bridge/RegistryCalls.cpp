/*
 * Turns the page's registry requests into answer scripts on the per-user registry store. Each
 * handler passes RunRegistryCall a lambda. RunRegistryCall reads callbackId, key and name, and
 * answers false with a message when a required field is empty or when the lambda raises an error.
 * Reading catches store errors itself and answers false. Writing and both deletions only trace
 * their errors and answer true with a false result. Routes maps each call name to its handler.
 */
#include "bridge/RegistryCalls.h"

#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "HostError.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "platform/IRegistryStore.h"

namespace Lanternfold {

namespace {

// Fields shared by all six calls; Name stays empty when the request has none, and only the calls
// that need it refuse that.
struct TRegistryArguments {
  std::string CallbackId, Key, Name;
};

std::string Answer(const std::string& CallbackId, bool Success, std::string_view Result) {
  return AnswerScript(CallbackId, {ScriptBool(Success), Result});
}

std::string Failure(const std::string& CallbackId, const std::string& Message) {
  return Answer(CallbackId, false, ScriptString(Message));
}

// Checks the call's fields and runs Work with them; the answer of a failed check, or of an error Work raises,
// is false and the message.
template <typename TWork>
std::string RunRegistryCall(const nlohmann::json& Request, bool NeedsName, TWork&& Work) noexcept {
  TRegistryArguments Arguments;
  try {
    Arguments.CallbackId = RequestText(Request, "callbackId");
    // With no callbackId there is no one to answer, so nothing is read from the store and the
    // answer is empty text.
    if (Arguments.CallbackId.empty()) return {};
    Arguments.Key = RequestText(Request, "key");
    Arguments.Name = RequestText(Request, "name");
    if (Arguments.Key.empty()) return Failure(Arguments.CallbackId, "Registry key path is required");
    if (NeedsName && Arguments.Name.empty()) return Failure(Arguments.CallbackId, "Registry value name is required");
    return Work(Arguments);
  } catch (const std::exception& Error) {
    // Building the failure answer can itself throw; the inner catch returns empty text so the
    // noexcept function does not end the program.
    try {
      return Failure(Arguments.CallbackId, Error.what());
    } catch (...) {
      return {};
    }
  }
}

// A value's line breaks as the page receives them: CR LF, CR and LF each become LF.
std::string WithLineFeeds(const std::string& Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    if (Text[I] == '\r') {
      Out.push_back('\n');
      // The LF after a CR is skipped so the pair gives one LF: "a\r\nb\rc" becomes "a\nb\nc".
      if (I + 1 < Text.size() && Text[I + 1] == '\n') ++I;
    } else {
      Out.push_back(Text[I]);
    }
  }
  return Out;
}

} // namespace

std::string TRegistryCalls::ReadValue(const nlohmann::json& Request) {
  return RunRegistryCall(Request, true, [&](const TRegistryArguments& A) {
    // A missing key is no error: it answers true with an empty string, as a missing value does
    // below.
    if (!FStore.KeyExists(A.Key)) return Answer(A.CallbackId, true, ScriptString(""));
    std::optional<TRegistryValue> Value;
    try {
      Value = FStore.ReadValue(A.Key, A.Name);
      // Only string values are returned; any other type answers false with "Failed to read
      // registry value: Invalid data type for '<name>'".
      if (Value && Value->Type != TRegistryValueType::String)
        throw EHostError("Invalid data type for '" + A.Name + "'");
    } catch (const std::exception& Error) {
      return Failure(A.CallbackId, std::string("Failed to read registry value: ") + Error.what());
    }
    return Answer(A.CallbackId, true, ScriptString(Value ? WithLineFeeds(Value->Text) : std::string()));
  });
}

std::string TRegistryCalls::WriteValue(const nlohmann::json& Request) {
  return RunRegistryCall(Request, true, [&](const TRegistryArguments& A) {
    bool Written = false;
    try {
      // An absent value member and store errors both end here; errors are only traced, and the
      // page gets true with false.
      Written = FStore.WriteString(A.Key, A.Name, RequestText(Request, "value"));
    } catch (const std::exception& Error) {
      Trace("web.registry.writeValue: ", Error.what());
    }
    return Answer(A.CallbackId, true, ScriptBool(Written));
  });
}

std::string TRegistryCalls::DeleteValue(const nlohmann::json& Request) {
  return RunRegistryCall(Request, true, [&](const TRegistryArguments& A) {
    bool Deleted = false;
    try {
      // The && chain asks the store to delete only when the key and the value both exist, so a
      // missing value answers true with false and makes no delete call.
      Deleted = FStore.KeyExists(A.Key) && FStore.ValueExists(A.Key, A.Name) && FStore.DeleteValue(A.Key, A.Name);
    } catch (const std::exception& Error) {
      Trace("web.registry.deleteValue: ", Error.what());
    }
    return Answer(A.CallbackId, true, ScriptBool(Deleted));
  });
}

std::string TRegistryCalls::KeyExists(const nlohmann::json& Request) {
  return RunRegistryCall(Request, false, [&](const TRegistryArguments& A) {
    // No local catch: a store error reaches RunRegistryCall and is answered as false with its
    // message.
    return Answer(A.CallbackId, true, ScriptBool(FStore.KeyExists(A.Key)));
  });
}

std::string TRegistryCalls::DeleteKey(const nlohmann::json& Request) {
  return RunRegistryCall(Request, false, [&](const TRegistryArguments& A) {
    bool Existed = false;
    try {
      Existed = FStore.KeyExists(A.Key);
      // The answer says whether the key was there; the store's own report of the deletion is only traced.
      if (Existed && !FStore.DeleteKey(A.Key)) Trace("web.registry.deleteKey: the store did not delete ", A.Key);
    } catch (const std::exception& Error) {
      Trace("web.registry.deleteKey: ", Error.what());
      // After an error the key is reported as absent, even when the existence check succeeded
      // before the deletion failed.
      Existed = false;
    }
    return Answer(A.CallbackId, true, ScriptBool(Existed));
  });
}

std::string TRegistryCalls::ValueExists(const nlohmann::json& Request) {
  return RunRegistryCall(Request, true, [&](const TRegistryArguments& A) {
    // Checks the key before the value, so a missing key answers false without asking for the
    // value.
    return Answer(A.CallbackId, true, ScriptBool(FStore.KeyExists(A.Key) && FStore.ValueExists(A.Key, A.Name)));
  });
}

TBridgeRoutes TRegistryCalls::Routes() {
  // Each route hands its handler only the call's request object.
  return {
      {"web.registry.readValue", [this](const TBridgeCall& C) { return ReadValue(C.Request); }},
      {"web.registry.writeValue", [this](const TBridgeCall& C) { return WriteValue(C.Request); }},
      {"web.registry.deleteValue", [this](const TBridgeCall& C) { return DeleteValue(C.Request); }},
      {"web.registry.keyExists", [this](const TBridgeCall& C) { return KeyExists(C.Request); }},
      {"web.registry.deleteKey", [this](const TBridgeCall& C) { return DeleteKey(C.Request); }},
      {"web.registry.valueExists", [this](const TBridgeCall& C) { return ValueExists(C.Request); }},
  };
}

} // namespace Lanternfold
