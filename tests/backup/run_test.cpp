// The backup window and the backup run: sets written byte for byte as the
// tool writes them, the state file, progress, free space, messages, a fault
// sweep over a whole run, crash and power-cut sweeps, and the leftovers of
// interrupted runs that the next run clears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/text_numbers.h"
#include "platform/errors.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"
#include "tests/backup/wrapped_backend.h"

namespace backup_test {
namespace {

using runtime::G;
using runtime_test::Contains;
using runtime_test::Dump;
using ui::automation::Script;

// The texts of the message dialogs of a transcript, for failure output.
std::string Messages(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) {
    const size_t at = l.find("\"name\":\"Label1\"");
    if (l.find("\"ev\":\"show\"") != std::string::npos && at != std::string::npos)
      out += l.substr(at, 60) + "\n";
  }
  return out;
}

class RunTest : public BackupTest {
 protected:
  void ExpectBackupOutcome(const std::vector<tools::DataFile>& files,
                           const std::vector<std::string>& lines, const std::string& struck,
                           const std::string& old_archive, const std::string& old_header);
};

TEST_F(RunTest, WritesTheSetAndCountsIt) {
  const struct {
    const char* what;
    int32_t last;  // -1: no state file
    int written;
    int32_t kept;
    size_t records;
  } cases[] = {
      {"first set, no state file", -1, 1, 1, 3},
      {"set 12", 11, 12, 12, 1000},
      {"end of the range", 9998, 9999, 1, 1},
      {"state beyond the range", 9999, 1, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    if (c.last >= 0) WriteState(c.last);
    const auto files = tools::GenerateDataFiles(c.records, 3);
    WriteData(files);
    const std::string param =
        std::to_string(c.written) + " auf Laufwerk D im Ordner ZEROV-IZIRIDIV";
    const auto lines = Backup('D', ConfirmResult("I9410 " + param));
    EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
    EXPECT_EQ(G.BackupPending, 0);
    const formats::EncodedSet want = ExpectedSet(files);
    const std::string name = formats::SetName(c.written);
    EXPECT_TRUE(ReadHost(SetFolderFile('D', name + ".001")) == want.archive);
    EXPECT_TRUE(ReadHost(SetFolderFile('D', name + ".W01")) == want.header);
    EXPECT_EQ(SetFolder('D'), (std::vector<std::string>{name + ".001", name + ".W01"}));
    formats::BackupStateView state;
    const std::string bytes = StateBytes();
    ASSERT_EQ(bytes.size(), formats::kBackupStateSize);
    std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
    EXPECT_EQ(state.LastSetNumber(), c.kept);
    EXPECT_TRUE(Contains(lines, "100 % gesichert"));
    EXPECT_TRUE(Contains(lines, "Datensicherung schreiben") || Contains(lines, "U2301"));
  }
}

// The progress total of the set header; the display never passes 100 %.
TEST_F(RunTest, ProgressTotals) {
  const struct {
    size_t kasse_records;  // the ten other members are empty and count 1 each
    uint16_t total;
  } cases[] = {{240, 2}, {89, 1}, {0, 1}, {1490, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kasse_records);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    MakeFolder('C', "DIVEVAVOR/ZELM");
    std::vector<tools::DataFile> files;
    for (const formats::BackupMemberLayout& s : formats::kStandardBackupMembers)
      files.push_back({std::string(s.name),
                       s.name == "KASSE.DAT" ? std::string(c.kasse_records * 65, '\x01') : ""});
    WriteData(files);
    WriteState(0);
    const auto lines = Backup('D', ConfirmResult("I9410 1 auf"));
    const std::string header = ReadHost(SetFolderFile('D', "URT00001.W01"));
    ASSERT_EQ(header.size(), formats::kSetHeaderSize) << Dump(lines);
    EXPECT_EQ(static_cast<uint8_t>(header[6]) | (static_cast<uint8_t>(header[7]) << 8), c.total);
    EXPECT_EQ(backup::Backup.ProgressTotal, c.total);
    for (const std::string& l : lines) EXPECT_EQ(l.find("101 % gesichert"), std::string::npos);
    EXPECT_EQ(backup::Backup.ProgressPercent, 100);
  }
}

// Exactly 15,008,912 free bytes are enough; one byte less asks for another
// medium: retry, another drive or cancel.
TEST_F(RunTest, FreeSpaceBoundary) {
  MapDrive('E');
  LoadCatalog(runtime_test::StandardRecords());
  const auto files = tools::GenerateDataFiles(2, 1);
  const struct {
    const char* what;
    uint64_t free;
    Script script;
    char set_drive;  // where the set landed, 0 = nowhere
  } cases[] = {
      {"exactly enough", 15'008'912, ConfirmResult("I9410 1 auf Laufwerk D"), 'D'},
      {"one byte short, cancelled", 15'008'911,
       Script()
           .ExpectText("E9403")
           .Press(ui::VK_RETURN)
           .ExpectText("I9414 D")
           .Press(ui::VK_ESCAPE)
           .ExpectText("I9406")
           .Press(ui::VK_RETURN),
       0},
      {"one byte short, other drive", 15'008'911,
       Script()
           .ExpectText("E9403")
           .Press(ui::VK_RETURN)
           .ExpectText("I9414 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Type("Edit1", "E")
           .Click("ok")
           .ExpectText("I9410 1 auf Laufwerk E")
           .Press(ui::VK_RETURN),
       'E'},
      {"one byte short, question escaped", 15'008'911,
       Script()
           .ExpectText("E9403")
           .Press(ui::VK_RETURN)
           .ExpectText("I9414 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Press(ui::VK_ESCAPE)
           .ExpectText("I9406")
           .Press(ui::VK_RETURN),
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (char d : {'D', 'E'}) fs::remove_all(Drive(d) / "ZEROV-IZIRIDIV");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    WriteData(files);
    platform::DriveFaults full;
    full.free_space = c.free;
    platform::SetDriveFaults('D', full);
    const auto lines = Backup('D', c.script);
    EXPECT_EQ(G.OperationOk, c.set_drive != 0 ? 1 : 0) << Dump(lines);
    for (char d : {'D', 'E'}) {
      const std::vector<std::string> want =
          d == c.set_drive ? std::vector<std::string>{"URT00001.001", "URT00001.W01"}
                           : std::vector<std::string>{};
      EXPECT_EQ(SetFolder(d), want) << d;
    }
    platform::ApplyFaults({});  // no simulated faults from here on
  }
}

TEST_F(RunTest, MissingAndOddDataFiles) {
  const struct {
    const char* what;
    const char* missing;  // file left out
    std::string extra;    // appended to KASSE.DAT
    Script script;
    bool ok;
  } cases[] = {
      {"STAMM.DAT missing", "STAMM.DAT", "",
       Script()
           .ExpectText("E9404 STAMM.DAT")
           .Press(ui::VK_RETURN)
           .ExpectText("I9406 1 auf Laufwerk D")
           .Press(ui::VK_RETURN),
       false},
      {"ERRTEXT.DAT missing", "ERRTEXT.DAT", "", ConfirmResult("I9410 1 auf"), true},
      {"partial last record", "", "part", ConfirmResult("I9410 1 auf"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    MakeFolder('C', "DIVEVAVOR/ZELM");
    std::vector<tools::DataFile> files;
    for (tools::DataFile& f : tools::GenerateDataFiles(5, 2)) {
      if (f.name == c.missing) continue;
      if (f.name == "KASSE.DAT") f.content += c.extra;
      files.push_back(f);
    }
    WriteData(files);
    const auto lines = Backup('D', c.script);
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    if (!c.ok) {
      EXPECT_TRUE(SetFolder('D').empty());
      continue;
    }
    if (std::string(c.missing) == "ERRTEXT.DAT") {
      files.push_back({"ERRTEXT.DAT", ""});
      EXPECT_TRUE(fs::exists(Drive('C') / "DIVEVAVOR" / "ZELM" / "ERRTEXT.DAT"));
    }
    const formats::EncodedSet want = ExpectedSet(files);
    EXPECT_TRUE(ReadHost(SetFolderFile('D', "URT00001.001")) == want.archive);
    EXPECT_TRUE(ReadHost(SetFolderFile('D', "URT00001.W01")) == want.header);
  }
}

// A short state file is made anew; one that is there but cannot be read ends
// the run, since numbering from 1 again would let new sets replace older ones.
TEST_F(RunTest, BackupStateFileShortOrUnreadable) {
  const auto files = tools::GenerateDataFiles(2, 5);
  WriteData(files);
  const struct {
    const char* what;
    std::string state;  // bytes of ss.dat
    bool unreadable;
    bool ok;
    const char* message;
  } cases[] = {
      {"short", std::string(10, '\x07'), false, true, "I9410 1 auf Laufwerk D"},
      {"empty", "", false, true, "I9410 1 auf Laufwerk D"},
      {"unreadable", std::string("\x05\0\0\0", 4) + std::string(20, '\0'), true, false, "I9406"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    WriteFile('C', "DIVEVAVOR/ss.dat", c.state);
    if (c.unreadable) {
      platform::DriveFaults faults;
      faults.read_error = {"\\DIVEVAVOR\\ss.dat"};
      platform::SetDriveFaults('C', faults);
    }
    const auto lines = Backup('D', ConfirmResult(c.message));
    platform::ApplyFaults({});  // no simulated faults from here on
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    EXPECT_EQ(SetFolder('D').size(), c.ok ? 2u : 0u);
    if (c.ok) {
      EXPECT_EQ(StateBytes(), std::string("\x01", 1) + std::string(23, '\0'));
    } else {
      EXPECT_EQ(StateBytes(), c.state);
    }
  }
}

// The warning of the window shows when the set would lie on the data drive.
TEST_F(RunTest, SameDriveWarning) {
  const auto files = tools::GenerateDataFiles(1, 4);
  for (char drive : {'C', 'D'}) {
    SCOPED_TRACE(drive);
    WriteData(files);
    bool visible = false;
    const auto lines = RunScripted(ConfirmResult("I9410"), [&] {
      // The person sees the warning while the message is up.
      backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, drive);
    });
    for (const std::string& l : lines)
      if (l.find("Label4") != std::string::npos && l.find("T9901T9904") != std::string::npos &&
          l.find("\"visible\":true") != std::string::npos)
        visible = true;
    EXPECT_EQ(visible, drive == 'C') << Dump(lines);
    EXPECT_EQ(G.OperationOk, 1);
  }
}

// Restore mode on a drive without a backup folder: nothing to choose, the
// user gives up, and the window reports the restore as pending.
TEST_F(RunTest, RestoreModeWithoutSetsIsPending) {
  const auto lines =
      RunScripted(Script()
                      .ExpectText("I9407 D")
                      .Press(ui::VK_RETURN)
                      .ExpectText("I9910 D")
                      .Press(ui::VK_ESCAPE)
                      .ExpectText("I9408")
                      .Press(ui::VK_RETURN),
                  [] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D'); });
  EXPECT_EQ(G.OperationOk, 0);
  EXPECT_EQ(G.BackupPending, 1);
}

// The nth file operation of a whole backup fails (open, read, write, seek,
// size, flush, close, delete, rename, folder, search), with the codes a real
// PC gives in turn. What each run promises is ExpectBackupOutcome's.
TEST_F(RunTest, FaultSweepOverAWholeRun) {
  const auto files = tools::GenerateDataFiles(12, 8);
  const std::string old_archive = "older set 12, archive";
  const std::string old_header = "older set 12, header";
  constexpr uint32_t kCodes[] = {5, 21, 23, 32, 112, 1117};
  int n = 1;
  for (; n < 1000; ++n) {
    const uint32_t code = kCodes[static_cast<size_t>(n) % std::size(kCodes)];
    SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code));
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    WriteData(files);
    WriteState(11);
    WriteFile('D', "ZEROV-IZIRIDIV/URT00012.001", old_archive);
    WriteFile('D', "ZEROV-IZIRIDIV/URT00012.W01", old_header);
    backup::ResetState();
    bool fired = false;
    std::string struck;
    const auto lines = RunConfirming([&] {
      platform::FailNthOperation(static_cast<uint64_t>(n), code);
      backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D');
      fired = platform::NthOperationFired();
      struck = platform::NthOperationStruck();
      platform::ApplyFaults({});  // no simulated faults from here on
    });
    SCOPED_TRACE("struck: " + struck);
    ExpectBackupOutcome(files, lines, struck, old_archive, old_header);
    if (!fired) break;
  }
  EXPECT_LT(n, 1000) << "the sweep did not reach the end of the run";
  EXPECT_GT(n, 20);
}

// What a backup of files as set 12 over an older set 12 (old_archive,
// old_header) promises whatever operation failed (struck, "" for none). A
// run that reports success (9410) has written the set whole under its names
// and the state counts it; the older set may stay behind under ALT names
// only then, and the next backup clears them. A run that reports failure
// (9406) leaves the older set as it was and the state not counting set 12.
// A failure to write, flush or close a file of the new set or the state
// record, or to give it its name, is never reported as success. The data
// files are never touched, and no state record in work is left.
void RunTest::ExpectBackupOutcome(const std::vector<tools::DataFile>& files,
                                  const std::vector<std::string>& lines, const std::string& struck,
                                  const std::string& old_archive, const std::string& old_header) {
  {
    const bool ok = G.OperationOk == 1;
    // The message number stands in the caption even when a catalog read failed.
    EXPECT_TRUE(Contains(lines, ok ? "(9410)" : "(9406)")) << Messages(lines);
    EXPECT_FALSE(Contains(lines, ok ? "(9406)" : "(9410)")) << Messages(lines);
    const std::string upper = base::UpperAscii(struck);
    const bool writes_the_set = (upper.starts_with("WRITE ") || upper.starts_with("FLUSH ") ||
                                 upper.starts_with("CLOSE ") || upper.starts_with("RENAME ")) &&
                                (upper.find("\\TMP0") != std::string::npos ||
                                 upper.find("\\SS.DAT.$$$") != std::string::npos);
    if (writes_the_set) {
      EXPECT_FALSE(ok) << "a failure writing the set reported as success";
    }
    for (const tools::DataFile& f : files)
      EXPECT_TRUE(ReadHost(Drive('C') / "DIVEVAVOR" / "ZELM" / f.name) == f.content) << f.name;
    std::vector<std::string> folder = SetFolder('D');
    // When deleting the older set fails after the new one took its names,
    // the older set stays behind under ALT names: the run still succeeded.
    if (ok) std::erase_if(folder, [](const std::string& f) { return f.starts_with("ALT"); });
    EXPECT_EQ(folder, (std::vector<std::string>{"URT00012.001", "URT00012.W01"}));
    formats::BackupStateView state;
    const std::string bytes = StateBytes();
    if (bytes.size() == formats::kBackupStateSize)
      std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
    if (ok) {
      const formats::EncodedSet want = ExpectedSet(files);
      EXPECT_TRUE(ReadHost(SetFolderFile('D', "URT00012.001")) == want.archive);
      EXPECT_TRUE(ReadHost(SetFolderFile('D', "URT00012.W01")) == want.header);
      EXPECT_EQ(state.LastSetNumber(), 12);
    } else {
      EXPECT_EQ(ReadHost(SetFolderFile('D', "URT00012.001")), old_archive);
      EXPECT_EQ(ReadHost(SetFolderFile('D', "URT00012.W01")), old_header);
      EXPECT_NE(state.LastSetNumber(), 12);
    }
    EXPECT_FALSE(fs::exists(Drive('C') / "DIVEVAVOR" / "ss.dat.$$$"));
    if (ok && folder.size() != SetFolder('D').size()) {
      // The next backup finishes the replacement before it writes set 13.
      RestartProcess();
      RunConfirming([] { backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D'); });
      EXPECT_EQ(G.OperationOk, 1);
      EXPECT_EQ(SetFolder('D'), (std::vector<std::string>{"URT00012.001", "URT00012.W01",
                                                          "URT00013.001", "URT00013.W01"}));
    }
  }
}

// ---- Crashes and power cuts ----------------------------------------------------

// Every file of the backup folder of a drive by name, with its bytes; a
// folder inside it shows as "/".
using FolderFiles = std::map<std::string, std::string>;

struct SweepStart;

class CrashTest : public RunTest {
 protected:
  // Data of a few records in three files, the others empty, so that a set
  // takes three blocks and a sweep over a whole run stays quick.
  static std::vector<tools::DataFile> SmallData(uint32_t seed) {
    std::vector<tools::DataFile> files = tools::GenerateDataFiles(3, seed);
    for (tools::DataFile& f : files) {
      for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
        if (m.name != f.name) continue;
        const size_t keep = m.name == "STAMM.DAT"    ? 1
                            : m.name == "KASSE.DAT"  ? 3
                            : m.name == "ZELMDB.DAT" ? 2
                                                     : 0;
        f.content.resize(std::min(f.content.size(), keep * m.record_size));
      }
    }
    return files;
  }

  FolderFiles Folder(char drive) const {
    FolderFiles out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Drive(drive) / "ZEROV-IZIRIDIV", ec))
      out[e.path().filename().string()] = e.is_directory() ? "/" : ReadHost(e.path());
    return out;
  }
  void PutFolder(char drive, const FolderFiles& files) {
    fs::remove_all(Drive(drive) / "ZEROV-IZIRIDIV");
    MakeFolder(drive, "ZEROV-IZIRIDIV");
    for (const auto& [name, bytes] : files) {
      if (bytes == "/")
        MakeFolder(drive, "ZEROV-IZIRIDIV/" + name);
      else
        WriteFile(drive, "ZEROV-IZIRIDIV/" + name, bytes);
    }
  }
  // LastSetNumber of the state file; -1 when it holds no whole record.
  int32_t LastSet() const {
    const std::string bytes = StateBytes();
    if (bytes.size() != formats::kBackupStateSize) return -1;
    formats::BackupStateView state;
    std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
    return state.LastSetNumber();
  }
  // Every set under the set's names in the folder is whole: both files there
  // and accepted by the set checker.
  void ExpectEverySetSound(const FolderFiles& folder) {
    for (const auto& [name, bytes] : folder) {
      if (formats::SetNumberInFileName(name, formats::kSetPrefix, formats::kArchiveExtension) < 0)
        continue;
      const std::string header_name = name.substr(0, formats::kSetNameLength) + ".W01";
      ASSERT_TRUE(folder.contains(header_name)) << name;
      const formats::SetCheck check = formats::CheckBackupSet(folder.at(header_name), bytes);
      EXPECT_TRUE(check.ok()) << name << ": " << (check.ok() ? "" : check.faults.front());
    }
    for (const auto& [name, bytes] : folder) {
      if (formats::SetNumberInFileName(name, formats::kSetPrefix, formats::kSetHeaderExtension) >=
          0) {
        EXPECT_TRUE(folder.contains(name.substr(0, formats::kSetNameLength) + ".001")) << name;
      }
    }
  }
  void Sweep(const SweepStart& start, const std::vector<tools::DataFile>& files, bool power_cut,
             uint64_t seed, bool full_backup_after);
  static std::string Names(const FolderFiles& folder) {
    std::string names;
    for (const auto& [f, b] : folder) names += f + " ";
    return names;
  }
  // A backup onto drive D in this process; crash_at > 0 arms a crash (or a
  // power cut) at that file operation, fail_at > 0 a failure (access
  // denied) at that one. STAMM.DAT in use makes the run end right after it
  // cleared the leftovers. Returns whether the crash struck; failed tells
  // whether the failure did.
  bool RunOnce(uint64_t crash_at, bool power_cut, uint64_t seed, bool stamm_in_use,
               uint64_t fail_at = 0, bool* failed = nullptr) {
    RestartProcess();
    if (stamm_in_use) {
      platform::DriveFaults faults;
      faults.in_use = {"\\DIVEVAVOR\\ZELM\\STAMM.DAT"};
      platform::SetDriveFaults('C', faults);
    }
    bool crashed = false;
    RunConfirming([&] {
      if (crash_at > 0) platform::CrashAtOperation(crash_at, power_cut, seed);
      if (fail_at > 0) platform::FailNthOperation(fail_at, platform::kErrAccessDenied);
      try {
        backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D');
      } catch (const platform::ProcessExit& e) {
        EXPECT_TRUE(e.crashed);
        crashed = true;
      }
      EXPECT_EQ(crashed, platform::CrashFired());
      if (failed != nullptr) *failed = platform::NthOperationFired();
    });
    if (!crashed && stamm_in_use) {
      EXPECT_EQ(G.OperationOk, 0);
    }
    return crashed;
  }
  // Writes the start, lets one backup end as armed (see RunOnce) and checks
  // what it and the runs after it leave (see Sweep). Returns whether the
  // crash struck.
  bool EndAndGoOn(const SweepStart& start, const std::vector<tools::DataFile>& files,
                  uint64_t crash_at, bool power_cut, uint64_t seed, bool full_backup_after,
                  uint64_t fail_at = 0, bool* failed = nullptr);
};

// Where a sweep starts: the state and the backup folder.
struct SweepStart {
  const char* what;
  int32_t last;  // -1: no state file
  FolderFiles folder;
};

// A backup ends at the nth file operation, killed or by a power cut, for
// n = 1, 2, ... until the run completes before it; then the next runs start.
// Right after the end the state counts the new set only when it is whole
// under its names. A next run that ends right after clearing the leftovers
// leaves the folder as it was, or with the new set whole under its names,
// never an older set lost; with full_backup_after, a backup after it writes
// the set an uninterrupted run writes and every set on the drive is sound.
void CrashTest::Sweep(const SweepStart& start, const std::vector<tools::DataFile>& files,
                      bool power_cut, uint64_t seed, bool full_backup_after) {
  uint64_t n = 1;
  for (; n < 1000; ++n) {
    SCOPED_TRACE(n);
    const bool ended = EndAndGoOn(start, files, n, power_cut, seed, full_backup_after);
    if (::testing::Test::HasFailure() || !ended) break;
  }
  EXPECT_LT(n, 1000u) << "the sweep did not reach the end of the run";
  EXPECT_GT(n, 20u);
}

bool CrashTest::EndAndGoOn(const SweepStart& start, const std::vector<tools::DataFile>& files,
                           uint64_t crash_at, bool power_cut, uint64_t seed, bool full_backup_after,
                           uint64_t fail_at, bool* failed) {
  const formats::EncodedSet fresh = ExpectedSet(files);
  const int32_t last = start.last < 0 ? 0 : start.last;
  const int written = formats::SetNumberToWrite(last);
  const std::string name = formats::SetName(written);
  FolderFiles counted = start.folder;  // the folder with the new set counted
  counted[name + ".001"] = fresh.archive;
  counted[name + ".W01"] = fresh.header;
  // A new set that took its names where no older set of its number was stays,
  // whole, when the end came before the state counted it.
  const bool no_older =
      !start.folder.contains(name + ".001") && !start.folder.contains(name + ".W01");

  fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
  fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
  WriteData(files);
  if (start.last >= 0) WriteState(start.last);
  if (start.folder.empty())
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
  else
    PutFolder('D', start.folder);
  const bool ended = RunOnce(crash_at, power_cut, seed, false, fail_at, failed);

  // The state never counts a set that is not whole under its names.
  const int32_t after = LastSet();
  if (after != -1 && after != last) {
    EXPECT_TRUE(formats::StateCountsSet(after, written)) << after;
    EXPECT_TRUE(ReadHost(SetFolderFile('D', name + ".001")) == fresh.archive);
    EXPECT_TRUE(ReadHost(SetFolderFile('D', name + ".W01")) == fresh.header);
  }

  // The next run clears the leftovers and stops.
  RunOnce(0, false, 0, true);
  const bool is_counted = formats::StateCountsSet(LastSet(), written);
  if (!is_counted) {
    EXPECT_EQ(LastSet(), last);
  }
  const FolderFiles cleared = Folder('D');
  EXPECT_TRUE(is_counted ? cleared == counted
                         : cleared == start.folder || (no_older && cleared == counted))
      << (is_counted ? "counted" : "not counted") << "; left: " << Names(cleared);
  EXPECT_FALSE(fs::exists(Drive('C') / "DIVEVAVOR" / "ss.dat.$$$"));
  for (const tools::DataFile& f : files)
    EXPECT_TRUE(ReadHost(Drive('C') / "DIVEVAVOR" / "ZELM" / f.name) == f.content) << f.name;

  // A backup after it does what an uninterrupted one does.
  if (full_backup_after) {
    const int next = formats::SetNumberToWrite(LastSet());
    RunOnce(0, false, 0, false);
    EXPECT_EQ(G.OperationOk, 1);
    FolderFiles want = cleared;
    want[formats::SetName(next) + ".001"] = fresh.archive;
    want[formats::SetName(next) + ".W01"] = fresh.header;
    const FolderFiles done = Folder('D');
    EXPECT_TRUE(done == want) << next << "; left: " << Names(done);
    EXPECT_TRUE(formats::StateCountsSet(LastSet(), next)) << LastSet();
    ExpectEverySetSound(done);
  }
  return ended;
}

TEST_F(CrashTest, AKilledRunLeavesEverySetWhole) {
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const formats::EncodedSet oldest = ExpectedSet(SmallData(5));
  const SweepStart starts[] = {
      {"replacing a whole older set of its number",
       11,
       {{"URT00011.001", oldest.archive},
        {"URT00011.W01", oldest.header},
        {"URT00012.001", older.archive},
        {"URT00012.W01", older.header}}},
      {"first set, no state file, no folder", -1, {}},
      {"an older set of its number without header", 11, {{"URT00012.001", older.archive}}},
      {"an older set of its number without archive", 11, {{"URT00012.W01", older.header}}},
      {"set 9999 replacing an older one",
       9998,
       {{"URT09999.001", older.archive}, {"URT09999.W01", older.header}}},
  };
  for (const SweepStart& start : starts) {
    SCOPED_TRACE(start.what);
    Sweep(start, SmallData(8), false, 0, true);
    if (HasFailure()) return;
  }
}

// The same with the power gone: what was written since the last flush is
// kept, lost or cut short as the seed says. The new set's files are flushed
// before they take its names, and the state record before it replaces the
// state file.
TEST_F(CrashTest, APowerCutLeavesEverySetWhole) {
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const formats::EncodedSet oldest = ExpectedSet(SmallData(5));
  const SweepStart start = {"replacing a whole older set of its number",
                            11,
                            {{"URT00011.001", oldest.archive},
                             {"URT00011.W01", oldest.header},
                             {"URT00012.001", older.archive},
                             {"URT00012.W01", older.header}}};
  for (uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Sweep(start, SmallData(8), true, seed, seed == 1);
    if (HasFailure()) return;
  }
  // Without a state file the run creates one: it is on the disk before the
  // set is written.
  Sweep({"first set, no state file, no folder", -1, {}}, SmallData(8), true, 4, false);
}

// A file operation near the end fails, and the run, putting things back,
// is killed a few operations later: undoing the renames and deleting the set
// in work leave nothing that the next run could take for something else.
TEST_F(CrashTest, AKilledRunThatWasPuttingThingsBack) {
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const SweepStart starts[] = {
      {"replacing a whole older set of its number",
       11,
       {{"URT00012.001", older.archive}, {"URT00012.W01", older.header}}},
      {"an older set of its number without header", 11, {{"URT00012.001", older.archive}}},
      {"first set", 0, {}},
  };
  const auto files = SmallData(8);
  for (const SweepStart& start : starts) {
    SCOPED_TRACE(start.what);
    // The number of file operations of the whole run: the last one that can
    // fail.
    uint64_t low = 1, high = 1000;
    while (low + 1 < high) {
      const uint64_t mid = (low + high) / 2;
      bool failed = false;
      EndAndGoOn(start, files, 0, false, 0, false, mid, &failed);
      (failed ? low : high) = mid;
    }
    ASSERT_GT(low, 30u);
    // The set is complete on the disk from some 16 operations before the end:
    // failures from there on undo renames.
    for (uint64_t m = low - 16; m <= low; ++m) {
      for (uint64_t k = 1; k <= 6; ++k) {
        SCOPED_TRACE("failure at " + std::to_string(m) + ", end " + std::to_string(k) + " later");
        const bool ended = EndAndGoOn(start, files, m + k, false, 0, false, m);
        if (HasFailure()) return;
        if (!ended) break;
      }
    }
  }
}

// A leftover that cannot be cleared (its file is open elsewhere) ends the
// run before it writes anything: going on would let the state move past a
// set whose older files still wait beside it. The next run clears it.
TEST_F(CrashTest, ALeftoverThatCannotBeClearedEndsTheRun) {
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const auto files = SmallData(8);
  const formats::EncodedSet fresh = ExpectedSet(files);
  const struct {
    const char* what;
    int32_t last;
    FolderFiles before;
    FolderFiles stopped;  // what the stopped run leaves
    FolderFiles done;     // what the next backup leaves
  } rows[] = {
      {"older header of a counted set cannot be deleted",
       12,
       {{"ALT00012.W01", older.header},
        {"URT00012.001", fresh.archive},
        {"URT00012.W01", fresh.header}},
       {{"ALT00012.W01", older.header},
        {"URT00012.001", fresh.archive},
        {"URT00012.W01", fresh.header}},
       {{"URT00012.001", fresh.archive},
        {"URT00012.W01", fresh.header},
        {"URT00013.001", fresh.archive},
        {"URT00013.W01", fresh.header}}},
      {"older set cannot be put back",
       11,
       {{"ALT00012.001", older.archive},
        {"ALT00012.W01", older.header},
        {"URT00012.001", fresh.archive},
        {"URT00012.W01", fresh.header}},
       {{"ALT00012.001", older.archive}, {"ALT00012.W01", older.header}},
       {{"URT00012.001", fresh.archive}, {"URT00012.W01", fresh.header}}},
  };
  WriteData(files);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    PutFolder('D', row.before);
    WriteState(row.last);
    RestartProcess();
    platform::DriveFaults faults;
    faults.in_use = {"\\ZEROV-IZIRIDIV\\ALT00012.W01"};
    platform::SetDriveFaults('D', faults);
    const auto lines =
        RunConfirming([] { backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D'); });
    EXPECT_EQ(G.OperationOk, 0);
    EXPECT_TRUE(Contains(lines, "(9406)")) << Messages(lines);
    EXPECT_FALSE(Contains(lines, "% gesichert"));
    EXPECT_TRUE(Folder('D') == row.stopped) << Names(Folder('D'));
    EXPECT_EQ(LastSet(), row.last);

    RunOnce(0, false, 0, false);
    EXPECT_EQ(G.OperationOk, 1);
    EXPECT_TRUE(Folder('D') == row.done) << Names(Folder('D'));
  }
}

// Leftovers of interrupted runs as the next backup finds them, and what it
// leaves before it writes its own set. Files by token: O is the older set's
// file of that extension, N the newer set's, X a file of someone else's, /
// a folder. Each row is also ended at every step of the clearing in turn: the
// run after it finishes the job the same way.
TEST_F(CrashTest, TheNextRunClearsTheLeftovers) {
  using Files = std::vector<std::pair<std::string, char>>;
  const struct {
    const char* what;
    int32_t last;
    Files before;
    Files after;
  } rows[] = {
      {"older set moved aside, nothing else",
       11,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"new set whole and counted",
       12,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"URT00012.W01", 'N'}},
       {{"URT00012.001", 'N'}, {"URT00012.W01", 'N'}}},
      {"new set whole, not counted",
       11,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"URT00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"new set half counted: its header is missing",
       12,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"set in work only",
       11,
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}, {"TMP00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"set in work, its archive cut short", 11, {{"TMP00012.001", 'X'}}, {}},
      {"new archive renamed, no older set", 11, {{"URT00012.001", 'N'}, {"TMP00012.W01", 'N'}}, {}},
      {"new archive renamed over a moved-aside set",
       11,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"older archive moved aside, its header not yet",
       11,
       {{"ALT00012.001", 'O'}, {"URT00012.W01", 'O'}, {"TMP00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"older set without header, new set whole, not counted",
       11,
       {{"ALT00012.001", 'O'}, {"URT00012.001", 'N'}, {"URT00012.W01", 'N'}},
       {{"URT00012.001", 'O'}}},
      {"older set without header, new archive renamed",
       11,
       {{"ALT00012.001", 'O'}, {"URT00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}}},
      {"older set without archive, new set whole, not counted",
       11,
       {{"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"URT00012.W01", 'N'}},
       {{"URT00012.W01", 'O'}}},
      {"older header left by a counted run whose deletion failed",
       12,
       {{"ALT00012.W01", 'O'}, {"URT00012.001", 'N'}, {"URT00012.W01", 'N'}},
       {{"URT00012.001", 'N'}, {"URT00012.W01", 'N'}}},
      {"set 9999 counted: the state stands at 1",
       1,
       {{"ALT09999.001", 'O'}, {"ALT09999.W01", 'O'}, {"URT09999.001", 'N'}, {"URT09999.W01", 'N'}},
       {{"URT09999.001", 'N'}, {"URT09999.W01", 'N'}}},
      {"set 9999 not counted",
       9998,
       {{"ALT09999.001", 'O'}, {"ALT09999.W01", 'O'}, {"URT09999.001", 'N'}, {"URT09999.W01", 'N'}},
       {{"URT09999.001", 'O'}, {"URT09999.W01", 'O'}}},
      {"state counted before the set had its names (an earlier version)",
       12,
       {{"ALT00012.001", 'O'}, {"ALT00012.W01", 'O'}, {"TMP00012.001", 'N'}, {"TMP00012.W01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"leftovers of several numbers",
       11,
       {{"TMP00003.001", 'N'},
        {"TMP00003.W01", 'N'},
        {"ALT00005.001", 'O'},
        {"ALT00005.W01", 'O'},
        {"URT00005.001", 'N'},
        {"URT00005.W01", 'N'},
        {"URT00011.001", 'N'},
        {"URT00011.W01", 'N'},
        {"ALT00011.W01", 'O'}},
       {{"URT00005.001", 'O'},
        {"URT00005.W01", 'O'},
        {"URT00011.001", 'N'},
        {"URT00011.W01", 'N'}}},
      {"lower-case names are the same names",
       11,
       {{"alt00012.001", 'O'}, {"alt00012.w01", 'O'}, {"tmp00012.w01", 'N'}},
       {{"URT00012.001", 'O'}, {"URT00012.W01", 'O'}}},
      {"names that only look like ours",
       11,
       {{"TMP0001.001", 'X'},
        {"TMP000012.001", 'X'},
        {"TMP10000.001", 'X'},
        {"TMP0001A.001", 'X'},
        {"ALT00012.BAK", 'X'},
        {"ALT00012.W02", 'X'},
        {"ALT00012.001.txt", 'X'},
        {"XALT0012.001", 'X'},
        {"TMP00007.001", '/'},
        {"URT00012.001", 'O'},
        {"URT00012.W01", 'O'}},
       {{"TMP0001.001", 'X'},
        {"TMP000012.001", 'X'},
        {"TMP10000.001", 'X'},
        {"TMP0001A.001", 'X'},
        {"ALT00012.BAK", 'X'},
        {"ALT00012.W02", 'X'},
        {"ALT00012.001.txt", 'X'},
        {"XALT0012.001", 'X'},
        {"TMP00007.001", '/'},
        {"URT00012.001", 'O'},
        {"URT00012.W01", 'O'}}},
  };
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const formats::EncodedSet newer = ExpectedSet(SmallData(8));
  auto folder = [&](const Files& files) {
    FolderFiles out;
    for (const auto& [name, token] : files) {
      const bool archive = base::UpperAscii(name).ends_with(".001");
      const formats::EncodedSet& set = token == 'O' ? older : newer;
      out[name] = token == '/'   ? "/"
                  : token == 'X' ? "a file of someone else's: " + name
                  : archive      ? set.archive
                                 : set.header;
    }
    return out;
  };
  const fs::path state_temporary = Drive('C') / "DIVEVAVOR" / "ss.dat.$$$";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const FolderFiles want = folder(row.after);
    uint64_t n = 1;
    for (; n < 100; ++n) {
      SCOPED_TRACE(n);
      PutFolder('D', folder(row.before));
      WriteState(row.last);
      WriteFile('C', "DIVEVAVOR/ss.dat.$$$", "a state record that never took its place");
      if (RunOnce(n, false, 0, true)) {
        RunOnce(0, false, 0, true);
      } else {
        break;
      }
      const FolderFiles left = Folder('D');
      EXPECT_TRUE(left == want) << "left: " << Names(left);
      EXPECT_EQ(LastSet(), row.last);
      EXPECT_FALSE(fs::exists(state_temporary));
      if (HasFailure()) return;
    }
    const FolderFiles left = Folder('D');
    EXPECT_TRUE(left == want) << "left: " << Names(left);
    EXPECT_EQ(LastSet(), row.last);
    EXPECT_FALSE(fs::exists(state_temporary));
    EXPECT_GT(n, 3u);
    if (HasFailure()) return;
  }
}

// After a failed backup its work files go header first: a header under its
// temporary name alone beside an archive under the set's name tells the
// next run that this archive is the new set's, which it then deletes. So a
// run that fails when both work files are complete (its state record cannot
// be written) beside an older set of its number that has no header, ended at
// any file operation (killed) or with any one failing (the second deletion
// among them), leaves that older archive as it was, and the next run clears
// only the run's own files.
TEST_F(CrashTest, AFailedRunDeletesItsWorkFilesHeaderFirst) {
  const formats::EncodedSet older = ExpectedSet(SmallData(3));
  const FolderFiles start = {{"URT00012.001", older.archive}};
  const auto files = SmallData(8);
  for (const bool kill : {true, false}) {
    SCOPED_TRACE(kill ? "killed" : "an operation fails");
    int deletions = 0;  // runs that ended at the deletion of a work file
    uint64_t n = 1;
    for (; n < 500; ++n) {
      SCOPED_TRACE(n);
      fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
      WriteData(files);
      WriteState(11);
      PutFolder('D', start);
      RestartProcess();
      platform::DriveFaults faults;
      faults.in_use = {"C:\\DIVEVAVOR\\ss.dat.$$$"};
      platform::SetDriveFaults('C', faults);
      bool fired = false;
      std::string struck;
      const auto lines = RunConfirming([&] {
        if (kill)
          platform::CrashAtOperation(n);
        else
          platform::FailNthOperation(n, platform::kErrAccessDenied);
        try {
          backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D');
        } catch (const platform::ProcessExit& e) {
          EXPECT_TRUE(e.crashed);
        }
        fired = kill ? platform::CrashFired() : platform::NthOperationFired();
        struck = platform::NthOperationStruck();
      });
      if (!kill && base::UpperAscii(struck).starts_with("DELETE D:\\ZEROV-IZIRIDIV\\TMP"))
        ++deletions;
      EXPECT_EQ(G.OperationOk, 0);
      if (!fired) {
        EXPECT_TRUE(Contains(lines, "(9406)")) << Messages(lines);
      }
      EXPECT_EQ(LastSet(), 11);

      // The next run clears the leftovers (it puts an older archive moved
      // aside back) and stops.
      RunOnce(0, false, 0, true);
      const FolderFiles left = Folder('D');
      EXPECT_TRUE(left == start) << "left: " << Names(left);
      EXPECT_EQ(LastSet(), 11);
      if (HasFailure() || !fired) break;
    }
    EXPECT_LT(n, 500u) << "the sweep did not reach the end of the run";
    if (!kill) {
      EXPECT_EQ(deletions, 2) << "both deletions of the work files failed in turn";
    }
    if (HasFailure()) return;
  }
}

// A member that needs more blocks than its entry can count (65535) cannot go
// into a set: the run stops before the block that would not fit, reports
// 9406 and leaves no set and the state as it was; a member of exactly 65535
// blocks goes in. RAHMEN.DAT is made up here as it is read, of records that
// take a block each (their last byte is not zero), and the blocks written to
// the archive are counted, not kept: no 3.9 GB file lies on a disk.
TEST_F(RunTest, AMemberOfMoreBlocksThanAnEntryCountsIsRefused) {
  constexpr uint32_t kFrame = 57856;  // RAHMEN.DAT's record size
  // RAHMEN.DAT of records records.
  class MadeUpFrames : public platform::FileHandle {
   public:
    explicit MadeUpFrames(uint64_t records) : size_(records * kFrame) {}
    uint32_t Read(void* buf, uint32_t n, uint32_t& count) override {
      count = static_cast<uint32_t>(std::min<uint64_t>(n, size_ - std::min(size_, pos_)));
      auto* out = static_cast<uint8_t*>(buf);
      std::memset(out, 0, count);
      // The last byte of every record.
      for (uint64_t end = (pos_ / kFrame + 1) * kFrame; end <= pos_ + count; end += kFrame)
        out[end - 1 - pos_] = 0x5A;
      pos_ += count;
      return 0;
    }
    uint32_t Write(const void*, uint32_t, uint32_t& count) override {
      count = 0;
      return platform::kErrAccessDenied;
    }
    uint32_t Seek(uint64_t pos) override {
      pos_ = pos;
      return 0;
    }
    uint64_t Position() const override { return pos_; }
    uint32_t Size(uint64_t& size) override {
      size = size_;
      return 0;
    }
    uint32_t Truncate() override { return platform::kErrAccessDenied; }
    uint32_t Close() override { return 0; }

   private:
    uint64_t size_;
    uint64_t pos_ = 0;
  };
  // The archive: the file is made, its blocks are counted.
  class CountedArchive : public PassingHandle {
   public:
    CountedArchive(std::unique_ptr<platform::FileHandle> inner, uint64_t* bytes)
        : PassingHandle(std::move(inner)), bytes_(bytes) {}
    uint32_t Write(const void*, uint32_t n, uint32_t& count) override {
      count = n;
      pos_ += n;
      *bytes_ = std::max(*bytes_, pos_);
      return 0;
    }
    uint32_t Seek(uint64_t pos) override {
      pos_ = pos;
      return 0;
    }
    uint64_t Position() const override { return pos_; }
    uint32_t Size(uint64_t& size) override {
      size = *bytes_;
      return 0;
    }
    void ExpectSize(uint64_t) override {}

   private:
    uint64_t* bytes_;
    uint64_t pos_ = 0;
  };

  // The other members: a few records, a block each at most.
  std::vector<tools::DataFile> files = tools::GenerateDataFiles(3, 4);
  // Their blocks before RAHMEN.DAT, the third member, and after it.
  uint64_t blocks_before = 0, blocks_after = 0;
  {
    std::vector<tools::DataFile> others = files;
    for (tools::DataFile& f : others)
      if (f.name == "RAHMEN.DAT") f.content.clear();
    const formats::SetCheck check = formats::CheckSetHeader(ExpectedSet(others).header);
    ASSERT_EQ(check.members.at(2).path, "\\DIVEVAVOR\\ZELM\\RAHMEN.DAT");
    for (size_t i = 0; i < check.members.size(); ++i)
      (i < 2 ? blocks_before : blocks_after) += check.members[i].blocks;
  }
  const struct {
    uint64_t records;
    bool ok;
  } cases[] = {{formats::kMaxMemberBlocks, true}, {formats::kMaxMemberBlocks + 1u, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    WriteData(files);
    WriteState(0);
    uint64_t archive_bytes = 0;
    platform::SetBackend(std::make_unique<WrappedBackend>(
        WrappedBackend::Posix({{'C', Drive('C')}, {'D', Drive('D')}},
                              Drive('C').parent_path() / "mutex"),
        [&](const std::string& path, platform::OpenMode mode, uint32_t code,
            std::unique_ptr<platform::FileHandle>& h) -> uint32_t {
          if (base::EqualsNoCase(path, "C:\\DIVEVAVOR\\ZELM\\RAHMEN.DAT")) {
            h = std::make_unique<MadeUpFrames>(c.records);
            return 0;
          }
          if (code == 0 && mode == platform::OpenMode::Create && path.ends_with(".001"))
            h = std::make_unique<CountedArchive>(std::move(h), &archive_bytes);
          return code;
        }));
    ASSERT_EQ(platform::SetCurrentDirectory("C:\\"), 0u);
    const auto lines =
        Backup('D', ConfirmResult(c.ok ? "I9410 1 auf Laufwerk D" : "I9406 1 auf Laufwerk D"));
    const std::vector<std::string> folder = SetFolder('D');
    const std::string header = ReadHost(SetFolderFile('D', "URT00001.W01"));
    MapDrive('D');  // the plain backend again
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Messages(lines);
    formats::BackupStateView state;
    const std::string bytes = StateBytes();
    ASSERT_EQ(bytes.size(), formats::kBackupStateSize);
    std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
    // Blocks handed to the archive: RAHMEN.DAT's up to the refused one.
    EXPECT_EQ(archive_bytes / formats::kBackupBlockSize,
              blocks_before + formats::kMaxMemberBlocks + (c.ok ? blocks_after : 0));
    if (c.ok) {
      EXPECT_EQ(state.LastSetNumber(), 1);
      EXPECT_EQ(folder, (std::vector<std::string>{"URT00001.001", "URT00001.W01"}));
      const formats::SetCheck check = formats::CheckSetHeader(header);
      ASSERT_TRUE(check.ok()) << check.faults.front();
      EXPECT_EQ(check.members.at(2).path, "\\DIVEVAVOR\\ZELM\\RAHMEN.DAT");
      EXPECT_EQ(check.members.at(2).blocks, formats::kMaxMemberBlocks);
    } else {
      EXPECT_EQ(state.LastSetNumber(), 0);
      EXPECT_TRUE(folder.empty()) << folder.front();
    }
  }
}

}  // namespace
}  // namespace backup_test
