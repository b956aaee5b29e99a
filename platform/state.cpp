// The platform layer's process-wide variables and their reset.
#include "platform/state.h"

#include <stdexcept>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/typed_file.h"

namespace platform {

// TypedFile::Reset opens read-only when the low two bits of FileMode are 0; ResetState puts it
// back to 2.
uint8_t FileMode = 2;

namespace internal {

State& S() {
  static State state;
  return state;
}

// A zero code leaves an earlier pending result standing, so a backend result can be passed
// straight in; a nonzero code replaces any pending one.
void Fail(uint32_t code) {
  if (code != 0) S().io_result = code;
}

}  // namespace internal

void ResetState() {
  // Only the Variables part of State is reassigned; members outside it, such as the backend, are
  // kept.
  static_cast<internal::Variables&>(internal::S()) = internal::Variables{};
  FileMode = 2;
}

void SetBackend(std::unique_ptr<Backend> backend) {
  internal::S().backend = backend ? internal::WrapInFaults(std::move(backend)) : nullptr;
}
bool HasBackend() {
  return internal::S().backend != nullptr;
}
Backend& CurrentBackend() {
  if (!internal::S().backend) throw std::logic_error("no platform backend installed");
  return *internal::S().backend;
}

}  // namespace platform
