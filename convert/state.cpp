#include "convert/state.h"

namespace convert {

JournalState J;
ConversionState C;

void ResetState() {
  J = JournalState{};
  C = ConversionState{};
  (void)platform::IoResult();
}

}  // namespace convert
