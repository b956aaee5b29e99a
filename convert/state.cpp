#include "convert/state.h"

#include "platform/errors.h"

namespace convert {

JournalState J;
ConversionState C;

void ResetState() {
  J = JournalState{};
  C = ConversionState{};
  platform::DiscardIoResult();
}

}  // namespace convert
