#pragma once
// The set of platform services one run of the host uses. The composition root fills it from a backend.
#include "IApplication.h"
#include "IInstanceChannel.h"
#include "ILanguagePicker.h"
#include "IProcessEnvironment.h"
#include "IRegistryStore.h"

namespace Lanternfold {

struct TPlatform {
  IApplication& Application;
  IProcessEnvironment& Environment;
  IInstanceChannel& InstanceChannel;
  IConnectionCheck& ConnectionCheck;
  IRegistryStore& Registry;
  ILanguagePicker& LanguagePicker;
};

} // namespace Lanternfold
