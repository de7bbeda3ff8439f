// The shell calls: commands through the real /bin/sh (output, limit, process groups, pipes held open, large
// and odd output), the answers the handlers send, visible mode's terminal script, and the shell result codes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "bridge/ShellCommands.h"
#include "platform/headless/Headless.h"
#include "platform/posix/PosixCommandRunner.h"
#include "../unit_support/TestSupport.h"

using namespace Lanternfold;
using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

namespace {

// A stop flag that is never set. It serves every RunHidden call that needs no early stop.
// std::atomic cannot be copied, so the runner reads it in place, and it must outlive the call.
const std::atomic<bool> KNoStop{false};

// Measured on the steady clock, so a change of the system clock cannot upset the timing bounds
// below.
double SecondsSince(TClock::time_point Start) {
  return std::chrono::duration<double>(TClock::now() - Start).count();
}

// True once no process has the id Pid (it may take a moment for a killed child of a killed shell to be reaped).
bool ProcessGone(pid_t Pid) {
  // Polls up to 100 times, 20 ms apart, about two seconds in all, before calling the process still
  // alive.
  for (int I = 0; I < 100; ++I) {
    // Signal 0 sends nothing. The call fails with ESRCH only when no process has this id.
    if (::kill(Pid, 0) != 0 && errno == ESRCH) return true;
    std::string State;
    // The stat line's third word is the state letter, and each extraction overwrites State. If the
    // file cannot be read, State stays empty and the loop keeps polling.
    std::ifstream("/proc/" + std::to_string(Pid) + "/stat") >> State >> State >> State;
    // A zombie runs no code, so it counts as gone even though kill with signal 0 still finds its
    // id.
    if (State == "Z") return true; // ended, waiting for its new parent to collect it
    std::this_thread::sleep_for(20ms);
  }
  // Still present after about two seconds of polling.
  return false;
}

// A document that asks: its answers are posted to the headless loop and collected here.
class TAnswers : public IAskingDocument {
public:
  // The channel is built over this object's headless application and deliver callback, with id 1.
  // Answers sent through it end up in FScripts once the loop runs them.
  TAnswerChannel AskingDocument() override { return TAnswerChannel(FApplication, FDeliver, 1); }
  // Runs posted work until Count answers have come or TimeoutMs passed; returns what came.
  std::vector<std::string> Wait(size_t Count, unsigned TimeoutMs = 5000) {
    // The deadline is fixed once, so slow pumps cannot stretch the total wait past TimeoutMs.
    const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
    while (FScripts.size() < Count && TClock::now() < Deadline) FApplication.PumpWait(50);
    // Returns everything gathered, which may be fewer than Count after the deadline. Callers
    // compare the whole vector, so an extra or a missing answer fails the check.
    return FScripts;
  }
  // Returns whatever the handler answers at once. Commands that run in the background return ""
  // and answer later through the channel.
  std::string Call(TShellCommands& Shell, const nlohmann::json& Request) {
    return Shell.Command(TBridgeCall{Request, *this});
  }

  // Posted answers run only while Wait pumps this loop.
  THeadlessApplication FApplication;
  std::vector<std::string> FScripts;
  // The lambda captures this, so a TAnswers must stay where it is while answers can still arrive.
  // The uint64_t id passed with each script is ignored.
  std::shared_ptr<const TAnswerChannel::TDeliver> FDeliver = std::make_shared<const TAnswerChannel::TDeliver>(
      [this](uint64_t, const std::string& Script) { FScripts.push_back(Script); });
};

// The smallest command request. Cases add showWindow, workingDir or windowBehavior to the returned
// object.
nlohmann::json CommandRequest(const std::string& Command) {
  return {{"type", "web.shell.command"}, {"callbackId", "cb"}, {"command", Command}};
}

} // namespace

