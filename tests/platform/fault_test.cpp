// Simulated faults: each kind on the operations it strikes, the nth-operation
// sweep, and the text form of QUARTOL_FAULTS.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/cp1252.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::DriveFaultsOf;
using platform::IoResult;
using platform::TypedFile;

class FaultTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_EQ(platform::CreateDirectory("D:\\DIVEVAVOR"), 0u);
    ASSERT_EQ(WriteFile("D:\\DIVEVAVOR\\Handbuch.pdf", "manual"), 0u);
    ASSERT_EQ(WriteFile("D:\\DIVEVAVOR\\other.dat", "other"), 0u);
  }
  void TearDown() override { platform::ResetState(); }
};

uint32_t Open(std::string_view path, uint8_t mode) {
  platform::DiscardIoResult();
  platform::FileMode = mode;
  TypedFile f;
  f.Assign(path);
  f.Reset(1);
  platform::FileMode = 2;
  return IoResult();
}

uint32_t Create(std::string_view path) {
  platform::DiscardIoResult();
  TypedFile f;
  f.Assign(path);
  f.Rewrite(1);
  return IoResult();
}

uint32_t Search(std::string_view path) {
  platform::SearchRec rec;
  const uint32_t e = platform::FindFirst(path, platform::kAttrDirectory, rec);
  platform::FindClose(rec);
  return e;
}

struct Op {
  const char* what;
  std::function<uint32_t()> run;
};

// The operations a fault can strike, all on drive D.
std::vector<Op> DriveOps() {
  return {
      {"open read-only", [] { return Open("D:\\DIVEVAVOR\\other.dat", 0); }},
      {"open read/write", [] { return Open("D:\\DIVEVAVOR\\other.dat", 2); }},
      {"create", [] { return Create("D:\\DIVEVAVOR\\new.dat"); }},
      {"create folder", [] { return platform::CreateDirectory("D:\\DIVEVAVOR\\NEW"); }},
      {"delete", [] { return platform::DeleteFile("D:\\DIVEVAVOR\\other.dat"); }},
      {"search", [] { return Search("D:\\DIVEVAVOR\\*.*"); }},
      {"change directory", [] { return platform::SetCurrentDirectory("D:\\DIVEVAVOR"); }},
  };
}

TEST_F(FaultTest, NotReadyStrikesEveryAccess) {
  DriveFaultsOf('D').not_ready = true;
  for (const Op& op : DriveOps()) EXPECT_EQ(op.run(), platform::kErrNotReady) << op.what;
  EXPECT_FALSE(platform::GetDiskFreeSpace("D:\\"));
  EXPECT_FALSE(platform::FileExists("D:\\DIVEVAVOR\\other.dat"));
  EXPECT_FALSE(platform::DirectoryExists("D:\\DIVEVAVOR"));
  // Drive C is untouched.
  EXPECT_EQ(Create("C:\\new.dat"), 0u);
  platform::ResetState();
  EXPECT_EQ(Open("D:\\DIVEVAVOR\\other.dat", 2), 0u);
}

TEST_F(FaultTest, WriteProtectStrikesEveryChange) {
  DriveFaultsOf('D').write_protected = true;
  const std::map<std::string, uint32_t> want = {
      {"open read-only", 0},
      {"open read/write", platform::kErrWriteProtect},
      {"create", platform::kErrWriteProtect},
      {"create folder", platform::kErrWriteProtect},
      {"delete", platform::kErrWriteProtect},
      {"search", 0},
      {"change directory", 0},
  };
  for (const Op& op : DriveOps()) EXPECT_EQ(op.run(), want.at(op.what)) << op.what;
  EXPECT_EQ(platform::RemoveDirectory("D:\\DIVEVAVOR"), platform::kErrWriteProtect);
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\other.dat"), std::optional<std::string>("other"));
  TypedFile f;
  f.Assign("D:\\DIVEVAVOR\\other.dat");
  f.Erase();
  EXPECT_EQ(IoResult(), platform::kErrWriteProtect);
  EXPECT_TRUE(platform::FileExists("D:\\DIVEVAVOR\\other.dat"));
}

