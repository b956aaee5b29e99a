// StartRuntime: the start-up check of an installation on the current drive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "formats/text_numbers.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/test_hooks.h"
#include "runtime/rout.h"
#include "runtime/state.h"
#include "tests/runtime/runtime_env.h"

namespace {

using runtime::G;
using runtime::R;
using Script = ui::automation::Script;

// Counts calls so tests can see when StartRuntime's registered exit routine actually runs; Preset
// zeroes it.
int exit_calls = 0;
void ExitRoutine() {
  ++exit_calls;
}
void AuxRoutine() {}

const std::string kFolderMissing =
    base::ToUtf8("Ordner \\DIVEVAVOR gelöscht oder in einen Unterordner verschoben."_cp);
const std::string kFilesMissing =
    base::ToUtf8("DATEIEN fehlen; führen Sie bitte den SETUP-Lauf nochmals durch."_cp);

class StartRuntime : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    Preset();
  }
  // Presets values that differ from what StartRuntime would leave, so each test can tell which of
  // its stages ran.
  void Preset() {
    runtime::ResetState();
    exit_calls = 0;
    // Values that the later stages would change.
    G.LastKey = 99;
    G.DataModified = 1;
    G.BackupPending = 1;
    G.StartedBySetup = 1;
    G.HelpNumber = 7;
    G.InfoTextParam = "alt";
    G.LabelTextParam = "bleibt";
    G.ViewerCorrespondenceDb = 0;
  }
  // These values change only in the final, successful stage.
  void ExpectLaterStagesUntouched() {
    EXPECT_EQ(G.OperationOk, 0);
    EXPECT_EQ(G.DataModified, 1);
    EXPECT_EQ(G.BackupPending, 1);
    EXPECT_EQ(G.StartedBySetup, 1);
  }
  // These values are set by the stage that loads the catalog and resets the dialog state.
  void ExpectResetStageUntouched() {
    EXPECT_EQ(G.HelpNumber, 7);
    EXPECT_EQ(G.InfoTextParam.view(), "alt");
    EXPECT_EQ(G.ViewerCorrespondenceDb, 0);
    EXPECT_EQ(G.ReportTextErrors, 0);
    EXPECT_EQ(G.LastKey, 99);
  }
  void InstallStandardCatalog() {
    InstallCatalog(runtime_test::CatalogBytes(runtime_test::StandardRecords()));
  }
};

// Without a DIVEVAVOR folder, StartRuntime stores both routines, takes the data drive "C:" from
// the current directory, sets a nonzero IoStatus and stops before opening the catalog.
TEST_F(StartRuntime, FolderMissing) {
  Script script;
  script.ExpectText(kFolderMissing).Press(ui::VK_RETURN);
  RunScripted(script, [] { runtime::StartRuntime(ExitRoutine, AuxRoutine); });
  EXPECT_EQ(R.ExitRoutine, &ExitRoutine);
  EXPECT_EQ(R.AuxRoutine, &AuxRoutine);
  EXPECT_EQ(G.DataDrive.view(), "C:");
  EXPECT_NE(G.IoStatus, 0);
  ExpectLaterStagesUntouched();
  ExpectResetStageUntouched();
  // Nothing is loaded, and nothing is reported either.
  EXPECT_EQ(runtime::GetLabelText(texts::kLabelCancelButton).view(), "");
  EXPECT_FALSE(R.CatalogFile.IsOpen());
}