// Each case runs through the real shell with a 5-second limit and the never-set stop flag. The
// stderr line lands between the stdout lines, which shows both streams share one pipe.
TEST(CommandRunner, HiddenCommandsAnswerTheirOutputAndExitCode) {
  struct TCase {
    const char* Command;
    std::string Output;
    uint32_t ExitCode;
  };
  const TCase Cases[] = {
      {"echo hi", "hi\n", 0},
      {"echo out; echo err >&2; echo out2", "out\nerr\nout2\n", 0}, // one pipe, in the order written
      {"exit 7", "", 7},
      {"printf '%s' \"it's \\\"Grüße\\\" ✓ \\\\\"", "it's \"Grüße\" ✓ \\", 0},
      {"printf 'a\\000b\\377'", std::string("a\0b\xff", 4), 0}, // bytes pass unchanged; the answer replaces
      {"kill -TERM $$", "", 128 + SIGTERM},
  };
  TPosixCommandRunner Runner;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Command);
    const TCommandResult Result = Runner.RunHidden(Case.Command, "", 5s, KNoStop);
    EXPECT_EQ(Result.Output, Case.Output);
    // A shell ended by a signal reports 128 plus the signal number, so with SIGTERM as 15 the code
    // is 143.
    EXPECT_EQ(Result.ExitCode, Case.ExitCode);
    EXPECT_FALSE(Result.TimedOut);
  }
}

TEST(CommandRunner, WorkingFolderIsUsedAndAMissingOneFailsWithTheSystemsReason) {
  Testing::TTempFolder Folder("lf-shell");
  TPosixCommandRunner Runner;
  // pwd prints the folder the command started in, so the output must be exactly the temporary
  // folder plus a newline.
  EXPECT_EQ(Runner.RunHidden("pwd", Folder.Path().string(), 5s, KNoStop).Output, Folder.Path().string() + "\n");
  // The folder was never created, so starting the command fails and RunHidden throws a host error
  // that carries the system's message.
  EXPECT_EQ(Testing::HostErrorOf([&] { Runner.RunHidden("pwd", Folder.File("missing"), 5s, KNoStop); }),
            "Failed to execute command: No such file or directory");
}

TEST(CommandRunner, TheLimitEndsTheWholeProcessGroupAlsoWhenTheCommandIsSilent) {
  TPosixCommandRunner Runner;
  // A background child, a silent wait: the limit still holds, and the child dies with the group.
  const auto Start = TClock::now();
  // $! prints the background sleep's pid first, so it can be read back from the output after the
  // limit has ended the group.
  const TCommandResult Result = Runner.RunHidden("sleep 30 & echo $!; wait", "", 400ms, KNoStop);
  const double Took = SecondsSince(Start);
  // A command ended by the limit is marked timed out with exit code 1. The lower bound 0.39 leaves
  // room for clock rounding around the 400 ms limit.
  EXPECT_TRUE(Result.TimedOut);
  EXPECT_EQ(Result.ExitCode, 1u);
  EXPECT_GE(Took, 0.39);
  EXPECT_LT(Took, 2.0);
  // std::stoi reads the leading number and stops at the newline.
  const pid_t Child = std::stoi(Result.Output);
  EXPECT_TRUE(ProcessGone(Child)) << "the background child outlived the limit";

  // A command that writes without pause is ended on time too.
  const auto Busy = Runner.RunHidden("while :; do echo tick; done", "", 300ms, KNoStop);
  // Output that never pauses must not keep the reader past the limit, and what was read before the
  // end is kept.
  EXPECT_TRUE(Busy.TimedOut);
  EXPECT_EQ(Busy.Output.substr(0, 10), "tick\ntick\n");
}

