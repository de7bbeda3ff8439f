/*
 * Reads and writes a project's workspace document: a JSON object with a fileVersion string, a
 * free-form project object and a fileManagement section holding the tracked file list.
 * TProjectData owns one TFileManagementData, which owns its TProjectFileEntry objects, and each
 * level converts itself with ToJSON and FromJSON. In FromJSON, text members fall back to empty
 * while dates, numbers, enumerations and most flags keep their current value when missing or of
 * another type. LoadFromFile accepts UTF-8 or, failing that, Windows-1252 bytes and limits nesting
 * depth before FromJSON runs. SaveCurrentProjectJSON merges the manager's current project into any
 * existing workspace so its file list survives, and LoadConsolidatedProject turns a workspace back
 * into the manager's current project.
 */
#include "settings/ConsolidatedProjectData.h"

#include <array>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include <sys/stat.h>

#include "Diagnostics.h"
#include "HostError.h"
#include "TextUtils.h"
#include "settings/PathUtils.h"
#include "settings/ProjectManager.h"
#include "settings/SettingsJson.h"

namespace Lanternfold {

namespace fs = std::filesystem;
using namespace std::chrono;
using TJSON = nlohmann::ordered_json;

// ---------------------------------------------------------------- dates

namespace {

// Builds a date-time from the local calendar fields of Seconds plus the given milliseconds;
// ZeroDateTime when localtime_r cannot convert the value.
TDateTime LocalDateTime(std::time_t Seconds, int Milliseconds) {
  std::tm Parts{};
  if (localtime_r(&Seconds, &Parts) == nullptr) return ZeroDateTime();
  const local_days Day{year{Parts.tm_year + 1900} / month{static_cast<unsigned>(Parts.tm_mon + 1)} /
                       day{static_cast<unsigned>(Parts.tm_mday)}};
  // tm_sec can be 60 on a leap second; clamping it to 59 keeps the sum inside the same minute.
  return TDateTime{Day} + hours{Parts.tm_hour} + minutes{Parts.tm_min} + seconds{std::min(Parts.tm_sec, 59)} +
         milliseconds{Milliseconds};
}

// Parses exactly Count decimal digits starting at At: "0912" with At 0 and Count 4 gives 912, and
// any non-digit fails. The caller must make sure At + Count fits in Text.
bool ReadDigits(std::string_view Text, size_t At, size_t Count, int& Value) {
  Value = 0;
  for (size_t I = At; I < At + Count; ++I) {
    if (Text[I] < '0' || Text[I] > '9') return false;
    Value = Value * 10 + (Text[I] - '0');
  }
  return true;
}

} // namespace

// LocalDateTime falls back to this value, and UpdateFileInfo stores it for a file it cannot read.
TDateTime ZeroDateTime() { return TDateTime{local_days{year{1899} / December / 30}}; }

TDateTime NowDateTime() {
  // The current time is cut to milliseconds and split into whole seconds for localtime_r plus the
  // remainder: 12.345 s past a minute gives 12 s and 345 ms.
  const auto Now = time_point_cast<milliseconds>(system_clock::now());
  const auto Whole = floor<seconds>(Now);
  return LocalDateTime(system_clock::to_time_t(Whole), static_cast<int>((Now - Whole).count()));
}

std::string FormatWorkspaceDateTime(TDateTime Value) {
  // The day is floored, so what is left over is the time of day, split into hours, minutes,
  // seconds and milliseconds.
  const local_days Day = floor<days>(Value);
  const year_month_day Date{Day};
  const hh_mm_ss<milliseconds> Time{Value - Day};
  char Text[64];
  // The year is printed with at least four digits; only a four-digit year gives the 24 characters
  // ParseWorkspaceDateTime reads back.
  std::snprintf(Text, sizeof Text, "%.4d-%.2u-%.2uT%.2d:%.2d:%.2d.%.3dZ", static_cast<int>(Date.year()),
                static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()),
                static_cast<int>(Time.hours().count()), static_cast<int>(Time.minutes().count()),
                static_cast<int>(Time.seconds().count()), static_cast<int>(Time.subseconds().count()));
  return Text;
}

