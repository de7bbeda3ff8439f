// The client script and the scripts the host answers with, checked in a real JavaScript engine (node): the
// client script runs in a mock page (tests/fixtures/client/driver.js) that records what it posts and answers
// through the installed callbacks; answer and event scripts are run there and the texts the page receives are
// compared byte for byte.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bridge/BridgeScripts.h"
#include "bridge/WebAPIGenerator.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// LANTERNFOLD_TEST_SOURCE_DIR comes from the build, so the driver is found in the source tree
// wherever the test binary runs.
const std::string DriverPath = std::string(LANTERNFOLD_TEST_SOURCE_DIR) + "/tests/fixtures/client/driver.js";

// node from /usr/bin or the PATH; empty when there is none.
std::string FindNode() {
  // Only executables count (X_OK). Empty PATH entries are skipped, since they would form the path
  // "/node".
  if (access("/usr/bin/node", X_OK) == 0) return "/usr/bin/node";
  const char* Path = std::getenv("PATH");
  std::stringstream Dirs(Path ? Path : "");
  std::string Dir;
  while (std::getline(Dirs, Dir, ':')) {
    const std::string Candidate = Dir + "/node";
    if (!Dir.empty() && access(Candidate.c_str(), X_OK) == 0) return Candidate;
  }
  return {};
}

// Each instance gets its own folder, named from the process id plus a process-wide atomic counter,
// so parallel test processes and several folders in one process do not collide. The destructor
// removes the folder with its contents and ignores errors, so it cannot throw.
class TTempDir {
public:
  TTempDir() {
    static std::atomic<int> Counter{0};
    FPath = fs::temp_directory_path() /
            ("lanternfold-client-" + std::to_string(getpid()) + "-" + std::to_string(Counter++));
    fs::create_directories(FPath);
  }
  ~TTempDir() {
    std::error_code Ignored;
    fs::remove_all(FPath, Ignored);
  }
  // The file is written in binary mode, which keeps CR LF bytes exactly, and replaces any file of
  // that name.
  fs::path Write(const std::string& Name, const std::string& Bytes) const {
    const fs::path File = FPath / Name;
    std::ofstream(File, std::ios::binary) << Bytes;
    return File;
  }
  const fs::path& Path() const { return FPath; }

private:
  fs::path FPath;
};

// The text is quoted for the POSIX shell that popen runs. Each embedded single quote becomes '\''
// (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote(const std::string& Text) {
  std::string Out = "'";
  for (const char C : Text) {
    if (C == '\'') Out += "'\\''";
    else Out.push_back(C);
  }
  return Out + "'";
}

struct TNodeRun {
  // The exit code stays -1 when node was not found, popen failed or the process did not exit
  // normally.
  int ExitCode = -1;
  std::vector<json> Lines; // the driver's JSON lines, "done" excluded
  bool Done = false;
  std::string Problems;    // standard error and lines that were not JSON
};