TEST(CommandRunner, ABackgroundChildHoldingThePipeDoesNotHoldTheAnswer) {
  TPosixCommandRunner Runner;
  const auto Start = TClock::now();
  // The background sleep inherits the output pipe. Waiting for end-of-file would therefore take 20
  // s, and the answer must come once the shell itself has exited.
  const TCommandResult Result = Runner.RunHidden("sleep 20 & echo $!; echo done", "", 10s, KNoStop);
  EXPECT_LT(SecondsSince(Start), 2.0);
  EXPECT_FALSE(Result.TimedOut);
  const size_t Break = Result.Output.find('\n');
  ASSERT_NE(Break, std::string::npos);
  // The first line is the sleep's pid. The rest must be exactly the shell's last line.
  EXPECT_EQ(Result.Output.substr(Break + 1), "done\n");
  ::kill(std::stoi(Result.Output.substr(0, Break)), SIGKILL);
}

TEST(CommandRunner, MegabytesOfOutputArriveWholeAndEndlessOutputIsStopped) {
  TPosixCommandRunner Runner;
  const TCommandResult Result =
      Runner.RunHidden("head -c 5000000 /dev/zero | tr '\\000' x; echo end", "", 20s, KNoStop);
  // 5,000,000 x's plus "end\n" make 5,000,004 bytes. None may be lost or reordered across the many
  // pipe reads.
  ASSERT_EQ(Result.Output.size(), 5000004u);
  EXPECT_EQ(Result.Output.find_first_not_of('x'), 5000000u);
  EXPECT_EQ(Result.Output.substr(5000000), "end\n");

  const auto Start = TClock::now();
  // yes writes without end. Once the output passes 64 MiB the runner ends the command and throws
  // instead of returning, well before the 25-second limit.
  EXPECT_EQ(Testing::HostErrorOf([&] { Runner.RunHidden("yes", "", 25s, KNoStop); }),
            "Command output exceeded 64 MiB; the command was ended");
  EXPECT_LT(SecondsSince(Start), 20.0);
}

TEST(CommandRunner, StopEndsACommandEarly) {
  TPosixCommandRunner Runner;
  std::atomic<bool> Stop{false};
  // Sets Stop after 100 ms from another thread. The runner must notice it while the silent sleep
  // is still running.
  std::thread Stopper([&] {
    std::this_thread::sleep_for(100ms);
    Stop = true;
  });
  const auto Start = TClock::now();
  const TCommandResult Result = Runner.RunHidden("sleep 20", "", 20s, Stop);
  // Joined before the checks so the flag's writer has finished.
  Stopper.join();
  EXPECT_LT(SecondsSince(Start), 2.0);
  // Being stopped is reported apart from running out of time.
  EXPECT_FALSE(Result.TimedOut);
}

// Each terminal gets the script after its own command option: -e, -- or -x. The script is one
// argument to /bin/sh -c, so the shell splits it, not the terminal.
TEST(CommandRunner, TerminalsGetTheScriptAfterTheirOwnCommandOption) {
  EXPECT_EQ(TerminalArguments("x-terminal-emulator", "echo hi"),
            (std::vector<std::string>{"x-terminal-emulator", "-e", "/bin/sh", "-c", "echo hi"}));
  EXPECT_EQ(TerminalArguments("gnome-terminal", "x"),
            (std::vector<std::string>{"gnome-terminal", "--", "/bin/sh", "-c", "x"}));
  EXPECT_EQ(TerminalArguments("xfce4-terminal", "x"),
            (std::vector<std::string>{"xfce4-terminal", "-x", "/bin/sh", "-c", "x"}));
}

