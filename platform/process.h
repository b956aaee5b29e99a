// The process: its clock, tones and speaker ports, the platform identifier,
// the halt routines, the end of the process and those who watch it.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

uint32_t GetTickCount();
void Beep(uint32_t freq, uint32_t ms);
uint32_t PlatformId();  // 2 = NT family, 1 = Windows 9x

// Virtual time. Once switched on, GetTickCount answers from a counter that
// moves only when AdvanceClock is called (the headless toolkit does so while
// it waits; Beep advances it by the tone's length). No test ever sleeps.
void UseVirtualClock(uint32_t start);
void AdvanceClock(uint32_t ms);

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);

// The speaker ports of a backend without the hardware, simulated: writes are
// recorded and port 0x61 reads back what was last written to it.
struct SpeakerPorts {
  uint8_t port61 = 0x30;          // gate and speaker bits (0 and 1) start clear
  uint8_t control43 = 0;          // last control byte written to port 0x43
  std::vector<uint8_t> writes42;  // every byte written to port 0x42, in order
};

// Routines registered to run at an orderly halt, last registered first
// (the runtime's exit procedures and the units' shut-down).
void AddHaltRoutine(std::function<void()> routine);
// Orderly halt: runs the halt routines, then ends the process.
[[noreturn]] void Halt(uint32_t code);
// Ends the process at once; no halt routine runs.
[[noreturn]] void ExitProcess(uint32_t code);

// Watchers of what a person would notice: tones, speaker port writes and the
// end of the process. The headless toolkit writes them to its transcript,
// the installation log notes the end.
struct Observer {
  virtual ~Observer() = default;
  virtual void OnBeep(uint32_t /*freq*/, uint32_t /*ms*/) {}
  virtual void OnPortOut(uint16_t /*port*/, uint8_t /*value*/) {}
  virtual void OnExit(uint32_t /*code*/) {}
};
void AddObserver(Observer* observer);
void RemoveObserver(Observer* observer);

}  // namespace platform
