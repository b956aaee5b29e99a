#include "setup/state.h"

#include "backup/state.h"
#include "convert/state.h"
#include "platform/state.h"
#include "runtime/state.h"
#include "setup/package.h"
#include "setup/setupunit.h"
#include "viewer/state.h"

namespace setup {

void ResetState() {
  ResetUnpackState();
  SetupFolder.clear();
  InstanceMutex = 0;
  setupfrm = nullptr;
}

void ResetAllLayers() {
  platform::ResetState();
  runtime::ResetState();
  viewer::ResetState();
  convert::ResetState();
  backup::ResetState();
  ResetState();
}

}  // namespace setup