std::optional<TDateTime> ParseWorkspaceDateTime(std::string_view Text) {
  // 0123456789012345678901234
  // YYYY-MM-DDTHH:MM:SS.mmmZ
  if (Text.size() != 24 || Text[4] != '-' || Text[7] != '-' || Text[10] != 'T' || Text[13] != ':' ||
      Text[16] != ':' || Text[19] != '.' || Text[23] != 'Z')
    return std::nullopt;
  int Year, Month, Day, Hour, Minute, Second, Millisecond;
  // Each field is read from its fixed offset, and a sign, blank or other non-digit rejects the
  // whole text; the length test above keeps every index in range.
  if (!ReadDigits(Text, 0, 4, Year) || !ReadDigits(Text, 5, 2, Month) || !ReadDigits(Text, 8, 2, Day) ||
      !ReadDigits(Text, 11, 2, Hour) || !ReadDigits(Text, 14, 2, Minute) || !ReadDigits(Text, 17, 2, Second) ||
      !ReadDigits(Text, 20, 3, Millisecond))
    return std::nullopt;
  const year_month_day Date{year{Year}, month{static_cast<unsigned>(Month)}, day{static_cast<unsigned>(Day)}};
  // The calendar check rejects days such as the 31st of a 30-day month or a month of 13; hours,
  // minutes and seconds are range-checked by hand, and three digits keep milliseconds at 999 or
  // below.
  if (!Date.ok() || Hour > 23 || Minute > 59 || Second > 59) return std::nullopt;
  return TDateTime{local_days{Date}} + hours{Hour} + minutes{Minute} + seconds{Second} + milliseconds{Millisecond};
}

std::optional<TDateTime> FileModifiedTime(const std::string& Path) {
  struct stat Info {};
  if (stat(Path.c_str(), &Info) != 0) return std::nullopt;
  // Nanoseconds are cut to milliseconds: 123456789 ns become 123 ms. The result is empty when stat
  // fails.
  return LocalDateTime(Info.st_mtim.tv_sec, static_cast<int>(Info.st_mtim.tv_nsec / 1000000));
}

// ---------------------------------------------------------------- enumerations

std::string_view InclusionTypeText(TInclusionType Value) {
  // Any value not named here is written as "included"; FromJSON likewise reads unknown text as
  // Included.
  switch (Value) {
  case TInclusionType::Excluded: return "excluded";
  case TInclusionType::Conditional: return "conditional";
  default: return "included";
  }
}

std::string_view StorageTypeText(TStorageType Value) {
  return Value == TStorageType::External ? "external" : "internal";
}

// Any value not named here is written as "normal", matching FromJSON's fallback to Normal for
// unknown text.
std::string_view CompressionTypeText(TCompressionType Value) {
  switch (Value) {
  case TCompressionType::None: return "none";
  case TCompressionType::Fast: return "fast";
  case TCompressionType::Maximum: return "maximum";
  default: return "normal";
  }
}

// ---------------------------------------------------------------- JSON member helpers

