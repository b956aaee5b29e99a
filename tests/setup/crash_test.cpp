// Crash sweeps over whole runs: the process ends at the nth file operation
// (crash=N), or the power goes there (powerloss=N:SEED), for n = 1, 2, ...
// until the run completes without it. After every crash the data folder holds
// the old data, the new data, or no STAMM.DAT (data marked absent); a second
// run of the same operation without faults then leaves exactly what one
// uninterrupted run leaves, and no temporary file of the program remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/backup_set_check.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/journal_gen.h"

namespace setup_test {
namespace {

namespace fs = std::filesystem;
using ui::automation::Script;

constexpr const char* kFinished = "erfolgreich abgeschlossen";

void PutSet(Sandbox& sb, char drive, int number, const formats::EncodedSet& set) {
  const std::string name = "ZEROV-IZIRIDIV/" + formats::SetName(number);
  sb.WriteFile(drive, name + ".001", set.archive);
  sb.WriteFile(drive, name + ".W01", set.header);
}

// How a run is ended: a crash, or a power cut with a seed.
struct Ending {
  bool power_loss;
  uint64_t seed;
  std::string Name() const {
    return power_loss ? "power cut (seed " + std::to_string(seed) + ")" : "crash";
  }
};
// Under the 32-bit emulator, where every run takes many times longer, the
// crash alone: the power cuts strike the same code, only the disk differs.
std::vector<Ending> Endings() {
  if (!std::string_view(QUARTOL_TEST_EMULATOR).empty()) return {{false, 0}};
  return {{false, 0}, {true, 1}, {true, 2}, {true, 3}};
}

// Sweeps the crash point over a run. prepare fills a fresh sandbox; run runs
// the operation once; after_crash checks the sandbox after a run that the
// crash ended; after_second checks it after the second run without faults.
struct Sweep {
  std::function<void(Sandbox&)> prepare;
  std::function<RunResult(Sandbox&)> run;
  std::function<void(const Sandbox&)> after_crash;
  std::function<void(const Sandbox&, const RunResult&)> after_second;
  // Checks the first run when the crash no longer reached it (optional).
  std::function<void(const RunResult&)> uninterrupted;
  std::string drives;  // where no temporary may remain at the end