// Runs the driver on the current client script.
TNodeRun RunDriver(const TTempDir& Dir, const std::vector<std::string>& Arguments) {
  // The current generated client script is written to client.js, and node runs driver.js on it
  // with the quoted arguments. Standard output is read through the pipe, and standard error goes
  // to a file. Each output line is parsed as JSON: a "done" object marks a normal finish, other
  // objects are results, and non-JSON lines are added to Problems together with standard error.
  TNodeRun Run;
  const std::string Node = FindNode();
  // Without node the exit code stays -1, so callers fail their exit-code check and print this
  // text.
  if (Node.empty()) {
    Run.Problems = "node is not installed (Debian package nodejs)";
    return Run;
  }
  const fs::path Script = Dir.Write("client.js", TWebAPIGenerator::GenerateWebAPIJavaScript());
  const fs::path ErrorFile = Dir.Path() / "stderr.txt";
  std::string Command = Quote(Node) + " " + Quote(DriverPath) + " " + Quote(Script.string());
  for (const std::string& Argument : Arguments) Command += " " + Quote(Argument);
  Command += " 2>" + Quote(ErrorFile.string());

  FILE* Pipe = popen(Command.c_str(), "r");
  if (!Pipe) {
    Run.Problems = "popen failed";
    return Run;
  }
  std::string Output;
  char Buffer[4096];
  size_t Count;
  while ((Count = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, Count);
  const int Status = pclose(Pipe);
  // pclose returns a wait status, and WIFEXITED/WEXITSTATUS turn it into the exit code only for a
  // normal exit.
  Run.ExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;

  std::stringstream Stream(Output);
  std::string Line;
  while (std::getline(Stream, Line)) {
    // With exceptions turned off, a line that is not JSON gives a discarded value instead of
    // throwing.
    json Parsed = json::parse(Line, nullptr, false);
    if (Parsed.is_discarded()) Run.Problems += "not JSON: " + Line + "\n";
    else if (Parsed.contains("done")) Run.Done = true;
    else Run.Lines.push_back(std::move(Parsed));
  }
  std::ifstream Errors(ErrorFile);
  Run.Problems += std::string(std::istreambuf_iterator<char>(Errors), {});
  return Run;
}

// Only CR LF splits lines. Text after the last CR LF is dropped, so a script ending in CR LF
// yields all its lines and no empty last entry.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> Out;
  size_t Start = 0;
  for (size_t End; (End = Text.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Out.push_back(Text.substr(Start, End - Start));
  return Out;
}

// ------------------------------------------------------------------------------------------------ the script text

TEST(ClientScriptTest, TextHasCrLfLinesNamespacesAndSectionsInOrder) {
  // The generator returns a reference to a single stored string, so two calls give the same
  // address. The loop then requires every LF to follow a CR and every CR to precede an LF.
  const std::string& Script = TWebAPIGenerator::GenerateWebAPIJavaScript();
  EXPECT_EQ(&Script, &TWebAPIGenerator::GenerateWebAPIJavaScript());
  ASSERT_GE(Script.size(), 2u);
  EXPECT_EQ(Script.substr(Script.size() - 2), "\r\n");
  for (size_t I = 0; I < Script.size(); ++I) {
    if (Script[I] == '\n') {
      ASSERT_TRUE(I > 0 && Script[I - 1] == '\r') << "bare LF at " << I;
    }
    if (Script[I] == '\r') {
      ASSERT_TRUE(I + 1 < Script.size() && Script[I + 1] == '\n') << "bare CR at " << I;
    }
  }

  const std::vector<std::string> Text = Lines(Script);
  const std::vector<std::string> Namespaces = {"dialogs", "files",    "directory", "shell",   "system",
                                               "window",  "variables", "registry", "appMenu", "trayMenu",
                                               "app",     "browser",  "events",    "styles"};
  ASSERT_GT(Text.size(), 16u);
  EXPECT_EQ(Text[0], "window.web = window.web || {};");
  for (size_t I = 0; I < Namespaces.size(); ++I)
    EXPECT_EQ(Text[I + 1], "window.web." + Namespaces[I] + " = window.web." + Namespaces[I] + " || {};");
  EXPECT_EQ(Text[15], "");
  EXPECT_EQ(Text[16], "// Dialog API Functions");

  // The sequence of section comments, definitions, hook resets and the listener, read from the text.
  // A definition line is "window.web.<namespace>.<member> = ..." at the start of a line.
  auto DefinedMember = [](const std::string& Line) -> std::string {
    // The path after "window.web." is returned only when it has one dot, with something on both
    // sides and no further dot or space after it. For example, "window.web.files.fileSize = ..."
    // gives "files.fileSize", while a deeper path gives the empty string.
    const std::string Prefix = "window.web.";
    const size_t Assign = Line.find(" = ");
    if (!Line.starts_with(Prefix) || Assign == std::string::npos) return {};
    const std::string Path = Line.substr(Prefix.size(), Assign - Prefix.size());
    const size_t Dot = Path.find('.');
    const bool OneDot = Dot != std::string::npos && Dot > 0 && Dot + 1 < Path.size() &&
                        Path.find_first_of(". ", Dot + 1) == std::string::npos;
    if (!OneDot) return {};
    return Path;
  };
  // Headings, definitions and the close-query listener line are collected in text order. Expected
  // therefore fixes both which members exist and their order, including where the events hooks sit
  // among the sections.
  std::vector<std::string> Found;
  for (const std::string& Line : Text) {
    if (Line.starts_with("// ") && Line.ends_with(" API Functions")) Found.push_back(Line);
    else if (const std::string Member = DefinedMember(Line); !Member.empty()) Found.push_back(Member);
    else if (Line.starts_with("if (window.chrome && window.chrome.webview)")) Found.push_back("<close-query listener>");
  }
  const std::vector<std::string> Expected = {
      "// Dialog API Functions", "dialogs.saveFile", "dialogs.openFile", "dialogs.selectFolder",
      "// File API Functions", "files.extractFile", "files.fileExists", "files.writeTextFile", "files.readTextFile",
      "files.deleteFile", "files.fileCopy", "files.fileErase", "files.fileSize", "files.fileRename", "files.download",
      "files.downloadFromUrl", "files.fetchToBase64", "files.downloadBatch",
      "// Directory API Functions", "directory.getUserDesktopDir", "directory.getAppExeDir",
      "directory.getAppDataDir", "directory.getUserDocumentsDir", "directory.getTempDir", "directory.listFiles",
      "directory.dirExists", "directory.createDir", "directory.deleteDir", "directory.deleteDirRecursively",
      "// System API Functions", "shell.command", "shell.execute", "shell.showInExplorer", "system.notification",
      "system.getSysInfo", "events.onNotificationClick",
      "// Window API Functions", "window.getTitle", "window.setTitle", "window.getSize", "window.setSize",
      "window.getState", "window.setState", "window.getBorder", "window.setBorder", "window.getRoundedCorners",
      "window.setRoundedCorners",
      "// Variable API Functions", "variables.setVar", "variables.getVar", "variables.getAllVars",
      "variables.saveVariables", "variables.loadVariables", "variables.clearVariables",
      "// Registry API Functions", "registry.readValue", "registry.writeValue", "registry.deleteValue",
      "registry.keyExists", "registry.valueExists", "registry.deleteKey",
      "// App Menu API Functions", "appMenu.createMenu", "appMenu.updateMenu", "events.onAppMenuItemClick",
      "// Tray Menu API Functions", "trayMenu.createMenu", "trayMenu.updateMenu", "events.onTrayMenuItemClick",
      "// App Control API Functions", "app.close", "app.getCmdArgs", "app.showAbout", "app.windowMaximize",
      "app.windowMinimize", "app.windowRestore", "app.enterFullScreen", "app.exitFullScreen", "app.isFullScreen",
      "browser.navigate", "browser.back", "browser.forward", "browser.home", "browser.reload",
      "browser.reloadNoCache", "browser.getCurrentUrl", "browser.getPageTitle", "browser.canGoBack",
      "browser.canGoForward", "browser.stop", "browser.getUserAgent", "browser.setUserAgent", "browser.getZoom",
      "browser.setZoom", "events.onCloseQuery", "<close-query listener>",
      "// Style Management API Functions", "styles.getStyle", "styles.setStyle", "styles.listStyles",
      "styles.loadStyleFromFile"};
  EXPECT_EQ(Found, Expected);

  // Every event hook must also have its own line setting it to null.
  for (const char* Hook : {"onNotificationClick", "onAppMenuItemClick", "onTrayMenuItemClick", "onCloseQuery"})
    EXPECT_NE(std::find(Text.begin(), Text.end(), std::string("window.web.events.") + Hook + " = null;"), Text.end())
        << Hook;
}

// ------------------------------------------------------------------------------------------------ in the engine

TEST(ClientScriptTest, EveryCallPostsItsMessageAndSettlesByItsRules) {
  // In "cases" mode the driver prints one line per check, with name and ok. Any output on standard
  // error fails the test as well.
  TTempDir Dir;
  const TNodeRun Run = RunDriver(Dir, {"cases"});
  ASSERT_EQ(Run.ExitCode, 0) << Run.Problems;
  EXPECT_TRUE(Run.Done) << "the driver stopped early\n" << Run.Problems;
  EXPECT_TRUE(Run.Problems.empty()) << Run.Problems;
  ASSERT_FALSE(Run.Lines.empty());
  for (const json& Case : Run.Lines) {
    ASSERT_TRUE(Case.contains("name") && Case.contains("ok")) << Case.dump();
    EXPECT_TRUE(Case["ok"].get<bool>()) << Case["name"].get<std::string>() << ": "
                                        << Case.value("detail", std::string());
  }
}

// Runs host scripts in a page with the client script loaded. Each entry is a page set-up ("hooks", "nohooks",
// "noweb") and a script; the result per script is {"error", "calls"} as driver.js describes.
std::vector<json> RunHostScripts(const std::vector<std::pair<std::string, std::string>>& Scripts) {
  // The file holds one line per script, "setup TAB script", which is why a script spanning lines
  // is reported. The driver must return one result per script, in order.
  TTempDir Dir;
  std::string File;
  for (const auto& [Setup, Script] : Scripts) {
    EXPECT_EQ(Script.find_first_of("\r\n"), std::string::npos) << "a host script spans lines: " << Script;
    File += Setup + "\t" + Script + "\n";
  }
  const fs::path Path = Dir.Write("host-scripts.txt", File);
  const TNodeRun Run = RunDriver(Dir, {"host-scripts", Path.string()});
  EXPECT_EQ(Run.ExitCode, 0) << Run.Problems;
  EXPECT_TRUE(Run.Done) << Run.Problems;
  EXPECT_EQ(Run.Lines.size(), Scripts.size()) << Run.Problems;
  return Run.Lines;
}

// Two lowercase hex digits per byte make NULs and control bytes readable in failure output, and
// give ReceivedString a byte-exact form.
std::string Hex(const std::string& Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (const unsigned char C : Bytes) {
    Out.push_back(Digits[C >> 4]);
    Out.push_back(Digits[C & 15]);
  }
  return Out;
}

// A top-level string received by the page is compared in this "s:" + hex form, so any difference
// in even one byte shows up.
std::string ReceivedString(const std::string& Bytes) { return "s:" + Hex(Bytes); }

// ------------------------------------------------------------------------------------------------ escaping

TEST(BridgeScriptsTest, EscapingFollowsTheReplacementRules) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"C:\\new\\table", "C:\\\\new\\\\table"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"\\\"", "\\\\\\\""},
      {"a\r\nb", "a\\r\\nb"},
      {"a\nb\rc", "a\\nb\\rc"},
      {"\r\r\n\n\r", "\\r\\r\\n\\n\\r"},
      {"tab\there", "tab\there"},
      {"bell\x07 esc\x1b del\x7f", "bell\x07 esc\x1b del\x7f"},
      {"caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80"},
      {"</script><script>alert(1)</script>", "</script><script>alert(1)</script>"},
      // A NUL is written as an escape so that the script survives being handed on as a C string.
      {std::string("a\0b", 3), "a\\u0000b"},
      // Bytes that are not UTF-8 become U+FFFD.
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [Text, Expected] : Cases) EXPECT_EQ(EscapeScriptString(Text), Expected) << Hex(Text);
  EXPECT_EQ(ScriptString("x\"y"), "\"x\\\"y\"");
}

