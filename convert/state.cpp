/*
 * Defines the convert layer's shared journal and conversion state and resets it to start values.
 */
#include "convert/state.h"

#include "platform/errors.h"

namespace convert {

JournalState Journal;
ConversionState Conversion;

void ResetState() {
  Journal = JournalState{};
  Conversion = ConversionState{};
  platform::DiscardIoResult();
}

}  // namespace convert
