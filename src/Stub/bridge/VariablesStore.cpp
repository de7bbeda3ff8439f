// The variables store and its six bridge handlers.
#include "bridge/VariablesStore.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <system_error>

#include "HostError.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "bridge/FileOperations.h"

namespace Lanternfold {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view KMissingParameters = "Missing required parameters";
constexpr std::string_view KByteOrderMark = "\xEF\xBB\xBF";

std::string ErrorText(int Error) { return std::generic_category().message(Error); }

// A member read as text the way RequestText reads it, without a copy when it is a JSON string (getVar runs on
// hot paths). Storage holds the text of numbers and truth values.
std::string_view MemberText(const json& Request, std::string_view Name, std::string& Storage) {
  if (Request.is_object()) {
    const auto Found = Request.find(Name);
    if (Found != Request.end() && Found->is_string()) return Found->get_ref<const std::string&>();
  }
  Storage = RequestText(Request, Name);
  return Storage;
}

// The frame every handler shares: an error raised by Work is answered as (FailureFirst, message); nothing
// escapes. A request without a usable callbackId is still carried out (a page may post a change it needs no
// answer to); AnswerScript makes no script for such an identifier, so no answer is sent.
template <typename TWork>
std::string Handle(const json& Request, std::string_view FailureFirst, TWork&& Work) noexcept {
  try {
    std::string IdStorage;
    const std::string_view CallbackId = MemberText(Request, "callbackId", IdStorage);
    try {
      return Work(CallbackId);
    } catch (const std::exception& Error) {
      return AnswerScript(CallbackId, {FailureFirst, ScriptString(Error.what())});
    }
  } catch (...) {
    return {};
  }
}

std::string Counted(size_t Count, std::string_view Text) { return std::to_string(Count).append(Text); }

// JSON string literal of Text, with "/" written as "\/" and every control character escaped.
void AppendJsonString(std::string& Out, std::string_view Text) {
  static constexpr char Hex[] = "0123456789abcdef";
  Out.push_back('"');
  for (const char C : Text) {
    switch (C) {
    case '"': Out += "\\\""; break;
    case '\\': Out += "\\\\"; break;
    case '/': Out += "\\/"; break;
    case '\b': Out += "\\b"; break;
    case '\t': Out += "\\t"; break;
    case '\n': Out += "\\n"; break;
    case '\f': Out += "\\f"; break;
    case '\r': Out += "\\r"; break;
    default:
      if (static_cast<unsigned char>(C) < 0x20) {
        Out += "\\u00";
        Out.push_back(Hex[(C >> 4) & 0xF]);
        Out.push_back(Hex[C & 0xF]);
      } else {
        Out.push_back(C);
      }
    }
  }
  Out.push_back('"');
}

// True when Text can go into a script string literal as it is: printable ASCII and tabs, no quote, backslash
// or line break. Such values take the short way through getVar.
bool IsPlainLiteralText(std::string_view Text) {
  for (const char C : Text) {
    const auto Byte = static_cast<unsigned char>(C);
    if (Byte == 0 || Byte >= 0x80 || C == '"' || C == '\\' || C == '\r' || C == '\n') return false;
  }
  return true;
}

std::string StrftimeIn(locale_t Locale, const std::tm& When) {
  char Buffer[256];
  const size_t Length = strftime_l(Buffer, sizeof Buffer, "%x %X", &When, Locale);
  return std::string(Buffer, Length);
}

// Writes all of Bytes to Descriptor; false with errno set on failure.
bool WriteAll(int Descriptor, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t Written = ::write(Descriptor, Bytes.data(), Bytes.size());
    if (Written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes.remove_prefix(static_cast<size_t>(Written));
  }
  return true;
}

// Replaces (or creates) the file at Path with Bytes. The bytes go to a new file in the same folder, which is
// flushed to the disk and then renamed over the target: the target holds either its old or its new content,
// never a part. An existing target keeps its permissions; a link is followed to the file it names, unless the
// kernel would refuse to follow it (FollowLinksForWriting).
void ReplaceFile(const std::string& Path, std::string_view Bytes) {
  std::string Followed;
  if (const int Failure = FollowLinksForWriting(Path, Followed))
    throw EHostError("Cannot write " + Path + ": " + ErrorText(Failure));
  std::error_code Error;
  const fs::path Target(Followed);
  const fs::path Folder = Target.parent_path();
  if (!Folder.empty()) {
    fs::create_directories(Folder, Error);
    if (Error) throw EHostError("Cannot create the folder " + Folder.string() + ": " + Error.message());
  }
  struct stat Existing {};
  const bool Exists = ::stat(Target.c_str(), &Existing) == 0;
  if (Exists && S_ISDIR(Existing.st_mode)) throw EHostError("Cannot write " + Target.string() + ": " + ErrorText(EISDIR));

  std::random_device Seed;
  std::mt19937_64 Random(Seed());
  std::string Temporary;
  int Descriptor = -1;
  for (int Attempt = 0; Attempt < 100 && Descriptor < 0; ++Attempt) {
    Temporary = (Folder / (".lanternfold-" + HexUpper8(static_cast<uint32_t>(Random())) + ".tmp")).string();
    Descriptor = ::open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (Descriptor < 0 && errno != EEXIST) break;
  }
  if (Descriptor < 0) {
    const int Failure = errno;
    throw EHostError("Cannot create a file in " + Folder.string() + ": " + ErrorText(Failure));
  }

  int Failure = 0;
  if (Exists && ::fchmod(Descriptor, Existing.st_mode & 07777) != 0) Failure = errno;
  if (!Failure && !WriteAll(Descriptor, Bytes)) Failure = errno;
  if (!Failure && ::fsync(Descriptor) != 0) Failure = errno;
  if (::close(Descriptor) != 0 && !Failure) Failure = errno;
  if (!Failure && ::rename(Temporary.c_str(), Target.c_str()) != 0) Failure = errno;
  if (Failure) {
    ::unlink(Temporary.c_str());
    throw EHostError("Cannot write " + Target.string() + ": " + ErrorText(Failure));
  }
}

// ------------------------------------------------------------------------------------------------ file forms
//
// A variables file has one "name=value" line per variable. Read by the rules of the plain form (lines are
// trimmed, the first "=" ends the name, lines starting with "#" are comments), some variables would not come
// back as they were: a name holding "=" or beginning with "#", a name or value holding a line break, blanks or
// control characters at the ends of a name or at the end of a value, text that is not UTF-8.
//
// So the writer has two forms. While every variable survives the plain form, it writes that form, byte for
// byte as always. Otherwise it adds the comment line KEscapesLine after the count line, and every name and value
// of that file is written with backslash escapes: "\\" for a backslash, "\r", "\n" and "\t", and "\xHH"
// (two hexadecimal digits, one byte) for other control characters, for "=" in a name, for "#" at the start of a
// name, for a blank at the start of a name or at the end of a name or value, and for each byte of 0x80 and
// above in text that is not UTF-8. The escaped text holds no raw line break, no raw "=" in a name and nothing
// trimmable at its ends, so the plain reading rules split each line correctly before the escapes are undone.
//
// The reader applies escapes only in a file whose comment lines before its first variable include KEscapesLine.
// Files written before the escaped form existed never hold that line (it was never written, and a hand-made
// file has no reason to contain it), so they load exactly as before, backslashes and all; a reader that does
// not know the line takes it for a comment.
constexpr std::string_view KEscapesLine = "# Escapes: backslash";

// True when the plain form gives the variable back unchanged. A variable without a name is lost either way.
bool SurvivesPlainForm(const TVariable& Variable) {
  const std::string& Name = Variable.Name;
  const std::string& Value = Variable.Value;
  const auto Blank = [](char C) { return static_cast<unsigned char>(C) <= ' '; };
  if (!IsValidUtf8(Name) || !IsValidUtf8(Value)) return false;
  if (Name.find_first_of("=\r\n") != std::string::npos || Value.find_first_of("\r\n") != std::string::npos) return false;
  if (!Name.empty() && (Blank(Name.front()) || Blank(Name.back()) || Name.front() == '#')) return false;
  return Value.empty() || !Blank(Value.back());
}

void AppendEscaped(std::string& Out, std::string_view Text, bool IsName) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  const bool Utf8 = IsValidUtf8(Text);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    const auto Byte = static_cast<unsigned char>(C);
    const bool AtEnd = I + 1 == Text.size();
    if (C == '\\') {
      Out += "\\\\";
    } else if (C == '\r') {
      Out += "\\r";
    } else if (C == '\n') {
      Out += "\\n";
    } else if (C == '\t') {
      Out += "\\t";
    } else if (Byte < ' ' || Byte == 0x7F || (Byte >= 0x80 && !Utf8) || (C == ' ' && AtEnd) ||
               (IsName && (C == '=' || (I == 0 && (C == '#' || C == ' '))))) {
      Out += "\\x";
      Out.push_back(Hex[Byte >> 4]);
      Out.push_back(Hex[Byte & 0xF]);
    } else {
      Out.push_back(C);
    }
  }
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  return -1;
}

