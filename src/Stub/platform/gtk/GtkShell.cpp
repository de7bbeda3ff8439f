#include "GtkShell.h"

#include <gio/gio.h>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {
// A GIO, spawn or D-Bus failure as the shell result code that means the same.
int ShellCodeOf(const GError* Error) {
  if (Error && Error->domain == G_IO_ERROR) {
    switch (Error->code) {
    case G_IO_ERROR_NOT_FOUND: return ShellFileNotFound;
    case G_IO_ERROR_NOT_DIRECTORY: return ShellPathNotFound;
    case G_IO_ERROR_PERMISSION_DENIED: return ShellAccessDenied;
    case G_IO_ERROR_NO_SPACE: return ShellNotEnoughMemory;
    case G_IO_ERROR_TIMED_OUT: return ShellRequestTimedOut;
    case G_IO_ERROR_BUSY: return 30; // the request could not be completed
    default: break;
    }
  }
  if (Error && Error->domain == G_SPAWN_ERROR) {
    switch (Error->code) {
    case G_SPAWN_ERROR_NOENT: return ShellFileNotFound;
    case G_SPAWN_ERROR_NOTDIR: return ShellPathNotFound;
    case G_SPAWN_ERROR_ACCES:
    case G_SPAWN_ERROR_PERM: return ShellAccessDenied;
    case G_SPAWN_ERROR_NOMEM: return ShellNotEnoughMemory;
    case G_SPAWN_ERROR_NOEXEC:
    case G_SPAWN_ERROR_LIBBAD: return ShellBadFormat;
    case G_SPAWN_ERROR_TXTBUSY: return 26; // a sharing violation
    default: return 0;
    }
  }
  if (Error && Error->domain == G_DBUS_ERROR) {
    switch (Error->code) {
    case G_DBUS_ERROR_ACCESS_DENIED:
    case G_DBUS_ERROR_AUTH_FAILED: return ShellAccessDenied;
    case G_DBUS_ERROR_NO_MEMORY: return ShellNotEnoughMemory;
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_NO_REPLY: return ShellRequestTimedOut;
    case G_DBUS_ERROR_LIMITS_EXCEEDED: return 30;
    default: return ShellRequestFailed;
    }
  }
  return ShellNoAssociation;
}

// True when Text starts with an address scheme ("https:", "mailto:"), not a path.
bool HasScheme(const std::string& Text) {
  const size_t Colon = Text.find(':');
  if (Colon == std::string::npos || Colon < 2) return false;
  for (size_t I = 0; I < Colon; ++I) {
    const char Ch = Text[I];
    const bool Letter = (Ch >= 'a' && Ch <= 'z') || (Ch >= 'A' && Ch <= 'Z');
    if (!Letter && !(I > 0 && ((Ch >= '0' && Ch <= '9') || Ch == '+' || Ch == '-' || Ch == '.'))) return false;
  }
  return true;
}
// A name with no folder ("gedit") is looked up on the search path, as the shell does for programs.
std::string ProgramPath(const std::string& FilePath) {
  if (FilePath.find('/') != std::string::npos) return FilePath;
  gchar* Found = g_find_program_in_path(FilePath.c_str());
  std::string Path = Found ? Found : FilePath;
  g_free(Found);
  return Path;
}

// The arguments text split into words as a shell splits them; text that does not split (an open quote) is
// passed whole as one argument, so the program still sees what the page wrote.
std::vector<std::string> SplitArguments(const std::string& Arguments) {
  std::vector<std::string> Words;
  if (Arguments.find_first_not_of(" \t\r\n") == std::string::npos) return Words;
  gchar** Argv = nullptr;
  if (g_shell_parse_argv(Arguments.c_str(), nullptr, &Argv, nullptr)) {
    for (gchar** Word = Argv; *Word; ++Word) Words.emplace_back(*Word);
    g_strfreev(Argv);
  } else {
    Words.push_back(Arguments);
  }
  return Words;
}

