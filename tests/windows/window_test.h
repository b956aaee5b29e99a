// What the Windows window tests share: whether there is a screen for the
// windows, the window of a control and its text, and a fixture that
// installs the Win32 backends once and skips without a screen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/win32_backend.h"
#include "setup/state.h"
#include "ui/ui.h"
#include "ui/win32/win32_ui.h"

// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on
#undef TextOut  // the canvas's own

namespace window_test {

// Under Wine the windows need an X server; on Windows there always is a desktop.
inline bool HasDisplay() {
  wchar_t buf[8];
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const bool wine = ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
  return !wine || ::GetEnvironmentVariableW(L"DISPLAY", buf, 8) > 0;
}

inline HWND Window(const ui::Control& c) {
  return reinterpret_cast<HWND>(ui::win32::WindowOf(c));
}

inline std::wstring TextOf(HWND h) {
  wchar_t buf[256] = {};
  ::GetWindowTextW(h, buf, 256);
  return buf;
}

// The program's forms with their real windows, all layers reset for each
// test.
class ProgramWindows : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::win32::InstallWin32Backend();
    ui::win32::Install({});
  }
  void SetUp() override {
    if (!HasDisplay()) GTEST_SKIP() << "no X server for the windows (run under xvfb-run)";
    setup::ResetAllLayers();
  }
};

}  // namespace window_test
