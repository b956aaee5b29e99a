// Small services of the unit rout: number texts, blanks, the busy cursor,
// Pause, the attention signals with the PC-speaker driver, and the
// character-set check of an entry.
#include <string>

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/typed_file.h"
#include "runtime/rout.h"
#include "ui/ui.h"

namespace runtime {

namespace {

// The interval timer's input clock in hertz.
constexpr int32_t kTimerClock = 1193181;
// Ports of the PC speaker: the system control port (bit 0 gate of timer
// channel 2, bit 1 speaker data), timer channel 2 and the timer's mode port.
constexpr uint16_t kPortSpeaker = 0x61;
constexpr uint16_t kPortTimer2 = 0x42;
constexpr uint16_t kPortTimerMode = 0x43;
// Channel 2, low then high byte, square wave, binary.
constexpr uint8_t kTimer2SquareWave = 0xB6;
// Platform identifier of the NT family.
constexpr uint32_t kPlatformNt = 2;

constexpr size_t kStoredBlanks = 162;

}  // namespace

int32_t StoreIoResult() {
  G.IoStatus = static_cast<int32_t>(platform::IoResult());
  return G.IoStatus;
}

void CloseQuietly(platform::TypedFile& file) {
  file.Close();
  platform::DiscardIoResult();
}

CharSet CharRange(uint8_t first, uint8_t last) {
  CharSet set;
  for (unsigned c = first; c <= last; ++c) set.set(c);
  return set;
}

ShortString<20> NumToStr(int32_t value, uint8_t width) {
  const std::string digits = std::to_string(value);
  std::string field;
  if (digits.size() < width) field.assign(width - digits.size(), ' ');
  field += digits;
  return ShortString<20>(field);  // keeps the first 20 characters
}

ShortString<164> Blanks(uint8_t count) {
  static const std::string kBlanks(kStoredBlanks, ' ');
  return ShortString<164>(base::Cut(kBlanks, count));
}

void ShowBusyCursor() {
  ui::Screen().SetCursor(ui::Cursor::HourGlass);
  R.BusyCursorShown = 1;
}

void HideBusyCursor() {
  // The arrow itself, not the setting under which each control shows its own.
  ui::Screen().SetCursor(ui::Cursor::Arrow);
  R.BusyCursorShown = 0;
}

void Pause(int32_t ms) {
  const uint32_t start = platform::GetTickCount();
  uint32_t elapsed = 0;
  do {
    ui::App().ProcessMessages();
    // Unsigned difference: the wrap of the tick count after 2^32 ms does not
    // disturb it.
    elapsed = platform::GetTickCount() - start;
  } while (static_cast<int64_t>(elapsed) < ms);
}

void Signal(uint8_t short_tone) {
  if (short_tone != 0) {
    Sound(300, 100, 0);
  } else {
    for (int32_t i = 1; i <= 5; ++i) Sound(i * 100, 300, 0);
  }
  SpeakerOff();
}

void Sound(int32_t frequency, int32_t duration, uint8_t force) {
  if (force != 0 || G.MasterRecord.SoundOn()) Tone(frequency, duration);
}

void Tone(int32_t frequency, int32_t duration) {
  if (platform::PlatformId() == kPlatformNt) {
    platform::Beep(static_cast<uint32_t>(frequency), static_cast<uint32_t>(duration));
  } else {
    // The speaker sounds until SpeakerOff; the next tone only changes the
    // frequency.
    SpeakerOn(static_cast<uint16_t>(frequency));
    Pause(duration);
  }
}

void SpeakerOn(uint16_t frequency) {
  if (frequency <= 18) return;  // the divisor would not fit the timer
  const int32_t divisor = kTimerClock / frequency;
  const uint16_t v = PortIn(kPortSpeaker);
  if ((v & 3) == 0) {
    PortOut(kPortSpeaker, static_cast<uint16_t>(v | 3));
    PortOut(kPortTimerMode, kTimer2SquareWave);
  }
  PortOut(kPortTimer2, static_cast<uint16_t>(divisor & 0xFF));
  PortOut(kPortTimer2, static_cast<uint16_t>((divisor >> 8) & 0xFF));
}

void SpeakerOff() {
  if (platform::PlatformId() == kPlatformNt) return;
  const uint16_t v = PortIn(kPortSpeaker);
  PortOut(kPortSpeaker, static_cast<uint16_t>(v & 0xFC));
}

void PortOut(uint16_t port, uint16_t value) {
  platform::PortOut(port, static_cast<uint8_t>(value & 0xFF));
}

uint16_t PortIn(uint16_t port) {
  return platform::PortIn(port);
}

bool CheckCharInSet(std::string_view text, const CharSet& set, uint16_t help_number,
                    uint16_t error_text) {
  // An empty text counts as a character outside the set.
  if (!text.empty() && set.test(static_cast<unsigned char>(text[0]))) return true;
  if (error_text > 0) ShowError(error_text, help_number);
  return false;
}

}  // namespace runtime