// Undoes AppendEscaped. A backslash that starts no known escape stays as it is.
std::string Unescaped(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size());
  for (size_t I = 0; I < Text.size(); ++I) {
    const char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
    if (Text[I] != '\\' || Next == '\0') {
      Out.push_back(Text[I]);
    } else if (Next == '\\' || Next == 'r' || Next == 'n' || Next == 't') {
      Out.push_back(Next == 'r' ? '\r' : Next == 'n' ? '\n' : Next == 't' ? '\t' : '\\');
      ++I;
    } else if (Next == 'x' && I + 3 < Text.size() && HexDigit(Text[I + 2]) >= 0 && HexDigit(Text[I + 3]) >= 0) {
      Out.push_back(static_cast<char>(HexDigit(Text[I + 2]) * 16 + HexDigit(Text[I + 3])));
      I += 3;
    } else {
      Out.push_back(Text[I]);
    }
  }
  return Out;
}

} // namespace

TVariablesStore::TVariablesStore(std::string ProgramFolder) : FProgramFolder(std::move(ProgramFolder)) {}

// ------------------------------------------------------------------------------------------------ direct access

const std::string* TVariablesStore::Find(std::string_view Name) const {
  const auto Found = FIndex.find(Name);
  return Found == FIndex.end() ? nullptr : &Found->second->Value;
}

