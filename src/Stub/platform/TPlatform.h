#pragma once
// The set of platform services one run of the host uses. The composition root fills it from a backend.
#include "IApplication.h"
#include "ICommandRunner.h"
#include "IDialogs.h"
#include "IInstanceChannel.h"
#include "INotifications.h"
#include "ILanguagePicker.h"
#include "IProcessEnvironment.h"
#include "IProgramStarter.h"
#include "IRegistryStore.h"
#include "IRunAtLogin.h"
#include "IShell.h"
#include "ITrayIcon.h"

namespace Lanternfold {

struct TPlatform {
  IApplication& Application;
  IProcessEnvironment& Environment;
  IInstanceChannel& InstanceChannel;
  IConnectionCheck& ConnectionCheck;
  IRegistryStore& Registry;
  ILanguagePicker& LanguagePicker;
  IShell& Shell;
  IDialogs& Dialogs;
  ICommandRunner& Commands;
  ITrayIcon& Tray;
  INotifications& Notifications;
  IRunAtLogin& RunAtLogin;
  IProgramStarter& ProgramStarter;
};

} // namespace Lanternfold