// Each case builds a fresh shell, runner, page and handler, so no answer can leak into the next
// case.
TEST(ShellCommand, HiddenCommandsAnswerTheirOutputEscaped) {
  struct TCase {
    const char* Command;
    const char* Answer;
  };
  const TCase Cases[] = {
      {"echo hi", R"(window.cb("hi\n", null);)"},
      {"printf 'hi\\r\\n'", R"(window.cb("hi\r\n", null);)"},
      {"true", R"(window.cb("Command executed successfully but produced no output. Exit code: 0", null);)"},
      {"exit 3", R"(window.cb("Command executed successfully but produced no output. Exit code: 3", null);)"},
      {"printf '%s' 'say \"hi\" \\ back'", R"(window.cb("say \"hi\" \\ back", null);)"},
      // Bytes that are not UTF-8 arrive as U+FFFD, one each; a character split between two reads stays whole.
      {"printf 'a\\377\\376b'", "window.cb(\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\", null);"},
      {"printf '\\342'; sleep 0.1; printf '\\234\\223'", "window.cb(\"\xE2\x9C\x93\", null);"},
      {"printf 'a\\000b'", R"(window.cb("a\u0000b", null);)"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Command);
    THeadlessShell Shell;
    TPosixCommandRunner Runner;
    TAnswers Page;
    TShellCommands Commands(Shell, Runner);
    // The handler returns "" at once. The answer arrives later as window.<callbackId>(output,
    // null), with the output escaped as a string literal.
    EXPECT_EQ(Page.Call(Commands, CommandRequest(Case.Command)), "");
    EXPECT_EQ(Page.Wait(1), std::vector<std::string>{Case.Answer});
  }
}

// The handler's limit is 400 ms. In the single answer, the output gathered before the end comes
// first, then "\r\n" and the fixed timeout notice.
TEST(ShellCommand, TheLimitAppendsItsLineAfterTheOutputGathered) {
  THeadlessShell Shell;
  TPosixCommandRunner Runner;
  TAnswers Page;
  TShellCommands Commands(Shell, Runner, 400ms);
  Page.Call(Commands, CommandRequest("echo partial; sleep 10"));
  EXPECT_EQ(Page.Wait(1), std::vector<std::string>{
                              R"(window.cb("partial\n\r\n[Command timed out after 30 seconds]", null);)"});
}

TEST(ShellCommand, CommandsRunOffTheUiThreadAndAnswerInTheOrderTheyEnd) {
  THeadlessShell Shell;
  TPosixCommandRunner Runner;
  TAnswers Page;
  TShellCommands Commands(Shell, Runner);
  const auto Start = TClock::now();
  nlohmann::json Slow = CommandRequest("sleep 1; echo slow");
  Slow["callbackId"] = "slow";
  Page.Call(Commands, Slow);
  // Returning within 0.2 s, while the command sleeps a second, shows the command runs on another
  // thread.
  EXPECT_LT(SecondsSince(Start), 0.2) << "the handler waited for the command";
  Page.Call(Commands, CommandRequest("echo quick"));
  // The quick command is sent second but answers first, so answers follow the order the commands
  // end. Each answer calls the function named by its own callbackId.
  EXPECT_EQ(Page.Wait(2), (std::vector<std::string>{R"(window.cb("quick\n", null);)",
                                                      R"(window.slow("slow\n", null);)"}));
}

TEST(ShellCommand, ClosingEndsRunningCommandsAtOnceWithoutAnswering) {
  THeadlessShell Shell;
  TPosixCommandRunner Runner;
  TAnswers Page;
  auto Commands = std::make_unique<TShellCommands>(Shell, Runner);
  Page.Call(*Commands, CommandRequest("sleep 20"));
  std::this_thread::sleep_for(100ms);
  const auto Start = TClock::now();
  // Destroying the handler while sleep 20 runs must take under two seconds, so the destructor ends
  // the command rather than waiting for it.
  Commands.reset();
  EXPECT_LT(SecondsSince(Start), 2.0);
  // No answer may arrive for the ended command within 200 ms of pumping.
  EXPECT_TRUE(Page.Wait(1, 200).empty());
}

