// Installations onto an empty drive that take the club's data from a backup
// set on drive C: the medium's set 0, no set at all, a damaged set, and a set
// that a backup of another installation wrote. Each runs in this process and,
// under QUARTOL_TEST_MODE=process, against the built program.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "formats/datafiles.h"
#include "platform/test_hooks.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/catalog_tool.h"

namespace setup_test {
namespace {

using ui::automation::Script;

constexpr const char* kAborted = "Installation abgebrochen";

std::string Catalog() {
  const tools::CompiledCatalog c = tools::CompileCatalogSource(tools::GermanCatalogSource());
  EXPECT_TRUE(c.ok());
  return c.bytes;
}

// A medium with the catalog and one program file, and no backup set.
void WritePackageWithoutSet(Sandbox& sb) {
  sb.WritePackage({{std::string(tools::kCatalogTarget), Catalog(), std::nullopt},
                   {"\\DIVEVAVOR\\QUARTOL.EXE", "program\r\n", std::nullopt}});
}

// The data folder of drive holds every member of the set as the set keeps it.
void ExpectDataOf(const Sandbox& sb, char drive, const formats::EncodedSet& set) {
  const formats::SetCheck check = formats::CheckBackupSet(set.header, set.archive);
  ASSERT_TRUE(check.ok());
  for (const formats::SetMemberSummary& m : check.members) {
    const std::string name = m.path.substr(m.path.rfind('\\') + 1);
    EXPECT_TRUE(sb.ReadFile(drive, "DIVEVAVOR/ZELM/" + name) ==
                formats::DecodeMember(set.archive, m))
        << name;
  }
}

Script AbortAfterTheRestore(Script s) {
  s.ExpectText("Das Einlesen der Datensicherung wurde abgebrochen.").Press(ui::VK_RETURN);
  s.ExpectText(kAborted).Press(ui::VK_RETURN);
  return s;
}

TEST(RestoreOnInstall, SetZeroOfTheMediumIsRestoredWithoutAList) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.Saw("Datensicherung einlesen"));
  EXPECT_TRUE(r.Saw(" 100 % eingelesen"));
  EXPECT_FALSE(r.SawForm("Tbtabfrm"));
  EXPECT_FALSE(r.Saw(kAborted));
  ExpectDataOf(sb, 'D', StandardSet());
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ss.dat"), std::string(24, '\0'));
}

TEST(RestoreOnInstall, NoSetOnDriveCAbortsTheInstallation) {
  const struct {
    const char* what;
    Script script;
  } cases[] = {
      {"escape at the message",
       AbortAfterTheRestore(InstallOn('D')
                                .ExpectText("Auf Laufwerk C: wurde keine Datensicherung gefunden.")
                                .Press(ui::VK_ESCAPE))},
      {"escape at the question",
       AbortAfterTheRestore(InstallOn('D')
                                .ExpectText("Auf Laufwerk C: wurde keine Datensicherung gefunden.")
                                .Press(ui::VK_RETURN)
                                .ExpectText("Möchten Sie ein anderes Laufwerk wählen")
                                .Press(ui::VK_ESCAPE))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    WritePackageWithoutSet(sb);
    const RunResult r = sb.Run(c.script);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.Saw(kAborted));
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/QUARTOL.EXE"), "program\r\n");
    EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/ZELM/STAMM.DAT"));
  }
}

TEST(RestoreOnInstall, DamagedSetIsRefusedAndNothingIsWritten) {
  formats::EncodedSet damaged = StandardSet();
  damaged.archive[2] = '\x7F';  // the first record claims far more than its size
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  sb.WriteMediumSet(damaged);
  const RunResult r =
      sb.Run(AbortAfterTheRestore(InstallOn('D')
                                      .ExpectText("Die Sicherung URT00000 auf Laufwerk C ist "
                                                  "beschädigt")
                                      .Press(ui::VK_RETURN)));
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(std::filesystem::is_empty(sb.Drive('D') / "DIVEVAVOR" / "ZELM"));
}