void TVariablesStore::Set(std::string Name, std::string Value) {
  const auto Found = FIndex.find(Name);
  if (Found != FIndex.end()) {
    Found->second->Value = std::move(Value);
    return;
  }
  FVariables.push_back(TVariable{std::move(Name), std::move(Value)});
  const auto Node = std::prev(FVariables.end());
  try {
    FIndex.emplace(std::string_view(Node->Name), Node);
  } catch (...) {
    FVariables.pop_back();
    throw;
  }
}

bool TVariablesStore::Remove(std::string_view Name) {
  const auto Found = FIndex.find(Name);
  if (Found == FIndex.end()) return false;
  const auto Node = Found->second;
  FIndex.erase(Found); // before the node goes: the key views its name
  FVariables.erase(Node);
  return true;
}

void TVariablesStore::Clear() {
  FIndex.clear();
  FVariables.clear();
}

// ------------------------------------------------------------------------------------------------ texts and files

std::string TVariablesStore::AllVarsJson() const {
  size_t Estimate = 2;
  for (const TVariable& Variable : FVariables) Estimate += Variable.Name.size() + Variable.Value.size() + 24;
  std::string Out;
  Out.reserve(Estimate);
  Out.push_back('[');
  bool First = true;
  for (const TVariable& Variable : FVariables) {
    if (!First) Out.push_back(',');
    First = false;
    Out += "{\"key\":";
    AppendJsonString(Out, Variable.Name);
    Out += ",\"value\":";
    AppendJsonString(Out, Variable.Value);
    Out.push_back('}');
  }
  Out.push_back(']');
  return Out;
}

std::string TVariablesStore::FileText(std::string_view Generated) const {
  std::string Out(KByteOrderMark);
  Out += "# Lanternfold Variables File\r\n# Generated: ";
  Out += Generated;
  Out += "\r\n# Variable Count: ";
  Out += std::to_string(Count());
  Out += "\r\n";
  bool Escaped = false;
  for (const TVariable& Variable : FVariables)
    if (!SurvivesPlainForm(Variable)) {
      Escaped = true;
      break;
    }
  if (Escaped) {
    Out += KEscapesLine;
    Out += "\r\n";
  }
  Out += "\r\n";
  for (const TVariable& Variable : FVariables) {
    if (Escaped) {
      AppendEscaped(Out, Variable.Name, true);
      Out.push_back('=');
      AppendEscaped(Out, Variable.Value, false);
    } else {
      Out += Variable.Name;
      Out.push_back('=');
      Out += Variable.Value;
    }
    Out += "\r\n";
  }
  return Out;
}

