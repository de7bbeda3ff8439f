// The variables store: the six handlers' answer scripts, store order, the variables file written and read back,
// and the list handed to getAllVars checked in a real JavaScript engine (node).
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../unit_support/TestSupport.h"
#include "bridge/VariablesStore.h"

namespace Lanternfold {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using TPairs = std::vector<std::pair<std::string, std::string>>;

// Reads in binary mode so the byte order mark and CRLF pairs come back byte for byte; a missing
// file gives an empty string, which the comparisons then reject.
std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before a following Load reads it; any earlier content is truncated.
void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// Flattens the store into pairs in the order Variables() yields them, so one equality checks both
// the content and the store order.
TPairs Contents(const TVariablesStore& Store) {
  TPairs Out;
  for (const TVariable& Variable : Store.Variables()) Out.emplace_back(Variable.Name, Variable.Value);
  return Out;
}

// Gives each test its own temporary folder and a store rooted there; with the trailing slash,
// relative file names resolve inside the folder, as Save("sub/vars.txt") landing at
// Folder.File("sub/vars.txt") shows.
class VariablesStoreTest : public ::testing::Test {
protected:
  Testing::TTempFolder Folder{"lanternfold-vars"};
  // Declared after Folder, and members are built in declaration order, so the folder exists before
  // the store takes its path.
  TVariablesStore Store{Folder.Path().string() + "/"};

  // Every helper sends callback id cb1, so each expected answer starts with window.cb1(; names and
  // values are json so tests can also pass numbers, objects or arrays and see how the store reads
  // them.
  std::string Set(const json& Name, const json& Value) {
    return Store.SetVar({{"callbackId", "cb1"}, {"varName", Name}, {"varValue", Value}});
  }
  std::string Get(const json& Name) { return Store.GetVar({{"callbackId", "cb1"}, {"varName", Name}}); }
  std::string Save(const json& FileName) { return Store.SaveVariables({{"callbackId", "cb1"}, {"fileName", FileName}}); }
  std::string Load(const json& FileName) { return Store.LoadVariables({{"callbackId", "cb1"}, {"fileName", FileName}}); }
  std::string ClearList(const json& Names) {
    return Store.ClearVariables({{"callbackId", "cb1"}, {"variableNames", Names}});
  }
};

// ------------------------------------------------------------------------------------------------ setVar, getVar

TEST_F(VariablesStoreTest, SetVarReadsValuesAsTextAndGetVarAnswersThemEscaped) {
  struct TCase {
    json Value;
    std::string Answer;
  };
  const std::vector<TCase> Cases = {
      {"blue", R"(window.cb1("blue");)"},
      {5, R"(window.cb1("5");)"},
      {true, R"(window.cb1("true");)"},
      {"", R"(window.cb1("");)"},          // the client sends 0 as empty text
      {json::object(), R"(window.cb1("");)"}, // an object is read as empty text
      {json::array({1}), R"(window.cb1("");)"},
      {"say \"hi\"\\n\r\nnext\tx", R"(window.cb1("say \"hi\"\\n\r\nnext	x");)"},
      {"gr\xC3\xBC\xC3\x9F", "window.cb1(\"gr\xC3\xBC\xC3\x9F\");"},
      {std::string("a\0b", 3), R"(window.cb1("a\u0000b");)"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Value.dump());
    EXPECT_EQ(Set("v", Case.Value), "window.cb1(true);");
    EXPECT_EQ(Get("v"), Case.Answer);
  }
  // One variable remains because every row replaced the same name; replacing never adds an entry.
  EXPECT_EQ(Store.Count(), 1u);
}