TEST(ShellCommand, FieldsAndFailuresAnswerAsTheCallExpects) {
  struct TCase {
    const char* Request;
    const char* Answer;
  };
  // Cases, in order: a missing command answers with the error as the second argument; a missing
  // callbackId answers through webShellCommandCallback; a bad working folder reports the runner's
  // error; a non-boolean showWindow still runs hidden.
  const TCase Cases[] = {
      {R"({"callbackId": "cb"})", R"(window.cb(null, "Missing command parameter");)"},
      {R"({"command": "echo x"})", R"(window.webShellCommandCallback("x\n", null);)"},
      {R"({"callbackId": "cb", "command": "pwd", "workingDir": "/nonexistent-lf"})",
       R"(window.cb(null, "Failed to execute command: No such file or directory");)"},
      {R"({"callbackId": "cb", "command": "echo x", "showWindow": "yes"})", R"(window.cb("x\n", null);)"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    THeadlessShell Shell;
    TPosixCommandRunner Runner;
    TAnswers Page;
    TShellCommands Commands(Shell, Runner);
    const std::string Now = Page.Call(Commands, nlohmann::json::parse(Case.Request));
    // Some answers come back directly from the call and others later through the channel.
    // Whichever path produced the answer is compared.
    EXPECT_EQ(Now.empty() ? Page.Wait(1) : std::vector<std::string>{Now}, std::vector<std::string>{Case.Answer});
  }
}

TEST(ShellCommand, VisibleModeOpensATerminalWithTheWindowBehaviour) {
  struct TCase {
    const char* Behavior; // the request's windowBehavior member as JSON, or nullptr when absent
    std::string Script;
  };
  // windowBehavior cases: absent, a non-numeric string or a fraction gives "sleep 3". 0 gives only
  // the command. -1 prompts and reads a line. A whole number, or a string holding one, sleeps that
  // many seconds.
  const TCase Cases[] = {
      {nullptr, "ls -l\nsleep 3\nexit"},
      {"0", "ls -l"},
      {"-1", "ls -l\nprintf 'Press Enter to continue . . . '\nread Answer\nexit"},
      {"10", "ls -l\nsleep 10\nexit"},
      {"\"7\"", "ls -l\nsleep 7\nexit"},
      {"\"abc\"", "ls -l\nsleep 3\nexit"},
      {"2.5", "ls -l\nsleep 3\nexit"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Behavior ? Case.Behavior : "absent");
    THeadlessShell Shell;
    // The headless runner records visible runs instead of opening a terminal, so the script and
    // folder can be inspected.
    THeadlessCommandRunner Runner;
    TAnswers Page;
    TShellCommands Commands(Shell, Runner);
    nlohmann::json Request = CommandRequest("ls -l");
    Request["showWindow"] = true;
    Request["workingDir"] = "/tmp";
    if (Case.Behavior) Request["windowBehavior"] = nlohmann::json::parse(Case.Behavior);
    Page.Call(Commands, Request);
    EXPECT_EQ(Page.Wait(1), std::vector<std::string>{R"(window.cb("Command window opened successfully", null);)"});
    ASSERT_EQ(Runner.Visible().size(), 1u);
    EXPECT_EQ(Runner.Visible()[0].Script, Case.Script);
    EXPECT_EQ(Runner.Visible()[0].WorkingDir, "/tmp");
  }
  // The terminal's script runs in sh as a whole: the parts after the command are not swallowed by it.
  TPosixCommandRunner Sh;
  // A line is appended after the generated script. The command's trailing comment ends at its own
  // line, so the appended echo still runs.
  EXPECT_EQ(Sh.RunHidden(VisibleCommandScript("echo a # comment", 0) + "\necho b", "", 5s, KNoStop).Output, "a\nb\n");

  THeadlessShell Shell;
  THeadlessCommandRunner Runner;
  TAnswers Page;
  TShellCommands Commands(Shell, Runner);
  // The next run is set to fail with this text. The request sends showWindow as the string "true",
  // and the failure text must come back as the error argument.
  Runner.FailNext("Failed to execute command: No such file or directory");
  nlohmann::json Request = CommandRequest("ls");
  Request["showWindow"] = "true";
  Page.Call(Commands, Request);
  EXPECT_EQ(Page.Wait(1),
            std::vector<std::string>{R"(window.cb(null, "Failed to execute command: No such file or directory");)"});
}

// FResult sets the code the headless shell reports. Execute and ShowInExplorer each map codes to
// their own messages, and codes outside their tables fall back to a message carrying the number.
TEST(ShellOpen, ResultCodesSelectTheMessagesOfTheirColumn) {
  struct TCase {
    int Code;
    const char* Open;
    const char* Show;
  };
  const TCase Cases[] = {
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
      {31, "There is no application associated with the given file name extension",
       "Failed to show in Explorer (code: 31)"},
      {32, "The specified DLL was not found", "Required DLL was not found"},
      {1, "Unknown error occurred (code: 1)", "Failed to show in Explorer (code: 1)"},
      {20, "Unknown error occurred (code: 20)", "Failed to show in Explorer (code: 20)"},
  };
  Testing::TTempFolder Folder("lf-shell");
  const std::string File = Folder.File("a file.txt");
  // The file must exist, so every case reaches the shell and only its code decides the message.
  std::ofstream(File) << "x";
  THeadlessShell Shell;
  TPosixCommandRunner Runner;
  TShellCommands Commands(Shell, Runner);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Code);
    Shell.FResult = Case.Code;
    EXPECT_EQ(Commands.Execute({{"callbackId", "cb"}, {"filePath", File}}),
              "window.cb(false, \"" + std::string(Case.Open) + "\");");
    EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", "cb"}, {"filePath", File}}),
              "window.cb(false, \"" + std::string(Case.Show) + "\");");
  }
}

