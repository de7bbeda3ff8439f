#include "GtkShell.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include "Diagnostics.h"

namespace Lanternfold {

namespace {
// GIO's error for a failed launch as a shell result code.
int ShellCodeOf(const GError* Error) {
  if (Error && Error->domain == G_IO_ERROR) {
    switch (Error->code) {
    case G_IO_ERROR_NOT_FOUND: return ShellFileNotFound;
    case G_IO_ERROR_PERMISSION_DENIED: return ShellAccessDenied;
    default: break;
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
