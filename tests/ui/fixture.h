// A minimal platform for the toolkit tests: the toolkit needs only the tick
// count (virtual), tones, port writes and the end of the process, which the
// fixture intercepts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/test_hooks.h"
#include "ui/headless/headless.h"
#include "ui/state.h"
#include "ui/ui.h"

namespace ui_test {

class FakePlatform : public platform::Backend {
 public:
  bool DriveExists(char) override { return false; }
  uint32_t DriveReady(char) override { return platform::kErrInvalidDrive; }
  std::optional<uint64_t> FreeSpace(char) override { return std::nullopt; }
  uint32_t OpenFile(const std::string&, platform::OpenMode,
                    std::unique_ptr<platform::FileHandle>&) override {
    return platform::kErrPathNotFound;
  }
  uint32_t DeleteFile(const std::string&) override { return platform::kErrPathNotFound; }
  uint32_t RenameFile(const std::string&, const std::string&) override {
    return platform::kErrPathNotFound;
  }
  uint32_t CreateDirectory(const std::string&) override { return platform::kErrPathNotFound; }
  uint32_t RemoveDirectory(const std::string&) override { return platform::kErrPathNotFound; }
  uint32_t GetAttributes(const std::string&, uint32_t&) override {
    return platform::kErrPathNotFound;
  }
  uint32_t ListDirectory(const std::string&, std::string_view,
                         std::vector<platform::SearchRec>&) override {
    return platform::kErrPathNotFound;
  }
  uint32_t CreateMutex(const std::string&, uintptr_t& handle) override {
    handle = 1;
    return 0;
  }
  void CloseHandle(uintptr_t) override {}
  uint32_t GetTickCount() override { return 0; }
  void Beep(uint32_t, uint32_t) override {}
  uint32_t PlatformId() override { return 2; }
  uint8_t PortIn(uint16_t) override { return 0; }
  void PortOut(uint16_t, uint8_t) override {}
  [[noreturn]] void Terminate(uint32_t code) override { std::_Exit(static_cast<int>(code)); }
};

// Puts the toolkit back to its start state, installs the fake platform with a
// virtual clock at 0 and intercepts the exit; the application's title is
// "QUARTOL-Setup".
class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A headless session writing its transcript into a string.
struct Headless {
  explicit Headless(ui::automation::Script script = {}, uint32_t start_ticks = 0);
  explicit Headless(ui::headless::Options options);
  std::ostringstream transcript;
  ui::headless::Session session;
  const std::vector<std::string>& Lines() const { return session.Lines(); }
  // Lines with "ev":"<ev>".
  std::vector<std::string> Events(std::string_view ev) const;
  std::string Dump() const;
};

// Runs fn and returns the exit code when it ended the process.
template <typename Fn>
std::optional<uint32_t> ExitCodeOf(Fn&& fn) {
  try {
    fn();
  } catch (const platform::ProcessExit& e) {
    return e.code;
  }
  return std::nullopt;
}

// A strict JSON parser for checking transcript lines; returns false on any
// fault. The value is kept as a small tree.
struct JsonValue {
  enum class Type { Null, Bool, Number, String, Array, Object } type = Type::Null;
  bool b = false;
  double number = 0;
  std::string str;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> fields;
  const JsonValue* Get(std::string_view key) const;
};
bool ParseJson(std::string_view text, JsonValue& out);

}  // namespace ui_test
