// The process: named mutexes, time (real or virtual), tones, the platform
// identifier and speaker ports, halt routines, observers and the end of the
// process.
#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/internal.h"
#include "platform/mutex.h"
#include "platform/test_hooks.h"

namespace platform {

using internal::S;

namespace {

void Notify(const std::function<void(Observer&)>& fn) {
  const auto copy = S().observers;
  for (Observer* o : copy) fn(*o);
}

}  // namespace

// ---- Process ---------------------------------------------------------------------

uintptr_t CreateMutex(std::string_view name, uint32_t& last_error) {
  uintptr_t handle = 0;
  last_error = CurrentBackend().CreateMutex(std::string(name), handle);
  return handle;
}

void CloseHandle(uintptr_t handle) {
  if (handle != 0) CurrentBackend().CloseHandle(handle);
}

uint32_t GetTickCount() {
  if (S().virtual_clock) return S().virtual_ticks;
  return CurrentBackend().GetTickCount();
}

void UseVirtualClock(uint32_t start) {
  S().virtual_clock = true;
  S().virtual_ticks = start;
}
bool ClockIsVirtual() {
  return S().virtual_clock;
}
void AdvanceClock(uint32_t ms) {
  S().virtual_ticks += ms;
}  // wraps like the real counter
void SetTickCount(uint32_t ticks) {
  S().virtual_ticks = ticks;
}

void Beep(uint32_t freq, uint32_t ms) {
  Notify([&](Observer& o) { o.OnBeep(freq, ms); });
  if (S().virtual_clock) {
    AdvanceClock(ms);
  } else {
    CurrentBackend().Beep(freq, ms);
  }
}

uint32_t PlatformId() {
  if (S().platform_override != 0) return S().platform_override;
  return CurrentBackend().PlatformId();
}
void SetPlatformIdOverride(uint32_t id) {
  S().platform_override = id;
}

uint8_t PortIn(uint16_t port) {
  return CurrentBackend().PortIn(port);
}
void PortOut(uint16_t port, uint8_t value) {
  Notify([&](Observer& o) { o.OnPortOut(port, value); });
  CurrentBackend().PortOut(port, value);
}

void AddHaltRoutine(std::function<void()> routine) {
  S().halt_routines.push_back(std::move(routine));
}

void Halt(uint32_t code) {
  // Each routine runs once, last registered first, even if one halts again.
  while (!S().halt_routines.empty()) {
    auto routine = std::move(S().halt_routines.back());
    S().halt_routines.pop_back();
    routine();
  }
  ExitProcess(code);
}

void ExitProcess(uint32_t code) {
  Notify([&](Observer& o) { o.OnExit(code); });
  // The C++ standard streams are synchronised with C's (nobody turns that
  // off), so flushing the C streams empties them all.
  std::fflush(nullptr);
  if (S().intercept_exit) throw ProcessExit{code};
  if (HasBackend()) CurrentBackend().Terminate(code);
  std::_Exit(static_cast<int>(code));
}

void InterceptExit(bool on) {
  S().intercept_exit = on;
}

void AddObserver(Observer* observer) {
  S().observers.push_back(observer);
}
void RemoveObserver(Observer* observer) {
  auto& v = S().observers;
  v.erase(std::remove(v.begin(), v.end(), observer), v.end());
}

}  // namespace platform
