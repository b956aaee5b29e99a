// Small services: number texts, blanks, Pause across the tick wrap, the
// signal tones on both kinds of platform, the busy cursor and the character
// check.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/posix/posix_backend.h"
#include "platform/process.h"
#include "platform/test_hooks.h"
#include "runtime/rout.h"
#include "tests/runtime/runtime_env.h"
#include "ui/ui.h"

namespace {

using runtime::G;
using runtime::R;

// NumToStr right-aligns the number in the given width and never cuts the digits, yet the result
// never exceeds 20 characters: width 22 for 12345 gives 17 blanks followed by only "123".
TEST(NumToStr, Examples) {
  struct Case {
    int32_t value;
    uint8_t width;
    std::string want;
  };
  const Case cases[] = {
      {7, 0, "7"},
      {7, 4, "   7"},
      {5, 4, "   5"},
      {12345, 3, "12345"},  // not cut to the width
      {-7, 3, " -7"},
      {0, 0, "0"},
      {-2147483648, 0, "-2147483648"},
      {2147483647, 12, "  2147483647"},
      {7, 20, std::string(19, ' ') + "7"},
      {7, 25, std::string(20, ' ')},  // the first 20 characters of the field
      {12345, 22, std::string(17, ' ') + "123"},
      {-2147483648, 255, std::string(20, ' ')},
      {101, 4, " 101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runtime::NumToStr(c.value, c.width).view(), c.want)
        << c.value << " width " << int(c.width);
  }
}

// Blanks stops at 162 characters, whatever larger count is asked for.
TEST(Blanks, Examples) {
  EXPECT_EQ(runtime::Blanks(0).view(), "");
  EXPECT_EQ(runtime::Blanks(1).view(), " ");
  EXPECT_EQ(runtime::Blanks(162).view(), std::string(162, ' '));
  EXPECT_EQ(runtime::Blanks(163).view(), std::string(162, ' '));
  EXPECT_EQ(runtime::Blanks(200).view(), std::string(162, ' '));
}

// A toolkit backend that only counts rounds of message processing and lets
// virtual time pass in each.
class CountingBackend : public ui::Backend {
 public:
  explicit CountingBackend(uint32_t step, int* rounds) : step_(step), rounds_(rounds) {}
  void FormCreated(ui::Form&) override {}
  void FormDestroyed(ui::Form&) override {}
  void FormShown(ui::Form&) override {}
  void FormHidden(ui::Form&) override {}
  // Answers every modal form with mrCancel at once, so no modal loop can block a test.
  void RunModal(ui::Form& form) override { form.SetModalResult(ui::mrCancel); }
  void RunMain(ui::Form&) override {}
  // Each round of message processing is counted and moves the virtual clock by step ms, which lets
  // the tests count how often Pause loops.
  void ProcessMessages() override {
    ++*rounds_;
    platform::AdvanceClock(step_);
  }
  void Changed(ui::Control&, ui::Property) override {}
  void FocusChanged(ui::Form&, ui::Control*) override {}
  // Records every cursor change in order.
  void CursorChanged(ui::Cursor c) override { cursors.push_back(c); }
  void MessageBox(std::string_view, std::string_view) override {}
  void GridInvalidated(ui::StringGrid&) override {}
  ui::Rect WorkArea() override { return {0, 0, 1024, 738}; }
  int ScreenWidth() override { return 1024; }
  int ScreenHeight() override { return 768; }
  void TimerChanged(ui::Timer&) override {}
  void FrameSize(const ui::Form&, int& w, int& h) override { w = h = 0; }
  std::vector<ui::Cursor> cursors;

 private:
  uint32_t step_;
  int* rounds_;
};

// Records tones and speaker port writes.
struct SoundRecorder : platform::Observer {
  std::vector<std::pair<uint32_t, uint32_t>> beeps;
  std::vector<std::pair<uint16_t, uint8_t>> ports;
  void OnBeep(uint32_t f, uint32_t ms) override { beeps.emplace_back(f, ms); }
  void OnPortOut(uint16_t port, uint8_t value) override { ports.emplace_back(port, value); }
};

class Services : public runtime_test::RuntimeTest {
 protected:
  // Every test starts with a backend that advances 1 ms per round; the recorder then observes all
  // beeps and port writes.
  void SetUp() override {
    RuntimeTest::SetUp();
    Install(1);
    platform::AddObserver(&recorder_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order: the observer and the toolkit backend are removed before the
    // runtime fixture tears down.
    platform::RemoveObserver(&recorder_);
    ui::SetBackend(nullptr);
    RuntimeTest::TearDown();
  }
  void Install(uint32_t step) {
    // The toolkit takes ownership; backend_ is a plain pointer that stays valid until the next
    // Install or SetBackend(nullptr).
    auto b = std::make_unique<CountingBackend>(step, &rounds_);
    backend_ = b.get();
    ui::SetBackend(std::move(b));
  }
  int rounds_ = 0;
  CountingBackend* backend_ = nullptr;
  SoundRecorder recorder_;
};

using Ports = std::vector<std::pair<uint16_t, uint8_t>>;
using Beeps = std::vector<std::pair<uint32_t, uint32_t>>;

// The round count depends only on ms and step, never on the start tick. With step 7 and ms 10,
// round one reaches 7, which is below 10, and round two reaches 14, so 2 rounds. From 0xFFFFFFF6
// with ms 20, the elapsed time keeps growing past the wrap and ends after 20 rounds.
TEST_F(Services, PauseLastsItsFullLengthAcrossTheTickWrap) {
  struct Case {
    uint32_t start;
    int32_t ms;
    uint32_t step;
    int rounds;
  };
  const Case cases[] = {
      {1000, 10, 1, 10},
      {0xFFFFFFF6u, 10, 1, 10},  // ends exactly at the wrap
      {0xFFFFFFF6u, 20, 1, 20},  // goes on past it
      {0xFFFFFFFFu, 2, 1, 2},
      {0x80000005u, 10, 1, 10},  // above 2^31
      {0x7FFFFFFBu, 10, 1, 10},  // across 2^31
      {0, 10, 7, 2},             // elapsed 7, then 14
      {0, 0, 1, 1},              // one round even for nothing
      {0, -5, 1, 1},             // a negative length ends after the first round
      {0xFFFFFFF6u, 0, 1, 1},
  };
  for (const auto& c : cases) {
    // A new backend per case gives each case its own step, and rounds_ is zeroed after the clock
    // is placed.
    Install(c.step);
    platform::UseVirtualClock(c.start);
    rounds_ = 0;
    runtime::Pause(c.ms);
    EXPECT_EQ(rounds_, c.rounds) << "start " << c.start << " ms " << c.ms;
  }
}

TEST_F(Services, BusyCursor) {
  runtime::ShowBusyCursor();
  EXPECT_EQ(ui::Screen().GetCursor(), ui::Cursor::HourGlass);
  EXPECT_EQ(R.BusyCursorShown, 1);
  runtime::HideBusyCursor();
  // The arrow itself, not the default under which each control has its own.
  EXPECT_EQ(ui::Screen().GetCursor(), ui::Cursor::Arrow);
  EXPECT_EQ(R.BusyCursorShown, 0);
}

// With platform id 2, tones go out as beeps. Signal(1) gives one 300 Hz tone of 100 ms. Signal(0)
// gives five rising tones of 300 ms each, so the clock reaches 100 + 5 × 300 = 1600.
TEST_F(Services, SignalsOnTheNtFamilyBeep) {
  platform::SetPlatformIdOverride(2);
  G.MasterRecord.SetSoundOn(true);
  platform::UseVirtualClock(0);
  runtime::Signal(1);
  EXPECT_EQ(recorder_.beeps, (Beeps{{300, 100}}));
  runtime::Signal(0);
  EXPECT_EQ(recorder_.beeps,
            (Beeps{{300, 100}, {100, 300}, {200, 300}, {300, 300}, {400, 300}, {500, 300}}));
  EXPECT_TRUE(recorder_.ports.empty());  // SpeakerOff does nothing on NT
  EXPECT_EQ(platform::GetTickCount(), 1600u);
  recorder_.beeps.clear();
  runtime::Tone(18, 40);  // passed on unchanged
  EXPECT_EQ(recorder_.beeps, (Beeps{{18, 40}}));
}

// With platform id 1, the tones drive the ports. Port 0x61 is written with its low two bits set
// (0x40 becomes 0x43), then 0x43 receives 0xB6, and 0x42 receives the divisor, low byte first.
// Finally port 0x61 gets back its value with those bits cleared.
TEST_F(Services, SignalsElsewhereDriveTheSpeakerPorts) {
  platform::SetPlatformIdOverride(1);
  G.MasterRecord.SetSoundOn(true);
  platform::PortOut(0x61, 0x40);
  recorder_.ports.clear();
  platform::UseVirtualClock(0);
  rounds_ = 0;
  runtime::Signal(1);
  // 1193181 div 300 = 3977 = 0x0F89.
  EXPECT_EQ(recorder_.ports,
            (Ports{{0x61, 0x43}, {0x43, 0xB6}, {0x42, 0x89}, {0x42, 0x0F}, {0x61, 0x40}}));
  EXPECT_EQ(platform::GetTickCount(), 100u);  // the pause of the tone
  EXPECT_TRUE(recorder_.beeps.empty());

  recorder_.ports.clear();
  runtime::Signal(0);
  // 100 Hz: 11931 = 0x2E9B; 200: 5965 = 0x174D; 300: 0x0F89; 400: 2982 = 0x0BA6;
  // 500: 2386 = 0x0952. The speaker is on after the first tone: only the
  // divisors follow.
  EXPECT_EQ(recorder_.ports, (Ports{{0x61, 0x43},
                                    {0x43, 0xB6},
                                    {0x42, 0x9B},
                                    {0x42, 0x2E},
                                    {0x42, 0x4D},
                                    {0x42, 0x17},
                                    {0x42, 0x89},
                                    {0x42, 0x0F},
                                    {0x42, 0xA6},
                                    {0x42, 0x0B},
                                    {0x42, 0x52},
                                    {0x42, 0x09},
                                    {0x61, 0x40}}));
  EXPECT_EQ(platform::GetTickCount(), 1600u);
}

// If either low bit of port 0x61 is already set, SpeakerOn writes only the divisor. SpeakerOff
// clears both bits, so 0x03 becomes 0x00 in the backend's port state too.
TEST_F(Services, SpeakerAlreadyOnGetsOnlyTheDivisor) {
  platform::SetPlatformIdOverride(1);
  for (uint8_t on : {0x01, 0x02, 0x03}) {
    platform::PortOut(0x61, on);
    recorder_.ports.clear();
    runtime::SpeakerOn(1000);  // 1193 = 0x04A9
    EXPECT_EQ(recorder_.ports, (Ports{{0x42, 0xA9}, {0x42, 0x04}})) << int(on);
  }
  recorder_.ports.clear();
  runtime::SpeakerOff();
  EXPECT_EQ(recorder_.ports, (Ports{{0x61, 0x00}}));
  EXPECT_EQ(platform::posix::Ports().port61, 0);
}

// For 18 Hz, 1193181 / 18 = 66287 does not fit in 16 bits, so nothing is written, and 0 Hz is
// likewise silent. Tone still pauses 50 ms (500 to 550). At 19 Hz the divisor fits, and 0x30
// becomes 0x33.
TEST_F(Services, LowFrequenciesMakeNoSoundButThePauseRuns) {
  platform::SetPlatformIdOverride(1);
  platform::PortOut(0x61, 0x30);
  recorder_.ports.clear();
  platform::UseVirtualClock(500);
  runtime::SpeakerOn(18);
  runtime::SpeakerOn(0);
  EXPECT_TRUE(recorder_.ports.empty());
  runtime::Tone(18, 50);
  EXPECT_TRUE(recorder_.ports.empty());
  EXPECT_EQ(platform::GetTickCount(), 550u);
  runtime::SpeakerOn(19);  // 62799 = 0xF54F still fits the timer
  EXPECT_EQ(recorder_.ports, (Ports{{0x61, 0x33}, {0x43, 0xB6}, {0x42, 0x4F}, {0x42, 0xF5}}));
}

// With sound off, only a call whose last argument is 1 plays. On the other platform, Signal still
// writes port 0x61 once.
TEST_F(Services, SoundPlaysOnlyWhenSwitchedOnOrForced) {
  platform::SetPlatformIdOverride(2);
  G.MasterRecord.SetSoundOn(false);
  runtime::Sound(440, 100, 0);
  runtime::Signal(0);
  runtime::Signal(1);
  EXPECT_TRUE(recorder_.beeps.empty());
  runtime::Sound(440, 100, 1);
  EXPECT_EQ(recorder_.beeps, (Beeps{{440, 100}}));

  // Silent elsewhere too, apart from switching the speaker off.
  platform::SetPlatformIdOverride(1);
  recorder_.ports.clear();
  runtime::Signal(1);
  EXPECT_EQ(recorder_.ports, (Ports{{0x61, 0x30}}));
}

TEST_F(Services, PortOutWritesTheLowByte) {
  // Only the low byte of 0x1234 reaches the port, and PortIn reads that 0x34 back.
  runtime::PortOut(0x61, 0x1234);
  EXPECT_EQ(recorder_.ports, (Ports{{0x61, 0x34}}));
  EXPECT_EQ(runtime::PortIn(0x61), 0x34);
}

// Only the first character is tested, and an empty string is never in the set. The CP1252 byte
// 0xC4 lies outside 'A'..'Z' but inside 0xC0..0xFF.
TEST_F(Services, CharacterInSet) {
  const runtime::CharSet letters = runtime::CharRange('A', 'Z');
  EXPECT_TRUE(runtime::CheckCharInSet("C", letters, 0, 9406));
  EXPECT_TRUE(runtime::CheckCharInSet("Z:", letters, 0, 9406));  // only the first counts
  EXPECT_TRUE(runtime::CheckCharInSet("A", letters, 0, 0));
  // Outside the set with error text 0: false, and nothing is shown.
  EXPECT_FALSE(runtime::CheckCharInSet("", letters, 0, 0));
  EXPECT_FALSE(runtime::CheckCharInSet("a", letters, 0, 0));
  EXPECT_FALSE(runtime::CheckCharInSet("[", letters, 0, 0));
  EXPECT_FALSE(runtime::CheckCharInSet("\xC4", letters, 0, 0));
  EXPECT_TRUE(runtime::CheckCharInSet("\xC4", runtime::CharRange(0xC0, 0xFF), 0, 0));
}

}  // namespace
