/*
 * Closes the three open files first, then resets global and rout state and the setup log.
 */
#include "runtime/state.h"

#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"

namespace runtime {

void ResetState() {
  CloseQuietly(G.MasterFile);
  CloseQuietly(G.TableFile);
  CloseQuietly(R.CatalogFile);
  G = GlobalState{};
  R = RoutState{};
  ResetSetupLog();
}

}  // namespace runtime
