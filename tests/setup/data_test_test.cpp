// The data test of the installation and what is kept before data are
// replaced: the data count as absent only when the data folder holds none of
// the data files; a missing STAMM.DAT beside them is asked about (no by
// default), an open that fails otherwise is the I/O stop of check point 1;
// a restore or a conversion keeps the data as a set on their drive first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "formats/datafiles.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "setup/setupunit.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/journal_gen.h"

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Kind = setup::DataTestResult::Kind;
using ui::automation::Script;

constexpr const char* kAborted = "Installation abgebrochen";
constexpr const char* kFinished = "erfolgreich abgeschlossen";
constexpr const char* kQuestion =
    "Die Stammdatei STAMM.DAT ist beschädigt. Soll eine Datensicherung eingelesen werden?";

std::string WholeMasterRecord() {
  formats::MasterRecordView master;
  master.SetDataVersion("5.12");
  return std::string(master.bytes().begin(), master.bytes().end());
}

// The club's data without their master file: every other data file, the
// journal among them.
Files DataWithoutMaster() {
  Files files;
  for (const tools::DataFile& f : tools::GenerateDataFiles(400, 33))
    if (f.name != "STAMM.DAT") files[f.name] = f.content;
  return files;
}

// The data test as a table of what the data folder holds and of the code
// with which the open of STAMM.DAT fails (the fault simulation fails the
// first file operation, which is that open).
TEST(DataTest, TableOfCodes) {
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const std::string whole = WholeMasterRecord();
  const Files journal = {{"ZELMDB.DAT", std::string(76 * 3, 'j')},
                         {"ZELMDB.IX1", std::string(345, 'i')},
                         {"KASSE.DAT", std::string(65, 'k')}};
  Files all = journal;
  all["STAMM.DAT"] = whole;
  const struct Case {
    const char* what;
    Files files;
    uint32_t open_fails_with;  // 0: the open is not failed
    Kind kind;
    int32_t code;
    std::vector<std::string> found;
  } cases[] = {
      {"empty data folder", {}, 0, Kind::kNoData, 2, {}},
      {"empty, open fails with 2", {}, 2, Kind::kNoData, 2, {}},
      {"empty, open fails with 3", {}, 3, Kind::kNoData, 3, {}},
      {"only a file that is no data file", {{"NOTIZ.TXT", "x"}}, 0, Kind::kNoData, 2, {}},
      {"STAMM.DAT whole", all, 0, Kind::kData, 0, {}},
      {"STAMM.DAT short", {{"STAMM.DAT", whole.substr(0, 1034)}}, 0, Kind::kDamaged, 0, {}},
      {"STAMM.DAT missing beside the journal",
       journal,
       0,
       Kind::kDamaged,
       2,
       {"KASSE.DAT", "ZELMDB.DAT", "ZELMDB.IX1"}},
      {"STAMM.DAT whole alone, open fails with 2",
       {{"STAMM.DAT", whole}},
       2,
       Kind::kDamaged,
       2,
       {"STAMM.DAT"}},
      {"whole data, open fails with 3",
       all,
       3,
       Kind::kDamaged,
       3,
       {"STAMM.DAT", "KASSE.DAT", "ZELMDB.DAT", "ZELMDB.IX1"}},
      {"whole data, open fails with 5", all, 5, Kind::kIoError, 5, {}},
      {"whole data, open fails with 21", all, 21, Kind::kIoError, 21, {}},
      {"whole data, open fails with 23", all, 23, Kind::kIoError, 23, {}},
      {"whole data, open fails with 32", all, 32, Kind::kIoError, 32, {}},
      {"empty, open fails with 32", {}, 32, Kind::kIoError, 32, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    fs::create_directories(sb.Drive('D') / "DIVEVAVOR" / "ZELM");
    for (const auto& [name, bytes] : c.files) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
    sb.InstallBackend();
    ASSERT_EQ(platform::SetCurrentDirectory("D:\\"), 0u);
    if (c.open_fails_with != 0) platform::FailNthOperation(1, c.open_fails_with);
    const setup::DataTestResult r = setup::TestForData();
    if (c.open_fails_with != 0) {
      EXPECT_TRUE(platform::NthOperationFired());
    }
    platform::ApplyFaults({});
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.found, c.found);
  }
  // A file where the data folder belongs: the open gives 3, and no data can
  // ever be put there; the I/O stop, not a restore.
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteFile('D', "DIVEVAVOR/ZELM", "a file, not a folder");
  sb.InstallBackend();
  ASSERT_EQ(platform::SetCurrentDirectory("D:\\"), 0u);
  const setup::DataTestResult r = setup::TestForData();
  EXPECT_EQ(r.kind, Kind::kIoError);
  EXPECT_EQ(r.code, 3);
}