size_t TVariablesStore::MergeFileText(std::string_view Bytes) {
  if (Bytes.substr(0, KByteOrderMark.size()) == KByteOrderMark) Bytes.remove_prefix(KByteOrderMark.size());
  std::string Decoded;
  if (!IsValidUtf8(Bytes)) {
    Decoded = Utf16ToUtf8(Utf8ToUtf16(Bytes));
    Bytes = Decoded;
  }
  size_t Assignments = 0;
  bool Escaped = false, InHeader = true; // see KEscapesLine
  size_t Start = 0;
  while (Start < Bytes.size()) {
    size_t End = Start;
    while (End < Bytes.size() && Bytes[End] != '\r' && Bytes[End] != '\n') ++End;
    const std::string Line = Trim(Bytes.substr(Start, End - Start));
    // The next line starts after CR LF, LF or CR.
    Start = End + 1;
    if (End + 1 < Bytes.size() && Bytes[End] == '\r' && Bytes[End + 1] == '\n') ++Start;

    if (Line.empty()) continue;
    if (Line[0] == '#') {
      if (InHeader && Line == KEscapesLine) Escaped = true;
      continue;
    }
    InHeader = false;
    const size_t Equals = Line.find('=');
    if (Equals == std::string::npos || Equals == 0) continue;
    std::string Name = Trim(std::string_view(Line).substr(0, Equals));
    if (Name.empty()) continue;
    if (Escaped)
      Set(Unescaped(Name), Unescaped(std::string_view(Line).substr(Equals + 1)));
    else
      Set(std::move(Name), Line.substr(Equals + 1));
    ++Assignments;
  }
  return Assignments;
}

std::string TVariablesStore::LocalDateTimeText(std::time_t When) {
  std::tm Local{};
  if (!localtime_r(&When, &Local)) return {};
  std::string Text;
  if (const locale_t User = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr))) {
    Text = StrftimeIn(User, Local);
    freelocale(User);
  }
  if (Text.empty() || !IsValidUtf8(Text)) {
    if (const locale_t Plain = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(nullptr))) {
      Text = StrftimeIn(Plain, Local);
      freelocale(Plain);
    }
  }
  return Text;
}

void TVariablesStore::SaveToFile(const std::string& FullPath) const {
  ReplaceFile(FullPath, FileText(LocalDateTimeText(std::time(nullptr))));
}

