#pragma once
// The variables store: named text values that the host keeps for the pages while the program runs, so that a
// value set by one page is still there after a navigation or a reload. Pages reach it through the six
// web.variables calls; each handler below takes the parsed request and returns the answer script.
//
// The store keeps its variables in the order they were first set (replacing a value keeps the position), and
// finds a name through a hash index, because getVar is called on hot paths of the pages. Names are compared
// exactly: letter case counts and nothing is trimmed.
//
// The variables file that saveVariables writes and loadVariables reads is UTF-8 with a byte-order mark and
// CR LF line ends: three comment lines ("# Lanternfold Variables File", "# Generated: " + local date and time,
// "# Variable Count: " + n), an empty line, then one "name=value" line per variable with nothing escaped. When
// some variable would not read back unchanged from that form (a name with "=", a line break, blanks at the
// ends), the line "# Escapes: backslash" follows the count and the names and values are written escaped; what
// loadVariables reads from a file saveVariables wrote is then always what was saved (VariablesStore.cpp
// tells the escapes and why files without that line read exactly as before).
#include <nlohmann/json_fwd.hpp>

#include "bridge/BridgeRoutes.h"

#include <cstddef>
#include <ctime>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Lanternfold {

struct TVariable {
  std::string Name;
  std::string Value;
};

class TVariablesStore {
public:
  // ProgramFolder: the folder of the program, ending in "/"; relative file names are taken from there.
  explicit TVariablesStore(std::string ProgramFolder);
  // The index refers to the names held in the list's nodes, which a move hands over intact but a copy would not.
  TVariablesStore(const TVariablesStore&) = delete;
  TVariablesStore& operator=(const TVariablesStore&) = delete;
  TVariablesStore(TVariablesStore&&) = default;
  TVariablesStore& operator=(TVariablesStore&&) = default;
  // The web.variables request types this class answers, and their handlers.
  TBridgeRoutes Routes();

  // The web.variables handlers. Each returns the answer script, or empty text when no answer can be sent (a
  // request without a usable callbackId, which then changes nothing). None throws.
  std::string SetVar(const nlohmann::json& Request);
  std::string GetVar(const nlohmann::json& Request) const;
  std::string GetAllVars(const nlohmann::json& Request) const;
  std::string SaveVariables(const nlohmann::json& Request) const;
  std::string LoadVariables(const nlohmann::json& Request);
  std::string ClearVariables(const nlohmann::json& Request);

  // Direct access for the window and tests.
  size_t Count() const { return FIndex.size(); }
  // The value stored under Name, or nullptr. The pointer stays valid until the variable is removed.
  const std::string* Find(std::string_view Name) const;
  // Adds the variable at the end, or replaces the value of an existing one in its place.
  void Set(std::string Name, std::string Value);
  // Removes the variable; false when there was none.
  bool Remove(std::string_view Name);
  void Clear();
  // The variables in store order.
  const std::list<TVariable>& Variables() const { return FVariables; }

  // The pieces the handlers are made of.
  // Compact JSON array of {"key": name, "value": value} in store order; "/" is written as "\/".
  std::string AllVarsJson() const;
  // The whole variables file, with Generated as the text after "# Generated: ".
  std::string FileText(std::string_view Generated) const;
  // Merges the variables of a file's bytes into the store and returns the number of assignments made. Bytes that
  // are not UTF-8 are read as U+FFFD; lines that do not parse are skipped.
  size_t MergeFileText(std::string_view Bytes);
  // Writes the variables file at FullPath (missing folders are made). The file is written beside the target and
  // renamed into place, so a failed save leaves an existing file as it was. Raises EHostError.
  void SaveToFile(const std::string& FullPath) const;
  // Reads and merges the variables file at FullPath; returns the number of assignments. Raises EHostError, with
  // "Variable file not found: " + FullPath when it is not a regular file.
  size_t LoadFromFile(const std::string& FullPath);
  // When in the user's short date and long time format (the LC_TIME locale's "%x %X"; the C locale's when the
  // user's cannot be loaded or does not give UTF-8 text).
  static std::string LocalDateTimeText(std::time_t When);

private:
  std::string FProgramFolder;
  std::list<TVariable> FVariables;
  // Keys view the names inside FVariables' nodes, which never move while they live.
  std::unordered_map<std::string_view, std::list<TVariable>::iterator> FIndex;
};

} // namespace Lanternfold