TEST_F(VariablesStoreTest, NamesAreExactAndMissingOnesAnswerNull) {
  Set("Color", "red");
  Set("color", "green");
  Set(" color", "blue"); // not trimmed
  EXPECT_EQ(Store.Count(), 3u);
  EXPECT_EQ(Get("Color"), R"(window.cb1("red");)");
  EXPECT_EQ(Get("color"), R"(window.cb1("green");)");
  EXPECT_EQ(Get(" color"), R"(window.cb1("blue");)");
  EXPECT_EQ(Get("COLOR"), "window.cb1(null);");
  EXPECT_EQ(Get(7), "window.cb1(null);");

  // An empty or absent name is a missing parameter: setVar answers false with the message, getVar
  // answers null with it, and neither failure changes the count of three.
  EXPECT_EQ(Set("", "x"), R"(window.cb1(false, "Missing required parameters");)");
  EXPECT_EQ(Store.SetVar({{"callbackId", "cb1"}, {"varValue", "x"}}),
            R"(window.cb1(false, "Missing required parameters");)");
  EXPECT_EQ(Get(""), R"(window.cb1(null, "Missing required parameters");)");
  EXPECT_EQ(Get(json::object()), R"(window.cb1(null, "Missing required parameters");)");
  EXPECT_EQ(Store.Count(), 3u);
}

// Empty, absent, dotted and script-like ids all produce an empty answer, yet each handler still
// does its work: set stores, save writes the file, load restores, and clear removes. One request
// object carries every field each handler reads.
TEST_F(VariablesStoreTest, RequestWithoutUsableCallbackIdIsCarriedOutWithoutAnAnswer) {
  for (const json& Id : {json(""), json(), json("a.b"), json("x();alert(1)//")}) {
    SCOPED_TRACE(Id.dump());
    json Request = {{"varName", "new"}, {"varValue", "v"}, {"fileName", "v.txt"}};
    if (!Id.is_null()) Request["callbackId"] = Id;
    // Clearing first makes each id's round start from an empty store, so the Contents checks see
    // only that round.
    Store.Clear();
    EXPECT_EQ(Store.SetVar(Request), "");
    EXPECT_EQ(Contents(Store), (TPairs{{"new", "v"}}));
    EXPECT_EQ(Store.GetVar(Request), "");
    EXPECT_EQ(Store.GetAllVars(Request), "");
    EXPECT_EQ(Store.SaveVariables(Request), "");
    EXPECT_TRUE(fs::exists(Folder.File("v.txt")));
    Store.Clear();
    EXPECT_EQ(Store.LoadVariables(Request), "");
    EXPECT_EQ(Contents(Store), (TPairs{{"new", "v"}}));
    Request["variableNames"] = "new";
    EXPECT_EQ(Store.ClearVariables(Request), "");
    EXPECT_EQ(Store.Count(), 0u);
    // Removing the file keeps the next round's exists check meaningful.
    fs::remove(Folder.File("v.txt"));
  }
}

