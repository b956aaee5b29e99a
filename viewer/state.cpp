#include "viewer/state.h"

#include "viewer/btab.h"

namespace viewer {

void ResetState() {
  VisibleRows = 0;
}

}  // namespace viewer
