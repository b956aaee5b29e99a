// Named mutexes: how a second copy of the program finds the first.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Creates (or opens) a named mutex. last_error is 183 when it existed.
uintptr_t CreateMutex(std::string_view name, uint32_t& last_error);
void CloseHandle(uintptr_t handle);

}  // namespace platform