TEST_F(VariablesStoreTest, StoreOrderIsFirstInsertionAndSurvivesReplaceAndRemove) {
  for (const char* Name : {"c", "a", "b", "d"}) Set(Name, std::string("v") + Name);
  Set("a", "changed");
  // Remove reports whether the name was present: true the first time, false once it is gone.
  EXPECT_TRUE(Store.Remove("b"));
  EXPECT_FALSE(Store.Remove("b"));
  // A removed name that is set again goes to the end, while replacing "a" above kept its first
  // position.
  Set("b", "again");
  EXPECT_EQ(Contents(Store), (TPairs{{"c", "vc"}, {"a", "changed"}, {"d", "vd"}, {"b", "again"}}));
  ASSERT_NE(Store.Find("d"), nullptr);
  EXPECT_EQ(*Store.Find("d"), "vd");
  EXPECT_EQ(Store.Find("missing"), nullptr);
  EXPECT_EQ(Store.GetAllVars({{"callbackId", "cb1"}}),
            R"(window.cb1("[{\"key\":\"c\",\"value\":\"vc\"},{\"key\":\"a\",\"value\":\"changed\"},)"
            R"({\"key\":\"d\",\"value\":\"vd\"},{\"key\":\"b\",\"value\":\"again\"}]");)");

  // Many removals and re-insertions keep the index and the order in step.
  for (int I = 0; I < 1000; ++I) Set("n" + std::to_string(I), std::to_string(I));
  // Removing the even names of n0 to n999 leaves 500 of them, plus c, a, d and b from before: 504.
  for (int I = 0; I < 1000; I += 2) EXPECT_TRUE(Store.Remove("n" + std::to_string(I)));
  EXPECT_EQ(Store.Count(), 504u);
  // n999 was inserted last and is odd, so it is still last after the removals.
  EXPECT_EQ(Store.Variables().back().Name, "n999");
  EXPECT_EQ(*Store.Find("n501"), "501");
  EXPECT_EQ(Store.Find("n500"), nullptr);
}

// ------------------------------------------------------------------------------------------------ getAllVars

// Runs an answer script addressed to cb1 in node and returns the JSON the page's parse of its one argument gives.
json ParseInPage(const Testing::TTempFolder& Folder, const std::string& AnswerScript) {
  // Without node the test fails instead of skipping; the empty json returned here is then rejected
  // by the caller's is_array assertion.
  if (access("/usr/bin/node", X_OK) != 0) {
    ADD_FAILURE() << "node is not installed (Debian package nodejs)";
    return {};
  }
  const std::string ScriptPath = Folder.File("page.js");
  // The script defines window.cb1 to capture its argument and runs the answer script, which calls
  // it. It then parses the captured text with JSON.parse and prints it again, so the C++ side sees
  // what the page itself would get.
  WriteBytes(ScriptPath, "const window = {}; let received;\n"
                         "window.cb1 = (text) => { received = text; };\n" +
                             AnswerScript +
                             "\nprocess.stdout.write(JSON.stringify(JSON.parse(received)));\n");
  // popen runs the command through the shell, so the path is quoted to stay a single argument.
  FILE* Pipe = popen(("/usr/bin/node '" + ScriptPath + "'").c_str(), "r");
  if (!Pipe) {
    ADD_FAILURE() << "popen failed";
    return {};
  }
  std::string Output;
  char Buffer[4096];
  // Reads until fread returns 0, which happens at the end of the output or on error.
  for (size_t Count; (Count = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0;) Output.append(Buffer, Count);
  // A nonzero exit status, such as one from a JSON.parse exception, fails here and prints whatever
  // node wrote.
  EXPECT_EQ(pclose(Pipe), 0) << Output;
  // Parsing without exceptions turns bad output into a discarded value, which the caller's
  // is_array check rejects without aborting the test.
  return json::parse(Output, nullptr, false);
}

TEST_F(VariablesStoreTest, GetAllVarsTextParsesBackToTheExactNamesAndValues) {
  // Even an empty store answers with JSON text, "[]" wrapped in a string literal.
  EXPECT_EQ(Store.GetAllVars({{"callbackId", "cb1"}}), R"(window.cb1("[]");)");

  // The names and values cover backslash sequences that look like escapes, quotes, every kind of
  // line break, control bytes including NUL and DEL, and multibyte UTF-8. Each must survive two
  // layers of unescaping.
  const TPairs Variables = {
      {"path", "C:\\dir\\new\\table"},
      {"quote \"q\"", "say \"hi\" / \\\" \\n"},
      {"lines", "one\r\ntwo\nthree\rfour"},
      {"url", "https://example.test/a/b"},
      {"controls", std::string("\t\b\f\x01\x1F", 5) + std::string(1, '\0') + "\x7F"},
      {"unicode \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x80\xA8 end"},
      {"", ""}, // reachable only through the direct interface, listed all the same
  };
  for (const auto& [Name, Value] : Variables) Store.Set(Name, Value);
  const std::string Answer = Store.GetAllVars({{"callbackId", "cb1"}});
  // Slashes are expected to be escaped in the inner JSON; inside the script's string literal that
  // shows as \\/, and after JavaScript unescapes it once, JSON.parse reads the \/ back as /.
  EXPECT_NE(Answer.find(R"(https:\\/\\/example.test\\/a\\/b)"), std::string::npos) << Answer;

  const json Parsed = ParseInPage(Folder, Answer);
  ASSERT_TRUE(Parsed.is_array()) << Answer;
  TPairs Received;
  for (const json& Item : Parsed) {
    // Each parsed item must hold exactly two members, key and value.
    ASSERT_EQ(Item.size(), 2u);
    Received.emplace_back(Item.at("key").get<std::string>(), Item.at("value").get<std::string>());
  }
  // Compared as a sequence, so both the exact bytes and the store order have to come through.
  EXPECT_EQ(Received, Variables);
}

// ------------------------------------------------------------------------------------------------ the variables file

TEST_F(VariablesStoreTest, SaveWritesTheFileLayoutAndMakesMissingFolders) {
  Set("b", "2");
  Set("a", " x = y");
  // The dot-dot segment is resolved, so the file is written at sub/vars.txt, and the missing sub
  // folder is created along the way.
  EXPECT_EQ(Save("sub/dir/../vars.txt"), R"(window.cb1(true, "2 variables saved");)");
  const std::string Bytes = ReadBytes(Folder.File("sub/vars.txt"));
  // The file begins with a UTF-8 byte order mark.
  ASSERT_EQ(Bytes.substr(0, 3), "\xEF\xBB\xBF");

  const std::string Generated = "# Generated: ";
  // find returns the start of a CRLF pair, and adding 2 moves to the start of the next line.
  const size_t Line2 = Bytes.find("\r\n") + 2;
  const size_t Line3 = Bytes.find("\r\n", Line2) + 2;
  EXPECT_EQ(Bytes.substr(0, Line2), "\xEF\xBB\xBF# Lanternfold Variables File\r\n");
  EXPECT_EQ(Bytes.substr(Line2, Generated.size()), Generated);
  // The Generated line must hold more than its prefix and CRLF, that is, some date and time text;
  // its exact format is checked in the date test.
  EXPECT_GT(Line3 - Line2, Generated.size() + 2) << "no date and time";
  // Variables follow in store order (b before a), with each value written verbatim after the first
  // =, including its leading blank and any later = signs.
  EXPECT_EQ(Bytes.substr(Line3), "# Variable Count: 2\r\n\r\nb=2\r\na= x = y\r\n");

  // One variable that the plain lines cannot carry: the marker line follows the count and every line is escaped.
  Set("#k=v ", "C:\\new\r\n\t\x01" "end ");
  EXPECT_EQ(Save("sub/vars.txt"), R"(window.cb1(true, "3 variables saved");)");
  const std::string Escaped = ReadBytes(Folder.File("sub/vars.txt"));
  // In this example the name's leading #, its = and its trailing blank become \x23, \x3D and \x20.
  // The backslash is doubled, and CR, LF and tab become letter escapes. The plain lines for b and
  // a do not change, since they contain nothing to escape.
  EXPECT_EQ(Escaped.substr(Escaped.find("# Variable Count")),
            "# Variable Count: 3\r\n# Escapes: backslash\r\n\r\nb=2\r\na= x = y\r\n"
            "\\x23k\\x3Dv\\x20=C:\\\\new\\r\\n\\t\\x01end\\x20\r\n");

  // Saving again replaces the file; an empty store writes only the header.
  Store.Clear();
  // An absolute path works too, and saving replaces the file again.
  EXPECT_EQ(Save(Folder.File("sub/vars.txt")), R"(window.cb1(true, "0 variables saved");)");
  const std::string Empty = ReadBytes(Folder.File("sub/vars.txt"));
  EXPECT_EQ(Empty.substr(Empty.find("# Variable Count")), "# Variable Count: 0\r\n\r\n");
  // A file holding only the header loads successfully, with a count of zero.
  EXPECT_EQ(Load("sub/vars.txt"), R"(window.cb1(true, "0 variables loaded");)");
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(Folder.File("sub"))) ++Files;
  // Only vars.txt may remain in sub, so any temporary file used by the saves must be gone.
  EXPECT_EQ(Files, 1u) << "a temporary file was left behind";
}

// What saveVariables writes, loadVariables reads back unchanged, in store order. Each row is saved alone (to see
// which form it takes: escapes only where the plain line would lose something) and then all rows together.
TEST_F(VariablesStoreTest, SavedVariablesLoadBackExactly) {
  // Rows marked false keep the plain form even with backslashes, inner control bytes or non-ASCII
  // text. Rows marked true hold something the plain reader would change, such as an = or leading
  // blanks in the name, a line break, trailing blanks, a leading # or bytes that are not UTF-8.
  const struct {
    std::string Name, Value;
    bool Escaped;
  } Rows[] = {
      {"plain", "value", false},
      {"Plain", "other case", false},
      {"empty", "", false},
      {"lead", "  kept", false},
      {"equals in value", "=a==b=", false},
      {"path", "C:\\dir\\new\\x41", false}, // backslashes of a plain file are plain text
      {"gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC", "\xF0\x9F\x98\x80 \xE2\x80\xA8 \xE4\xB8\xAD", false},
      {"inner\tcontrols", std::string("a\0b\x7F", 4) + "c", false},
      {"k=v", "w", true},
      {"==", "=", true},
      {"lf", "first\nsecond", true},
      {"cr", "first\rsecond", true},
      {"crlf", "first\r\nsecond=2", true},
      {"only breaks", "\r\n\n\r", true},
      {"trail", "gone  \t", true},
      {"blanks", "   ", true},
      {" padded name\t", "x", true},
      {"#hash", "not a comment", true},
      {"escapes", "\\x41\\n\\\\ \\", false}, // looks like escapes, in both forms: stays as it is
      {"not utf-8 \xE9", "caf\xE9 \xC3\xA9", true},
      {"ends", std::string("\x01\0", 2), true},
  };
  // Loads into a second store that already holds one variable, which shows that loading appends
  // after existing entries. It answers on cb2, so the answer follows the request's own id.
  const auto RoundTrip = [&](const TPairs& Saved, bool Escaped) {
    Store.Clear();
    for (const auto& [Name, Value] : Saved) Store.Set(Name, Value);
    ASSERT_EQ(Save("vars.txt"), "window.cb1(true, \"" + std::to_string(Saved.size()) + " variables saved\");");
    // The search includes the surrounding CRLFs so that only a whole marker line counts.
    EXPECT_EQ(ReadBytes(Folder.File("vars.txt")).find("\r\n# Escapes: backslash\r\n") != std::string::npos, Escaped);
    TVariablesStore Loaded(Folder.Path().string() + "/");
    Loaded.Set("existing", "stays");
    EXPECT_EQ(Loaded.LoadVariables({{"callbackId", "cb2"}, {"fileName", "vars.txt"}}),
              "window.cb2(true, \"" + std::to_string(Saved.size()) + " variables loaded\");");
    TPairs Expected = {{"existing", "stays"}};
    Expected.insert(Expected.end(), Saved.begin(), Saved.end());
    EXPECT_EQ(Contents(Loaded), Expected);
  };
  TPairs All;
  for (const auto& Row : Rows) {
    // The name is dumped with replacement characters, because dump would throw on the row that is
    // not UTF-8.
    SCOPED_TRACE(json(Row.Name).dump(-1, ' ', false, json::error_handler_t::replace));
    RoundTrip({{Row.Name, Row.Value}}, Row.Escaped);
    All.emplace_back(Row.Name, Row.Value);
  }
  // Saved together, the rows must take the escaped form, because some of them need it.
  RoundTrip(All, true);
}

// Files written before escapes existed (and hand-made ones) load as they always did: the plain reading rules,
// backslashes taken as they are, and a marker line counts only among the comments before the first variable.
TEST_F(VariablesStoreTest, FilesInThePlainFormLoadAsBefore) {
  // The header claims 7 variables in every case, while the expected answers count only the lines
  // actually read.
  const std::string Header = "\xEF\xBB\xBF# Lanternfold Variables File\r\n# Generated: 06/11/24 13:43:05\r\n"
                             "# Variable Count: 7\r\n\r\n";
  // In the lossy case the first = splits name from value, and a line without = is skipped.
  // Trailing blanks and tabs of a value are dropped, while leading ones stay; "break" and "second"
  // come back as two variables.
  const struct {
    const char* Case;
    std::string Bytes;
    TPairs Expected;
  } Files[] = {
      // What the plain writer made of values with line breaks, names with "=" and trailing blanks.
      {"lossy plain save",
       Header + "plain=value\r\nbreak=first\r\nsecond=2\r\ndropped=first\nno equals\r\nk=v=w\r\n"
                "lead=  kept\r\ntrail=gone  \t\r\nPlain=other case\r\n",
       {{"plain", "value"}, {"break", "first"}, {"second", "2"}, {"dropped", "first"}, {"k", "v=w"},
        {"lead", "  kept"}, {"trail", "gone"}, {"Plain", "other case"}}},
      {"backslashes are text", Header + "path=C:\\new\\x41\\\\\r\nname\\x3D=\\t\r\n",
       {{"path", "C:\\new\\x41\\\\"}, {"name\\x3D", "\\t"}}},
      {"marker after the first variable", Header + "a=\\x41\r\n# Escapes: backslash\r\nb=\\x41\r\n",
       {{"a", "\\x41"}, {"b", "\\x41"}}},
      {"other comments", Header + "# Escapes: none\r\n#Escapes: backslash\r\nc=\\n\r\n", {{"c", "\\n"}}},
  };
  for (const auto& File : Files) {
    SCOPED_TRACE(File.Case);
    WriteBytes(Folder.File("old.txt"), File.Bytes);
    Store.Clear();
    // The answer's count is the number of variables read, never the header's Variable Count.
    EXPECT_EQ(Load("old.txt"), "window.cb1(true, \"" + std::to_string(File.Expected.size()) + " variables loaded\");");
    EXPECT_EQ(Contents(Store), File.Expected);
  }
}

TEST_F(VariablesStoreTest, LoadAcceptsHandWrittenFiles) {
  Set("before", "untouched");
  // A # after leading blanks still starts a comment, and LF, CR and CRLF each end a line. Blank
  // lines and lines with an empty name or no = are skipped, the name is trimmed on both sides and
  // the value only at its end, and the last line needs no line end.
  WriteBytes(Folder.File("hand.txt"), "\xEF\xBB\xBF"
                                      "  # a comment\r\n"
                                      "\r\n"
                                      " \t \n"
                                      "=no name\n"
                                      "no equals sign\r"
                                      "\t name = value = more \t\r"
                                      "same=1\n"
                                      "same=2\r\n"
                                      "#not=read\n"
                                      "empty=\n"
                                      "last=no line end");
  // Five lines are read (name, same twice, empty, last), but only four names result, because the
  // second same replaces the first in place.
  EXPECT_EQ(Load("hand.txt"), R"(window.cb1(true, "5 variables loaded");)");
  EXPECT_EQ(Contents(Store), (TPairs{{"before", "untouched"},
                                     {"name", " value = more"},
                                     {"same", "2"},
                                     {"empty", ""},
                                     {"last", "no line end"}}));

  // Bytes that are not UTF-8 are read as U+FFFD instead of failing the load.
  WriteBytes(Folder.File("latin1.txt"), "caf\xE9=cr\xE8me\r\n");
  EXPECT_EQ(Load("latin1.txt"), R"(window.cb1(true, "1 variables loaded");)");
  // Each invalid byte becomes EF BF BD, the UTF-8 form of U+FFFD.
  ASSERT_NE(Store.Find("caf\xEF\xBF\xBD"), nullptr);
  EXPECT_EQ(*Store.Find("caf\xEF\xBF\xBD"), "cr\xEF\xBF\xBDme");
}

TEST_F(VariablesStoreTest, FileFailuresAnswerWithTheirMessage) {
  const std::string Root = Folder.Path().string();
  fs::create_directory(Folder.File("folder"));
  WriteBytes(Folder.File("plainfile"), "x");
  const std::string Missing = R"(window.cb1(false, "Missing required parameters");)";
  // An empty or non-string fileName counts as a missing parameter.
  EXPECT_EQ(Load(""), Missing);
  EXPECT_EQ(Load(json::array()), Missing);
  EXPECT_EQ(Save(""), Missing);
  // The not-found message carries the resolved absolute path with the dot-dot removed, and a
  // folder also counts as not found.
  EXPECT_EQ(Load("a/../nothing.txt"), "window.cb1(false, \"Variable file not found: " + Root + "/nothing.txt\");");
  EXPECT_EQ(Load("folder"), "window.cb1(false, \"Variable file not found: " + Root + "/folder\");");
  // Blanks pass the required-parameter check but leave an empty path, which has its own message.
  EXPECT_EQ(Load("  "), R"(window.cb1(false, "The path is empty");)");

  Set("a", "1");
  // Saving onto a folder, or below a regular file, fails with a message starting "Cannot"; the
  // folder and the file are left as they were.
  for (const char* Target : {"folder", "plainfile/inside.txt"}) {
    SCOPED_TRACE(Target);
    const std::string Answer = Save(Target);
    EXPECT_EQ(Answer.rfind("window.cb1(false, \"Cannot ", 0), 0u) << Answer;
  }
  EXPECT_TRUE(fs::is_directory(Folder.File("folder")));
  EXPECT_EQ(ReadBytes(Folder.File("plainfile")), "x");
}

TEST_F(VariablesStoreTest, FailedSaveLeavesTheExistingFileAsItWas) {
  WriteBytes(Folder.File("vars.txt"), "old=content\r\n");
  // A 64 KiB value ensures the write runs past the 4096-byte limit set below.
  Set("big", std::string(64 * 1024, 'x'));

  // A file size limit makes the write fail part way, as a full disk would (this works for root as well).
  rlimit Saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &Saved), 0);
  // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; with the signal
  // ignored, the write fails with an error instead.
  const auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Saved;
  Small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &Small), 0);
  const std::string Answer = Save("vars.txt");
  // The limit and the handler are restored right after the save, so the reads and checks that
  // follow run without them.
  setrlimit(RLIMIT_FSIZE, &Saved);
  std::signal(SIGXFSZ, OldHandler);

  // The message gives the full path followed by the reason.
  EXPECT_EQ(Answer.rfind("window.cb1(false, \"Cannot write " + Folder.File("vars.txt") + ": ", 0), 0u) << Answer;
  EXPECT_EQ(ReadBytes(Folder.File("vars.txt")), "old=content\r\n");
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(Folder.Path())) ++Files;
  // Only the original vars.txt may remain in the folder.
  EXPECT_EQ(Files, 1u) << "a temporary file was left behind";
}