TEST_F(FaultTest, FreeSpaceFigure) {
  DriveFaultsOf('D').free_space = 14999999;
  EXPECT_EQ(platform::GetDiskFreeSpace("D:\\"), std::optional<uint64_t>(14999999));
  DriveFaultsOf('D').free_space = 0;
  EXPECT_EQ(platform::GetDiskFreeSpace("D:\\"), std::optional<uint64_t>(0));
  DriveFaultsOf('D').free_space = 5000000000ull;  // more than 32 bits hold
  EXPECT_EQ(platform::GetDiskFreeSpace("D"), std::optional<uint64_t>(5000000000ull));
}

TEST_F(FaultTest, FileInUse) {
  DriveFaultsOf('D').in_use.push_back("D:\\DIVEVAVOR\\Handbuch.pdf");
  for (const char* spelling : {"D:\\DIVEVAVOR\\Handbuch.pdf", "D:\\divevavor\\HANDBUCH.PDF"}) {
    EXPECT_EQ(Open(spelling, 0), platform::kErrSharingViolation) << spelling;
    EXPECT_EQ(Open(spelling, 2), platform::kErrSharingViolation) << spelling;
    EXPECT_EQ(Create(spelling), platform::kErrSharingViolation) << spelling;
    EXPECT_EQ(platform::DeleteFile(spelling), platform::kErrSharingViolation) << spelling;
  }
  EXPECT_EQ(Open("D:\\DIVEVAVOR\\other.dat", 2), 0u);
  EXPECT_TRUE(platform::FileExists("D:\\DIVEVAVOR\\Handbuch.pdf"));
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\Handbuch.pdf"), std::nullopt);
}

TEST_F(FaultTest, ListedPathsWithoutADriveAreOnTheFaultsDrive) {
  // The current drive is C; the lists belong to D.
  ASSERT_EQ(platform::CreateDirectory("C:\\DIVEVAVOR"), 0u);
  ASSERT_EQ(WriteFile("C:\\DIVEVAVOR\\Handbuch.pdf", "c"), 0u);
  DriveFaultsOf('D').in_use.push_back("\\DIVEVAVOR\\Handbuch.pdf");
  DriveFaultsOf('D').read_error.push_back("DIVEVAVOR\\other.dat");
  EXPECT_EQ(Open("D:\\DIVEVAVOR\\Handbuch.pdf", 0), platform::kErrSharingViolation);
  EXPECT_EQ(Open("C:\\DIVEVAVOR\\Handbuch.pdf", 0), 0u);
  TypedFile f;
  f.Assign("D:\\DIVEVAVOR\\other.dat");
  f.Reset(1);
  char c;
  f.Read(&c);
  EXPECT_EQ(IoResult(), platform::kErrCrc);
  f.Close();
  // Moving the current directory does not move the faults.
  ASSERT_EQ(platform::SetCurrentDirectory("C:\\DIVEVAVOR"), 0u);
  EXPECT_EQ(Open("D:\\DIVEVAVOR\\Handbuch.pdf", 2), platform::kErrSharingViolation);
}

TEST_F(FaultTest, FullAfterTakesWhatFitsThenNothing) {
  for (uint32_t record_size : {1u, 4u}) {
    platform::ResetState();
    DriveFaultsOf('D').full_after = 10;
    TypedFile f;
    f.Assign("D:\\full.dat");
    f.Rewrite(record_size);
    const std::string data(64, 'x');
    uint32_t done = 99;
    f.BlockWrite(data.data(), 16 / record_size, &done);
    EXPECT_EQ(IoResult(), 0u) << record_size;
    EXPECT_EQ(done, 10 / record_size) << record_size;
    f.BlockWrite(data.data(), 1, &done);
    EXPECT_EQ(IoResult(), 0u);
    EXPECT_EQ(done, 0u) << record_size;
    f.Close();
    EXPECT_EQ(ReadFile("D:\\full.dat")->size(), 10u) << record_size;
  }
  // Without a count, a short write is a disk write error.
  platform::ResetState();
  DriveFaultsOf('D').full_after = 3;
  TypedFile f;
  f.Assign("D:\\full2.dat");
  f.Rewrite(4);
  f.Write("abcd");
  EXPECT_EQ(IoResult(), platform::kIoDiskWriteError);
  f.Close();
  EXPECT_EQ(ReadFile("D:\\full2.dat"), std::optional<std::string>("abc"));
}

