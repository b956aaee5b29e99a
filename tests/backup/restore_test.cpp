// The restore run and the list of sets it offers: data files rebuilt byte for
// byte from the set's members, the outcomes cancelled / failed / done, damaged
// sets refused before any data file is touched, odd names in the backup
// folder, and a fault sweep over a whole restore.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "base/record.h"
#include "formats/backup_set_check.h"
#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"

namespace backup_test {
namespace {

using runtime::G;
using runtime_test::Contains;
using runtime_test::Dump;
using ui::automation::Script;

void WriteHost(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Old content of the data folder that a restore must replace (members) or
// leave alone (anything else).
const std::string kOldStamm(1035 * 2, 'o');
const std::string kForeignFile = "not a member";

class RestoreTest : public BackupTest {
 protected:
  // A set of the standard members built from generated data, written to the
  // backup folder of drive under its number.
  formats::EncodedSet PutSet(char drive, int number, size_t records = 40, uint32_t seed = 1) {
    return PutSet(drive, number, ExpectedSet(tools::GenerateDataFiles(records, seed)));
  }
  formats::EncodedSet PutSet(char drive, int number, const formats::EncodedSet& set) {
    const std::string name = formats::SetName(number);
    WriteHost(SetFolderFile(drive, name + ".001"), set.archive);
    WriteHost(SetFolderFile(drive, name + ".W01"), set.header);
    return set;
  }
  void OldData() {
    WriteFile('C', "DIVEVAVOR/ZELM/STAMM.DAT", kOldStamm);
    WriteFile('C', "DIVEVAVOR/ZELM/FREMD.DAT", kForeignFile);
  }
  fs::path DataFile(const std::string& name) const {
    return Drive('C') / "DIVEVAVOR" / "ZELM" / name;
  }
  // Every member of the set is in the data folder as the set holds it.
  void ExpectRestored(const formats::EncodedSet& set) {
    const formats::SetCheck check = formats::CheckBackupSet(set.header, set.archive);
    ASSERT_TRUE(check.ok());
    for (const formats::SetMemberSummary& m : check.members) {
      const std::string name = m.path.substr(m.path.rfind('\\') + 1);
      EXPECT_TRUE(ReadHost(DataFile(name)) == formats::DecodeMember(set.archive, m)) << name;
    }
    EXPECT_EQ(ReadHost(DataFile("FREMD.DAT")), kForeignFile);
  }
  void ExpectUntouched() {
    EXPECT_EQ(ReadHost(DataFile("STAMM.DAT")), kOldStamm);
    EXPECT_EQ(ReadHost(DataFile("FREMD.DAT")), kForeignFile);
    EXPECT_FALSE(fs::exists(DataFile("KASSE.DAT")));
  }
  std::vector<std::string> Restore(char drive, const Script& script) {
    return RunScripted(
        script, [drive] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, drive); });
  }
};

Script Done(std::string_view set_and_drive) {
  return Script().ExpectText("I9415 " + std::string(set_and_drive)).Press(ui::VK_RETURN);
}

TEST_F(RestoreTest, RestoresTheOnlySetOverOldData) {
  OldData();
  WriteState(7);
  const formats::EncodedSet set = PutSet('D', 0);
  const auto lines = Restore('D', Done("0 von Laufwerk D"));
  EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
  EXPECT_EQ(G.BackupPending, 0);
  ExpectRestored(set);
  EXPECT_TRUE(Contains(lines, "100 % eingelesen"));
  EXPECT_FALSE(Contains(lines, "Tbtabfrm")) << "one set: no list is shown";
  EXPECT_EQ(platform::FileMode, 2);
  // The state file is left as it was.
  formats::BackupStateView state;
  const std::string bytes = StateBytes();
  ASSERT_EQ(bytes.size(), formats::kBackupStateSize);
  std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
  EXPECT_EQ(state.LastSetNumber(), 7);
}

// The records as the set stores them: trailing zeros come back, the journal
// header keeps 14 bytes, an empty member gives an empty file, and a last
// block cut short behind its last record is enough.
TEST_F(RestoreTest, RecordsComeBackWithZerosBehind) {
  std::vector<formats::SetMemberInput> members = {
      {"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, '\0')},
      {"\\DIVEVAVOR\\ZELM\\ZELMDB.DAT", 76, true,
       std::string(14, 'h') + std::string(62, 'x') + "abc" + std::string(73, '\0')},
      {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, ""},
  };
  const formats::EncodedSet built = formats::EncodeSet(members, 0);
  ASSERT_TRUE(built.ok());
  // The archive cut behind the last stored record of its last block.
  formats::EncodedSet cut = built;
  const formats::SetCheck check = formats::CheckBackupSet(built.header, built.archive);
  const size_t last = cut.archive.size() - formats::kBackupBlockSize;
  size_t pos = 2;
  const auto* p = reinterpret_cast<const uint8_t*>(cut.archive.data()) + last;
  for (uint16_t r = 0; r < base::GetBe16(p); ++r) pos += 2 + base::GetBe16(p + pos);
  cut.archive.resize(last + pos);
  for (const formats::EncodedSet* set : {&built, static_cast<const formats::EncodedSet*>(&cut)}) {
    SCOPED_TRACE(set->archive.size());
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    WriteState(0);
    PutSet('D', 5, *set);
    const auto lines = Restore('D', Done("5 von Laufwerk D"));
    EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
    EXPECT_EQ(ReadHost(DataFile("STAMM.DAT")), std::string(1035, '\0'));
    // Record 0 keeps its 14 header bytes; record 1 its three stored ones.
    EXPECT_EQ(ReadHost(DataFile("ZELMDB.DAT")),
              std::string(14, 'h') + std::string(62, '\0') + "abc" + std::string(73, '\0'));
    EXPECT_TRUE(fs::exists(DataFile("KASSE.DAT")));
    EXPECT_EQ(fs::file_size(DataFile("KASSE.DAT")), 0u);
    ExpectRestored(built);
  }
  (void)check;
}

// The backup-state file: asked about only when the restore was not started by
// the installer; made anew with zeros when missing.
TEST_F(RestoreTest, BackupStateCheck) {
  const struct {
    const char* what;
    uint8_t by_setup;
    Script script;
    bool ok;
    bool state_made;
  } cases[] = {
      {"installer, no state file", 1, Done("0 von Laufwerk D"), true, true},
      {"user, no state file, goes on", 0,
       Script()
           .ExpectText("I9407 D")
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 0")
           .Press(ui::VK_RETURN),
       true, true},
      {"user, no state file, escape", 0,
       Script().ExpectText("I9407 D").Press(ui::VK_ESCAPE).ExpectText("I9408").Press(ui::VK_RETURN),
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    OldData();
    const formats::EncodedSet set = PutSet('D', 0);
    G.StartedBySetup = c.by_setup;
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    if (c.ok)
      ExpectRestored(set);
    else
      ExpectUntouched();
    EXPECT_EQ(StateBytes(), c.state_made ? std::string(24, '\0') : std::string());
    EXPECT_EQ(platform::FileMode, 2);
  }
}

// A set that is not well-formed, or whose members would land outside the data
// folder, is refused before any data file is touched.
TEST_F(RestoreTest, DamagedSetsTouchNoData) {
  const formats::EncodedSet good = ExpectedSet(tools::GenerateDataFiles(30, 2));
  auto with_header = [&](size_t off, std::string bytes) {
    formats::EncodedSet s = good;
    s.header.replace(off, bytes.size(), bytes);
    return s;
  };
  auto path = [&](std::string p) {
    std::string field(41, '\0');
    field[0] = static_cast<char>(p.size());
    field.replace(1, p.size(), p);
    return with_header(8 + 1, field);
  };
  formats::EncodedSet long_record = good;
  long_record.archive[2] = '\xFF';  // first stored length far beyond the record size
  formats::EncodedSet short_archive = good;
  short_archive.archive.resize(good.archive.size() - formats::kBackupBlockSize - 100);
  formats::EncodedSet cut_record = good;
  cut_record.archive.resize(good.archive.size() - formats::kBackupBlockSize + 10);
  const struct {
    const char* what;
    formats::EncodedSet set;
  } cases[] = {
      {"no members", with_header(0, std::string(1, '\0'))},
      {"51 members", with_header(0, std::string(1, '\x33'))},
      {"record size 0", with_header(8 + 44, std::string(2, '\0'))},
      {"stored length above the record size", long_record},
      {"archive shorter than its blocks", short_archive},
      {"last record cut off", cut_record},
      {"other folder", path("\\DIVEVAVOR\\ss.dat")},
      {"parent folder", path("\\DIVEVAVOR\\ZELM\\..\\X.DAT")},
      {"drive letter", path("D:\\DIVEVAVOR\\ZELM\\STAMM.DAT")},
      {"network path", path("\\\\server\\share\\STAMM.DAT")},
      {"device", path("\\DIVEVAVOR\\ZELM\\CON.DAT")},
      {"stream", path("\\DIVEVAVOR\\ZELM\\STAMM.DAT:x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    WriteState(0);
    PutSet('D', 3, c.set);
    const auto lines = Restore('D', Script()
                                        .ExpectText("I9416 URT00003 auf Laufwerk D")
                                        .Press(ui::VK_RETURN)
                                        .ExpectText("I9408")
                                        .Press(ui::VK_RETURN));
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    EXPECT_EQ(G.BackupPending, 1);
    ExpectUntouched();
  }
}

// A data file that cannot be written makes the restore fail; the master data
// file is deleted so that the mixed data are not taken for valid ones.
TEST_F(RestoreTest, WriteFailureDeletesTheMasterFile) {
  const struct {
    const char* what;
    std::function<void(platform::DriveFaults&)> fault;
  } cases[] = {
      {"a member in use",
       [](platform::DriveFaults& f) { f.in_use.push_back("C:\\DIVEVAVOR\\ZELM\\ZELMDB.DAT"); }},
      {"disk full", [](platform::DriveFaults& f) { f.full_after = 5000; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    WriteState(0);
    PutSet('D', 0);
    platform::DriveFaults f;
    c.fault(f);
    platform::SetDriveFaults('C', f);
    const auto lines = Restore('D', Script().ExpectText("I9409").Press(ui::VK_RETURN));
    platform::ApplyFaults({});
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    // Message 9409 comes with its help page.
    EXPECT_TRUE(Contains(
        lines,
        "\"name\":\"button_Hilfe\",\"kind\":\"button\",\"text\":\"&T9608\",\"visible\":true"))
        << Dump(lines);
    EXPECT_FALSE(fs::exists(DataFile("STAMM.DAT")));
    EXPECT_EQ(ReadHost(DataFile("FREMD.DAT")), kForeignFile);
    EXPECT_EQ(platform::FileMode, 2);
  }
}

TEST_F(RestoreTest, NoSetOnTheDrive) {
  OldData();
  WriteState(0);
  MapDrive('E');
  const formats::EncodedSet on_e = PutSet('E', 4);
  const struct {
    const char* what;
    Script script;
    bool ok;
  } cases[] = {
      {"escape at the message",
       Script().ExpectText("I9910 D").Press(ui::VK_ESCAPE).ExpectText("I9408").Press(ui::VK_RETURN),
       false},
      {"escape at the question",
       Script()
           .ExpectText("I9910 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Press(ui::VK_ESCAPE)
           .ExpectText("I9408")
           .Press(ui::VK_RETURN),
       false},
      {"another drive",
       Script()
           .ExpectText("I9910 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Type("Edit1", "E")
           .Click("ok")
           .ExpectText("I9415 4 von Laufwerk E")
           .Press(ui::VK_RETURN),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    if (c.ok)
      ExpectRestored(on_e);
    else
      ExpectUntouched();
  }
}

// A name whose extension begins with S is reported as an internal error and
// listed like a set; with its archive missing, the set cannot be opened.
TEST_F(RestoreTest, ExtensionBeginningWithSIsReported) {
  OldData();
  WriteState(0);
  WriteFile('D', "ZEROV-IZIRIDIV/URT00005.SIC", "x");
  const auto lines = Restore('D', Script()
                                      .ExpectText("E9602 201")
                                      .Press(ui::VK_RETURN)
                                      .ExpectText("I9408")
                                      .Press(ui::VK_RETURN));
  EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
  EXPECT_EQ(backup::B.SetNumber, 5);
  ExpectUntouched();
}

// Every file operation of a restore failing in turn: each run ends cancelled
// with no data touched, failed with the master data file gone, or done.
TEST_F(RestoreTest, FaultSweep) {
  const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(5, 3));
  bool fired = true;
  int outcomes[3] = {0, 0, 0};
  for (uint64_t n = 1; fired && n < 400; ++n) {
    SCOPED_TRACE(n);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    WriteState(0);
    PutSet('D', 0, set);
    G.StartedBySetup = 1;
    std::vector<std::string> lines;
    bool stopped = false;
    {
      lines = RunConfirming([&] {
        platform::FailNthOperation(n, platform::kErrAccessDenied);
        try {
          backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D');
        } catch (const platform::ProcessExit&) {
          // The row file of the list could not be made: the program stops
          // before any data file is touched.
          stopped = true;
        }
      });
    }
    fired = platform::NthOperationFired();
    platform::ApplyFaults({});
    if (stopped) {
      ExpectUntouched();
      platform::FileMode = 2;
      continue;
    }
    EXPECT_EQ(platform::FileMode, 2);
    if (G.OperationOk == 1) {
      ++outcomes[2];
      ExpectRestored(set);
    } else if (Contains(lines, "I9409")) {
      ++outcomes[1];
      EXPECT_FALSE(fs::exists(DataFile("STAMM.DAT")));
      EXPECT_EQ(ReadHost(DataFile("FREMD.DAT")), kForeignFile);
    } else {
      ++outcomes[0];
      EXPECT_TRUE(Contains(lines, "I9408")) << Dump(lines);
      ExpectUntouched();
    }
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
  EXPECT_GT(outcomes[0], 0);
  EXPECT_GT(outcomes[1], 0);
}

// The sets a backup folder offers: names as the directory search gives them,
// upper-cased, ordered by file time, odd names passed over.
TEST_F(RestoreTest, SetList) {
  using namespace std::chrono_literals;
  const auto base_time = fs::file_time_type::clock::now() - 48h;
  struct File {
    const char* name;
    int hours;  // after base_time
  };
  const struct {
    const char* what;
    std::vector<File> files;
    std::vector<int32_t> numbers;  // oldest first
  } cases[] = {
      {"two sets",
       {{"URT00000.001", 0}, {"URT00000.W01", 0}, {"URT00003.001", 5}, {"URT00003.W01", 5}},
       {0, 3}},
      {"newer set with the lower number", {{"URT00007.001", 0}, {"URT00002.001", 9}}, {7, 2}},
      {"lower case", {{"urt00002.001", 0}, {"urt00002.w01", 0}}, {2}},
      {"other extensions list a set", {{"URT00004.BAK", 0}}, {4}},
      {"W without digits is listed", {{"URT00006.WXY", 0}, {"URT00006.W1", 1}}, {6, 6}},
      {"odd names",
       {{"URT1.001", 0},
        {"URT", 0},
        {"URTAB123.001", 0},
        {"URT0000X.001", 0},
        {"XYZ00001.001", 0},
        {"URT99999.001", 0},
        {"URT00001", 0}},
       {}},
      {"empty folder", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::create_directories(Drive('D') / "ZEROV-IZIRIDIV");
    for (const File& f : c.files) {
      const fs::path p = Drive('D') / "ZEROV-IZIRIDIV" / f.name;
      WriteHost(p, "x");
      fs::last_write_time(p, base_time + std::chrono::hours(f.hours));
    }
    std::vector<int32_t> got;
    for (const backup::FoundSet& s : backup::ScanBackupSets('D')) got.push_back(s.number);
    EXPECT_EQ(got, c.numbers);
  }
}

TEST_F(RestoreTest, SetListKeepsTheNewestThousand) {
  const auto base_time = fs::file_time_type::clock::now() - std::chrono::hours(2000);
  fs::create_directories(Drive('D') / "ZEROV-IZIRIDIV");
  for (int i = 0; i < 1005; ++i) {
    const fs::path p = Drive('D') / "ZEROV-IZIRIDIV" / (formats::SetName(i) + ".001");
    WriteHost(p, "");
    fs::last_write_time(p, base_time + std::chrono::hours(i));
  }
  const auto sets = backup::ScanBackupSets('D');
  ASSERT_EQ(sets.size(), backup::kMaxListedSets);
  EXPECT_EQ(sets.front().number, 5);
  EXPECT_EQ(sets.back().number, 1004);
}

// The rows of the list: the number right-aligned in five places, the label
// with a colon at 10, the time text at 16; the newest set is preselected, an
// older one can be chosen, and closing the list cancels.
TEST_F(RestoreTest, RowsOfTheList) {
  const struct {
    const char* what;
    Script script;
    int32_t restored;  // -1: cancelled
  } cases[] = {
      {"newest preselected",
       Script()
           .ExpectForm("Tbtabfrm")
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 3 von Laufwerk D")
           .Press(ui::VK_RETURN),
       3},
      {"older one chosen",
       Script()
           .ExpectForm("Tbtabfrm")
           .SelectRow("tab", 1)
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 12 von Laufwerk D")
           .Press(ui::VK_RETURN),
       12},
      {"list closed",
       Script()
           .ExpectForm("Tbtabfrm")
           .Click("button_ende")
           .ExpectText("I9408")
           .Press(ui::VK_RETURN),
       -1},
  };
  WriteState(0);
  const auto t = fs::file_time_type::clock::now() - std::chrono::hours(3);
  std::map<int, formats::EncodedSet> sets;
  for (int n : {3, 12}) {
    sets[n] = PutSet('D', n, 10, static_cast<uint32_t>(n));
    for (const char* ext : {".001", ".W01"})
      fs::last_write_time(SetFolderFile('D', formats::SetName(n) + ext),
                          t + std::chrono::hours(n == 12 ? 0 : 1));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    G.StartedBySetup = 1;
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.restored >= 0 ? 1 : 0) << Dump(lines);
    if (c.restored >= 0)
      ExpectRestored(sets[c.restored]);
    else
      ExpectUntouched();
    const std::string rows = ReadHost(Drive('C') / "DIVEVAVOR" / "bbb1");
    ASSERT_EQ(rows.size(), 2 * formats::kRowRecordSize) << Dump(lines);
    const std::string second = rows.substr(formats::kRowRecordSize + 13, 35);
    EXPECT_EQ(second.substr(0, 15), "    3    T9802:");
    platform::FileTime time;
    ASSERT_EQ(platform::GetFileTime("D:\\ZEROV-IZIRIDIV\\URT00003.001", time), 0u);
    EXPECT_EQ(second.substr(15, 19), time.Text());
    EXPECT_EQ(rows.substr(13, 5), "   12");
  }
}

}  // namespace
}  // namespace backup_test