// A link in a sticky folder that others may write is not followed when it is neither the folder owner's nor the
// user's (as the kernel's protected-links rule has it): the save is refused and the file it names is untouched.
TEST_F(VariablesStoreTest, SaveRefusesALinkPlantedInAStickySharedFolder) {
  // Giving a link to another user id requires the superuser.
  if (::geteuid() != 0) GTEST_SKIP() << "making a link another account's takes the superuser";
  const std::string Shared = Folder.File("shared"), Link = Shared + "/vars.txt", Target = Folder.File("target.txt");
  fs::create_directory(Shared);
  // Makes the folder writable by all and sticky, the conditions the protected-links rule applies
  // to.
  fs::permissions(Shared, fs::perms::all | fs::perms::sticky_bit);
  WriteBytes(Target, "precious");
  fs::create_symlink(Target, Link);
  // lchown changes the owner of the link itself, not its target, to an id that is neither the
  // user's nor, as the superuser created the folder, the folder owner's.
  ASSERT_EQ(::lchown(Link.c_str(), 4242, 4242), 0);
  Set("a", "1");
  EXPECT_EQ(Save(Link), "window.cb1(false, \"Cannot write " + Link + ": Permission denied\");");
  EXPECT_EQ(ReadBytes(Target), "precious");
  EXPECT_TRUE(fs::is_symlink(Link));

  // With the link owned by the user again, the save writes through it to the target, which then
  // loads; the link itself remains a link.
  ASSERT_EQ(::lchown(Link.c_str(), ::geteuid(), ::getegid()), 0); // the user's own link is written through
  EXPECT_EQ(Save(Link), R"(window.cb1(true, "1 variables saved");)");
  EXPECT_EQ(Load(Target), R"(window.cb1(true, "1 variables loaded");)");
  EXPECT_TRUE(fs::is_symlink(Link));
}

