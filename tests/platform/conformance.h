// Shared pieces of the platform conformance tests: a fixture with a sandbox
// of drives C and D, and small file helpers that go through the typed-file
// layer as the program does.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/typed_file.h"
#include "tests/platform/sandbox.h"

namespace platform_test {

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(sb_.Ok()) << sb_.Error(); }
  Sandbox sb_{"CD"};
};

// Creates (or empties) a file and writes bytes into it; returns the I/O result.
inline uint32_t WriteFile(std::string_view path, std::string_view bytes) {
  platform::DiscardIoResult();
  platform::TypedFile f;
  f.Assign(path);
  f.Rewrite(1);
  if (!bytes.empty()) f.BlockWrite(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (f.IsOpen()) f.Close();
  return platform::IoResult();
}

// The whole content of a file, opened read-only; nullopt when it cannot be read.
inline std::optional<std::string> ReadFile(std::string_view path) {
  platform::DiscardIoResult();
  const uint8_t mode = platform::FileMode;
  platform::FileMode = 0;
  platform::TypedFile f;
  f.Assign(path);
  f.Reset(1);
  platform::FileMode = mode;
  if (platform::IoResult() != 0) return std::nullopt;
  std::string bytes(static_cast<size_t>(f.FileSize()), '\0');
  if (!bytes.empty()) f.BlockRead(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.Close();
  if (platform::IoResult() != 0) return std::nullopt;
  return bytes;
}

}  // namespace platform_test
