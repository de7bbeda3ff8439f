#pragma once
// The bridge's file and directory calls: web.files.fileExists, writeTextFile, readTextFile, deleteFile, fileCopy,
// fileErase, fileSize, fileRename, extractFile and web.directory.dirExists, createDir, deleteDir,
// deleteDirRecursively, listFiles.
//
// Each handler takes the request object the page posted and returns the answer script that settles the call,
// or empty text when no answer can be addressed (no usable callbackId). Handlers never throw: every failure
// becomes the call's failure answer with a message. Messages of system failures name the action, the path and
// the system's reason ("Cannot delete file /x/y: Permission denied").
//
// Paths from requests are resolved by ResolveRequestPath: relative paths lie under the program folder. The
// handlers act with the rights of the user's account; there is no sandbox.
#include <nlohmann/json_fwd.hpp>

#include "bridge/BridgeRoutes.h"
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Lanternfold {

class TContentStore;

class TFileOperations {
public:
  // ProgramFolder: folder of the running program, ending in "/". Content: the packaged files (extractFile).
  TFileOperations(std::string ProgramFolder, const TContentStore& Content);
  // The web.files and web.directory request types this class answers, and their handlers.
  TBridgeRoutes Routes();

  // web.directory
  std::string DirExists(const nlohmann::json& Request) const;
  std::string CreateDir(const nlohmann::json& Request) const;
  std::string DeleteDir(const nlohmann::json& Request) const;
  std::string DeleteDirRecursively(const nlohmann::json& Request) const;
  std::string ListFiles(const nlohmann::json& Request) const;

  // web.files
  std::string FileExists(const nlohmann::json& Request) const;
  std::string WriteTextFile(const nlohmann::json& Request) const;
  std::string ReadTextFile(const nlohmann::json& Request) const;
  std::string DeleteFile(const nlohmann::json& Request) const;
  std::string FileCopy(const nlohmann::json& Request) const;
  std::string FileErase(const nlohmann::json& Request) const;
  std::string FileSize(const nlohmann::json& Request) const;
  std::string FileRename(const nlohmann::json& Request) const;
  std::string ExtractFileFromVFS(const nlohmann::json& Request) const;

private:
  std::string FProgramFolder;
  const TContentStore& FContent;
};

// True when Name matches Mask without regard to letter case: "*" stands for any run of characters, "?" for one
// character and a bracketed set such as [a-c] or [xyz] for one character of the set. The mask "*.*" matches
// every name, with or without a dot. Raises EHostError for a set that is never closed.
bool MatchesFileMask(std::string_view Name, std::string_view Mask);

// Follows the links at the end of Path the way the kernel follows them for an open() when protected links are
// on (fs.protected_symlinks): a link that sits in a sticky, world-writable folder (such as /tmp) is followed only
// when its owner is the folder's owner or the effective user, so that nobody can steer another user's write to
// a file of their choosing. Links in the folders on the way are left to the kernel. On success returns 0 and
// sets Target to the file the chain leads to: Path itself when it is no link, and also when the chain ends
// nowhere (the link is then replaced, as before). Otherwise returns the system error: EACCES for a link that
// may not be followed, ELOOP for a chain of more than 40 links.
int FollowLinksForWriting(const std::string& Path, std::string& Target);

// A file written in place of Path: the bytes go to a new file beside the target, which Commit flushes and renames
// into place, so until then the old file (if any) is untouched and a file never committed leaves nothing behind.
// A link at Path is written through as opening it would, and refused where the kernel would refuse to follow it
// (FollowLinksForWriting). A replaced file keeps its permissions and (where the process may) its owner; a new file
// gets NewMode when given, otherwise the usual permissions for new files. Failures raise EHostError with the
// file calls' "Cannot write file <Path>: <reason>" text. (The packager's TReplacingFile does the same for its
// own outputs, with its own texts and without the link rule that pages' writes need.)
class TFileReplacement {
public:
  explicit TFileReplacement(const std::string& Path, const mode_t* NewMode = nullptr);
  ~TFileReplacement();
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  int Descriptor() const { return FFd; }
  void Write(std::string_view Data);
  // Bytes written through Write.
  uint64_t Size() const { return FSize; }
  // Puts the complete file in the target's place.
  void Commit();

private:
  std::string FPath, FTarget, FTemporary;
  int FFd = -1;
  uint64_t FSize = 0;
  bool FCommitted = false;
};

} // namespace Lanternfold
