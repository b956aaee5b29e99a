// Copying a whole file: the copy replaces the target only when all of it was
// written, and a failed copy leaves the target as it was and no temporary
// file behind.
#include "runtime/filecopy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "tests/runtime/runtime_env.h"

namespace {

namespace fs = std::filesystem;
using runtime::G;

class CopyWholeFile : public runtime_test::RuntimeTest {
 protected:
  std::optional<std::string> Read(std::string_view relative) const {
    std::ifstream in(Drive('C') / std::string(relative), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool AnyTemporaryFile() const {
    for (const auto& e : fs::recursive_directory_iterator(Drive('C')))
      if (e.path().filename().string().ends_with(".$$$")) return true;
    return false;
  }
};

TEST_F(CopyWholeFile, ReplacesTheTargetOnlyWithACompleteCopy) {
  const std::string source(9000, 's');
  struct Case {
    const char* what;
    std::optional<std::string> earlier;  // the target before the copy
    std::function<void()> prepare;
    bool copied;
    int32_t io_status;
  } cases[] = {
      {"new target", std::nullopt, [] {}, true, 0},
      {"earlier target replaced", "old", [] {}, true, 0},
      {"source missing", "old", [this] { fs::remove(Drive('C') / "SRC/file.dat"); }, false, 2},
      {"disk full after 5000 bytes", "old", [] { platform::DriveFaultsOf('C').full_after = 5000; },
       false, 0},
      {"disk full, no earlier target", std::nullopt,
       [] { platform::DriveFaultsOf('C').full_after = 0; }, false, 0},
      {"source unreadable", "old",
       [] { platform::DriveFaultsOf('C').read_error.push_back("C:\\SRC\\file.dat"); }, false, 0},
      {"too little free space", "old",
       [&] { platform::DriveFaultsOf('C').free_space = source.size() + 4095; }, false, 0},
      {"target is a folder", std::nullopt, [this] { MakeFolder('C', "DST/file.dat"); }, false,
       platform::kErrAccessDenied},
      // Operations: open the source, its size, create the copy, then its size,
      // a read and a write for each of three runs, its size at the end, the
      // flush and the close of the copy.
      {"the source's size cannot be read", "old", [] { platform::FailNthOperation(2, 1117); },
       false, 1117},
      {"the copy's close fails", "old", [] { platform::FailNthOperation(15, 112); }, false, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(Drive('C') / "DST", ec);
    WriteFile('C', "SRC/file.dat", source);
    MakeFolder('C', "DST");
    if (c.earlier) WriteFile('C', "DST/file.dat", *c.earlier);
    platform::ApplyFaults({});  // no simulated faults from here on
    c.prepare();
    G.IoStatus = 0;
    const bool copied = runtime::CopyWholeFile("C:\\SRC\\file.dat", "\\DST\\file.dat");
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(G.IoStatus, c.io_status);
    EXPECT_EQ(platform::PeekIoResult(), 0u) << "a pending I/O result is left";
    if (c.copied) {
      EXPECT_EQ(Read("DST/file.dat"), source);
    } else if (fs::is_directory(Drive('C') / "DST/file.dat")) {
      EXPECT_TRUE(fs::is_empty(Drive('C') / "DST/file.dat"));
    } else {
      EXPECT_EQ(Read("DST/file.dat"), c.earlier);
    }
    EXPECT_FALSE(AnyTemporaryFile());
  }
}

TEST_F(CopyWholeFile, ACopyTakesItsNameOnlyOnceItIsOnTheDisk) {
  // The power goes at the nth file operation of a copy, or at the first one
  // after it (n = 1, 2, ... until the crash no longer strikes); the disk
  // keeps of each file only what was written through to it. The target is
  // then its earlier content or the whole copy.
  const std::string source(9000, 's');
  for (uint64_t seed : {1, 2, 3}) {
    bool fired = true;
    uint64_t n = 1;
    for (; fired && n < 100; ++n) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", operation " + std::to_string(n));
      platform::ApplyFaults({});
      WriteFile('C', "SRC/file.dat", source);
      WriteFile('C', "DST/file.dat", "old");
      platform::CrashAtOperation(n, true, seed);
      try {
        (void)runtime::CopyWholeFile("C:\\SRC\\file.dat", "\\DST\\file.dat");
        (void)platform::DeleteFile("\\DST\\other.dat");  // the program goes on
      } catch (const platform::ProcessExit& e) {
        EXPECT_TRUE(e.crashed);
      }
      fired = platform::CrashFired();
      const auto now = Read("DST/file.dat");
      EXPECT_TRUE(now == "old" || now == source) << (now ? now->size() : 0) << " bytes";
    }
    EXPECT_FALSE(fired);
    EXPECT_GT(n, 5u);
  }
  platform::ApplyFaults({});
}

}  // namespace