// Each text is passed as the one string argument to the page's probe function and must arrive byte
// for byte.
TEST(BridgeScriptsTest, PageReceivesExactlyTheTextTheHostHeld) {
  const std::vector<std::string> Texts = {
      "",
      "C:\\new\\table\\x.txt",
      "\\n is not a line break, \\t not a tab, \\u0041 not an A",
      "\"quoted\" and 'single'",
      "line 1\r\nline 2\nline 3\rline 4\r\r\n",
      "tab\tvertical\vformfeed\f",
      std::string("nul\0inside\0", 11),
      std::string("\x01\x02\x1f\x7f", 4),
      "separators \xE2\x80\xA8 and \xE2\x80\xA9",
      "emoji \xF0\x9F\x98\x80 and \xE4\xB8\xAD\xE6\x96\x87",
      "</script><!-- -->",
      "${not} `a template`",
      "ends with a backslash\\",
  };
  std::vector<std::pair<std::string, std::string>> Scripts;
  for (const std::string& Text : Texts) {
    const std::string Script = AnswerScript("probe", {ScriptString(Text)});
    // No script may hold a raw NUL, which shows that the NUL inside a text was written as an
    // escape.
    EXPECT_EQ(Script.find('\0'), std::string::npos) << "raw NUL in the script for " << Hex(Text);
    Scripts.emplace_back("hooks", Script);
  }
  // Not UTF-8: the page gets U+FFFD in place of the bad bytes, and the rest unchanged.
  Scripts.emplace_back("hooks", AnswerScript("probe", {ScriptString("a\xC3(b\xFF")}));

  const std::vector<json> Results = RunHostScripts(Scripts);
  ASSERT_EQ(Results.size(), Texts.size() + 1);
  for (size_t I = 0; I < Texts.size(); ++I) {
    EXPECT_TRUE(Results[I]["error"].is_null()) << Hex(Texts[I]) << ": " << Results[I]["error"];
    EXPECT_EQ(Results[I]["calls"], json::array({json::array({"probe", ReceivedString(Texts[I])})})) << Hex(Texts[I]);
  }
  // In "a\xC3(b\xFF" each bad byte is replaced on its own, and the following "(" is kept.
  EXPECT_EQ(Results.back()["calls"],
            json::array({json::array({"probe", ReceivedString("a\xEF\xBF\xBD(b\xEF\xBF\xBD")})}));
}