TEST_F(FaultTest, ReadError) {
  DriveFaultsOf('D').read_error.push_back("D:\\DIVEVAVOR\\other.dat");
  TypedFile f;
  f.Assign("D:\\DIVEVAVOR\\OTHER.DAT");
  f.Reset(1);
  ASSERT_EQ(IoResult(), 0u);  // opening works; reading does not
  char c;
  f.Read(&c);
  EXPECT_EQ(IoResult(), platform::kErrCrc);
  f.Close();
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\Handbuch.pdf"), std::optional<std::string>("manual"));
}

// A small run as the program makes them: folder, file written, read back,
// deleted. It stops at the first failure and says where.
struct RunOutcome {
  uint32_t code = 0;
  std::string step;
};
RunOutcome SmallRun() {
  auto fail = [](uint32_t code, const char* step) { return RunOutcome{code, step}; };
  if (uint32_t e = platform::CreateDirectory("C:\\RUN")) return fail(e, "mkdir");
  TypedFile f;
  f.Assign("C:\\RUN\\data.dat");
  f.Rewrite(4);
  if (uint32_t e = IoResult()) return fail(e, "create");
  for (const char* rec : {"aaaa", "bbbb", "cccc"}) {
    f.Write(rec);
    if (uint32_t e = IoResult()) return fail(e, "write");
  }
  f.Close();
  if (uint32_t e = IoResult()) return fail(e, "close");
  platform::FileMode = 0;
  f.Reset(4);
  platform::FileMode = 2;
  if (uint32_t e = IoResult()) return fail(e, "open");
  char rec[4];
  for (int i = 0; i < 3; ++i) {
    f.Read(rec);
    if (uint32_t e = IoResult()) return fail(e, "read");
  }
  f.Close();
  if (uint32_t e = IoResult()) return fail(e, "close");
  if (uint32_t e = platform::DeleteFile("C:\\RUN\\data.dat")) return fail(e, "delete");
  if (uint32_t e = platform::RemoveDirectory("C:\\RUN")) return fail(e, "rmdir");
  return {};
}

TEST_F(FaultTest, NthOperationSweep) {
  // Counted: mkdir, create, 3 writes, close, open, 3 reads, close, delete,
  // rmdir. A close fails as a failing device does (1117).
  const std::vector<std::string> steps = {"mkdir", "create", "write", "write", "write",
                                          "close", "open",   "read",  "read",  "read",
                                          "close", "delete", "rmdir"};
  uint64_t n = 1;
  for (;; ++n) {
    ASSERT_LE(n, 50u) << "the armed fault never stops firing";
    platform::FailNthOperation(n, 29);
    const RunOutcome out = SmallRun();
    // Clean up what the failed run left, with the fault spent or disarmed.
    platform::ResetState();
    platform::DiscardIoResult();
    platform::DeleteFile("C:\\RUN\\data.dat");
    platform::RemoveDirectory("C:\\RUN");
    if (out.code == 0) break;
    ASSERT_LT(n - 1, steps.size());
    EXPECT_EQ(out.code, steps[n - 1] == "close" ? 1117u : 29u) << n;
    EXPECT_EQ(out.step, steps[n - 1]) << n;
  }
  EXPECT_EQ(n - 1, steps.size());
  platform::FailNthOperation(n, 29);
  EXPECT_EQ(SmallRun().code, 0u);
  EXPECT_FALSE(platform::NthOperationFired());
  platform::FailNthOperation(1, 29);
  EXPECT_EQ(SmallRun().code, 29u);
  EXPECT_TRUE(platform::NthOperationFired());
}