// Three ways of failing the catalog check all show kFilesMissing and never the folder message. A
// catalog without its 'K' records is refused, and a plain file named DIVEVAVOR passes the folder
// search but has no catalog.
TEST_F(StartRuntime, CatalogMissingOrRefused) {
  struct Case {
    const char* what;
    bool folder_is_a_file;
    std::string catalog;  // empty: none
  };
  auto six = runtime_test::StandardRecords();
  std::erase_if(six, [](const tools::CatalogText& t) { return t.kind == 'K'; });
  const Case cases[] = {
      {"no catalog", false, ""},
      {"six groups", false, runtime_test::CatalogBytes(six)},
      {"plain file named DIVEVAVOR", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a removed folder and fresh presets, so nothing carries over between
    // cases.
    std::filesystem::remove_all(Drive('C') / "DIVEVAVOR");
    Preset();
    if (c.folder_is_a_file) {
      WriteFile('C', "DIVEVAVOR", "x");  // matches the folder search too
    } else {
      MakeFolder('C', "DIVEVAVOR");
      if (!c.catalog.empty()) InstallCatalog(c.catalog);
    }
    Script script;
    script.ExpectText(kFilesMissing).Press(ui::VK_RETURN);
    const auto lines = RunScripted(script, [] { runtime::StartRuntime(ExitRoutine, AuxRoutine); });
    EXPECT_FALSE(runtime_test::Contains(lines, "Ordner"));
    EXPECT_EQ(R.TextFound, 0);
    ExpectLaterStagesUntouched();
    ExpectResetStageUntouched();
  }
}

TEST_F(StartRuntime, ReadErrorInTheCatalogFailsTheCheck) {
  InstallStandardCatalog();
  // A read fault on the catalog path fails the same check as a missing catalog.
  platform::DriveFaultsOf('C').read_error.push_back("\\DIVEVAVOR\\TDB\\TEXT.TXT");
  Script script;
  script.ExpectText(kFilesMissing).Press(ui::VK_RETURN);
  RunScripted(script, [] { runtime::StartRuntime(ExitRoutine, AuxRoutine); });
  EXPECT_EQ(G.OperationOk, 0);
}

TEST_F(StartRuntime, TooLittleFreeSpace) {
  InstallStandardCatalog();
  // One byte below the 15000000 that EnoughFreeSpacePasses accepts: the information dialog appears
  // with placeholder texts and the parameter "15", and pressing Return leaves LastKey at 13.
  platform::DriveFaultsOf('C').free_space = 14999999;
  Script script;
  script.ExpectCaption("T9609  (9601)").ExpectText("I9601 15").Press(ui::VK_RETURN);
  RunScripted(script, [] { runtime::StartRuntime(ExitRoutine, AuxRoutine); });
  ExpectLaterStagesUntouched();
  // The catalog is loaded and the dialog state is reset; the information
  // dialog itself was confirmed with OK, which sets LastKey.
  EXPECT_EQ(R.TextFound, 1);
  EXPECT_EQ(G.ReportTextErrors, 1);
  EXPECT_EQ(G.HelpNumber, 0);
  EXPECT_EQ(G.LastKey, 13);
  EXPECT_TRUE(G.InfoTextParam.empty());
}

// Exactly 15000000 bytes passes. The presets show which fields the successful run clears, and
// which two (LabelTextParam and ViewerPrintRoutine) it leaves alone.
TEST_F(StartRuntime, EnoughFreeSpacePasses) {
  InstallStandardCatalog();
  platform::DriveFaultsOf('C').free_space = 15000000;
  G.ErrorTextParam = "e";
  G.QuestionTextParam = "q";
  G.HelpTextParam = "h";
  R.BusyCursorShown = 1;
  G.ViewerKeepTilde = 1;
  G.ViewerRowAction = 1;
  G.ViewerSelected = 1;
  G.CurrentTable = 5;
  G.ViewerExtraButton = 1;
  G.ViewerExtraCaption = "x";
  G.ViewerPrintRoutine = AuxRoutine;
  Script none;
  RunScripted(none, [] { runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine); });
  EXPECT_EQ(G.OperationOk, 1);
  EXPECT_EQ(G.IoStatus, 0);
  EXPECT_EQ(G.LastKey, 0);
  EXPECT_EQ(G.DataModified, 0);
  EXPECT_EQ(G.BackupPending, 0);
  EXPECT_EQ(G.StartedBySetup, 0);
  EXPECT_TRUE(G.ErrorTextParam.empty());
  EXPECT_TRUE(G.QuestionTextParam.empty());
  EXPECT_TRUE(G.HelpTextParam.empty());
  EXPECT_TRUE(G.InfoTextParam.empty());
  EXPECT_EQ(G.LabelTextParam.view(), "bleibt");  // not touched
  EXPECT_EQ(G.HelpNumber, 0);
  EXPECT_EQ(R.BusyCursorShown, 0);
  EXPECT_EQ(G.ViewerKeepTilde, 0);
  EXPECT_EQ(G.ViewerDbRoutine, &runtime::NoRoutine);
  EXPECT_EQ(G.ViewerMailRoutine, &runtime::NoRoutine);
  EXPECT_EQ(G.ViewerRowRoutine, &runtime::NoRoutine);
  EXPECT_EQ(G.ViewerPrintRoutine, &AuxRoutine);  // not touched
  EXPECT_EQ(G.ViewerCorrespondenceDb, 1);
  EXPECT_EQ(G.ViewerRowAction, 0);
  EXPECT_EQ(G.ViewerSelected, 0);
  EXPECT_EQ(G.CurrentTable, 0);
  EXPECT_EQ(G.ViewerExtraButton, 0);
  EXPECT_TRUE(G.ViewerExtraCaption.empty());
  EXPECT_EQ(G.ReportTextErrors, 1);
  EXPECT_TRUE(R.CatalogFile.IsOpen());  // stays open for the lookups
  EXPECT_EQ(runtime::GetLabelText(texts::kLabelHelpButton).view(), "T9608");
}

// The folders on D are lowercase and the catalog name is uppercase, yet the check succeeds, and
// the data drive comes from the current directory even from a subfolder.
TEST_F(StartRuntime, WorksOnTheCurrentDrive) {
  MapDrive('D');
  WriteFile('D', "divevavor/tdb/TEXT.TXT",
            runtime_test::CatalogBytes(runtime_test::StandardRecords()));
  MakeFolder('D', "divevavor/tdb/sub");
  ASSERT_EQ(platform::SetCurrentDirectory("D:\\divevavor\\tdb\\sub"), 0u);
  platform::DriveFaultsOf('D').free_space = 20000000;
  Script none;
  RunScripted(none, [] { runtime::StartRuntime(runtime::NoRoutine, runtime::NoRoutine); });
  EXPECT_EQ(G.DataDrive.view(), "D:");
  EXPECT_EQ(G.OperationOk, 1);
}

// StartRuntime only registers ExitRoutine; it runs exactly once, when Halt ends the process, which
// the intercepted exit turns into a ProcessExit exception.
TEST_F(StartRuntime, ExitRoutineRunsWhenTheProcessHalts) {
  InstallStandardCatalog();
  platform::DriveFaultsOf('C').free_space = 15000000;
  Script none;
  RunScripted(none, [] { runtime::StartRuntime(ExitRoutine, AuxRoutine); });
  EXPECT_EQ(exit_calls, 0);
  try {
    platform::Halt(0);
  } catch (const platform::ProcessExit& e) {
    EXPECT_EQ(e.code, 0u);
  }
  EXPECT_EQ(exit_calls, 1);
}

}  // namespace