// ------------------------------------------------------------------------------------------------ script forms

TEST(BridgeScriptsTest, LiteralsAndAnswerForms) {
  // ScriptNumber covers the whole int64 range, INT64_MIN included. ScriptObject writes unquoted
  // keys as "key: value" joined by ", ". AnswerScript calls window.<id> with its arguments joined
  // by ", ". The guarded form wraps that call in a check that the function exists. The progress
  // form passes the two counts and a {filename, success} object.
  EXPECT_EQ(ScriptBool(true), "true");
  EXPECT_EQ(ScriptBool(false), "false");
  EXPECT_EQ(ScriptNull, "null");
  EXPECT_EQ(ScriptNumber(0), "0");
  EXPECT_EQ(ScriptNumber(-1), "-1");
  EXPECT_EQ(ScriptNumber(5000000000LL), "5000000000");
  EXPECT_EQ(ScriptNumber(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(ScriptArray({}), "[]");
  EXPECT_EQ(ScriptArray({ScriptString("a"), ScriptString("b\\c")}), "[\"a\",\"b\\\\c\"]");
  EXPECT_EQ(ScriptObject({{"success", ScriptBool(false)}, {"error", ScriptString("No \"file\"")}}),
            "{success: false, error: \"No \\\"file\\\"\"}");

  const std::string Id = "webFilesFileExistsCallback_1700000000000_k3j2h1g0f";
  EXPECT_EQ(AnswerScript(Id, {ScriptBool(true)}), "window." + Id + "(true);");
  EXPECT_EQ(AnswerScript(Id, {ScriptBool(false), ScriptString("Access denied")}),
            "window." + Id + "(false, \"Access denied\");");
  EXPECT_EQ(AnswerScript(Id, {}), "window." + Id + "();");
  EXPECT_EQ(GuardedAnswerScript(Id, {ScriptNull, ScriptString("HTTP 404: Not Found")}),
            "if (window." + Id + ") {   window." + Id + "(null, \"HTTP 404: Not Found\"); }");
  EXPECT_EQ(DownloadProgressScript(Id + "_progress", 2, 3, "a \"b\".txt", false),
            "if (window." + Id + "_progress) window." + Id + "_progress(2, 3, {filename: \"a \\\"b\\\".txt\", "
            "success: false});");

  // The event scripts call a hook only when it exists, passing a string or a number as their
  // single argument.
  EXPECT_EQ(NotificationClickScript("update \"1\""),
            "if (web && web.events && web.events.onNotificationClick) "
            "web.events.onNotificationClick(\"update \\\"1\\\"\");");
  EXPECT_EQ(AppMenuItemClickScript(42), "if (window.web && window.web.events && window.web.events.onAppMenuItemClick) "
                                        "{ window.web.events.onAppMenuItemClick(42); }");
  EXPECT_EQ(TrayMenuItemClickScript(-7),
            "if (window.web && window.web.events && window.web.events.onTrayMenuItemClick) "
            "{ window.web.events.onTrayMenuItemClick(-7); }");
}

// Accepted names use ASCII letters, digits, "_" and "$", and do not start with a digit. For any
// rejected name, the answer builders return the empty string, so no script is built from it.
TEST(BridgeScriptsTest, CallbackIdThatIsNotAnIdentifierGetsNoScript) {
  const std::vector<std::string> Good = {"a", "_x", "$y", "webAppMenuCreateMenuCallback_1_abc", "A9_$"};
  for (const std::string& Name : Good) EXPECT_TRUE(IsScriptIdentifier(Name)) << Name;
  // A page (or a frame inside it) must not get code run in the main page by naming it as its callback.
  const std::vector<std::string> BadNames = {"",    "1abc", "a.b", "alert(1)//",   "a;alert(1)",
                                             "a b", "x\n",  "a-b", "caf\xC3\xA9", std::string("a\0b", 3)};
  for (const std::string& Bad : BadNames) {
    EXPECT_FALSE(IsScriptIdentifier(Bad)) << Hex(Bad);
    // Every answer builder gives the empty string for a rejected name.
    EXPECT_EQ(AnswerScript(Bad, {ScriptBool(true)}), "") << Hex(Bad);
    EXPECT_EQ(GuardedAnswerScript(Bad, {ScriptBool(true)}), "") << Hex(Bad);
    EXPECT_EQ(DownloadProgressScript(Bad, 1, 1, "f", true), "") << Hex(Bad);
  }
}

TEST(BridgeScriptsTest, AnswerAndEventScriptsRunInThePage) {
  const std::string Tricky = "C:\\Users\\\"me\"\r\n\xF0\x9F\x98\x80";
  const std::vector<std::pair<std::string, std::string>> Scripts = {
      // 0: several literal kinds in one answer
      {"hooks", AnswerScript("probe", {ScriptBool(false), ScriptNumber(-1), ScriptNull, ScriptString(Tricky),
                                       ScriptArray({ScriptString("a"), ScriptString("b")}),
                                       ScriptObject({{"success", ScriptBool(false)},
                                                     {"error", ScriptString(Tricky)}})})},
      // 1, 2: the guarded form calls a function that exists and skips one that has gone
      {"hooks", GuardedAnswerScript("probe", {ScriptString("QUJD"), ScriptNull})},
      {"hooks", GuardedAnswerScript("gone", {ScriptNull, ScriptString("x")})},
      // 3: an unguarded answer to a function that has gone is a script error in the page
      {"hooks", AnswerScript("gone", {ScriptBool(true)})},
      // 4, 5: progress calls
      {"hooks", DownloadProgressScript("probe", 1, 3, Tricky, true)},
      {"hooks", DownloadProgressScript("gone", 1, 3, "f", true)},
      // 6, 7: notification click
      {"hooks", NotificationClickScript(Tricky)},
      {"nohooks", NotificationClickScript("n")},
      // 8-11: menu clicks
      {"hooks", AppMenuItemClickScript(1001)},
      {"hooks", TrayMenuItemClickScript(7)},
      {"nohooks", AppMenuItemClickScript(1)},
      {"noweb", TrayMenuItemClickScript(1)},
      // 12-14: close query triggered by the host
      {"hooks", TriggerCloseQueryScript()},
      {"nohooks", TriggerCloseQueryScript()},
      {"noweb", TriggerCloseQueryScript()},
  };
  const std::vector<json> Results = RunHostScripts(Scripts);
  ASSERT_EQ(Results.size(), Scripts.size());
  // An empty array means the page recorded no calls.
  const json None = json::array();

  EXPECT_EQ(Results[0]["calls"],
            json::array({json::array({"probe", false, -1, nullptr, ReceivedString(Tricky), json::array({"a", "b"}),
                                      json{{"success", false}, {"error", Tricky}}})}));
  EXPECT_EQ(Results[1]["calls"], json::array({json::array({"probe", ReceivedString("QUJD"), nullptr})}));
  EXPECT_TRUE(Results[2]["error"].is_null()) << Results[2]["error"];
  EXPECT_EQ(Results[2]["calls"], None);
  // Row 3 must fail with a TypeError, because the unguarded call names a function that is not
  // there.
  EXPECT_TRUE(Results[3]["error"].is_string() && Results[3]["error"].get<std::string>().starts_with("TypeError"))
      << Results[3]["error"];
  EXPECT_EQ(Results[4]["calls"],
            json::array({json::array({"probe", 1, 3, json{{"filename", Tricky}, {"success", true}}})}));
  EXPECT_TRUE(Results[5]["error"].is_null()) << Results[5]["error"];
  EXPECT_EQ(Results[5]["calls"], None);
  EXPECT_EQ(Results[6]["calls"], json::array({json::array({"onNotificationClick", ReceivedString(Tricky)})}));
  EXPECT_EQ(Results[8]["calls"], json::array({json::array({"onAppMenuItemClick", 1001})}));
  EXPECT_EQ(Results[9]["calls"], json::array({json::array({"onTrayMenuItemClick", 7})}));
  EXPECT_EQ(Results[12]["calls"], json::array({json::array({"onCloseQuery"})}));
  // Without a hook (or without window.web) these scripts do nothing and raise nothing.
  for (const size_t I : {7u, 10u, 11u, 13u, 14u}) {
    EXPECT_TRUE(Results[I]["error"].is_null()) << I << ": " << Results[I]["error"];
    EXPECT_EQ(Results[I]["calls"], None) << I;
  }
}

} // namespace
} // namespace Lanternfold
