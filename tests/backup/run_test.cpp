// The backup window and the backup run: sets written byte for byte as the
// tool writes them, the state file, progress, free space, messages, and a
// fault sweep over a whole run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "formats/text_numbers.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"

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

class RunTest : public BackupTest {};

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
    EXPECT_EQ(backup::B.ProgressTotal, c.total);
    for (const std::string& l : lines) EXPECT_EQ(l.find("101 % gesichert"), std::string::npos);
    EXPECT_EQ(backup::B.ProgressPercent, 100);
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

// The nth file operation of a whole backup fails: the run ends in message
// 9406 or succeeds; an older set of the same number and every data file stay
// as they were unless it succeeded; no temporary file is left.
TEST_F(RunTest, FaultSweepOverAWholeRun) {
  const auto files = tools::GenerateDataFiles(12, 8);
  const std::string old_archive = "older set 12, archive";
  const std::string old_header = "older set 12, header";
  int n = 1;
  for (; n < 1000; ++n) {
    SCOPED_TRACE(n);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    WriteData(files);
    WriteState(11);
    WriteFile('D', "ZEROV-IZIRIDIV/URT00012.001", old_archive);
    WriteFile('D', "ZEROV-IZIRIDIV/URT00012.W01", old_header);
    backup::ResetState();
    bool fired = false;
    const auto lines = RunConfirming([&] {
      platform::FailNthOperation(static_cast<uint64_t>(n), platform::kErrAccessDenied);
      backup::StartBackupWindow(texts::kTitleBackupWindow, 1, 0, 'D');
      fired = platform::NthOperationFired();
      platform::ApplyFaults({});  // no simulated faults from here on
    });
    const bool ok = G.OperationOk == 1;
    // The message number stands in the caption even when a catalog read failed.
    EXPECT_TRUE(Contains(lines, ok ? "(9410)" : "(9406)")) << Messages(lines);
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
    if (!fired) break;
  }
  EXPECT_LT(n, 1000) << "the sweep did not reach the end of the run";
  EXPECT_GT(n, 20);
}

}  // namespace
}  // namespace backup_test
