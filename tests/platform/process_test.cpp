// The process: named mutexes within one process and across processes, the
// clock, tones, the platform identifier, the halt and the exit.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::CloseHandle;
using platform::CreateMutex;

class ProcessTest : public PlatformTest {};

struct Recorder : platform::Observer {
  std::vector<std::string> events;
  void OnBeep(uint32_t freq, uint32_t ms) override {
    events.push_back("beep " + std::to_string(freq) + " " + std::to_string(ms));
  }
  void OnPortOut(uint16_t port, uint8_t value) override {
    events.push_back("out " + std::to_string(port) + " " + std::to_string(value));
  }
  void OnExit(uint32_t code) override { events.push_back("exit " + std::to_string(code)); }
};

TEST_F(ProcessTest, MutexWithinOneProcess) {
  uint32_t e = 99;
  const uintptr_t first = CreateMutex("QUARTOL.EXE", e);
  EXPECT_EQ(e, 0u);
  EXPECT_NE(first, 0u);
  // A second creation finds it, and still gets a handle.
  const uintptr_t second = CreateMutex("QUARTOL.EXE", e);
  EXPECT_EQ(e, platform::kErrAlreadyExists);
  EXPECT_NE(second, 0u);
  EXPECT_NE(second, first);
  // Mutex names are case-sensitive.
  const uintptr_t other = CreateMutex("quartol.exe", e);
  EXPECT_EQ(e, 0u);
  CloseHandle(other);
  // Closing the second handle leaves the mutex with the first.
  CloseHandle(second);
  const uintptr_t third = CreateMutex("QUARTOL.EXE", e);
  EXPECT_EQ(e, platform::kErrAlreadyExists);
  // The mutex exists while any handle is open, not only the creator's.
  CloseHandle(first);
  const uintptr_t fourth = CreateMutex("QUARTOL.EXE", e);
  EXPECT_EQ(e, platform::kErrAlreadyExists);
  CloseHandle(third);
  CloseHandle(fourth);
  const uintptr_t fresh = CreateMutex("QUARTOL.EXE", e);
  EXPECT_EQ(e, 0u);
  CloseHandle(fresh);
  CloseHandle(0);  // harmless
}

TEST_F(ProcessTest, MutexSeenFromASecondProcessAndGoneAfterItEnds) {
  for (bool kill : {true, false}) {
    std::string error;
    auto child = sb_.StartMutexHolder({"QUARTOL.EXE", "VAZIDUVE.EXE"}, error);
    ASSERT_NE(child, nullptr) << error;
    EXPECT_EQ(child->Codes(), (std::vector<uint32_t>{0, 0}));
    uint32_t e = 0;
    uintptr_t h = CreateMutex("VAZIDUVE.EXE", e);
    EXPECT_EQ(e, platform::kErrAlreadyExists) << "kill " << kill;
    CloseHandle(h);
    h = CreateMutex("RAREZO.EXE", e);  // a name the child does not hold
    EXPECT_EQ(e, 0u);
    CloseHandle(h);
    child->Stop(kill);
    h = CreateMutex("VAZIDUVE.EXE", e);
    EXPECT_EQ(e, 0u) << "kill " << kill;
    CloseHandle(h);
  }
}

TEST_F(ProcessTest, MutexHeldHereIsSeenByASecondProcess) {
  uint32_t e = 0;
  const uintptr_t h = CreateMutex("RAREZO.EXE", e);
  ASSERT_EQ(e, 0u);
  std::string error;
  auto child = sb_.StartMutexHolder({"QUARTOL.EXE", "RAREZO.EXE"}, error);
  ASSERT_NE(child, nullptr) << error;
  EXPECT_EQ(child->Codes(), (std::vector<uint32_t>{0, platform::kErrAlreadyExists}));
  child->Stop(false);
  // The child's handle to our mutex went with it; ours still holds.
  const uintptr_t again = CreateMutex("RAREZO.EXE", e);
  EXPECT_EQ(e, platform::kErrAlreadyExists);
  CloseHandle(again);
  CloseHandle(h);
  auto second = sb_.StartMutexHolder({"RAREZO.EXE"}, error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(second->Codes(), std::vector<uint32_t>{0});
}

TEST_F(ProcessTest, VirtualClockWrapsLikeTheRealOne) {
  platform::UseVirtualClock(0xFFFFFF00u);
  EXPECT_TRUE(platform::ClockIsVirtual());
  const uint32_t start = platform::GetTickCount();
  platform::AdvanceClock(0x180);
  const uint32_t now = platform::GetTickCount();
  EXPECT_EQ(now, 0x80u);
  EXPECT_EQ(static_cast<uint32_t>(now - start), 0x180u);
  platform::SetTickCount(42);
  EXPECT_EQ(platform::GetTickCount(), 42u);
  // A tone is heard by the observers and takes its time.
  Recorder rec;
  platform::AddObserver(&rec);
  platform::Beep(880, 250);
  platform::RemoveObserver(&rec);
  EXPECT_EQ(platform::GetTickCount(), 292u);
  EXPECT_EQ(rec.events, std::vector<std::string>{"beep 880 250"});
}

// The tick count follows the real clock in milliseconds: over at least 100 ms
// of the steady clock (spent working, not asleep) it moves by about as much.
TEST_F(ProcessTest, RealTickCountMoves) {
  using Clock = std::chrono::steady_clock;
  const uint32_t a = platform::CurrentBackend().GetTickCount();
  const Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(100)) {
  }
  const uint32_t b = platform::CurrentBackend().GetTickCount();
  const auto spent =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const uint32_t moved = b - a;
  // The Windows tick count steps in about 16 ms.
  EXPECT_GE(moved, 100u - 20u);
  EXPECT_LE(moved, static_cast<uint32_t>(spent) + 20u);
}

