// What a restore replaces is kept first: the data files of the data folder
// become a set in the backup folder of the data drive (C here), under the
// next number no set there has, counted by the state. The kept set gives the
// files back byte for byte through the program's own restore and through
// quartol-backup extract; when keeping fails nothing is replaced; a restore
// into an empty data folder keeps nothing.
#include "backup/keep_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "formats/backup_set_check.h"
#include "formats/text_numbers.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"
#include "tools/lib/backup_tool.h"

namespace backup_test {
namespace {

using runtime::G;
using runtime_test::Contains;
using runtime_test::Dump;
using ui::automation::Script;
using Files = std::map<std::string, std::string>;

class KeepDataTest : public BackupTest {
 protected:
  fs::path DataFolderPath() const { return Drive('C') / "DIVEVAVOR" / "ZELM"; }
  Files Folder() const {
    Files files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(DataFolderPath(), ec))
      files[e.path().filename().string()] = ReadHost(e.path());
    return files;
  }
  // The club's data as they stand: every data file, a journal whose header
  // record carries bytes behind the 14 a backup takes (a set of the backup
  // run would not give those back), and a file that is no data file.
  Files PutOldData() {
    fs::remove_all(DataFolderPath());
    Files files;
    for (const tools::DataFile& f : tools::GenerateDataFiles(30, 77)) files[f.name] = f.content;
    std::string& journal = files.at("ZELMDB.DAT");
    for (size_t i = 20; i < 76 && i < journal.size(); ++i) journal[i] = static_cast<char>(i);
    for (const auto& [name, bytes] : files) WriteFile('C', "DIVEVAVOR/ZELM/" + name, bytes);
    WriteFile('C', "DIVEVAVOR/ZELM/NOTIZ.TXT", "not a data file");
    files.erase("NOTIZ.TXT");
    return files;
  }
  formats::EncodedSet PutSetOnD(int number, uint32_t seed) {
    const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(8, seed));
    const std::string name = formats::SetName(number);
    WriteFile('D', "ZEROV-IZIRIDIV/" + name + ".001", set.archive);
    WriteFile('D', "ZEROV-IZIRIDIV/" + name + ".W01", set.header);
    return set;
  }
  std::vector<std::string> Restore(char drive, const Script& script) {
    return RunScripted(
        script, [drive] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, drive); });
  }
  int LastSetNumber() const {
    const std::string bytes = StateBytes();
    formats::BackupStateView state;
    if (bytes.size() != formats::kBackupStateSize) return -1;
    std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
    return state.LastSetNumber();
  }
  // The members of a set on drive C as quartol-backup extract writes them.
  Files Extracted(int number) const {
    const fs::path out = Drive('C').parent_path() / ("extracted" + std::to_string(number));
    fs::remove_all(out);
    std::vector<tools::Diagnostic> diagnostics;
    const tools::SetPaths paths =
        tools::SetPathsFor(Drive('C') / "ZEROV-IZIRIDIV" / formats::SetName(number));
    EXPECT_TRUE(tools::ExtractSet(paths, out, diagnostics));
    Files files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
      files[e.path().filename().string()] = ReadHost(e.path());
    return files;
  }
  std::vector<std::string> WorkNames() const {
    std::vector<std::string> left;
    for (const std::string& n : SetFolder('C'))
      if (n.starts_with("TMP") || n.starts_with("ALT")) left.push_back(n);
    return left;
  }
};

Script Done(std::string_view set_and_drive) {
  return Script().ExpectText("I9415 " + std::string(set_and_drive)).Press(ui::VK_RETURN);
}

// The whole road: a restore from D over the data keeps them as set 4 (the
// state counted 3), the program restores set 4 from C again, and
// quartol-backup extract reads it; both give the data back byte for byte.
TEST_F(KeepDataTest, TheKeptSetGivesTheDataBackByteForByte) {
  const Files old = PutOldData();
  WriteState(3);
  PutSetOnD(0, 5);
  const auto lines = Restore('D', Done("0 von Laufwerk D"));
  ASSERT_EQ(G.OperationOk, 1) << Dump(lines);
  EXPECT_FALSE(Contains(lines, "I9406")) << Dump(lines);
  EXPECT_EQ(LastSetNumber(), 4);
  EXPECT_EQ(SetFolder('C'), (std::vector<std::string>{"URT00004.001", "URT00004.W01"}));
  EXPECT_TRUE(Extracted(4) == old);

  // The program's own restore of the kept set, chosen on drive C (the only
  // set there); it keeps what it replaces as set 5.
  const auto back = Restore('C', Done("4 von Laufwerk C"));
  ASSERT_EQ(G.OperationOk, 1) << Dump(back);
  Files now = Folder();
  EXPECT_EQ(now.at("NOTIZ.TXT"), "not a data file");
  now.erase("NOTIZ.TXT");
  EXPECT_TRUE(now == old);
  EXPECT_EQ(LastSetNumber(), 5);
  EXPECT_EQ(SetFolder('C').size(), 4u);
}