// The members of set number on drive D as quartol-backup extract writes them.
Files ExtractedFromD(const Sandbox& sb, int number) {
  const fs::path out = sb.TempFolder() / ("extracted" + std::to_string(number));
  fs::remove_all(out);
  std::vector<tools::Diagnostic> diagnostics;
  EXPECT_TRUE(tools::ExtractSet(
      tools::SetPathsFor(sb.Drive('D') / "ZEROV-IZIRIDIV" / formats::SetName(number)), out,
      diagnostics));
  Files files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(out, ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    files[e.path().filename().string()] =
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

std::string Log(const Sandbox& sb) {
  return sb.ReadFile('D', "DIVEVAVOR/SETUP.LOG").value_or("");
}

// STAMM.DAT deleted by mistake beside a whole journal: the reinstallation
// asks before anything is restored. No (Enter, the default) or Escape leaves
// every data file byte for byte and the run ends "abgebrochen"; yes keeps
// the data as set 1 on drive D first, then restores the medium's set 0; the
// kept set gives the data back byte for byte (with STAMM.DAT empty, as it
// was missing). The log names the files found.
TEST(DataTest, MissingMasterFileBesideAJournalIsAskedAbout) {
  const Files old = DataWithoutMaster();
  ASSERT_GT(old.at("ZELMDB.DAT").size(), 30000u);
  const struct {
    const char* what;
    std::function<void(Script&)> answer;
    bool yes;
  } cases[] = {
      {"Enter answers no", [](Script& s) { s.ExpectText(kQuestion).Press(ui::VK_RETURN); }, false},
      {"escape", [](Script& s) { s.ExpectText(kQuestion).Press(ui::VK_ESCAPE); }, false},
      {"yes",
       [](Script& s) { ConfirmRestoreOfSetZero(s.ExpectText(kQuestion).Click("button_ja")); },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    for (const auto& [name, bytes] : old) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
    Script s = InstallOn('D');
    c.answer(s);
    if (c.yes) {
      s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    } else {
      s.ExpectText(kAborted).Press(ui::VK_RETURN);
    }
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.Saw(kQuestion));
    EXPECT_EQ(r.Saw(kFinished), c.yes);
    EXPECT_NE(Log(sb).find("vorhanden: PP.DAT, RAHMEN.DAT, KASSE.DAT"), std::string::npos)
        << Log(sb);
    if (!c.yes) {
      EXPECT_TRUE(DataFolder(sb) == old);
      EXPECT_FALSE(sb.Exists('D', "ZEROV-IZIRIDIV"));
      continue;
    }
    EXPECT_TRUE(DataFolder(sb) == Restored(StandardSet()));
    EXPECT_NE(Log(sb).find("Daten vor dem Einlesen einer Datensicherung gesichert: Nr. 1 auf "
                           "Laufwerk D im Ordner ZEROV-IZIRIDIV"),
              std::string::npos)
        << Log(sb);
    Files want = old;
    want["STAMM.DAT"] = "";
    EXPECT_TRUE(ExtractedFromD(sb, 1) == want);
  }
}

// A reinstallation over data of version 5.0 keeps them as a set on their
// drive before the conversion writes its first balance; when that fails (a
// data file held by another program), nothing is converted and the person
// is told so.
TEST(DataTest, ConversionKeepsTheDataFirst) {
  tools::JournalPlan plan = tools::RandomJournal(4, 20, 200);
  plan.version = "5.0";
  const tools::DataFolderFiles built = tools::BuildDataFolder(plan);
  const Files old = {{"STAMM.DAT", built.stamm},   {"KASSE.DAT", built.kasse},
                     {"RAHMEN.DAT", built.rahmen}, {"ZELMDB.DAT", built.zelmdb},
                     {"ZELMDB.IX1", built.ix1},    {"ZELMDB.IX2", built.ix2},
                     {"ZELMDB.IX3", built.ix3},    {"PP.DAT", std::string(1198, 'p')}};
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "keeping fails" : "kept");
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    for (const auto& [name, bytes] : old) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
    if (fails) sb.Faults('D').in_use.push_back("\\DIVEVAVOR\\ZELM\\PP.DAT");
    const RunResult r = sb.RunConfirmingEverything('D');
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    if (fails) {
      EXPECT_TRUE(
          r.Saw("Die Datensicherung Nr. 1 auf Laufwerk D im Ordner ZEROV-IZIRIDIV wurde "
                "nicht abgeschlossen."));
      EXPECT_TRUE(r.SawMessageBox(kAborted));
      EXPECT_TRUE(DataFolder(sb) == old);
      EXPECT_FALSE(sb.Exists('D', "ZEROV-IZIRIDIV/URT00001.001"));
      EXPECT_EQ(Leftovers(sb, "D"), std::vector<std::string>{});
      continue;
    }
    EXPECT_TRUE(r.Saw(kFinished));
    EXPECT_NE(DataFolder(sb).at("STAMM.DAT"), old.at("STAMM.DAT"));
    EXPECT_NE(Log(sb).find("Daten vor der Umsetzung gesichert: Nr. 1 auf Laufwerk D"),
              std::string::npos)
        << Log(sb);
    EXPECT_TRUE(ExtractedFromD(sb, 1) == old);
  }
}

}  // namespace
}  // namespace setup_test