TEST_F(ProcessTest, PlatformIdentifier) {
  EXPECT_EQ(platform::PlatformId(), 2u);
  platform::SetPlatformIdOverride(1);
  EXPECT_EQ(platform::PlatformId(), 1u);
  platform::SetPlatformIdOverride(0);
  EXPECT_EQ(platform::PlatformId(), 2u);
}

TEST_F(ProcessTest, HaltRunsTheHaltRoutinesLastFirstThenExits) {
  std::vector<std::string> order;
  Recorder rec;
  platform::AddObserver(&rec);
  platform::AddHaltRoutine([&] { order.push_back("first"); });
  platform::AddHaltRoutine([&] {
    order.push_back("second");
    platform::Halt(9);  // halting again inside a routine: the rest still run once
  });
  platform::AddHaltRoutine([&] { order.push_back("third"); });
  platform::InterceptExit(true);
  uint32_t code = 0;
  try {
    platform::Halt(7);
  } catch (const platform::ProcessExit& e) {
    code = e.code;
  }
  platform::InterceptExit(false);
  platform::RemoveObserver(&rec);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(order, (std::vector<std::string>{"third", "second", "first"}));
  EXPECT_EQ(rec.events, std::vector<std::string>{"exit 9"});
}

TEST_F(ProcessTest, ExitProcessSkipsTheHaltRoutines) {
  bool ran = false;
  platform::AddHaltRoutine([&] { ran = true; });
  platform::InterceptExit(true);
  uint32_t code = 0;
  try {
    platform::ExitProcess(3);
  } catch (const platform::ProcessExit& e) {
    code = e.code;
  }
  platform::InterceptExit(false);
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(ran);
}

TEST_F(ProcessTest, ExitEndsTheProcessWithItsCode) {
  EXPECT_EXIT(platform::ExitProcess(3), ::testing::ExitedWithCode(3), "");
  EXPECT_EXIT(
      {
        platform::AddHaltRoutine([] { std::fputs("halt routine ran", stderr); });
        platform::Halt(4);
      },
      ::testing::ExitedWithCode(4), "halt routine ran");
}

TEST_F(ProcessTest, ErrorMode) {
  EXPECT_EQ(platform::SetErrorMode(platform::kSemFailCriticalErrors), 0u);
  EXPECT_EQ(platform::GetErrorMode(), platform::kSemFailCriticalErrors);
  EXPECT_EQ(platform::SetErrorMode(0), platform::kSemFailCriticalErrors);
}

TEST_F(ProcessTest, ResetStatePutsEveryVariableBackAndKeepsTheBackend) {
  platform::Backend* const backend = &platform::CurrentBackend();
  struct Watcher : platform::Observer {
    int beeps = 0;
    void OnBeep(uint32_t, uint32_t) override { ++beeps; }
  } watcher;
  platform::AddObserver(&watcher);
  int halted = 0;
  ASSERT_EQ(platform::SetCurrentDirectory("D:\\"), 0u);
  platform::SetIoResult(5);
  platform::FileMode = 0;
  platform::SetErrorMode(platform::kSemFailCriticalErrors);
  platform::DriveFaultsOf('D').write_protected = true;
  platform::FailNthOperation(3, 21);
  platform::AddHaltRoutine([&] { ++halted; });
  platform::InterceptExit(true);
  platform::SetPlatformIdOverride(1);
  platform::UseVirtualClock(1234);

  platform::ResetState();

  EXPECT_EQ(platform::GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(platform::PeekIoResult(), 0u);
  EXPECT_EQ(platform::FileMode, 2);
  EXPECT_EQ(platform::GetErrorMode(), 0u);
  EXPECT_FALSE(platform::DriveFaultsOf('D').write_protected);
  EXPECT_FALSE(platform::ClockIsVirtual());
  EXPECT_EQ(platform::PlatformId(), platform::CurrentBackend().PlatformId());
  // No operation fault is armed any more.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(platform::CreateDirectory("D:\\R" + std::to_string(i)), 0u);
  EXPECT_FALSE(platform::NthOperationFired());
  // No halt routine is left (the halt is intercepted again so that it does
  // not end the test program).
  platform::InterceptExit(true);
  EXPECT_THROW(platform::Halt(0), platform::ProcessExit);
  EXPECT_EQ(halted, 0);
  platform::InterceptExit(false);
  // What was set up from outside stays.
  EXPECT_EQ(&platform::CurrentBackend(), backend);
  platform::UseVirtualClock(0);
  platform::Beep(440, 10);
  EXPECT_EQ(watcher.beeps, 1);
  platform::RemoveObserver(&watcher);
  platform::ResetState();
}

}  // namespace
}  // namespace platform_test