namespace {

// Null for a non-object or a missing name, so callers can probe any JSON value without checking
// its type first.
const TJSON* Member(const TJSON& Object, std::string_view Name) {
  if (!Object.is_object()) return nullptr;
  const auto It = Object.find(Name);
  return It == Object.end() ? nullptr : &*It;
}

// A string member's text; empty when missing or not a string.
std::string StringMember(const TJSON& Object, std::string_view Name) {
  const TJSON* Value = Member(Object, Name);
  return Value && Value->is_string() ? Value->get<std::string>() : std::string();
}

// Field keeps its value when the member is missing or not a boolean.
void ReadBool(const TJSON& Object, std::string_view Name, bool& Field) {
  if (const TJSON* Value = Member(Object, Name); Value && Value->is_boolean()) Field = Value->get<bool>();
}

// A missing date, a non-string value or a text not in the workspace format leaves Field unchanged.
void ReadDate(const TJSON& Object, std::string_view Name, TDateTime& Field) {
  const TJSON* Value = Member(Object, Name);
  if (!Value || !Value->is_string()) return;
  if (const auto Parsed = ParseWorkspaceDateTime(Value->get_ref<const std::string&>())) Field = *Parsed;
}

void ReadInt64(const TJSON& Object, std::string_view Name, int64_t& Field) {
  const TJSON* Value = Member(Object, Name);
  if (!Value) return;
  // is_number_integer is also true for unsigned values, so this branch takes the signed ones and
  // the next branch checks unsigned ones against the int64 range.
  if (Value->is_number_integer() && !Value->is_number_unsigned()) {
    Field = Value->get<int64_t>();
  } else if (Value->is_number_unsigned()) {
    const uint64_t Unsigned = Value->get<uint64_t>();
    // An unsigned value above the int64 maximum leaves Field unchanged.
    if (Unsigned <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) Field = static_cast<int64_t>(Unsigned);
  } else if (Value->is_number_float()) {
    // Whole numbers only, and only those an int64 holds.
    const double Number = Value->get<double>();
    // For example, 3.0 gives 3, while 3.5, infinity or 1e19 leave Field unchanged; the ±9.2e18
    // bound lies inside the int64 range.
    if (std::isfinite(Number) && std::trunc(Number) == Number && Number >= -9.2e18 && Number <= 9.2e18)
      Field = static_cast<int64_t>(Number);
  }
}

// The text of a member's value for a trace: a string as it is, anything else as JSON.
std::string ValueText(const TJSON& Value) {
  // The replace handler keeps dump from throwing on strings that are not valid UTF-8.
  return Value.is_string() ? Value.get<std::string>() : Value.dump(-1, ' ', false, TJSON::error_handler_t::replace);
}

// Parses a whole JSON text, rejecting nesting deeper than the settings reader accepts (deeper documents could
// exhaust the stack when written out again).
TJSON ParseWorkspaceJSON(const std::string& Text) {
  // The callback sees the depth of each parse event; throwing from it aborts the whole parse,
  // which LoadFromFile treats as a failed parse.
  const TJSON::parser_callback_t LimitDepth = [](int Depth, TJSON::parse_event_t, TJSON&) {
    if (static_cast<size_t>(Depth) > MaxSettingsJSONDepth) throw EHostError("The document is nested too deeply");
    return true;
  };
  return TJSON::parse(Text, LimitDepth);
}

// Text of bytes in the Windows-1252 code page.
std::string Windows1252ToUtf8(std::string_view Bytes) {
  // 0x80..0x9F; the five unassigned positions map to the C1 control of the same number.
  static constexpr std::array<char16_t, 32> High = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::u16string Units;
  Units.reserve(Bytes.size());
  // One UTF-16 unit per byte: bytes outside 0x80..0x9F keep their own value as the code point, and
  // those inside take the table entry.
  for (const char C : Bytes) {
    const auto Byte = static_cast<unsigned char>(C);
    Units.push_back(Byte >= 0x80 && Byte <= 0x9F ? High[Byte - 0x80] : static_cast<char16_t>(Byte));
  }
  return Utf16ToUtf8(Units);
}

// Where the first malformed UTF-8 sequence starts: each sequence is checked on its own, as long as its lead
// byte says it is.
size_t FirstInvalidUtf8Offset(std::string_view Bytes) {
  size_t At = 0;
  while (At < Bytes.size()) {
    const auto Lead = static_cast<unsigned char>(Bytes[At]);
    // The sequence length comes from the lead byte alone. For example, "A" followed by a lone 0xC3
    // gives 1, because the 2-byte sequence would run past the end.
    const size_t Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
    if (At + Length > Bytes.size() || !IsValidUtf8(Bytes.substr(At, Length))) return At;
    At += Length;
  }
  // Equals Bytes.size() when every sequence passes.
  return At;
}

// Length of the text in UTF-16 code units, the measure the workspace traces report.
size_t Utf16Length(std::string_view Utf8) {
  size_t Count = 0;
  for (const char C : Utf8) {
    const auto Byte = static_cast<unsigned char>(C);
    // Counts each byte that is not a continuation byte, and a 4-byte lead counts twice for its
    // surrogate pair: a 2-byte letter plus a 4-byte character give 3.
    if ((Byte & 0xC0) != 0x80) Count += Byte >= 0xF0 ? 2 : 1;
  }
  return Count;
}

std::string BoolText(bool Value) { return Value ? "True" : "False"; }

} // namespace

// ---------------------------------------------------------------- TProjectFileEntry

TProjectFileEntry::TProjectFileEntry(std::string ARelativePath) : FRelativePath(std::move(ARelativePath)) {}

std::string TProjectFileEntry::GetFullPath(const std::string& HomePath) const {
  // An empty HomePath leaves the relative path on its own, converted by ToHostPath.
  if (HomePath.empty()) return TPathUtils::ToHostPath(FRelativePath);
  // One '/' joins the parts unless HomePath already ends in one, so "/w" and "/w/" give the same
  // result.
  const std::string Separator = HomePath.back() == '/' ? "" : "/";
  return HomePath + Separator + TPathUtils::ToHostPath(FRelativePath);
}

std::string TProjectFileEntry::GetDisplayName() const {
  // Either separator counts, so a path stored with backslashes still yields its last segment.
  const size_t Slash = FRelativePath.find_last_of("\\/");
  return Slash == std::string::npos ? FRelativePath : FRelativePath.substr(Slash + 1);
}

