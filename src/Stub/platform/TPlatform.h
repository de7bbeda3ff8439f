#pragma once
// The set of platform services one run of the host uses. The composition root fills it from a backend.
#include "IApplication.h"
#include "IInstanceChannel.h"
#include "IProcessEnvironment.h"

namespace Lanternfold {

struct TPlatform {
  IApplication& Application;
  IProcessEnvironment& Environment;
  IInstanceChannel& InstanceChannel;
  IConnectionCheck& ConnectionCheck;
};

} // namespace Lanternfold