TEST(VariablesStoreDateTest, GeneratedLineUsesTheLocaleShortDateAndLongTime) {
  // Under the C locale: "%x %X" is MM/DD/YY HH:MM:SS.
  const char* OldAll = std::getenv("LC_ALL");
  const char* OldTz = std::getenv("TZ");
  // getenv's pointers can be invalidated by later setenv calls, so the old values are copied
  // first.
  const std::string SavedAll = OldAll ? OldAll : "", SavedTz = OldTz ? OldTz : "";
  setenv("LC_ALL", "C", 1);
  setenv("TZ", "UTC", 1);
  // tzset makes the C library read TZ again, so the conversion uses UTC.
  tzset();
  const std::string Text = TVariablesStore::LocalDateTimeText(1718113385); // 2024-06-11 13:43:05 UTC
  // Each variable is restored, or unset if it was absent before, and tzset runs again so later
  // tests see the original zone.
  OldAll ? setenv("LC_ALL", SavedAll.c_str(), 1) : unsetenv("LC_ALL");
  OldTz ? setenv("TZ", SavedTz.c_str(), 1) : unsetenv("TZ");
  tzset();
  EXPECT_EQ(Text, "06/11/24 13:43:05");
}

// ------------------------------------------------------------------------------------------------ clearVariables