// Seeking, asking the size and closing are counted and fail like the other
// operations, each with a code it can give: the armed one where the
// operation can give it, else 1117 (the device failed). A close that fails
// loses what was written since the file was last flushed (or opened); the
// close of a file that goes out of scope is not counted.
TEST_F(FaultTest, SeekSizeAndCloseFailAsTheyCan) {
  struct Case {
    const char* what;
    uint32_t armed, want;
    std::function<void(TypedFile&)> op;
    bool closes;  // the operation is the close
  };
  char rec[4];
  const Case cases[] = {
      {"seek, not ready", 21, 21, [](TypedFile& f) { f.Seek(1); }, false},
      {"seek, sharing violation", 32, 1117, [](TypedFile& f) { f.Seek(1); }, false},
      {"size, disk full", 112, 1117, [](TypedFile& f) { (void)f.FileSize(); }, false},
      {"end of file, access denied", 5, 1117, [](TypedFile& f) { (void)f.Eof(); }, false},
      {"block read with a partial record", 21, 21,
       [&rec](TypedFile& f) {
         uint32_t done = 0;
         platform::FailNthOperation(0, 0);
         f.Seek(2);
         platform::DiscardIoResult();
         platform::FailNthOperation(2, 21);  // the read, then the seek back
         f.BlockRead(rec, 1, &done);
       },
       false},
      {"close, disk full", 112, 112, [](TypedFile& f) { f.Close(); }, true},
      {"close, read error", 23, 1117, [](TypedFile& f) { f.Close(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::ResetState();
    ASSERT_EQ(WriteFile("C:\\seek.dat", "1234567890"), 0u);
    TypedFile f;
    f.Assign("C:\\seek.dat");
    f.Reset(4);
    ASSERT_EQ(IoResult(), 0u);
    platform::FailNthOperation(1, c.armed);
    c.op(f);
    EXPECT_EQ(IoResult(), c.want);
    EXPECT_TRUE(platform::NthOperationFired());
    EXPECT_EQ(platform::NthOperationStruck().substr(0, c.closes ? 6 : 0), c.closes ? "close " : "");
    if (!c.closes) f.Close();
    EXPECT_EQ(IoResult(), 0u);
    // Nothing was written: the failed close lost nothing.
    EXPECT_EQ(ReadFile("C:\\seek.dat"), std::optional<std::string>("1234567890"));
  }

  // What a failing close loses: the bytes beyond the length of the last flush.
  const struct {
    const char* what;
    bool flush_first;
    std::string left;
  } closes[] = {{"written, never flushed", false, ""}, {"flushed, then written", true, "flushed-"}};
  for (const auto& c : closes) {
    SCOPED_TRACE(c.what);
    platform::ResetState();
    TypedFile f;
    f.Assign("C:\\lost.dat");
    f.Rewrite(1);
    f.BlockWrite("flushed-", 8);
    if (c.flush_first) f.Flush();
    f.BlockWrite("unflushed", 9);
    ASSERT_EQ(IoResult(), 0u);
    platform::FailNthOperation(1, 1117);
    f.Close();
    EXPECT_EQ(IoResult(), 1117u);
    EXPECT_EQ(platform::NthOperationStruck(), "close C:\\lost.dat");
    EXPECT_EQ(ReadFile("C:\\lost.dat"), std::optional<std::string>(c.left));
  }

  // A file closed on the way out of its scope: no operation counted.
  platform::ResetState();
  const uint64_t before = platform::CountedOperations();
  {
    TypedFile f;
    f.Assign("C:\\seek.dat");
    f.Reset(4);
  }
  EXPECT_EQ(platform::CountedOperations(), before + 1);  // the open only
}

// ---- The text form ------------------------------------------------------------------

// Reads a QUARTOL_FAULTS text and arms its faults, as the program does.
bool ParseAndApply(std::string_view text, std::string& error) {
  const platform::ParsedFaults parsed = platform::ParseFaults(text);
  error = parsed.error;
  if (!parsed.faults) return false;
  platform::ApplyFaults(*parsed.faults);
  return true;
}

TEST_F(FaultTest, ParsesTheSettings) {
  std::string error;
  ASSERT_TRUE(ParseAndApply(
      " D:notready; e:WriteProtect ;C:free=14999999;D:inuse=\\DIVEVAVOR\\Handbuch.pdf;"
      "d:fullafter=100000;D:readerror=DIVEVAVOR\\ZELM\\stamm.dat;"
      "D:inuse=d:\\Ratgeber für Vereinsbuchführung.pdf;;",
      error))
      << error;
  const platform::DriveFaults& d = DriveFaultsOf('D');
  EXPECT_TRUE(d.not_ready);
  EXPECT_FALSE(d.write_protected);
  EXPECT_TRUE(DriveFaultsOf('E').write_protected);
  EXPECT_EQ(DriveFaultsOf('C').free_space, std::optional<uint64_t>(14999999));
  EXPECT_EQ(d.full_after, std::optional<uint64_t>(100000));
  EXPECT_EQ(d.in_use, (std::vector<std::string>{"D:\\DIVEVAVOR\\Handbuch.pdf",
                                                "D:\\Ratgeber für Vereinsbuchführung.pdf"_cp}));
  EXPECT_EQ(d.read_error, std::vector<std::string>{"D:\\DIVEVAVOR\\ZELM\\stamm.dat"});
  EXPECT_FALSE(DriveFaultsOf('C').not_ready);
}

TEST_F(FaultTest, ParsedOperationFaultFires) {
  std::string error;
  ASSERT_TRUE(ParseAndApply("op=2:5", error)) << error;
  EXPECT_EQ(platform::CreateDirectory("C:\\ONE"), 0u);
  EXPECT_EQ(platform::CreateDirectory("C:\\TWO"), 5u);
  EXPECT_TRUE(platform::NthOperationFired());
  EXPECT_EQ(platform::CreateDirectory("C:\\TWO"), 0u);
}

TEST_F(FaultTest, RefusesMalformedSettings) {
  struct Case {
    const char* setting;
    const char* message;  // a part of the message
  };
  const Case cases[] = {
      {"D", "\"D\" is not of the form DRIVE:FAULT"},
      {"notready", "is not of the form DRIVE:FAULT"},
      {"1:notready", "\"1\" is not a drive letter"},
      {"DD:notready", "\"DD\" is not a drive letter"},
      {"Ä:notready", "\"Ä\" is not a drive letter"},
      {"D:nready", "unknown fault \"nready\""},
      {"D:", "unknown fault \"\""},
      {"D:notready=1", "takes no value"},
      {"D:free", "needs a number of bytes"},
      {"D:free=", "needs a number of bytes"},
      {"D:free=abc", "needs a number of bytes"},
      {"D:free=-1", "needs a number of bytes"},
      {"D:free=1e6", "needs a number of bytes"},
      {"D:fullafter=99999999999999999999", "needs a number of bytes"},
      {"D:inuse=", "names no file"},
      {"D:inuse", "names no file"},
      {"D:inuse=\\A\\*.dat", "wildcards"},
      {"D:readerror=E:\\x.dat", "another drive"},
      {"D:inuse=\\", "is not a file path"},
      {"D:inuse=\\日本.txt", "outside code page 1252"},
      {"op=0:5", "the operation number must be 1 or more"},
      {"op=x:5", "the operation number must be 1 or more"},
      {"op=1:0", "non-zero error code"},
      {"op=1:x", "non-zero error code"},
      {"op=1:4294967296", "non-zero error code"},
      {"op=1", "is not of the form op=N:CODE"},
      {"op=1:5;op=2:5", "only one op= fault"},
      {"crash=0", "the operation number must be 1 or more"},
      {"crash=", "the operation number must be 1 or more"},
      {"crash=1:2", "is not of the form crash=N"},
      {"powerloss=x", "the operation number must be 1 or more"},
      {"powerloss=1:y", "the seed must be a number"},
      {"crash=1;powerloss=2", "only one crash= or powerloss="},
  };
  for (const Case& c : cases) {
    platform::ResetState();
    DriveFaultsOf('C').not_ready = true;
    std::string error;
    EXPECT_FALSE(ParseAndApply(std::string("D:writeprotect;") + c.setting, error)) << c.setting;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.setting << " -> " << error;
    // All or nothing: the valid first entry did not take, the old faults stay.
    EXPECT_FALSE(DriveFaultsOf('D').write_protected) << c.setting;
    EXPECT_TRUE(DriveFaultsOf('C').not_ready) << c.setting;
    EXPECT_EQ(platform::CreateDirectory("D:\\X"), 0u) << c.setting;  // no op= fault armed
    EXPECT_EQ(platform::RemoveDirectory("D:\\X"), 0u);
  }
}

// ---- Crash and power cut -------------------------------------------------------------

// SmallRun with a crash armed at operation n: the step it ended at, or "" when
// the run completed.
std::string CrashedAt(uint64_t n, bool power_loss = false, uint64_t seed = 0) {
  platform::InterceptExit(true);
  platform::CrashAtOperation(n, power_loss, seed);
  try {
    const RunOutcome out = SmallRun();
    EXPECT_EQ(out.code, 0u) << n;
    return "";
  } catch (const platform::ProcessExit& e) {
    EXPECT_TRUE(e.crashed);
    EXPECT_EQ(e.code, platform::kCrashExitCode);
    return "crashed";
  }
}

TEST_F(FaultTest, CrashEndsTheRunAtTheArmedOperationAndNothingMoreReachesTheDisk) {
  // Operations: mkdir, create, 3 writes, close, open, 3 reads, close,
  // delete, rmdir.
  const std::vector<std::string> on_disk_after = {
      "",        // crash at mkdir: nothing
      "folder",  // at create: the folder only
      "",        // at the first write: an empty file
      "aaaa",
      "aaaabbbb",
      "aaaabbbbcccc",  // at the close: what was written stays (no power cut)
      "aaaabbbbcccc",
      "aaaabbbbcccc",
      "aaaabbbbcccc",
      "aaaabbbbcccc",
      "aaaabbbbcccc",
      "aaaabbbbcccc",  // at the delete: the file still there
      "folder"};       // at rmdir: the empty folder
  uint64_t n = 1;
  for (;; ++n) {
    ASSERT_LE(n, 20u);
    const std::string outcome = CrashedAt(n);
    if (outcome.empty()) break;
    EXPECT_TRUE(platform::CrashFired());
    // The dead process changes nothing any more, whatever it tries.
    EXPECT_EQ(platform::DeleteFile("C:\\RUN\\data.dat"), platform::kErrNotReady);
    EXPECT_EQ(platform::CreateDirectory("C:\\OTHER"), platform::kErrNotReady);
    platform::ResetState();
    const std::string& want = on_disk_after.at(n - 1);
    const auto data = ReadFile("C:\\RUN\\data.dat");
    if (want.empty() || want == "folder") {
      EXPECT_EQ(platform::DirectoryExists("C:\\RUN"), want == "folder" || n == 3) << n;
      EXPECT_TRUE(!data || data->empty()) << n;
    } else {
      EXPECT_EQ(data, std::optional<std::string>(want)) << n;
    }
    EXPECT_FALSE(platform::DirectoryExists("C:\\OTHER"));
    (void)platform::DeleteFile("C:\\RUN\\data.dat");
    (void)platform::RemoveDirectory("C:\\RUN");
  }
  EXPECT_EQ(n - 1, on_disk_after.size());
  EXPECT_FALSE(platform::CrashFired());
}

// Writes "flushed" and flushes, then writes "unflushed" over its end without
// a flush, renames the file and creates a second one that is never written.
void WritesAroundAFlush() {
  TypedFile f;
  f.Assign("C:\\pc.dat");
  f.Rewrite(1);
  f.BlockWrite("flushed-", 8);
  f.Flush();
  f.BlockWrite("unflushed", 9);
  f.Close();
  ASSERT_EQ(IoResult(), 0u);
  ASSERT_EQ(platform::RenameFile("C:\\pc.dat", "C:\\moved.dat"), 0u);
  TypedFile g;
  g.Assign("C:\\empty.dat");
  g.Rewrite(1);
  g.Close();
}

// WritesAroundAFlush, then the power goes at the next operation: what the
// moved file holds afterwards.
std::optional<std::string> PowerCutAfterTheWrites(uint64_t seed) {
  platform::ResetState();
  (void)platform::DeleteFile("C:\\moved.dat");
  (void)platform::DeleteFile("C:\\empty.dat");
  platform::InterceptExit(true);
  // Operations: create, write, flush, write, close, rename, create, close;
  // the power goes at a ninth (a search).
  platform::CrashAtOperation(9, true, seed);
  WritesAroundAFlush();
  platform::SearchRec rec;
  EXPECT_THROW(platform::FindFirst("C:\\*.*", 0, rec), platform::ProcessExit);
  platform::ResetState();
  return ReadFile("C:\\moved.dat");
}

TEST_F(FaultTest, PowerCutKeepsWhatWasFlushedAndLosesOrCutsTheRest) {
  std::set<std::string> seen;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const auto moved = PowerCutAfterTheWrites(seed);
    ASSERT_TRUE(moved) << seed;  // the rename returned: it stays done
    EXPECT_FALSE(platform::FileExists("C:\\pc.dat"));
    EXPECT_EQ(moved->substr(0, 8), "flushed-") << seed;
    // The unflushed write is there whole, cut short, or not at all.
    const std::string rest = moved->substr(8);
    EXPECT_EQ(rest, std::string("unflushed").substr(0, rest.size())) << seed;
    seen.insert(rest.empty() ? "lost" : rest.size() == 9 ? "kept" : "cut");
    EXPECT_EQ(ReadFile("C:\\empty.dat"), std::optional<std::string>("")) << seed;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"lost", "kept", "cut"}));
  // The same seed gives the same disk.
  for (uint64_t seed : {3u, 11u})
    EXPECT_EQ(PowerCutAfterTheWrites(seed), PowerCutAfterTheWrites(seed)) << seed;
}