// A master data file that opens but holds no whole record (an interrupted
// write, a damaged disk) would stop every installation at the reading of
// the record. The person is asked instead whether a backup set is to be
// read back, with no as the answer Enter gives; without a yes no data file
// is touched.
TEST(RestoreOnInstall, ShortMasterFileAsksBeforeASetIsReadBack) {
  constexpr const char* kQuestion =
      "Die Stammdatei STAMM.DAT ist beschädigt. Soll eine Datensicherung eingelesen werden?";
  formats::MasterRecordView master;
  master.SetDataVersion("5.12");
  const std::string record(master.bytes().begin(), master.bytes().end());
  // A set whose master data file holds no record restores no usable data.
  const formats::EncodedSet empty_master = [] {
    std::vector<formats::SetMemberInput> members;
    for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers)
      members.push_back({std::string(formats::kMemberFolder) + std::string(m.name), m.record_size,
                         m.header_record, ""});
    return formats::EncodeSet(members, 0);
  }();
  enum Outcome { kGivenUp, kRestored, kAsToday };
  struct Case {
    const char* what;
    std::string stamm;
    const formats::EncodedSet* set;  // the medium's set 0; none: no set
    std::function<void(Script&)> answer;
    bool yes;
    Outcome outcome;
  } cases[] = {
      {"empty, Enter answers no", "", &StandardSet(),
       [](Script& s) { s.ExpectText(kQuestion).Press(ui::VK_RETURN); }, false, kGivenUp},
      {"1034 bytes, no", record.substr(0, 1034), &StandardSet(),
       [](Script& s) { s.ExpectText(kQuestion).Click("button_nein"); }, false, kGivenUp},
      {"1034 bytes, escape", record.substr(0, 1034), &StandardSet(),
       [](Script& s) { s.ExpectText(kQuestion).Press(ui::VK_ESCAPE); }, false, kGivenUp},
      {"empty, yes", "", &StandardSet(),
       [](Script& s) { ConfirmRestoreOfSetZero(s.ExpectText(kQuestion).Click("button_ja")); }, true,
       kRestored},
      {"1034 bytes, yes", record.substr(0, 1034), &StandardSet(),
       [](Script& s) { ConfirmRestoreOfSetZero(s.ExpectText(kQuestion).Click("button_ja")); }, true,
       kRestored},
      {"yes, but no set on drive C", "", nullptr,
       [](Script& s) {
         s.ExpectText(kQuestion)
             .Click("button_ja")
             .ExpectText("Auf Laufwerk C: wurde keine Datensicherung gefunden.")
             .Press(ui::VK_ESCAPE)
             .ExpectText("Das Einlesen der Datensicherung wurde abgebrochen.")
             .Press(ui::VK_RETURN);
       },
       true, kGivenUp},
      {"yes, and the set's master data file is empty", "", &empty_master,
       [](Script& s) { ConfirmRestoreOfSetZero(s.ExpectText(kQuestion).Click("button_ja")); }, true,
       kGivenUp},
      {"one whole record", record, &StandardSet(), [](Script&) {}, false, kAsToday},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    if (c.set != nullptr) {
      sb.WriteStandardPackage();
      sb.WriteMediumSet(*c.set);
    } else {
      WritePackageWithoutSet(sb);
    }
    const std::map<std::string, std::string> data = {
        {"STAMM.DAT", c.stamm}, {"KASSE.DAT", "accounts"}, {"ZELMDB.DAT", "journal"}};
    for (const auto& [name, bytes] : data) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
    Script s = InstallOn('D');
    c.answer(s);
    if (c.outcome == kGivenUp) {
      s.ExpectText(kAborted).Press(ui::VK_RETURN);
    } else {
      s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    }
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawForm("Tendebildfrm"));
    EXPECT_FALSE(r.Saw("Ein-/Ausgabefehler"));
    EXPECT_EQ(r.Saw(kQuestion), c.outcome != kAsToday);
    // The backup window opens only after a yes.
    EXPECT_EQ(r.Saw("Datensicherung einlesen"), c.yes);
    EXPECT_EQ(r.SawMessageBox(kAborted), c.outcome == kGivenUp);
    if (c.outcome == kRestored) {
      ExpectDataOf(sb, 'D', StandardSet());
    } else if (c.set == &empty_master) {
      // The set the person chose was read back; its empty master data file
      // is asked about again by the next installation.
      EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/STAMM.DAT"), "");
    } else {
      for (const auto& [name, bytes] : data)
        EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/" + name), bytes) << name;
    }
  }
}