  void Over(const Ending& ending) const {
    SCOPED_TRACE(ending.Name());
    bool fired = true;
    uint64_t n = 1;
    // Under the emulator and the sanitizers every third operation (each kind
    // of operation is still met there, in every step of the run): the plain
    // native run takes them all.
    const bool slow = !std::string_view(QUARTOL_TEST_EMULATOR).empty() || QUARTOL_TEST_SANITIZED;
    const uint64_t stride = slow ? 3 : 1;
    for (; fired && n < 20000; n += stride) {
      Sandbox sb;
      prepare(sb);
      sb.before_run = [&] { platform::CrashAtOperation(n, ending.power_loss, ending.seed); };
      const RunResult first = run(sb);
      fired = first.crashed;
      SCOPED_TRACE("ended at operation " + std::to_string(n));
      if (fired) {
        ASSERT_EQ(first.exit_code, platform::kCrashExitCode);
        after_crash(sb);
        if (::testing::Test::HasFailure()) return;
      } else if (uninterrupted) {
        uninterrupted(first);
      }
      sb.before_run = nullptr;
      const RunResult second = run(sb);
      ASSERT_TRUE(second.exited) << second.Dump();
      EXPECT_EQ(second.exit_code, 0u);
      after_second(sb, second);
      EXPECT_EQ(Leftovers(sb, drives), std::vector<std::string>{});
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
    EXPECT_GT(n, 10 * stride);
  }
};

// A crash while the restored members took their names leaves them without
// STAMM.DAT: data that are there but not marked valid, which the next
// installation asks about before it reads a set back over them (keeping
// them first). The person then answers yes.
bool AsksFirst(const Sandbox& sb) {
  const auto data = DataFolder(sb);
  return !data.empty() && data.count("STAMM.DAT") == 0;
}
constexpr const char* kMasterFileQuestion =
    "Die Stammdatei STAMM.DAT ist beschädigt. Soll eine Datensicherung eingelesen werden?";

// ---- The runs -------------------------------------------------------------------------

// A fresh installation on D that restores the medium's set of 2,000 bookings.
TEST(CrashSweep, FreshInstallationThatRestoresASet) {
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const formats::EncodedSet set = JournalSet(7, 2000);
  const auto want = Restored(set);
  Sweep sweep;
  sweep.prepare = [&](Sandbox& sb) {
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteMediumSet(set);
  };
  sweep.run = [](Sandbox& sb) {
    if (!AsksFirst(sb)) return sb.RunConfirmingEverything('D');
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s.ExpectText(kMasterFileQuestion).Click("button_ja"));
    return sb.Run(s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN));
  };
  sweep.after_crash = [&](const Sandbox& sb) {
    const auto data = DataFolder(sb);
    if (data.count("STAMM.DAT") != 0) {
      EXPECT_TRUE(data == want) << "data marked valid, not whole";
    }
  };
  sweep.after_second = [&](const Sandbox& sb, const RunResult& r) {
    EXPECT_EQ(r.failure, "");
    EXPECT_TRUE(r.Saw(kFinished)) << r.Dump();
    EXPECT_TRUE(DataFolder(sb) == want);
  };
  sweep.drives = "CD";
  for (const Ending& e : Endings()) sweep.Over(e);
}

// A reinstallation over data of version 5.0, which the conversion brings to
// the current version.
TEST(CrashSweep, ReinstallationThatConvertsOldData) {
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  tools::JournalPlan plan = tools::RandomJournal(9, 40, 400);
  plan.page_fill = 3;
  plan.version = "5.0";
  const tools::DataFolderFiles old = tools::BuildDataFolder(plan);
  const std::map<std::string, std::string> before = {
      {"STAMM.DAT", old.stamm},   {"KASSE.DAT", old.kasse}, {"RAHMEN.DAT", old.rahmen},
      {"ZELMDB.DAT", old.zelmdb}, {"ZELMDB.IX1", old.ix1},  {"ZELMDB.IX2", old.ix2},
      {"ZELMDB.IX3", old.ix3}};
  auto prepare = [&](Sandbox& sb) {
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    for (const auto& [name, bytes] : before) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, bytes);
  };
  // What one uninterrupted run leaves.
  std::map<std::string, std::string> converted;
  {
    Sandbox sb;
    prepare(sb);
    const RunResult r = sb.RunConfirmingEverything('D');
    ASSERT_TRUE(r.Saw(kFinished)) << r.Dump();
    converted = DataFolder(sb);
    ASSERT_NE(converted.at("STAMM.DAT"), before.at("STAMM.DAT"));
    ASSERT_NE(converted.at("KASSE.DAT"), before.at("KASSE.DAT"));
  }
  Sweep sweep;
  sweep.prepare = prepare;
  sweep.run = [](Sandbox& sb) { return sb.RunConfirmingEverything('D'); };
  sweep.after_crash = [&](const Sandbox& sb) {
    const auto data = DataFolder(sb);
    ASSERT_EQ(data.size(), before.size());
    // The master record is old (the next run converts again) or converted,
    // and then so is every balance.
    const std::string& stamm = data.at("STAMM.DAT");
    EXPECT_TRUE(stamm == before.at("STAMM.DAT") || stamm == converted.at("STAMM.DAT"));
    if (stamm == converted.at("STAMM.DAT")) {
      EXPECT_TRUE(data == converted);
    }
    for (const char* name : {"RAHMEN.DAT", "ZELMDB.DAT", "ZELMDB.IX1", "ZELMDB.IX2", "ZELMDB.IX3"})
      EXPECT_TRUE(data.at(name) == before.at(name)) << name;
  };
  sweep.after_second = [&](const Sandbox& sb, const RunResult& r) {
    EXPECT_TRUE(r.Saw(kFinished)) << r.Dump();
    EXPECT_TRUE(DataFolder(sb) == converted);
  };
  sweep.drives = "CD";
  for (const Ending& e : Endings()) sweep.Over(e);
}