// Three files written whole and flushed under temporary names, the first
// to replace a file of its target's name; then, in a rename batch, each is
// renamed to its target, the batch flushed or not, and the power goes at the
// next operation (a search). Returns, for each file, whether its rename
// stayed; the disk is checked on the way.
std::vector<bool> PowerCutAfterBatchedRenames(uint64_t seed, bool flushed) {
  const std::vector<std::string> names = {"C:\\A", "C:\\B", "C:\\C"};
  platform::ResetState();
  for (const std::string& name : names) {
    (void)platform::DeleteFile(name + ".DAT");
    TypedFile f;
    f.Assign(name + ".$$$");
    f.Rewrite(1);
    f.BlockWrite("new", 3);
    f.Flush();
    f.Close();
  }
  {
    TypedFile old;
    old.Assign("C:\\A.DAT");
    old.Rewrite(1);
    old.BlockWrite("old-a", 5);
    old.Flush();
    old.Close();
  }
  EXPECT_EQ(IoResult(), 0u);
  platform::InterceptExit(true);
  platform::CrashAtOperation(4, true, seed);  // 3 renames, then the search
  {
    platform::RenameBatch batch;
    for (const std::string& name : names)
      EXPECT_EQ(platform::RenameFile(name + ".$$$", name + ".DAT"), 0u);
    if (flushed) batch.Flush();
    platform::SearchRec rec;
    EXPECT_THROW(platform::FindFirst("C:\\*.*", 0, rec), platform::ProcessExit);
  }
  platform::ResetState();
  std::vector<bool> stayed;
  for (const std::string& name : names) {
    const auto target = ReadFile(name + ".DAT");
    const auto temporary = ReadFile(name + ".$$$");
    stayed.push_back(target == std::optional<std::string>("new"));
    // Each file lies whole under exactly one of its names; a target whose
    // rename was undone is as it was before.
    if (stayed.back()) {
      EXPECT_FALSE(temporary) << name << " seed " << seed;
    } else {
      EXPECT_EQ(temporary, std::optional<std::string>("new")) << name << " seed " << seed;
      EXPECT_EQ(target, name == "C:\\A" ? std::optional<std::string>("old-a") : std::nullopt)
          << name << " seed " << seed;
    }
    (void)platform::DeleteFile(name + ".DAT");
    (void)platform::DeleteFile(name + ".$$$");
  }
  return stayed;
}

