#pragma once
// The system information report of web.system.getSysInfo: names, operating system, processor, board, firmware,
// memory and system folders of this machine, and an anonymous identifier of the machine.
//
// Every value is read from the system's own description of itself: /etc/os-release, the kernel's names
// (uname), /proc/cpuinfo, /proc/meminfo, the firmware tables under /sys/class/dmi/id and /etc/machine-id. The
// files are read below a root folder ("/" for the running system), so tests read a fixture tree instead. A value
// whose source does not exist or is empty reads "Not Available"; a source that exists but cannot be read reads
// "Error: " and the system's message (for example the firmware serial numbers, which only root may read).
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Lanternfold {

inline constexpr std::string_view NotAvailable = "Not Available";

// Where the report's values come from.
struct TSystemSources {
  std::string Root = "/";                    // the files are read below this folder
  std::string HostName, KernelRelease, Machine; // uname: node name, release, machine ("x86_64")
  std::map<std::string, std::string> Environment; // the variables the report reads (USER, SystemRoot, windir)

  // The running system: root "/", uname(2) and the process environment (USER falling back to LOGNAME and to
  // the password database's name of the process's user).
  static TSystemSources Local();
};

// The machine identifier of a process run: computed once from the identifier inputs, then reused. One lives for
// the whole process (ProcessIdentifier); tests make their own to model a new run.
class TMachineIdentifierCache {
public:
  // The identifier kept for Root, or empty text.
  std::string Find(const std::string& Root) const;
  void Keep(const std::string& Root, const std::string& Identifier);

private:
  mutable std::mutex FLock;
  std::map<std::string, std::string> FIdentifiers; // by root folder (one, "/", in the running host)
};
TMachineIdentifierCache& ProcessIdentifierCache();

// 32 lower-case hexadecimal digits of the MD5 digest of the values joined with nothing between them.
std::string GenerateUniqueID(const std::vector<std::string>& Values);

class TSystemInfo {
public:
  // The report's members, in order.
  using TReport = std::vector<std::pair<std::string, std::string>>;
  // Appended to the machine identifier before the report's identifier is made from it, so the page never sees
  // the machine identifier itself.
  static constexpr std::string_view ReportSalt = "HollyFernCo_Mastodn_Crag_7391";

  TSystemInfo(TSystemSources Sources, TMachineIdentifierCache& Cache)
      : FSources(std::move(Sources)), FCache(Cache) {}

  // The five identifier inputs, in order: board serial, system (firmware) serial, processor signature, first
  // disk's serial, operating system installation identifier (machine-id).
  std::vector<std::string> IdentifierInputs() const;
  // The machine identifier: taken from this object, else from the cache, else computed from the five inputs
  // and kept in both. If that fails, the digest of host name and user name, kept nowhere.
  std::string GetSystemUniqueDeviceID();
  // The fourteen members, in order; every value is text.
  TReport Report();
  // The report as compact JSON text.
  std::string GetSystemInfoJSON();

  // One value from a file below the root: its first line, trimmed; "Not Available" or "Error: ...".
  std::string FileValue(std::string_view Path) const;
  // The value of Key in a "key<separator>value" file (os-release, cpuinfo, meminfo), or the forms above.
  std::string KeyedValue(std::string_view Path, std::string_view Key, char Separator) const;

private:
  std::string EnvironmentValue(const std::string& Name) const;
  std::string FirstDiskSerial() const;
  std::string ProcessorSignature() const;

  TSystemSources FSources;
  TMachineIdentifierCache& FCache;
  std::string FCachedUniqueID;
};

} // namespace Lanternfold
