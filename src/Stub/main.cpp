// The host executable: picks the GTK backend and the Linux system services, then runs the program body.
#include <cstdio>
#include <exception>

#include "Diagnostics.h"
#include "UStartUp.h"
#include "platform/gtk/GtkApplication.h"
#include "platform/gtk/GtkDialogs.h"
#include "platform/gtk/GtkLanguagePicker.h"
#include "platform/gtk/GtkShell.h"
#include "platform/gtk/GtkTrayIcon.h"
#include "platform/gtk/LibnotifyNotifications.h"
#include "platform/posix/FileRegistryStore.h"
#include "platform/posix/PosixCommandRunner.h"
#include "platform/posix/PosixEnvironment.h"
#include "platform/posix/PosixProgramStarter.h"
#include "platform/posix/UnixInstanceChannel.h"
#include "platform/posix/XdgAutostart.h"

int main(int argc, char** argv) {
  using namespace Lanternfold;
  InitTraceFromEnvironment();
  try {
    TGtkApplication Application;
    TPosixEnvironment Environment(argc, argv);
    // Built after Environment because it needs the user identity that Environment reads from the
    // process.
    TUnixInstanceChannel InstanceChannel(Application, Environment.UserIdentity());
    TGioConnectionCheck ConnectionCheck;
    TFileRegistryStore Registry;
    TGtkLanguagePicker LanguagePicker(Application);
    TGioShell Shell;
    TGtkDialogs Dialogs(Application);
    TPosixCommandRunner Commands;
    TGtkTrayIcon Tray;
    TLibnotifyNotifications Notifications;
    TXdgAutostart RunAtLogin;
    TPosixProgramStarter ProgramStarter;
    // Every service is a local of this try block, so each one lives until ProgramMain returns and
    // is destroyed after it.
    TPlatform Platform{Application, Environment, InstanceChannel, ConnectionCheck, Registry, LanguagePicker, Shell,
                       Dialogs, Commands, Tray, Notifications, RunAtLogin, ProgramStarter};
    // ProgramMain's result becomes the process's exit status.
    return ProgramMain(Platform);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "lanternfold: %s\n", E.what());
    return 1;
  }
}
