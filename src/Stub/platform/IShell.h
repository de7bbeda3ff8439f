#pragma once
// The desktop shell as the host uses it: opening files, folders and addresses with the user's default
// applications, and starting programs.
#include <string>
#include <vector>

namespace Lanternfold {

// Result codes of shell requests. Any value above ShellFailureLimit is success; the failure codes name the
// reason, so a page or a message box can tell the user what went wrong.
enum : int {
  ShellFileNotFound = 2,
  ShellPathNotFound = 3,
  ShellAccessDenied = 5,
  ShellNoAssociation = 31,
  ShellFailureLimit = 32,
  ShellSucceeded = 42,
};

class IShell {
public:
  virtual ~IShell() = default;
  // Opens Target (an address, or a file or folder path) with the user's default application for it.
  virtual int OpenTarget(const std::string& Target) = 0;
  // The program file of the user's default web browser, or empty text when it cannot be found.
  virtual std::string DefaultBrowserPath() = 0;
  // Starts Program with Arguments (each one argument, no shell quoting) without waiting for it.
  virtual int StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) = 0;
};

} // namespace Lanternfold