// Asks the file manager service to show Uri; false when no such service runs on the session bus.
bool AskFileManager(const std::string& Uri, bool IsFolder, int& Code) {
  GError* Error = nullptr;
  GDBusConnection* Bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &Error);
  if (!Bus) {
    g_clear_error(&Error);
    return false;
  }
  const gchar* Uris[] = {Uri.c_str(), nullptr};
  GVariant* Reply = g_dbus_connection_call_sync(
      Bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      IsFolder ? "ShowFolders" : "ShowItems", g_variant_new("(^ass)", Uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &Error);
  g_object_unref(Bus);
  if (Reply) {
    g_variant_unref(Reply);
    Code = ShellSucceeded;
    return true;
  }
  const bool NoService = g_error_matches(Error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                         g_error_matches(Error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                         g_error_matches(Error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(Error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
                         g_error_matches(Error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE);
  if (!NoService) {
    Code = ShellCodeOf(Error);
    Trace("Shell: the file manager cannot show ", Uri, ": ", Error->message);
  }
  g_clear_error(&Error);
  return !NoService;
}

} // namespace

int TGioShell::OpenTarget(const std::string& Target) {
  std::string Uri = Target;
  if (!HasScheme(Target)) {
    struct stat Info {};
    if (::stat(Target.c_str(), &Info) != 0) return ShellFileNotFound;
    gchar* FileUri = g_filename_to_uri(Target.c_str(), nullptr, nullptr);
    if (!FileUri) return ShellPathNotFound;
    Uri = FileUri;
    g_free(FileUri);
  }
  GError* Error = nullptr;
  if (g_app_info_launch_default_for_uri(Uri.c_str(), nullptr, &Error)) return ShellSucceeded;
  const int Code = ShellCodeOf(Error);
  Trace("Shell: cannot open ", Target, ": ", Error ? Error->message : "unknown error");
  g_clear_error(&Error);
  return Code;
}

std::string TGioShell::DefaultBrowserPath() {
  GAppInfo* Info = g_app_info_get_default_for_uri_scheme("https");
  if (!Info) return {};
  std::string Path;
  if (const char* Executable = g_app_info_get_executable(Info)) {
    gchar* Full = g_find_program_in_path(Executable);
    Path = Full ? Full : Executable;
    g_free(Full);
  }
  g_object_unref(Info);
  return Path;
}

int TGioShell::StartProgram(const std::string& Program, const std::vector<std::string>& Arguments) {
  std::vector<gchar*> Argv;
  Argv.push_back(const_cast<gchar*>(Program.c_str()));
  for (const auto& Argument : Arguments) Argv.push_back(const_cast<gchar*>(Argument.c_str()));
  Argv.push_back(nullptr);
  GError* Error = nullptr;
  const auto Flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  if (g_spawn_async(nullptr, Argv.data(), nullptr, Flags, nullptr, nullptr, nullptr, &Error))
    return ShellSucceeded;
  const int Code = Error && Error->domain == G_SPAWN_ERROR && Error->code == G_SPAWN_ERROR_NOENT ? ShellFileNotFound
                   : Error && Error->domain == G_SPAWN_ERROR && Error->code == G_SPAWN_ERROR_ACCES
                       ? ShellAccessDenied
                       : ShellNoAssociation;
  Trace("Shell: cannot start ", Program, ": ", Error ? Error->message : "unknown error");
  g_clear_error(&Error);
  return Code;
}

} // namespace Lanternfold

namespace Lanternfold {

int TGioShell::Execute(const std::string& FilePath, const std::string& Arguments) {
  if (HasScheme(FilePath)) return OpenTarget(FilePath);
  const std::string Path = ProgramPath(FilePath);
  struct stat Info {};
  if (::stat(Path.c_str(), &Info) != 0) {
    const int Error = errno;
    // The shell tells a missing file from a missing folder.
    const size_t Slash = Path.rfind('/');
    struct stat Folder {};
    if (Slash != std::string::npos && Slash > 0 && ::stat(Path.substr(0, Slash).c_str(), &Folder) != 0)
      return ShellPathNotFound;
    return Error == EACCES ? ShellAccessDenied : ShellFileNotFound;
  }
  // A program file runs with the arguments; documents and folders open with their application.
  if (S_ISREG(Info.st_mode) && ::access(Path.c_str(), X_OK) == 0) return StartProgram(Path, SplitArguments(Arguments));
  return OpenTarget(Path);
}

int TGioShell::ShowInFileManager(const std::string& Path, bool IsFolder) {
  gchar* Uri = g_filename_to_uri(Path.c_str(), nullptr, nullptr);
  if (!Uri) return ShellPathNotFound;
  int Code = ShellSucceeded;
  const bool Asked = AskFileManager(Uri, IsFolder, Code);
  g_free(Uri);
  if (Asked) return Code;
  // Without the service: open the folder, or the folder that holds the file.
  if (IsFolder) return OpenTarget(Path);
  const size_t Slash = Path.rfind('/');
  return OpenTarget(Slash == std::string::npos ? std::string(".") : Slash == 0 ? std::string("/") : Path.substr(0, Slash));
}

} // namespace Lanternfold
