#include "setup/state.h"

#include "backup/state.h"
#include "convert/state.h"
#include "platform/platform.h"
#include "runtime/state.h"
#include "setup/package.h"
#include "setup/setupunit.h"

#ifndef _WIN32
#include "platform/posix/posix_backend.h"
#endif

namespace setup {

void ResetState() {
  ResetUnpackState();
  SetupFolder.clear();
  InstanceMutex = 0;
  setupfrm = nullptr;
}

void ResetAllLayers() {
  // platform layer
  platform::ClearFaults();
  platform::ClearHaltRoutines();
#ifndef _WIN32
  platform::posix::ResetPorts();
#endif
  platform::SetPlatformIdOverride(0);
  platform::FileMode = 2;
  (void)platform::IoResult();

  runtime::ResetState();
  convert::ResetState();
  backup::ResetState();
  ResetState();
}

}  // namespace setup
