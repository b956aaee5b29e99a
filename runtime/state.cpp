#include "runtime/state.h"

#include "platform/errors.h"
#include "runtime/frage.h"
#include "runtime/global.h"
#include "runtime/hilfe.h"
#include "runtime/info.h"
#include "runtime/setup_log.h"

namespace runtime {

void ResetState() {
  G.MasterFile.Close();
  G.TableFile.Close();
  R.CatalogFile.Close();
  // Closing a file that is not open leaves a result nobody asked for.
  (void)platform::IoResult();
  G = GlobalState{};
  R = RoutState{};
  infofrm = nullptr;
  fragefrm = nullptr;
  hilfefrm = nullptr;
  ResetSetupLog();
}

}  // namespace runtime