TEST_F(VariablesStoreTest, ClearVariablesRemovesListedNamesOrEverything) {
  struct TCase {
    json List;
    std::string Answer;
    std::vector<std::string> Left;
  };
  // Names are split on | and commas, blanks are trimmed and empty items skipped. The count covers
  // names actually removed, so a repeated name counts once and unknown names count nothing, and
  // matching is case-sensitive. A blank, absent or non-string list clears everything and answers
  // "All N".
  const std::vector<TCase> Cases = {
      {"a | b, , c", R"(window.cb1(true, "3 variables cleared");)", {"d", "A"}},
      {"a,a|a", R"(window.cb1(true, "1 variables cleared");)", {"b", "c", "d", "A"}},
      {"x, y|", R"(window.cb1(true, "0 variables cleared");)", {"a", "b", "c", "d", "A"}},
      {"A", R"(window.cb1(true, "1 variables cleared");)", {"a", "b", "c", "d"}},
      {" \t ", R"(window.cb1(true, "All 5 variables cleared");)", {}},
      {json::array({"a", "b"}), R"(window.cb1(true, "All 5 variables cleared");)", {}},
      {json(), R"(window.cb1(true, "All 5 variables cleared");)", {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.List.dump());
    // Each case starts again from the same five variables.
    Store.Clear();
    for (const char* Name : {"a", "b", "c", "d", "A"}) Set(Name, "1");
    EXPECT_EQ(ClearList(Case.List), Case.Answer);
    std::vector<std::string> Left;
    for (const TVariable& Variable : Store.Variables()) Left.push_back(Variable.Name);
    EXPECT_EQ(Left, Case.Left);
  }
  // Without variableNames the whole store is cleared, and on an empty store the answer is "All 0".
  EXPECT_EQ(Store.ClearVariables({{"callbackId", "cb1"}}), R"(window.cb1(true, "All 0 variables cleared");)");
}

} // namespace
} // namespace Lanternfold