std::string TProjectFileEntry::GetArchivePath() const {
  // A virtual path wins over the relative one; encrypted files, but not virtual folders, get the
  // .wtex suffix.
  std::string Path = FVirtualPath.empty() ? FRelativePath : FVirtualPath;
  if (FEncrypted && !FIsVirtualFolder) Path += ".wtex";
  return Path;
}

bool TProjectFileEntry::IsVirtual() const { return !FVirtualPath.empty() || FIsVirtualFolder; }

void TProjectFileEntry::UpdateFileInfo(const std::string& HomePath) {
  // A virtual folder has no file behind it: size 0 and the current time.
  if (FIsVirtualFolder) {
    FFileSize = 0;
    FModified = NowDateTime();
    return;
  }
  // Size and time are reset first, so a missing, non-regular or undated file ends with 0 and
  // ZeroDateTime instead of keeping old values.
  FFileSize = 0;
  FModified = ZeroDateTime();
  const std::string Path = GetFullPath(HomePath);
  struct stat Info {};
  if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return;
  const auto Modified = FileModifiedTime(Path);
  if (!Modified) return;
  // The size comes from the same stat call that found the file to be regular.
  FFileSize = static_cast<int64_t>(Info.st_size);
  FModified = *Modified;
}

bool TProjectFileEntry::IsFileChanged(const std::string& HomePath) const {
  const std::string Path = GetFullPath(HomePath);
  struct stat Info {};
  // A missing or non-regular file counts as changed.
  if (stat(Path.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return true;
  const auto Modified = FileModifiedTime(Path);
  // Only the modification time is compared with the stored one; FFileSize plays no part.
  return !Modified || *Modified != FModified;
}

// Every field is written, with enumerations and the date as text, in the form FromJSON reads back.
nlohmann::ordered_json TProjectFileEntry::ToJSON() const {
  TJSON Entry = TJSON::object();
  Entry["relativePath"] = FRelativePath;
  Entry["virtualPath"] = FVirtualPath;
  Entry["isVirtualFolder"] = FIsVirtualFolder;
  Entry["inclusionType"] = InclusionTypeText(FInclusionType);
  Entry["storageType"] = StorageTypeText(FStorageType);
  Entry["compressionType"] = CompressionTypeText(FCompressionType);
  Entry["fileSize"] = FFileSize;
  Entry["modified"] = FormatWorkspaceDateTime(FModified);
  Entry["checksum"] = FChecksum;
  Entry["enabled"] = FEnabled;
  Entry["encrypted"] = FEncrypted;
  return Entry;
}

// Text members become empty when missing, a fullPath member is traced and dropped, and the flags,
// enumerations, size and date keep their current values unless a member of the right type is
// present.
void TProjectFileEntry::FromJSON(const nlohmann::ordered_json& JSON) {
  FRelativePath = StringMember(JSON, "relativePath");
  FVirtualPath = StringMember(JSON, "virtualPath");
  FChecksum = StringMember(JSON, "checksum");
  if (const TJSON* FullPath = Member(JSON, "fullPath"))
    Trace("TProjectFileEntry.FromJSON: Ignoring redundant fullPath property: ", ValueText(*FullPath));
  ReadBool(JSON, "isVirtualFolder", FIsVirtualFolder);
  ReadBool(JSON, "enabled", FEnabled);

  if (const TJSON* Value = Member(JSON, "inclusionType"); Value && Value->is_string()) {
    const std::string& Text = Value->get_ref<const std::string&>();
    // Matched with SameText; any other text gives Included.
    FInclusionType = SameText(Text, "excluded")      ? TInclusionType::Excluded
                     : SameText(Text, "conditional") ? TInclusionType::Conditional
                                                     : TInclusionType::Included;
  }
  if (const TJSON* Value = Member(JSON, "storageType"); Value && Value->is_string())
    FStorageType = SameText(Value->get_ref<const std::string&>(), "external") ? TStorageType::External
                                                                             : TStorageType::Internal;
  if (const TJSON* Value = Member(JSON, "compressionType"); Value && Value->is_string()) {
    const std::string& Text = Value->get_ref<const std::string&>();
    // Matched with SameText; any other text gives Normal.
    FCompressionType = SameText(Text, "none")      ? TCompressionType::None
                       : SameText(Text, "fast")    ? TCompressionType::Fast
                       : SameText(Text, "maximum") ? TCompressionType::Maximum
                                                   : TCompressionType::Normal;
  }
  ReadInt64(JSON, "fileSize", FFileSize);
  ReadDate(JSON, "modified", FModified);
  const TJSON* Encrypted = Member(JSON, "encrypted");
  // Unlike the other flags, encrypted is reset to false when absent or not a boolean.
  FEncrypted = Encrypted && Encrypted->is_boolean() && Encrypted->get<bool>();
}

// ---------------------------------------------------------------- TFileManagementData

TFileManagementData::TFileManagementData() { Clear(); }

// Empties the list and sets the version to 1.0; created and modified both take the current time,
// and FProjectName is kept.
void TFileManagementData::Clear() {
  FFiles.clear();
  FCreated = NowDateTime();
  FModified = FCreated;
  FVersion = "1.0";
  FAuthor.clear();
}

TProjectFileEntry* TFileManagementData::AddFile(const std::string& FilePath, const std::string& HomePath) {
  struct stat Info {};
  // Null for an empty path or one that is not an existing regular file. This check comes before
  // the HomePath check, so a missing file with a blank HomePath returns null rather than throwing.
  if (FilePath.empty() || stat(FilePath.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) return nullptr;
  if (Trim(HomePath).empty()) throw EHostError("HomePath must be provided when adding files");
  // Entries are keyed by the path relative to HomePath; an entry already found for it by SameText
  // is returned as it is, with no refresh and no change to FModified.
  const std::string Relative = TPathUtils::CalculateRelativePath(HomePath, FilePath);
  if (TProjectFileEntry* Existing = FindFile(Relative)) return Existing;
  FFiles.push_back(std::make_unique<TProjectFileEntry>(Relative));
  FModified = NowDateTime();
  FFiles.back()->UpdateFileInfo(HomePath);
  // The entry is heap-owned by the list, so this pointer stays valid across later additions until
  // the entry is removed or the list is cleared or reloaded.
  return FFiles.back().get();
}

// Linear scan that returns the first entry matching by SameText.
TProjectFileEntry* TFileManagementData::FindFile(const std::string& RelativePath) const {
  for (const auto& Entry : FFiles)
    if (SameText(Entry->FRelativePath, RelativePath)) return Entry.get();
  return nullptr;
}

bool TFileManagementData::RemoveFile(const std::string& RelativePath) {
  for (auto It = FFiles.begin(); It != FFiles.end(); ++It) {
    if (!SameText((*It)->FRelativePath, RelativePath)) continue;
    // Only the first match is erased; the erase invalidates It, hence the immediate return.
    FFiles.erase(It);
    FModified = NowDateTime();
    return true;
  }
  return false;
}

void TFileManagementData::RefreshAllFiles(const std::string& HomePath) {
  // Throws before touching any entry when HomePath is blank.
  if (Trim(HomePath).empty()) throw EHostError("HomePath must be provided when refreshing files");
  for (const auto& Entry : FFiles) Entry->UpdateFileInfo(HomePath);
  FModified = NowDateTime();
}

nlohmann::ordered_json TFileManagementData::ToJSON() const {
  TJSON Section = TJSON::object();
  Section["created"] = FormatWorkspaceDateTime(FCreated);
  Section["modified"] = FormatWorkspaceDateTime(FModified);
  Section["version"] = FVersion;
  Section["author"] = FAuthor;
  Section["projectName"] = FProjectName;
  TJSON Files = TJSON::array();
  // Files are written in list order.
  for (const auto& Entry : FFiles) Files.push_back(Entry->ToJSON());
  Section["files"] = std::move(Files);
  return Section;
}

// Version, author and project name become empty when missing, and dates keep their values unless
// valid. The file list is replaced only when files is an array, and non-object elements in it are
// dropped.
void TFileManagementData::FromJSON(const nlohmann::ordered_json& JSON) {
  FVersion = StringMember(JSON, "version");
  FAuthor = StringMember(JSON, "author");
  FProjectName = StringMember(JSON, "projectName");
  for (const char* Redundant : {"projectRoot", "outputPath", "sourceZipFile"})
    if (const TJSON* Value = Member(JSON, Redundant))
      Trace("TFileManagementData.FromJSON: Ignoring redundant ", Redundant, " property: ", ValueText(*Value));
  ReadDate(JSON, "created", FCreated);
  ReadDate(JSON, "modified", FModified);
  if (const TJSON* Files = Member(JSON, "files"); Files && Files->is_array()) {
    FFiles.clear();
    for (const TJSON& Element : *Files) {
      if (!Element.is_object()) continue;
      auto Entry = std::make_unique<TProjectFileEntry>();
      Entry->FromJSON(Element);
      FFiles.push_back(std::move(Entry));
    }
  }
}

// ---------------------------------------------------------------- TProjectData

namespace {
// Members of "project" that only repeat what the workspace's own location says.
constexpr std::array<const char*, 3> KRedundantProjectMembers = {"projectRoot", "sourceZipFile", "outputExeFile"};

// Exact, case-sensitive match against the three names.
bool IsRedundantProjectMember(std::string_view Name) {
  for (const char* Redundant : KRedundantProjectMembers)
    if (Name == Redundant) return true;
  return false;
}
} // namespace

TProjectData::TProjectData() { Clear(); }

// Resets to file version 3.0, an empty project object and a cleared file-management section.
void TProjectData::Clear() {
  FFileVersion = "3.0";
  FProject = TJSON::object();
  FFileManagement.Clear();
}

nlohmann::ordered_json TProjectData::ToJSON() const {
  TJSON Project = TJSON::object();
  // Only an object's members are copied, minus the redundant ones; a project value of any other
  // type is written as an empty object.
  if (FProject.is_object())
    for (const auto& [Name, Value] : FProject.items())
      if (!IsRedundantProjectMember(Name)) Project[Name] = Value;
  TJSON Document = TJSON::object();
  Document["fileVersion"] = FFileVersion;
  Document["project"] = std::move(Project);
  Document["fileManagement"] = FFileManagement.ToJSON();
  return Document;
}

void TProjectData::FromJSON(const nlohmann::ordered_json& JSON) {
  // fileVersion becomes empty when missing.
  FFileVersion = StringMember(JSON, "fileVersion");
  // Project is replaced only by an object, and fileManagement is read only from an object;
  // otherwise each keeps its current contents.
  if (const TJSON* Project = Member(JSON, "project"); Project && Project->is_object()) {
    TJSON Copy = TJSON::object();
    for (const auto& [Name, Value] : Project->items()) {
      if (IsRedundantProjectMember(Name)) {
        Trace("TProjectData.FromJSON: Ignoring redundant ", Name, " property: ", ValueText(Value));
        continue;
      }
      Copy[Name] = Value;
    }
    FProject = std::move(Copy);
  }
  if (const TJSON* Section = Member(JSON, "fileManagement"); Section && Section->is_object())
    FFileManagement.FromJSON(*Section);
}

// Pretty-printed with four-space indentation.
std::string TProjectData::ToText() const { return ToJSON().dump(4); }

bool TProjectData::LoadFromFile(const std::string& FilePath) {
  constexpr std::string_view Prefix = "TProjectData.LoadFromFile: ";
  // Returns false for a missing or non-regular file and for text whose top level is not a JSON
  // object. Open and read errors throw EHostError, and the outer handler traces any std::exception
  // and returns false. FromJSON runs only after a successful parse.
  try {
    Trace(Prefix, "Reading raw file data from disk: ", FilePath);
    struct stat Info {};
    if (stat(FilePath.c_str(), &Info) != 0 || !S_ISREG(Info.st_mode)) {
      Trace(Prefix, "File not found on disk");
      return false;
    }

    Trace(Prefix, "Opening file stream");
    std::ifstream In(FilePath, std::ios::binary);
    if (!In) throw EHostError("Cannot open file " + FilePath + ": " + std::strerror(errno));
    Trace(Prefix, "Attempting UTF-8 encoding");
    std::string Bytes{std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
    if (In.bad()) throw EHostError("Cannot read file " + FilePath);

    std::string Text;
    bool UsedAnsi = false;
    // Bytes valid as UTF-8 are kept as they are; anything else is taken as Windows-1252, a
    // conversion with no failing input.
    if (IsValidUtf8(Bytes)) {
      Text = std::move(Bytes);
      if (Text.starts_with("\xEF\xBB\xBF")) Text.erase(0, 3);
      Trace(Prefix, "UTF-8 read successful - ", Utf16Length(Text), " characters");
    } else {
      Trace(Prefix, "UTF-8 encoding failed, falling back to ANSI - No valid UTF-8 byte sequence at offset ",
            FirstInvalidUtf8Offset(Bytes));
      Text = Windows1252ToUtf8(Bytes);
      UsedAnsi = true;
      Trace(Prefix, "ANSI fallback successful - ", Utf16Length(Text), " characters");
    }

    Trace(Prefix, "Parsing JSON content");
    TJSON Document;
    // A parse exception leaves Document null; that, and a top level that is an array or scalar,
    // fail the object check below.
    try {
      Document = ParseWorkspaceJSON(Text);
    } catch (const std::exception&) {
      Document = nullptr;
    }
    if (!Document.is_object()) {
      Trace(Prefix, "JSON parsing failed");
      return false;
    }

    Trace(Prefix, "JSON parsing successful, populating data structures");
    FromJSON(Document);
    Trace(Prefix, UsedAnsi ? "SUCCESS with ANSI fallback (legacy project file)" : "SUCCESS with UTF-8 encoding");
    return true;
  } catch (const std::exception& E) {
    Trace(Prefix, "EXCEPTION - ", E.what());
    return false;
  }
}

bool TProjectData::SaveToFile(const std::string& FilePath) const {
  try {
    // Any exception from building or writing the text becomes false.
    WriteFileReplacing(FilePath, ToText());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- the settings owner's operations

std::string ChangeFileExt(const std::string& Path, const std::string& Extension) {
  // Only '/' separates folders: "a.d/file" has no extension and becomes "a.d/file.web", and
  // "dir/file.json" becomes "dir/file.web". Extension must carry its own dot.
  const size_t Slash = Path.find_last_of('/');
  const size_t Dot = Path.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return Path + Extension;
  return Path.substr(0, Dot) + Extension;
}

namespace {

std::string FileStem(const std::string& Path) { return fs::path(Path).stem().string(); }

bool IsRegularFile(const std::string& Path) {
  std::error_code Error;
  // An empty path, or an error while checking, counts as no file.
  return !Path.empty() && fs::is_regular_file(Path, Error);
}

} // namespace

// Writes the current project to the .web file beside FCurrentProjectPath, keeping the file list of
// any workspace it already had. On success both the manager and the item point at that file.
bool SaveCurrentProjectJSON(TProjectManager& Manager) {
  if (!Manager.FCurrent) return false;
  TProjectItem& Item = *Manager.FCurrent;
  // These defaults are applied to the item even when the save then stops for lack of a path.
  if (Item.FAppTitle.empty()) Item.FAppTitle = "Untitled Project";
  if (Item.FGUID.empty()) Item.FGUID = TProjectItem::NewGUIDText();

  if (Manager.FCurrentProjectPath.empty()) return false;
  const std::string Workspace = ChangeFileExt(Manager.FCurrentProjectPath, ".web");

  try {
    TProjectData Data;
    // An existing workspace at the target supplies the file-management section to keep.
    if (IsRegularFile(Workspace)) {
      if (Data.LoadFromFile(Workspace)) {
        Trace("SaveCurrentProjectJSON: Loaded existing data, preserving file management with ",
              Data.FFileManagement.FFiles.size(), " files");
      } else {
        // Clear restores the defaults whatever the failed load left behind.
        Data.Clear();
        Trace("SaveCurrentProjectJSON: Failed to load existing data, creating new");
      }
    } else if (IsRegularFile(Item.FProjectFilePath) && !TPathUtils::SameHostPath(Item.FProjectFilePath, Workspace)) {
      // Saving under a new name: the file list comes along from the workspace the settings came from.
      if (Data.LoadFromFile(Item.FProjectFilePath)) {
        Trace("SaveCurrentProjectJSON: Save As - loaded file management from old path: ", Item.FProjectFilePath,
              " with ", Data.FFileManagement.FFiles.size(), " files");
      } else {
        Data.Clear();
        Trace("SaveCurrentProjectJSON: Save As - failed to load from old path, creating new");
      }
    } else {
      Trace("SaveCurrentProjectJSON: No existing file, creating new project data");
    }

    Data.FFileVersion = "3.0";
    // Only the project member of the manager's JSON is used; a missing or non-object member
    // becomes an empty object. The loaded file list is kept as it is.
    const TJSON Settings = TProjectManager::ProjectToJSON(Item);
    const TJSON* Project = Member(Settings, "project");
    Data.FProject = Project && Project->is_object() ? *Project : TJSON::object();
    // Version and author mirror the item, and modified is stamped now, while created keeps its
    // loaded or freshly set value.
    Data.FFileManagement.FVersion = Item.FVersion;
    Data.FFileManagement.FAuthor = Item.FAuthor;
    Data.FFileManagement.FModified = NowDateTime();

    // The paths switch to the workspace only after it is written, so a failed save leaves the
    // manager pointing where it was.
    if (Data.SaveToFile(Workspace)) {
      Manager.FCurrentProjectPath = Workspace;
      Item.FProjectFilePath = Workspace;
      Trace("SaveCurrentProjectJSON: Saved consolidated format to ", Workspace);
      return true;
    }
  } catch (const std::exception& E) {
    Trace("SaveCurrentProjectJSON: ", E.what());
  }
  // Reached both when SaveToFile returns false and after an exception.
  Trace("SaveCurrentProjectJSON: Failed to save consolidated format to ", Workspace);
  return false;
}

bool SaveCurrentProject(TProjectManager& Manager) {
  Trace("Calling SaveCurrentProjectJSON from SaveCurrentProject");
  const bool Result = SaveCurrentProjectJSON(Manager);
  Trace("Finished SaveCurrentProjectJSON from SaveCurrentProject RESULT=", BoolText(Result));
  return Result;
}

bool LoadProjectFromPath(TProjectManager& Manager, const std::string& ProjectPath) {
  Trace("LoadProjectFromPath: Validating file exists: ", ProjectPath);
  // Existence is checked here and again by LoadConsolidatedProject.
  if (!IsRegularFile(ProjectPath)) {
    Trace("LoadProjectFromPath: File validation failed - file does not exist");
    return false;
  }
  Trace("LoadProjectFromPath: File validated, delegating to consolidated loader");
  const bool Result = LoadConsolidatedProject(Manager, ProjectPath);
  Trace("LoadProjectFromPath: Consolidated loader completed with result: ", BoolText(Result));
  return Result;
}

bool LoadConsolidatedProject(TProjectManager& Manager, const std::string& ProjectPath) {
  Trace("LoadConsolidatedProject: Converting consolidated data to ProjectManager format: ", ProjectPath);
  if (!IsRegularFile(ProjectPath)) {
    Trace("LoadConsolidatedProject: File validation failed");
    return false;
  }
  Trace("LoadConsolidatedProject: Reading consolidated file data");
  TProjectData Data;
  // A missing or unreadable workspace returns false with the manager untouched.
  if (!Data.LoadFromFile(ProjectPath)) {
    Trace("LoadConsolidatedProject: File data reading failed");
    return false;
  }

  Trace("LoadConsolidatedProject: File data read successfully, converting to internal format");
  const std::string Name = FileStem(ProjectPath);
  // From here on the manager's current item and both paths are replaced, even when the conversion
  // below fails.
  Manager.FCurrent = std::make_unique<TProjectItem>(Name, "1.0", "");
  Manager.FCurrent->FName = Name;
  // FullHostPath makes the path absolute; the manager and the item store the same text.
  const std::string FullPath = TPathUtils::FullHostPath(ProjectPath);
  Manager.FCurrentProjectPath = FullPath;
  Manager.FCurrent->FProjectFilePath = FullPath;

  Trace("LoadConsolidatedProject: Converting project JSON to internal TProjectItem");
  Trace("LoadConsolidatedProject: Executing JSON-to-object conversion");
  bool Converted = false;
  try {
    // Numbers go through the settings reader again so that they keep the text the document gave.
    nlohmann::json Root = nlohmann::json::object();
    // The project object is dumped and read back by ParseSettingsJSON under a project member, the
    // shape JSONToProject takes; any exception is traced and counts as failure.
    Root["project"] = ParseSettingsJSON(Data.FProject.dump());
    Converted = TProjectManager::JSONToProject(Root, *Manager.FCurrent, Manager.FCurrentProjectPath);
  } catch (const std::exception& E) {
    Trace("JSONToProject Error: ", E.what());
  }
  Trace(Converted ? "LoadConsolidatedProject: JSON-to-object conversion completed successfully"
                  : "LoadConsolidatedProject: JSON-to-object conversion failed");
  return Converted;
}

std::string GetSourceZipFile(const TProjectItem& Project) {
  // The folder always comes from the home page's parent, even when the name comes from the project
  // file; with no home page that folder is empty.
  const std::string HomeFolder = fs::path(TPathUtils::ToHostPath(Project.FHomePage)).parent_path().string();
  // The name is the project file's stem, else the app title; with neither path set the result is
  // empty.
  if (!Project.FProjectFilePath.empty()) return TPathUtils::DeriveZipPath(HomeFolder, FileStem(Project.FProjectFilePath));
  if (!Project.FHomePage.empty()) return TPathUtils::DeriveZipPath(HomeFolder, Project.FAppTitle);
  return std::string();
}

std::string GetOutputExeFile(const TProjectItem& Project) {
  // The executable goes beside the project file under its stem; failing that, beside the home page
  // (made absolute first) under the app title.
  if (!Project.FProjectFilePath.empty())
    return TPathUtils::DeriveExePath(fs::path(Project.FProjectFilePath).parent_path().string(),
                                     FileStem(Project.FProjectFilePath));
  if (!Project.FHomePage.empty()) {
    fs::path Page(TPathUtils::ToHostPath(Project.FHomePage));
    if (!Page.is_absolute()) Page = TPathUtils::FullHostPath(Page.string());
    return TPathUtils::DeriveExePath(Page.parent_path().string(), Project.FAppTitle);
  }
  return std::string();
}

} // namespace Lanternfold
