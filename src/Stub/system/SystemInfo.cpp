#include "system/SystemInfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include "HostError.h"
#include "TextUtils.h"

namespace Lanternfold {

namespace {

// The whole text of a file below Root, or the report's form of why there is none. /proc and /sys files report
// no size, so the file is read to its end; the report's sources are small, so reading stops at 1 MiB.
struct TFileText {
  std::string Text;
  std::string Failure; // empty, "Not Available" or "Error: ..."
};

std::string ErrorText(int Code) { return "Error: " + std::system_category().message(Code); }

TFileText ReadSource(const std::string& Root, std::string_view Path) {
  std::filesystem::path Full = std::filesystem::path(Root) / std::filesystem::path(Path).relative_path();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> File(std::fopen(Full.c_str(), "rb"), &std::fclose);
  if (!File) {
    // A source that does not exist is an unavailable value (no such board, no such firmware table); any other
    // refusal is an error with the system's message.
    const int Code = errno;
    if (Code == ENOENT || Code == ENOTDIR) return {{}, std::string(NotAvailable)};
    return {{}, ErrorText(Code)};
  }
  TFileText Out;
  std::array<char, 4096> Buffer;
  while (Out.Text.size() < (1u << 20)) {
    const size_t Count = std::fread(Buffer.data(), 1, Buffer.size(), File.get());
    Out.Text.append(Buffer.data(), Count);
    if (Count < Buffer.size()) break;
  }
  if (std::ferror(File.get())) return {{}, ErrorText(errno ? errno : EIO)};
  return Out;
}

// A value as the report gives it: trimmed, and "Not Available" when nothing is left.
std::string Present(std::string_view Value) {
  std::string Out = Trim(Value);
  return Out.empty() ? std::string(NotAvailable) : Out;
}

bool IsReportForm(const std::string& Value) { return Value == NotAvailable || Value.starts_with("Error: "); }

// os-release values may be quoted the way a shell quotes them.
std::string Unquote(std::string Value) {
  if (Value.size() >= 2 && (Value.front() == '"' || Value.front() == '\'') && Value.back() == Value.front()) {
    const char Quote = Value.front();
    std::string Inner = Value.substr(1, Value.size() - 2);
    if (Quote == '\'') return Inner;
    std::string Out;
    for (size_t I = 0; I < Inner.size(); ++I) {
      if (Inner[I] == '\\' && I + 1 < Inner.size()) ++I;
      Out.push_back(Inner[I]);
    }
    return Out;
  }
  return Value;
}

// The architecture as the report's numeric code (0 x86, 5 ARM, 6 Itanium, 9 x64, 12 ARM64) and the system
// type text that goes with it.
struct TArchitecture {
  std::string_view Machine, Code, SystemType;
};
constexpr std::array<TArchitecture, 9> Architectures{{
    {"x86_64", "9", "x64-based PC"},
    {"amd64", "9", "x64-based PC"},
    {"i386", "0", "X86-based PC"},
    {"i486", "0", "X86-based PC"},
    {"i586", "0", "X86-based PC"},
    {"i686", "0", "X86-based PC"},
    {"aarch64", "12", "ARM64-based PC"},
    {"arm64", "12", "ARM64-based PC"},
    {"ia64", "6", "Itanium-based PC"},
}};

const TArchitecture* FindArchitecture(const std::string& Machine) {
  for (const TArchitecture& A : Architectures)
    if (Machine == A.Machine) return &A;
  return nullptr;
}

// A meminfo amount ("16318708 kB") as its number of kilobytes, times Factor, as decimal text.
std::string MemoryAmount(const std::string& Value, uint64_t Factor) {
  if (IsReportForm(Value)) return Value;
  uint64_t Number = 0;
  const char* End = Value.data() + Value.size();
  const auto [Stop, Error] = std::from_chars(Value.data(), End, Number);
  if (Error != std::errc() || Stop == Value.data()) return "Error: unreadable amount \"" + Value + "\"";
  return std::to_string(Number * Factor);
}

} // namespace

TSystemSources TSystemSources::Local() {
  TSystemSources Sources;
  utsname Names{};
  if (uname(&Names) == 0) {
    Sources.HostName = Names.nodename;
    Sources.KernelRelease = Names.release;
    Sources.Machine = Names.machine;
  }
  for (const char* Name : {"USER", "SystemRoot", "windir"})
    if (const char* Value = std::getenv(Name)) Sources.Environment[Name] = Value;
  // Programs started outside a login session (services, some launchers) may have no USER: the user name is then
  // LOGNAME, else the name the password database gives the process's user.
  std::string& User = Sources.Environment["USER"];
  if (User.empty())
    if (const char* Value = std::getenv("LOGNAME")) User = Value;
  if (User.empty()) {
    std::vector<char> Buffer(16384);
    passwd Entry{};
    passwd* Found = nullptr;
    if (getpwuid_r(geteuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found) User = Entry.pw_name;
  }
  return Sources;
}

std::string TMachineIdentifierCache::Find(const std::string& Root) const {
  std::lock_guard Lock(FLock);
  auto It = FIdentifiers.find(Root);
  return It == FIdentifiers.end() ? std::string() : It->second;
}

void TMachineIdentifierCache::Keep(const std::string& Root, const std::string& Identifier) {
  std::lock_guard Lock(FLock);
  FIdentifiers[Root] = Identifier;
}

TMachineIdentifierCache& ProcessIdentifierCache() {
  static TMachineIdentifierCache Cache;
  return Cache;
}

std::string GenerateUniqueID(const std::vector<std::string>& Values) {
  std::string Joined;
  for (const std::string& V : Values) Joined += V;
  std::array<unsigned char, EVP_MAX_MD_SIZE> Digest{};
  unsigned int Length = 0;
  if (EVP_Digest(Joined.data(), Joined.size(), Digest.data(), &Length, EVP_md5(), nullptr) != 1 || Length != 16)
    throw EHostError("MD5 digest is not available");
  static constexpr char Hex[] = "0123456789abcdef";
  std::string Out;
  for (unsigned I = 0; I < Length; ++I) {
    Out.push_back(Hex[Digest[I] >> 4]);
    Out.push_back(Hex[Digest[I] & 15]);
  }
  return Out;
}

std::string TSystemInfo::FileValue(std::string_view Path) const {
  TFileText File = ReadSource(FSources.Root, Path);
  if (!File.Failure.empty()) return File.Failure;
  return Present(std::string_view(File.Text).substr(0, File.Text.find('\n')));
}

std::string TSystemInfo::KeyedValue(std::string_view Path, std::string_view Key, char Separator) const {
  TFileText File = ReadSource(FSources.Root, Path);
  if (!File.Failure.empty()) return File.Failure;
  std::string_view Rest = File.Text;
  while (!Rest.empty()) {
    const size_t End = Rest.find('\n');
    std::string_view Line = Rest.substr(0, End);
    Rest = End == std::string_view::npos ? std::string_view() : Rest.substr(End + 1);
    const size_t At = Line.find(Separator);
    if (At == std::string_view::npos || Trim(Line.substr(0, At)) != Key) continue;
    return Present(Unquote(Trim(Line.substr(At + 1))));
  }
  return std::string(NotAvailable);
}

std::string TSystemInfo::EnvironmentValue(const std::string& Name) const {
  auto It = FSources.Environment.find(Name);
  return It == FSources.Environment.end() || It->second.empty() ? std::string(NotAvailable) : It->second;
}

std::string TSystemInfo::ProcessorSignature() const {
  // The first processor's identification: vendor, family, model and stepping on x86; implementer, architecture,
  // variant, part and revision on ARM. Keys a processor does not have are left out.
  std::string Out;
  for (std::string_view Key : {"vendor_id", "cpu family", "model", "stepping", "CPU implementer",
                               "CPU architecture", "CPU variant", "CPU part", "CPU revision"}) {
    const std::string Value = KeyedValue("proc/cpuinfo", Key, ':');
    if (Value.starts_with("Error: ")) return Value;
    if (Value == NotAvailable) continue;
    if (!Out.empty()) Out += ' ';
    Out += Key;
    Out += '=';
    Out += Value;
  }
  return Out.empty() ? std::string(NotAvailable) : Out;
}

std::string TSystemInfo::FirstDiskSerial() const {
  // The first block device in name order that is a disk (not a loop, RAM, mapper, RAID or optical device).
  std::vector<std::string> Disks;
  std::error_code Error;
  const std::filesystem::path Block = std::filesystem::path(FSources.Root) / "sys/block";
  for (std::filesystem::directory_iterator It(Block, Error), End; !Error && It != End; It.increment(Error)) {
    const std::string Name = It->path().filename().string();
    static constexpr std::array<std::string_view, 8> NotDisks{"loop", "ram", "zram", "dm-", "md", "sr", "fd", "nbd"};
    if (std::none_of(NotDisks.begin(), NotDisks.end(), [&](std::string_view P) { return Name.starts_with(P); }))
      Disks.push_back(Name);
  }
  if (Error && Error != std::errc::no_such_file_or_directory) return ErrorText(Error.value());
  if (Disks.empty()) return std::string(NotAvailable);
  const std::string First = *std::min_element(Disks.begin(), Disks.end());
  std::string Serial = FileValue("sys/block/" + First + "/device/serial");
  if (Serial == NotAvailable) Serial = FileValue("sys/block/" + First + "/serial");
  return Serial;
}

std::vector<std::string> TSystemInfo::IdentifierInputs() const {
  return {FileValue("sys/class/dmi/id/board_serial"), FileValue("sys/class/dmi/id/product_serial"),
          ProcessorSignature(), FirstDiskSerial(), FileValue("etc/machine-id")};
}

std::string TSystemInfo::GetSystemUniqueDeviceID() {
  if (!FCachedUniqueID.empty()) return FCachedUniqueID;
  std::string Kept = FCache.Find(FSources.Root);
  if (!Kept.empty()) return FCachedUniqueID = Kept;
  try {
    std::string Identifier = GenerateUniqueID(IdentifierInputs());
    FCache.Keep(FSources.Root, Identifier);
    return FCachedUniqueID = Identifier;
  } catch (const std::exception&) {
    auto User = FSources.Environment.find("USER");
    return GenerateUniqueID({FSources.HostName, User == FSources.Environment.end() ? "" : User->second});
  }
}

TSystemInfo::TReport TSystemInfo::Report() {
  const std::string UniqueSystemId = GenerateUniqueID({GetSystemUniqueDeviceID(), std::string(ReportSalt)});
  const std::string OsRelease =
      std::filesystem::exists(std::filesystem::path(FSources.Root) / "etc/os-release") ? "etc/os-release"
                                                                                       : "usr/lib/os-release";
  const TArchitecture* Architecture = FindArchitecture(FSources.Machine);
  std::string SystemType = Architecture ? std::string(Architecture->SystemType)
                           : FSources.Machine.empty() ? std::string(NotAvailable)
                                                      : FSources.Machine + "-based PC";
  const std::string SystemRoot = EnvironmentValue("SystemRoot");
  std::string MemAvailable = KeyedValue("proc/meminfo", "MemAvailable", ':');
  if (MemAvailable == NotAvailable) MemAvailable = KeyedValue("proc/meminfo", "MemFree", ':');
  return {
      {"uniqueSystemId", UniqueSystemId},
      {"computerName", Present(FSources.HostName)},
      {"userName", EnvironmentValue("USER")},
      {"osName", KeyedValue(OsRelease, "PRETTY_NAME", '=')},
      {"osVersion", Present(FSources.KernelRelease)},
      {"processorName", KeyedValue("proc/cpuinfo", "model name", ':')},
      {"processorArchitecture", Architecture ? std::string(Architecture->Code) : std::string(NotAvailable)},
      {"baseBoardManufacturer", FileValue("sys/class/dmi/id/board_vendor")},
      {"biosVersion", FileValue("sys/class/dmi/id/bios_version")},
      {"totalPhysicalMemory", MemoryAmount(KeyedValue("proc/meminfo", "MemTotal", ':'), 1024)},
      {"availablePhysicalMemory", MemoryAmount(MemAvailable, 1)},
      {"systemType", SystemType},
      {"systemDirectory", SystemRoot == NotAvailable ? SystemRoot : SystemRoot + "\\system32"},
      {"windowsDirectory", EnvironmentValue("windir")},
  };
}

std::string TSystemInfo::GetSystemInfoJSON() {
  nlohmann::ordered_json Object = nlohmann::ordered_json::object();
  for (auto& [Key, Value] : Report()) Object[Key] = Value;
  // Bytes that are not UTF-8 (a firmware string in another encoding) become U+FFFD instead of failing the report.
  return Object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace Lanternfold