size_t TVariablesStore::LoadFromFile(const std::string& FullPath) {
  struct stat Info {};
  if (::stat(FullPath.c_str(), &Info) != 0) {
    const int Failure = errno;
    if (Failure == ENOENT || Failure == ENOTDIR) throw EHostError("Variable file not found: " + FullPath);
    throw EHostError("Cannot read " + FullPath + ": " + ErrorText(Failure));
  }
  if (!S_ISREG(Info.st_mode)) throw EHostError("Variable file not found: " + FullPath);

  const int Descriptor = ::open(FullPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (Descriptor < 0) {
    const int Failure = errno;
    throw EHostError("Cannot read " + FullPath + ": " + ErrorText(Failure));
  }
  std::string Bytes;
  Bytes.reserve(static_cast<size_t>(Info.st_size));
  char Buffer[65536];
  for (;;) {
    const ssize_t Got = ::read(Descriptor, Buffer, sizeof Buffer);
    if (Got == 0) break;
    if (Got < 0) {
      if (errno == EINTR) continue;
      const int Failure = errno;
      ::close(Descriptor);
      throw EHostError("Cannot read " + FullPath + ": " + ErrorText(Failure));
    }
    Bytes.append(Buffer, static_cast<size_t>(Got));
  }
  ::close(Descriptor);
  return MergeFileText(Bytes);
}

// ------------------------------------------------------------------------------------------------ handlers

std::string TVariablesStore::SetVar(const json& Request) {
  return Handle(Request, ScriptBool(false), [&](std::string_view CallbackId) {
    std::string NameStorage, ValueStorage;
    const std::string_view Name = MemberText(Request, "varName", NameStorage);
    if (Name.empty()) return AnswerScript(CallbackId, {ScriptBool(false), ScriptString(KMissingParameters)});
    const std::string_view Value = MemberText(Request, "varValue", ValueStorage);
    Set(std::string(Name), std::string(Value));
    return AnswerScript(CallbackId, {ScriptBool(true)});
  });
}

std::string TVariablesStore::GetVar(const json& Request) const {
  return Handle(Request, ScriptNull, [&](std::string_view CallbackId) {
    std::string NameStorage;
    const std::string_view Name = MemberText(Request, "varName", NameStorage);
    if (Name.empty()) return AnswerScript(CallbackId, {ScriptNull, ScriptString(KMissingParameters)});
    const std::string* Value = Find(Name);
    if (!Value) return AnswerScript(CallbackId, {ScriptNull});
    if (!IsPlainLiteralText(*Value) || !IsScriptIdentifier(CallbackId))
      return AnswerScript(CallbackId, {ScriptString(*Value)});
    // The common case in one allocation: window.ID("value");
    std::string Out;
    Out.reserve(CallbackId.size() + Value->size() + 12);
    Out += "window.";
    Out += CallbackId;
    Out += "(\"";
    Out += *Value;
    Out += "\");";
    return Out;
  });
}

std::string TVariablesStore::GetAllVars(const json& Request) const {
  return Handle(Request, ScriptNull, [&](std::string_view CallbackId) {
    return AnswerScript(CallbackId, {ScriptString(AllVarsJson())});
  });
}

std::string TVariablesStore::SaveVariables(const json& Request) const {
  return Handle(Request, ScriptBool(false), [&](std::string_view CallbackId) {
    std::string FileStorage;
    const std::string_view FileName = MemberText(Request, "fileName", FileStorage);
    if (FileName.empty()) return AnswerScript(CallbackId, {ScriptBool(false), ScriptString(KMissingParameters)});
    SaveToFile(ResolveRequestPath(FileName, FProgramFolder));
    return AnswerScript(CallbackId, {ScriptBool(true), ScriptString(Counted(Count(), " variables saved"))});
  });
}

std::string TVariablesStore::LoadVariables(const json& Request) {
  return Handle(Request, ScriptBool(false), [&](std::string_view CallbackId) {
    std::string FileStorage;
    const std::string_view FileName = MemberText(Request, "fileName", FileStorage);
    if (FileName.empty()) return AnswerScript(CallbackId, {ScriptBool(false), ScriptString(KMissingParameters)});
    const size_t Assignments = LoadFromFile(ResolveRequestPath(FileName, FProgramFolder));
    return AnswerScript(CallbackId, {ScriptBool(true), ScriptString(Counted(Assignments, " variables loaded"))});
  });
}

std::string TVariablesStore::ClearVariables(const json& Request) {
  return Handle(Request, ScriptBool(false), [&](std::string_view CallbackId) {
    std::string List = RequestText(Request, "variableNames");
    if (Trim(List).empty()) {
      const size_t Before = Count();
      Clear();
      return AnswerScript(CallbackId, {ScriptBool(true), ScriptString("All " + Counted(Before, " variables cleared"))});
    }
    for (char& C : List)
      if (C == '|') C = ',';
    size_t Removed = 0;
    const std::string_view All(List);
    size_t Start = 0;
    for (;;) {
      const size_t Comma = All.find(',', Start);
      const std::string Name = Trim(All.substr(Start, Comma == std::string_view::npos ? All.npos : Comma - Start));
      if (!Name.empty() && Remove(Name)) ++Removed;
      if (Comma == std::string_view::npos) break;
      Start = Comma + 1;
    }
    return AnswerScript(CallbackId, {ScriptBool(true), ScriptString(Counted(Removed, " variables cleared"))});
  });
}


TBridgeRoutes TVariablesStore::Routes() {
  return {
      {"web.variables.setVar", [this](const TBridgeCall& C) { return SetVar(C.Request); }},
      {"web.variables.getVar", [this](const TBridgeCall& C) { return GetVar(C.Request); }},
      {"web.variables.getAllVars", [this](const TBridgeCall& C) { return GetAllVars(C.Request); }},
      {"web.variables.saveVariables", [this](const TBridgeCall& C) { return SaveVariables(C.Request); }},
      {"web.variables.loadVariables", [this](const TBridgeCall& C) { return LoadVariables(C.Request); }},
      {"web.variables.clearVariables", [this](const TBridgeCall& C) { return ClearVariables(C.Request); }},
  };
}

} // namespace Lanternfold