TEST(ShellOpen, RequestsReachTheShellOnlyWhenTheyCanBeCarriedOut) {
  Testing::TTempFolder Folder("lf-shell");
  const std::string File = Folder.File("doc.txt");
  std::ofstream(File) << "x";
  THeadlessShell Shell;
  TPosixCommandRunner Runner;
  TShellCommands Commands(Shell, Runner);
  // The arguments string reaches the shell as one argument, unsplit and with its quotes kept.
  EXPECT_EQ(Commands.Execute({{"callbackId", "cb"}, {"filePath", "/usr/bin/env"}, {"arguments", "-i \"a b\""}}),
            "window.cb(true);");
  EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", "cb"}, {"filePath", File}}), "window.cb(true);");
  EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", "cb"}, {"filePath", Folder.Path().string()}}), "window.cb(true);");
  ASSERT_EQ(Shell.FCalls.size(), 3u);
  EXPECT_EQ(Shell.FCalls[0].Kind, "execute");
  EXPECT_EQ(Shell.FCalls[0].Arguments, std::vector<std::string>{"-i \"a b\""});
  // ShowInExplorer tells the shell whether the path is a file or a folder.
  EXPECT_EQ(Shell.FCalls[1].Arguments, std::vector<std::string>{"file"});
  EXPECT_EQ(Shell.FCalls[2].Arguments, std::vector<std::string>{"folder"});

  Shell.FCalls.clear();
  // A missing or null path, or one that does not exist, is refused without a shell call. Without a
  // callbackId, or with an empty one, the answer is "".
  EXPECT_EQ(Commands.Execute({{"callbackId", "cb"}}), R"(window.cb(false, "File path is required");)");
  EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", "cb"}, {"filePath", nullptr}}),
            R"(window.cb(false, "File path is required");)");
  EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", "cb"}, {"filePath", Folder.File("gone")}}),
            R"(window.cb(false, "The specified path does not exist");)");
  EXPECT_EQ(Commands.Execute({{"filePath", File}}), "");
  EXPECT_EQ(Commands.ShowInExplorer({{"callbackId", ""}, {"filePath", File}}), "");
  EXPECT_TRUE(Shell.FCalls.empty());
}