// A backup of the installation on C onto drive E, which holds sets 1 to 3
// already while the state file counts none: the new set replaces set 1.
TEST(CrashSweep, BackupThatReplacesAnOlderSet) {
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const std::vector<tools::DataFile> files = tools::GenerateDataFiles(30, 5);
  std::vector<formats::EncodedSet> older;
  for (uint32_t seed : {11u, 12u, 13u}) older.push_back(JournalSet(seed, 50));
  const formats::EncodedSet fresh = SetOfFiles(files);
  const tools::CompiledCatalog catalog = tools::CompileCatalogSource(tools::GermanCatalogSource());
  ASSERT_TRUE(catalog.ok());

  Sweep sweep;
  sweep.prepare = [&](Sandbox& sb) {
    sb.MapDrive('E');
    sb.WriteFile('C', "DIVEVAVOR/TDB/text.txt", catalog.bytes);
    for (const tools::DataFile& f : files) sb.WriteFile('C', "DIVEVAVOR/ZELM/" + f.name, f.content);
    for (int i = 1; i <= 3; ++i) PutSet(sb, 'E', i, older[static_cast<size_t>(i - 1)]);
  };
  sweep.run = [](Sandbox& sb) {
    sb.RunBackupFrom('C', 'E');
    return sb.Run(Script().ExpectForm("Tinfofrm").Press(ui::VK_RETURN));
  };
  sweep.after_crash = [&](const Sandbox& sb) {
    for (const tools::DataFile& f : files)
      EXPECT_EQ(sb.ReadFile('C', "DIVEVAVOR/ZELM/" + f.name), f.content) << f.name;
    // Sets that the run does not replace are never touched.
    for (int i = 2; i <= 3; ++i) {
      const std::string name = "ZEROV-IZIRIDIV/" + formats::SetName(i);
      EXPECT_TRUE(sb.ReadFile('E', name + ".001") == older[static_cast<size_t>(i - 1)].archive);
      EXPECT_TRUE(sb.ReadFile('E', name + ".W01") == older[static_cast<size_t>(i - 1)].header);
    }
  };
  sweep.after_second = [&](const Sandbox& sb, const RunResult& r) {
    EXPECT_TRUE(r.Saw("erfolgreich geschrieben")) << r.Dump();
    const std::string state = sb.ReadFile('C', "DIVEVAVOR/ss.dat").value_or("");
    ASSERT_EQ(state.size(), 24u);
    const int last = static_cast<unsigned char>(state[0]);
    // Either the first run completed and the second wrote set 2, or the
    // second run wrote set 1.
    EXPECT_TRUE(last == 1 || last == 2) << last;
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "ZEROV-IZIRIDIV/" + formats::SetName(i);
      const formats::EncodedSet& want = i <= last ? fresh : older[static_cast<size_t>(i - 1)];
      EXPECT_TRUE(sb.ReadFile('E', name + ".001") == want.archive) << i;
      EXPECT_TRUE(sb.ReadFile('E', name + ".W01") == want.header) << i;
    }
  };
  sweep.drives = "CE";
  for (const Ending& e : Endings()) sweep.Over(e);
}

// A fresh installation where drive C holds sets 1 and 2 besides the medium's
// set 0: the list of three is shown and the newest, set 1, is chosen.
TEST(CrashSweep, RestoreChosenFromAListOfThree) {
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const formats::EncodedSet one = JournalSet(21, 600);
  const formats::EncodedSet two = JournalSet(22, 300);
  const auto want = Restored(one);
  Sweep sweep;
  sweep.prepare = [&](Sandbox& sb) {
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    PutSet(sb, 'C', 1, one);
    PutSet(sb, 'C', 2, two);
    const fs::path folder = sb.Drive('C') / "ZEROV-IZIRIDIV";
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(folder / "URT00001.001", now + std::chrono::hours(24));
    fs::last_write_time(folder / "URT00002.001", now - std::chrono::hours(24));
  };
  sweep.run = [](Sandbox& sb) {
    if (!AsksFirst(sb)) return sb.RunConfirmingEverything('D');
    Script s = InstallOn('D');
    s.ExpectText(kMasterFileQuestion).Click("button_ja");
    s.ExpectForm("Tbtabfrm").Press(ui::VK_RETURN);
    s.ExpectText("Nr. 1 von Laufwerk C").Press(ui::VK_RETURN);
    return sb.Run(s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN));
  };
  sweep.after_crash = [&](const Sandbox& sb) {
    const auto data = DataFolder(sb);
    if (data.count("STAMM.DAT") != 0) {
      EXPECT_TRUE(data == want) << "data marked valid, not whole";
    }
  };
  sweep.uninterrupted = [](const RunResult& r) {
    EXPECT_TRUE(r.Saw("Vorhandene Sicherungen")) << r.Dump();
    EXPECT_TRUE(r.Saw("Nr. 1 von Laufwerk C")) << r.Dump();
  };
  sweep.after_second = [&](const Sandbox& sb, const RunResult& r) {
    // The second run restores only when the first left no whole data; then
    // from the list, the newest set.
    if (r.Saw("erfolgreich eingelesen")) {
      EXPECT_TRUE(r.Saw("Vorhandene Sicherungen")) << r.Dump();
      EXPECT_TRUE(r.Saw("Nr. 1 von Laufwerk C")) << r.Dump();
    }
    EXPECT_TRUE(r.Saw(kFinished)) << r.Dump();
    EXPECT_TRUE(DataFolder(sb) == want);
  };
  sweep.drives = "CD";
  for (const Ending& e : Endings()) sweep.Over(e);
}

}  // namespace
}  // namespace setup_test
