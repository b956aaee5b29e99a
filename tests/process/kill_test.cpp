// The built program killed (SIGKILL, as the task manager or a crash ends it)
// at twenty moments of a restore of a 200,000-booking set and of a
// conversion of as many bookings; then a person runs the installation again.
// That next installation must never report success over data that are not
// whole: it shows "erfolgreich abgeschlossen" only over exactly the data that
// one uninterrupted run leaves.
//
// The moments are spread over the file operations of the run, counted in an
// uninterrupted run of the same installation in this process; the program
// kills itself at the chosen operation (QUARTOL_FAULTS=crash=N).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "platform/test_hooks.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tests/setup/spawn.h"
#include "tools/lib/journal_gen.h"

namespace {

namespace fs = std::filesystem;
using setup_test::DataFolder;
using setup_test::RunResult;
using setup_test::Sandbox;

constexpr const char* kFinished = "erfolgreich abgeschlossen";

// Under the 32-bit emulator everything runs many times slower: a tenth of
// the bookings there.
int Bookings() {
  return std::string_view(QUARTOL_TEST_EMULATOR).empty() ? 200000 : 20000;
}

struct ProcessRun {
  int exit_code = -1;
  std::string transcript;
};

// Runs the built program on the sandbox's drives, a person confirming every
// dialog at the terminal, with the faults given. yes_first: the person
// answers the first dialog after the setup form with its first button (the
// question whether a set is to be read back over data without STAMM.DAT).
ProcessRun RunBuilt(const Sandbox& sb, const std::string& faults, bool yes_first = false) {
  static std::atomic<int> n{0};
  const fs::path work = fs::temp_directory_path() /
                        ("quartol-kill-" + std::to_string(getpid()) + "-" + std::to_string(n++));
  fs::create_directories(work / "mutex");
  std::map<std::string, std::string> env = {
      {"QUARTOL_DRIVES", "C=" + sb.Drive('C').string() + ";D=" + sb.Drive('D').string() +
                             ";R=" + sb.Medium().string()},
      {"QUARTOL_START_DIR", "R:\\"},
      {"QUARTOL_TRANSCRIPT", (work / "transcript.jsonl").string()},
      {"QUARTOL_MUTEX_DIR", (work / "mutex").string()},
  };
  if (!faults.empty()) env["QUARTOL_FAULTS"] = faults;
  setup_test::Child child = setup_test::StartSetup(env, {"--console"});
  const std::string answers =
      "type Edit1 \"D\"\n" + std::string(yes_first ? "\n1\n" : "") + std::string(200, '\n');
  // The program reads what it needs and may be gone before the rest.
  (void)!::write(child.stdin_fd, answers.data(), answers.size());
  const setup_test::Finished finished = setup_test::Wait(child);
  ProcessRun run;
  run.exit_code = finished.exit_code;
  std::ifstream in(work / "transcript.jsonl", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  run.transcript = text.str();
  fs::remove_all(work);
  return run;
}

// Counts the file operations of an uninterrupted run in this process and
// returns what it leaves in the data folder.
uint64_t MeasureRun(const std::function<void(Sandbox&)>& prepare,
                    std::map<std::string, std::string>& data) {
  Sandbox sb;
  prepare(sb);
  uint64_t operations = 0;
  sb.after_run = [&] { operations = platform::CountedOperations(); };
  const RunResult r = sb.RunConfirmingEverything('D');
  EXPECT_TRUE(r.Saw(kFinished)) << r.Dump();
  data = DataFolder(sb);
  return operations;
}

// Kills the built program at twenty operations spread over the part of the
// run after first (the operations before the data are touched: unpacking,
// documents, the copy of the medium's set), then runs it again without
// faults.
void KillAtTwentyMoments(const std::function<void(Sandbox&)>& prepare, uint64_t first,
                         uint64_t total, const std::map<std::string, std::string>& whole) {
  ASSERT_GT(total, first + 20);
  int killed = 0;
  for (uint64_t k = 1; k <= 20; ++k) {
    const uint64_t at = first + (total - first) * k / 21;
    SCOPED_TRACE("killed at operation " + std::to_string(at) + " of " + std::to_string(total));
    Sandbox sb;
    prepare(sb);
    const ProcessRun first_run = RunBuilt(sb, "crash=" + std::to_string(at));
    // SIGKILL: the shell's 128 + 9.
    EXPECT_EQ(first_run.exit_code, 137) << first_run.transcript;
    if (first_run.exit_code == 137) ++killed;
    // A kill while the restored members took their names leaves them
    // without STAMM.DAT: data not marked valid, which the next installation
    // asks about (keeping them before it reads the set back); yes.
    const auto left = DataFolder(sb);
    const ProcessRun next = RunBuilt(sb, "", !left.empty() && left.count("STAMM.DAT") == 0);
    EXPECT_EQ(next.exit_code, 0);
    const bool finished = next.transcript.find(kFinished) != std::string::npos;
    if (finished) {
      EXPECT_TRUE(DataFolder(sb) == whole) << "success reported over data that are not whole";
    }
    // Once the data are whole again, the installation says so.
    EXPECT_TRUE(finished) << next.transcript.substr(0, 4000);
  }
  EXPECT_EQ(killed, 20);
}

TEST(KilledProgram, RestoreOfALargeSet) {
  const formats::EncodedSet set = setup_test::JournalSet(31, Bookings());
  auto prepare = [&](Sandbox& sb) {
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteMediumSet(set);
  };
  std::map<std::string, std::string> whole;
  const uint64_t total = MeasureRun(prepare, whole);
  ASSERT_TRUE(whole == setup_test::Restored(set));
  // The operations before the restore: the same installation over data of
  // the current version, which needs no restore.
  std::map<std::string, std::string> unchanged;
  const uint64_t before_restore = MeasureRun(
      [&](Sandbox& sb) {
        prepare(sb);
        sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat", whole.at("STAMM.DAT"));
      },
      unchanged);
  KillAtTwentyMoments(prepare, before_restore, total, whole);
}

TEST(KilledProgram, ConversionOfALargeJournal) {
  tools::JournalPlan plan = tools::RandomJournal(33, 200, Bookings());
  plan.version = "5.0";
  const tools::DataFolderFiles old = tools::BuildDataFolder(plan);
  const std::map<std::string, const std::string*> files = {
      {"stamm.dat", &old.stamm},   {"kasse.dat", &old.kasse}, {"rahmen.dat", &old.rahmen},
      {"zelmdb.dat", &old.zelmdb}, {"zelmdb.ix1", &old.ix1},  {"zelmdb.ix2", &old.ix2},
      {"zelmdb.ix3", &old.ix3}};
  auto prepare = [&](Sandbox& sb) {
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    for (const auto& [name, bytes] : files) sb.WriteFile('D', "DIVEVAVOR/ZELM/" + name, *bytes);
  };
  std::map<std::string, std::string> whole;
  const uint64_t total = MeasureRun(prepare, whole);
  ASSERT_NE(whole.at("KASSE.DAT"), old.kasse);
  // The operations before the conversion: the same installation over data
  // of the current version.
  tools::JournalPlan current = plan;
  current.version = "5.12";
  const tools::DataFolderFiles now = tools::BuildDataFolder(current);
  std::map<std::string, std::string> unchanged;
  const uint64_t before_conversion = MeasureRun(
      [&](Sandbox& sb) {
        sb.MapDrive('D');
        sb.WriteStandardPackage();
        sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat", now.stamm);
      },
      unchanged);
  KillAtTwentyMoments(prepare, before_conversion, total, whole);
}

}  // namespace