TEST_F(FaultTest, PowerCutUndoesTheLastRenamesOfABatchNotYetFlushed) {
  std::set<size_t> kept_counts;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const std::vector<bool> stayed = PowerCutAfterBatchedRenames(seed, false);
    // The renames that stayed are the first ones: the disk keeps them in
    // the order they were made.
    const auto kept = static_cast<size_t>(std::count(stayed.begin(), stayed.end(), true));
    for (size_t i = 0; i < stayed.size(); ++i) EXPECT_EQ(stayed[i], i < kept) << seed;
    kept_counts.insert(kept);
    // Once the batch is flushed, every rename stays.
    EXPECT_EQ(PowerCutAfterBatchedRenames(seed, true), std::vector<bool>(3, true)) << seed;
  }
  EXPECT_EQ(kept_counts, (std::set<size_t>{0, 1, 2, 3}));
}

// A file removed and a folder made, in a rename batch or not, the batch
// flushed or not; then the power goes at the next operation (a search).
// Returns whether the removal and the new folder stayed.
std::pair<bool, bool> PowerCutAfterRemovalAndFolder(uint64_t seed, bool in_batch, bool flushed) {
  platform::ResetState();
  (void)platform::RemoveDirectory("C:\\NEW");
  {
    TypedFile master;
    master.Assign("C:\\STAMM.DAT");
    master.Rewrite(1);
    master.BlockWrite("master", 6);
    master.Flush();
    master.Close();
  }
  EXPECT_EQ(IoResult(), 0u);
  platform::InterceptExit(true);
  platform::CrashAtOperation(3, true, seed);  // removal, folder, then the search
  {
    std::optional<platform::RenameBatch> batch;
    if (in_batch) batch.emplace();
    EXPECT_EQ(platform::DeleteFile("C:\\STAMM.DAT"), 0u);
    EXPECT_EQ(platform::CreateDirectory("C:\\NEW"), 0u);
    if (batch && flushed) batch->Flush();
    platform::SearchRec rec;
    EXPECT_THROW(platform::FindFirst("C:\\*.*", 0, rec), platform::ProcessExit);
  }
  platform::ResetState();
  const auto master = ReadFile("C:\\STAMM.DAT");
  // A removal undone brings the file back whole.
  if (master) {
    EXPECT_EQ(*master, "master") << seed;
  }
  const std::pair<bool, bool> stayed{!master, platform::DirectoryExists("C:\\NEW")};
  (void)platform::DeleteFile("C:\\STAMM.DAT");
  (void)platform::RemoveDirectory("C:\\NEW");
  return stayed;
}