// Three sets on drive C: the list shows them oldest first with the newest
// preselected; the person takes it as it stands or picks an older one.
TEST(RestoreOnInstall, ThreeSetsAreOfferedInTheList) {
  const struct {
    const char* what;
    int row;  // 0: the preselected one
    int set;
  } cases[] = {{"newest preselected", 0, 9}, {"oldest chosen", 1, 4}, {"middle chosen", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();  // brings set 0, copied to C when unpacking
    std::map<int, formats::EncodedSet> sets{{0, StandardSet()}};
    for (int n : {4, 9}) {
      std::vector<formats::SetMemberInput> members;
      for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
        formats::SetMemberInput in{std::string(formats::kMemberFolder) + std::string(m.name),
                                   m.record_size, m.header_record, ""};
        for (const tools::DataFile& f : tools::SampleDataFiles(2000 + n))
          if (f.name == m.name) in.content = f.content;
        members.push_back(std::move(in));
      }
      sets[n] = formats::EncodeSet(members, n);
      const std::string name = formats::SetName(n);
      sb.WriteFile('C', "ZEROV-IZIRIDIV/" + name + ".001", sets[n].archive);
      sb.WriteFile('C', "ZEROV-IZIRIDIV/" + name + ".W01", sets[n].header);
    }
    // The copy of set 0 is dated when the installation makes it; set 4 is
    // an hour older, set 9 an hour newer.
    const auto later = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    const auto earlier = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::filesystem::last_write_time(sb.Drive('C') / "ZEROV-IZIRIDIV" / "URT00009.001", later);
    std::filesystem::last_write_time(sb.Drive('C') / "ZEROV-IZIRIDIV" / "URT00004.001", earlier);
    Script s = InstallOn('D');
    s.ExpectForm("Tbtabfrm").ExpectText("Vorhandene Sicherungen");
    if (c.row != 0) s.SelectRow("tab", c.row);
    s.Press(ui::VK_RETURN);
    s.ExpectText("Nr. " + std::to_string(c.set) + " von Laufwerk C wurde erfolgreich eingelesen")
        .Press(ui::VK_RETURN);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exit_code, 0u);
    ExpectDataOf(sb, 'D', sets[c.set]);
  }
}

// A backup of one installation, restored by the installation onto an empty
// drive of another PC: the data files come back byte for byte (the header
// record of a journal file with the 14 bytes the set keeps).
TEST(RestoreOnInstall, RoundTripFromABackupRun) {
  const std::vector<tools::DataFile> files = tools::SampleDataFiles(2005);
  std::string archive, header;
  {
    Sandbox sb;
    sb.MapDrive('C');
    sb.MapDrive('D');
    sb.WriteFile('C', "DIVEVAVOR/TDB/text.txt", Catalog());
    for (const tools::DataFile& f : files) sb.WriteFile('C', "DIVEVAVOR/ZELM/" + f.name, f.content);
    sb.RunBackupFrom('C', 'D');
    const RunResult r = sb.Run(Script().ExpectText("Nr. 1 auf Laufwerk D").Press(ui::VK_RETURN));
    ASSERT_EQ(r.failure, "") << r.Dump();
    archive = sb.ReadFile('D', "ZEROV-IZIRIDIV/URT00001.001").value_or("");
    header = sb.ReadFile('D', "ZEROV-IZIRIDIV/URT00001.W01").value_or("");
  }
  Sandbox sb;
  sb.MapDrive('D');
  WritePackageWithoutSet(sb);
  sb.WriteFile('C', "ZEROV-IZIRIDIV/URT00001.001", archive);
  sb.WriteFile('C', "ZEROV-IZIRIDIV/URT00001.W01", header);
  Script s = InstallOn('D');
  s.ExpectText("Nr. 1 von Laufwerk C wurde erfolgreich eingelesen").Press(ui::VK_RETURN);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.failure, "");
  EXPECT_FALSE(r.Saw(kAborted));
  for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
    std::string want;
    for (const tools::DataFile& f : files)
      if (f.name == m.name) want = f.content;
    want.resize(want.size() / m.record_size * m.record_size);
    if (m.header_record && want.size() >= m.record_size)
      std::fill(want.begin() + 14, want.begin() + m.record_size, '\0');
    EXPECT_TRUE(sb.ReadFile('D', "DIVEVAVOR/ZELM/" + std::string(m.name)) == want) << m.name;
  }
}

