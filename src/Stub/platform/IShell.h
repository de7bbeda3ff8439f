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
  ShellNotEnoughMemory = 8,
  ShellBadFormat = 11,
  ShellRequestTimedOut = 28, // the desktop service did not answer in time
  ShellRequestFailed = 29,   // the desktop service answered with a failure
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
  // The shell's "open" of FilePath: a program file is started with Arguments (one text, split as a shell
  // splits words; a name without a folder is looked up on the search path), anything else opens with its
  // default application and Arguments is not used.
  virtual int Execute(const std::string& FilePath, const std::string& Arguments) = 0;
  // Shows Path in the user's file manager: an existing folder opens, an existing file is selected in its
  // folder. Without a file manager service the folder (or the file's folder) is opened instead.
  virtual int ShowInFileManager(const std::string& Path, bool IsFolder) = 0;
};

} // namespace Lanternfold