// Keeping fails (the data drive full, a data file held by another program,
// a read error): message 9406 names the set, the restore ends as not
// carried out (9408), no data file changes, and neither the state nor the
// backup folder keep a trace of it.
TEST_F(KeepDataTest, WhenKeepingFailsNothingIsReplaced) {
  const struct {
    const char* what;
    std::function<void(platform::DriveFaults&)> fault;
  } cases[] = {
      {"disk full", [](platform::DriveFaults& f) { f.full_after = 3000; }},
      {"a data file in use",
       [](platform::DriveFaults& f) { f.in_use.push_back("C:\\DIVEVAVOR\\ZELM\\KASSE.DAT"); }},
      {"a data file unreadable",
       [](platform::DriveFaults& f) { f.read_error.push_back("C:\\DIVEVAVOR\\ZELM\\ZELMDB.IX2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Files old = PutOldData();
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    WriteState(3);
    PutSetOnD(0, 5);
    platform::DriveFaults f;
    c.fault(f);
    platform::SetDriveFaults('C', f);
    const auto lines =
        Restore('D', Script()
                         .ExpectText("I9406 4 auf Laufwerk C im Ordner ZEROV-IZIRIDIV")
                         .Press(ui::VK_RETURN)
                         .ExpectText("I9408")
                         .Press(ui::VK_RETURN));
    platform::ApplyFaults({});
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    Files now = Folder();
    now.erase("NOTIZ.TXT");
    EXPECT_TRUE(now == old);
    EXPECT_EQ(LastSetNumber(), 3);
    EXPECT_EQ(SetFolder('C'), std::vector<std::string>{});
  }
}

// Where a kept set goes, and what it holds, for data folders of several
// shapes: empty (nothing kept, nothing written to the backup folder), a
// folder without STAMM.DAT (kept with an empty one, so that a restore takes
// the set), and a backup folder where the next number is taken (passed
// over: no set is ever replaced).
TEST_F(KeepDataTest, WhatIsKeptAndUnderWhichNumber) {
  const struct {
    const char* what;
    bool data;
    bool without_master;
    int state;
    std::vector<int> sets_on_c;  // already there
    int kept;                    // 0: nothing kept
  } cases[] = {
      {"empty data folder", false, false, 0, {}, 0},
      {"data, no state counted", true, false, 0, {}, 1},
      {"STAMM.DAT missing", true, true, 6, {}, 7},
      {"next numbers taken", true, false, 1, {2, 3}, 4},
      {"after 9999", true, false, 9999, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    fs::remove_all(DataFolderPath());
    MakeFolder('C', "DIVEVAVOR/ZELM");
    Files old;
    if (c.data) old = PutOldData();
    if (c.without_master) {
      fs::remove(DataFolderPath() / "STAMM.DAT");
      old.erase("STAMM.DAT");
    }
    WriteState(c.state);
    const formats::EncodedSet other = ExpectedSet(tools::GenerateDataFiles(3, 9));
    for (int n : c.sets_on_c) {
      WriteFile('C', "ZEROV-IZIRIDIV/" + formats::SetName(n) + ".001", other.archive);
      WriteFile('C', "ZEROV-IZIRIDIV/" + formats::SetName(n) + ".W01", other.header);
    }
    const backup::KeepResult r = backup::KeepDataFiles({});
    Files now = Folder();
    now.erase("NOTIZ.TXT");
    EXPECT_TRUE(now == old) << "keeping changes no data file";
    if (c.kept == 0) {
      EXPECT_EQ(r.kind, backup::KeepResult::Kind::kNothingToKeep);
      EXPECT_FALSE(fs::exists(Drive('C') / "ZEROV-IZIRIDIV"));
      EXPECT_EQ(LastSetNumber(), c.state);
      continue;
    }
    ASSERT_EQ(r.kind, backup::KeepResult::Kind::kKept) << r.code;
    EXPECT_EQ(r.number, c.kept);
    EXPECT_EQ(r.drive, 'C');
    EXPECT_TRUE(formats::StateCountsSet(LastSetNumber(), c.kept)) << LastSetNumber();
    Files want = old;
    if (c.without_master) want["STAMM.DAT"] = "";
    EXPECT_TRUE(Extracted(c.kept) == want);
    for (int n : c.sets_on_c)
      EXPECT_TRUE(ReadHost(SetFolderFile('C', formats::SetName(n) + ".001")) == other.archive);
    EXPECT_EQ(WorkNames(), std::vector<std::string>{});
  }
}

// Every file operation of a restore over data failing in turn, from the
// first operation of the keep to the first of the restore's own writing:
// either the set is kept whole and counted (and the restore goes on) or the
// run says so and leaves the data, the state and the backup folder as they
// were.
TEST_F(KeepDataTest, FaultSweepOverTheKeep) {
  const Files old = PutOldData();
  PutSetOnD(0, 5);
  constexpr uint32_t kCodes[] = {5, 21, 23, 32, 112, 1117};
  bool fired = true;
  int kept = 0, refused = 0;
  for (uint64_t n = 1; fired && n < 400; ++n) {
    const uint32_t code = kCodes[n % std::size(kCodes)];
    SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code));
    PutOldData();
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    WriteState(2);
    platform::FailNthOperation(n, code);
    const backup::KeepResult r = backup::KeepDataFiles({});
    fired = platform::NthOperationFired();
    platform::ApplyFaults({});
    Files now = Folder();
    now.erase("NOTIZ.TXT");
    EXPECT_TRUE(now == old);
    EXPECT_EQ(WorkNames(), std::vector<std::string>{});
    if (r.kind == backup::KeepResult::Kind::kKept) {
      ++kept;
      EXPECT_EQ(LastSetNumber(), 3);
      EXPECT_TRUE(Extracted(3) == old);
    } else {
      ++refused;
      EXPECT_EQ(r.kind, backup::KeepResult::Kind::kFailed);
      EXPECT_EQ(LastSetNumber(), 2);
      EXPECT_FALSE(fs::exists(SetFolderFile('C', "URT00003.W01")));
    }
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_FALSE(fired);
  EXPECT_GT(refused, 20);
  EXPECT_GT(kept, 0);
}

}  // namespace
}  // namespace backup_test