TEST_F(FaultTest, PowerCutUndoesRemovalsAndNewFoldersOnlyOfABatchNotYetFlushed) {
  std::set<std::pair<bool, bool>> seen;
  for (uint64_t seed = 0; seed < 40; ++seed) {
    const auto stayed = PowerCutAfterRemovalAndFolder(seed, true, false);
    // The disk keeps the changes in their order: the folder made after the
    // removal never stays without it.
    EXPECT_TRUE(stayed.first || !stayed.second) << seed;
    seen.insert(stayed);
    const std::pair<bool, bool> both{true, true};
    EXPECT_EQ(PowerCutAfterRemovalAndFolder(seed, true, true), both) << seed;
    EXPECT_EQ(PowerCutAfterRemovalAndFolder(seed, false, false), both) << seed;
  }
  EXPECT_EQ(seen, (std::set<std::pair<bool, bool>>{{false, false}, {true, false}, {true, true}}));
}

TEST_F(FaultTest, ParsedCrashAndPowerCut) {
  struct Case {
    const char* setting;
    uint64_t n;
    bool power_loss;
    uint64_t seed;
  };
  const Case cases[] = {
      {"crash=3", 3, false, 0},
      {"powerloss=4", 4, true, 0},
      {" PowerLoss = 5 : 77 ; op=9:5", 5, true, 77},
  };
  for (const Case& c : cases) {
    const platform::ParsedFaults parsed = platform::ParseFaults(c.setting);
    ASSERT_TRUE(parsed.faults) << c.setting << ": " << parsed.error;
    EXPECT_EQ(parsed.faults->crash_operation, c.n) << c.setting;
    EXPECT_EQ(parsed.faults->power_loss, c.power_loss) << c.setting;
    EXPECT_EQ(parsed.faults->power_loss_seed, c.seed) << c.setting;
  }
  std::string error;
  ASSERT_TRUE(ParseAndApply("crash=2", error)) << error;
  platform::InterceptExit(true);
  EXPECT_EQ(platform::CreateDirectory("C:\\ONE"), 0u);
  EXPECT_THROW(platform::CreateDirectory("C:\\TWO"), platform::ProcessExit);
  platform::ResetState();
  EXPECT_FALSE(platform::DirectoryExists("C:\\TWO"));
}

}  // namespace
}  // namespace platform_test
