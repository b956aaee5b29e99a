/*
 * Holds the single setup state. ResetState closes the three unpacking files before overwriting the
 * struct with its defaults; ResetAllLayers resets the platform layer first and the setup layer
 * last.
 */
#include "setup/state.h"

#include "backup/state.h"
#include "convert/state.h"
#include "platform/state.h"
#include "runtime/rout.h"
#include "runtime/state.h"
#include "viewer/state.h"

namespace setup {

SetupState Setup;

void ResetState() {
  runtime::CloseQuietly(Setup.PackageDirectoryFile);
  runtime::CloseQuietly(Setup.PackageDataFile);
  runtime::CloseQuietly(Setup.TargetFile);
  Setup = SetupState{};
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