// Drive D holds current data and drive C an older set. A master data file
// that cannot be opened for a moment, or at all, for another reason than not
// being there is an I/O error of the data: nothing is restored over them.
struct CurrentDataBesideAnOlderSet {
  formats::EncodedSet older = JournalSetOf(5);
  std::map<std::string, std::string> current;

  static formats::EncodedSet JournalSetOf(uint32_t seed) {
    return SetOfFiles(tools::GenerateDataFiles(20, seed));
  }
  CurrentDataBesideAnOlderSet() {
    for (const tools::DataFile& f : tools::SampleDataFiles(2024)) current[f.name] = f.content;
  }
  void Prepare(Sandbox& sb) const {
    sb.MapDrive('D');
    WritePackageWithoutSet(sb);
    for (const auto& [name, bytes] : current) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
    sb.WriteFile('C', "ZEROV-IZIRIDIV/URT00005.001", older.archive);
    sb.WriteFile('C', "ZEROV-IZIRIDIV/URT00005.W01", older.header);
  }
  void ExpectCurrentData(const Sandbox& sb) const {
    for (const auto& [name, bytes] : current)
      EXPECT_TRUE(sb.ReadFile('D', "DIVEVAVOR/ZELM/" + name) == bytes) << name;
  }
};

TEST(RestoreOnInstall, AMasterFileThatCannotBeOpenedIsAnErrorNotMissingData) {
  const CurrentDataBesideAnOlderSet fixture;
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> fault;
    const char* seen;
  } cases[] = {
      {"held by another program",
       [](Sandbox& sb) { sb.Faults('D').in_use.push_back("\\DIVEVAVOR\\ZELM\\stamm.dat"); },
       "Ein-/Ausgabefehler an Prüfstelle    1: 32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    fixture.Prepare(sb);
    c.fault(sb);
    const RunResult r = sb.RunConfirmingEverything('D');
    EXPECT_TRUE(r.Saw(c.seen)) << r.Dump();
    EXPECT_FALSE(r.Saw("erfolgreich eingelesen"));
    EXPECT_FALSE(r.Saw("erfolgreich abgeschlossen"));
    fixture.ExpectCurrentData(sb);
  }
}

TEST(RestoreOnInstall, NoFailingOperationRestoresOverCurrentData) {
  // The nth file operation of a reinstallation onto current data fails with
  // a sharing violation or access denied, for n = 1, 2, ... until the run no
  // longer reaches it: the older set on C is never read back over the data.
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const CurrentDataBesideAnOlderSet fixture;
  for (uint32_t code : {32u, 5u}) {
    bool fired = true;
    int n = 0;
    for (n = 1; fired && n < 3000; ++n) {
      Sandbox sb;
      fixture.Prepare(sb);
      sb.before_run = [n, code] { platform::FailNthOperation(static_cast<uint64_t>(n), code); };
      const RunResult r = sb.RunConfirmingEverything('D');
      fired = r.nth_operation_fired;
      SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code));
      ASSERT_TRUE(r.exited) << r.Dump();
      EXPECT_FALSE(r.Saw("erfolgreich eingelesen")) << r.Dump();
      fixture.ExpectCurrentData(sb);
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(fired) << code;
    EXPECT_GT(n, 10);
  }
}

}  // namespace
}  // namespace setup_test
