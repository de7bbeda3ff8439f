/*
 * Runs the page's shell calls. web.shell.command copies its request values into a worker thread,
 * which runs the command visibly or hidden and sends the answer through the asking document's
 * channel. execute and showInExplorer call the shell at once and turn its result code into a
 * success or a message from ShellResultMessage. Workers are kept in FWorkers under FLock, reaped
 * as new ones start, and all joined by the destructor after FStop is set, which also cuts short
 * hidden runs still going.
 */
#include "bridge/ShellCommands.h"

#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "platform/ICommandRunner.h"
#include "platform/IShell.h"

namespace Lanternfold {

namespace {

// Appended to a hidden command's output when the runner reports a timeout; the wording stays the
// same when a shorter limit is set.
constexpr std::string_view KTimedOut = "\r\n[Command timed out after 30 seconds]";

bool Has(const nlohmann::json& Request, std::string_view Name) {
  return Request.is_object() && Request.find(Name) != Request.end();
}

// The callback identifier of a call that is answered only when it has one.
std::string CallbackOf(const nlohmann::json& Request) { return RequestText(Request, "callbackId"); }

// Failure answers carry false and the message as the two arguments.
std::string Failure(const std::string& CallbackId, const std::string& Message) {
  return AnswerScript(CallbackId, {ScriptBool(false), ScriptString(Message)});
}

} // namespace

// from_chars rejects a leading '+', so it is skipped first. Examples: "+5" gives 5 and "-1" gives
// -1, while "", "+", "5x" and "abc" give 3.
int WindowBehaviorOf(const std::string& Text) {
  int Value = 0;
  const char* End = Text.data() + Text.size();
  const char* Start = Text.data();
  if (Start != End && *Start == '+') ++Start;
  const auto [Stop, Error] = std::from_chars(Start, End, Value);
  // Stop != End rejects trailing text, so "5 " falls back to 3 instead of reading as 5.
  if (Text.empty() || Error != std::errc() || Stop != End) return 3;
  return Value;
}

// Example: ("ls", 5) gives "ls\nsleep 5\nexit", and ("ls", 0) gives "ls" unchanged.
std::string VisibleCommandScript(const std::string& Command, int WindowBehavior) {
  if (WindowBehavior == 0) return Command;
  if (WindowBehavior == -1) return Command + "\nprintf 'Press Enter to continue . . . '\nread Answer\nexit";
  return Command + "\nsleep " + std::to_string(WindowBehavior) + "\nexit";
}

std::string ShellResultMessage(int Code, bool Reveal) {
  struct TRow {
    int Code;
    const char* Open;
    const char* Show; // nullptr: the other-code message
  };
  // Each row gives the message for the open call and for the file-manager call; a code not listed,
  // or a row whose column is null, falls through to the generic text below.
  static const TRow Rows[] = {
      {0, "The system is out of memory or resources", "The system is out of memory or resources"},
      {2, "The specified file was not found", "Windows Explorer was not found"},
      {3, "The specified path was not found", "The specified path was not found"},
      {5, "Access to the file is denied", "Access to the path is denied"},
      {8, "There was not enough memory to complete the operation", "Not enough memory to complete the operation"},
      {11, "The executable file is invalid or corrupt", "Windows Explorer executable is invalid or corrupt"},
      {26, "A sharing violation occurred", "A sharing violation occurred"},
      {27, "The file name association is incomplete or invalid", "File association is incomplete or invalid"},
      {28, "The DDE transaction could not be completed due to timeout", "The DDE transaction timed out"},
      {29, "The DDE transaction failed", "The DDE transaction failed"},
      {30, "The DDE transaction could not be completed", "The DDE transaction could not be completed"},
      {31, "There is no application associated with the given file name extension", nullptr},
      {32, "The specified DLL was not found", "Required DLL was not found"},
  };
  for (const auto& Row : Rows) {
    if (Row.Code != Code) continue;
    // Code 31 with Reveal true has no Show text, so the loop breaks and the answer is "Failed to
    // show in Explorer (code: 31)"; code 7 gives "Unknown error occurred (code: 7)".
    if (const char* Message = Reveal ? Row.Show : Row.Open) return Message;
    break;
  }
  return (Reveal ? "Failed to show in Explorer (code: " : "Unknown error occurred (code: ") + std::to_string(Code) +
         ")";
}

TShellCommands::TShellCommands(IShell& Shell, ICommandRunner& Runner, std::chrono::milliseconds Limit)
    : FShell(Shell), FRunner(Runner), FLimit(Limit) {}

// FStop is set before joining so hidden runs, which receive FStop, can end early and their workers
// return without answering.
TShellCommands::~TShellCommands() {
  FStop = true;
  std::lock_guard Hold(FLock);
  for (auto& Worker : FWorkers) Worker.Thread.join();
}

// Finished workers are joined and dropped first, so the list grows only with threads still
// running. Done is shared between the list and the thread and is set only after Work returns, so
// the join here does not wait on unfinished work.
template <typename TWork> void TShellCommands::StartWorker(TWork&& Work) {
  std::lock_guard Hold(FLock);
  std::erase_if(FWorkers, [](TWorker& Worker) {
    if (!Worker.Done->load()) return false;
    Worker.Thread.join();
    return true;
  });
  auto Done = std::make_shared<std::atomic<bool>>(false);
  FWorkers.push_back({std::thread([Work = std::forward<TWork>(Work), Done] {
                        Work();
                        Done->store(true);
                      }),
                      Done});
}

std::string TShellCommands::Command(const TBridgeCall& Call) {
  const nlohmann::json& Request = Call.Request;
  // This call is answered even without an identifier, through the client's fixed name.
  const std::string CallbackId = Has(Request, "callbackId") ? CallbackOf(Request) : "webShellCommandCallback";
  // A missing command is the only case answered synchronously; every other case returns empty text
  // and answers from the worker.
  if (!Has(Request, "command"))
    return AnswerScript(CallbackId, {ScriptNull, ScriptString("Missing command parameter")});
  const std::string Command = RequestText(Request, "command");
  const std::string WorkingDir = RequestText(Request, "workingDir");
  const bool ShowWindow = RequestText(Request, "showWindow") == "true";
  const int Behavior = Has(Request, "windowBehavior") ? WindowBehaviorOf(RequestText(Request, "windowBehavior")) : 3;
  // Everything the worker needs is copied into its capture, because the call and its request are
  // gone by the time the thread runs.
  const TAnswerChannel Channel = Call.AskingDocument();

  StartWorker([this, Channel, CallbackId, Command, WorkingDir, ShowWindow, Behavior] {
    std::string Answer;
    try {
      std::string Output;
      if (ShowWindow) {
        // A visible run is answered as soon as the window opens; the command's output is not
        // collected.
        FRunner.RunVisible(VisibleCommandScript(Command, Behavior), WorkingDir);
        Output = "Command window opened successfully";
      } else {
        TCommandResult Result = FRunner.RunHidden(Command, WorkingDir, FLimit, FStop);
        if (FStop) return; // the window is going; nobody waits for the answer
        Output = std::move(Result.Output);
        if (Result.TimedOut) Output += KTimedOut;
        // A timed-out run always has output, because the timeout line is appended, so only a run
        // that finished silently gets the exit-code message.
        if (Output.empty())
          Output = "Command executed successfully but produced no output. Exit code: " +
                   std::to_string(Result.ExitCode);
      }
      Answer = AnswerScript(CallbackId, {ScriptString(Output), ScriptNull});
    } catch (const std::exception& Error) {
      Trace("web.shell.command: ", Error.what());
      Answer = AnswerScript(CallbackId, {ScriptNull, ScriptString(Error.what())});
    }
    Channel.Send(std::move(Answer));
  });
  return {};
}

std::string TShellCommands::Execute(const nlohmann::json& Request) {
  const std::string CallbackId = CallbackOf(Request);
  if (CallbackId.empty()) return {};
  try {
    const std::string FilePath = RequestText(Request, "filePath");
    if (FilePath.empty()) return Failure(CallbackId, "File path is required");
    const int Code = FShell.Execute(FilePath, RequestText(Request, "arguments"));
    // Results above ShellFailureLimit count as success; lower codes are looked up in the open
    // column of ShellResultMessage.
    if (Code > ShellFailureLimit) return AnswerScript(CallbackId, {ScriptBool(true)});
    return Failure(CallbackId, ShellResultMessage(Code, false));
  } catch (const std::exception& Error) {
    return Failure(CallbackId, Error.what());
  }
}

std::string TShellCommands::ShowInExplorer(const nlohmann::json& Request) {
  const std::string CallbackId = CallbackOf(Request);
  if (CallbackId.empty()) return {};
  try {
    const std::string FilePath = RequestText(Request, "filePath");
    if (FilePath.empty()) return Failure(CallbackId, "File path is required");
    std::error_code Ignored;
    // The error_code overload keeps a missing or unreadable path from throwing; exists on the
    // resulting status is then false.
    const auto Status = std::filesystem::status(FilePath, Ignored);
    if (!std::filesystem::exists(Status)) return Failure(CallbackId, "The specified path does not exist");
    // Whether the path is a directory is passed on so the shell can reveal a folder differently
    // from a file.
    const int Code = FShell.ShowInFileManager(FilePath, std::filesystem::is_directory(Status));
    if (Code > ShellFailureLimit) return AnswerScript(CallbackId, {ScriptBool(true)});
    return Failure(CallbackId, ShellResultMessage(Code, true));
  } catch (const std::exception& Error) {
    return Failure(CallbackId, Error.what());
  }
}

TBridgeRoutes TShellCommands::Routes() {
  return {
      {"web.shell.command", [this](const TBridgeCall& C) { return Command(C); }},
      {"web.shell.execute", [this](const TBridgeCall& C) { return Execute(C.Request); }},
      {"web.shell.showInExplorer", [this](const TBridgeCall& C) { return ShowInExplorer(C.Request); }},
  };
}

} // namespace Lanternfold
