// quartol-setup --backup as a person runs it: a backup of the installation on
// drive C onto another drive, and onto a full drive with the retry and
// other-drive dialogs. Each scenario runs in this process and, under
// QUARTOL_TEST_MODE=process, against the built program.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "backup/backup_program.h"
#include "formats/backup_set_check.h"
#include "platform/mutex.h"
#include "setup/setupunit.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/catalog_tool.h"

namespace {

using setup_test::RunResult;
using setup_test::Sandbox;
using ui::automation::Script;

// An installation on C: the German catalog and a few records of data.
std::vector<tools::DataFile> Install(Sandbox& sb) {
  const tools::CompiledCatalog catalog = tools::CompileCatalogSource(tools::GermanCatalogSource());
  EXPECT_TRUE(catalog.ok());
  sb.WriteFile('C', "DIVEVAVOR/TDB/text.txt", catalog.bytes);
  const std::vector<tools::DataFile> files = tools::GenerateDataFiles(20, 6);
  for (const tools::DataFile& f : files) sb.WriteFile('C', "DIVEVAVOR/ZELM/" + f.name, f.content);
  return files;
}

formats::EncodedSet ExpectedSet(const std::vector<tools::DataFile>& files) {
  std::vector<formats::SetMemberInput> members;
  for (const formats::BackupMemberLayout& s : formats::kStandardBackupMembers) {
    formats::SetMemberInput m{"\\DIVEVAVOR\\ZELM\\" + std::string(s.name), s.record_size,
                              s.header_record, ""};
    for (const tools::DataFile& f : files)
      if (f.name == s.name) m.content = f.content;
    members.push_back(std::move(m));
  }
  return formats::EncodeSet(members, 0);
}

TEST(BackupProgram, BackupOntoAnotherDrive) {
  Sandbox sb;
  sb.MapDrive('C');
  sb.MapDrive('D');
  const auto files = Install(sb);
  sb.RunBackupFrom('C', 'D');
  Script s;
  s.ExpectForm("Tdatensicherfrm");
  s.ExpectText(
       "Die Datensicherung Nr. 1 auf Laufwerk D im Ordner ZEROV-IZIRIDIV wurde "
       "erfolgreich geschrieben.")
      .Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.failure, "");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.Saw("Datensicherung schreiben"));
  EXPECT_TRUE(r.Saw(" 100 % gesichert"));
  const formats::EncodedSet want = ExpectedSet(files);
  EXPECT_TRUE(sb.ReadFile('D', "ZEROV-IZIRIDIV/URT00001.001") == want.archive);
  EXPECT_TRUE(sb.ReadFile('D', "ZEROV-IZIRIDIV/URT00001.W01") == want.header);
  const std::optional<std::string> state = sb.ReadFile('C', "DIVEVAVOR/ss.dat");
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(*state, std::string("\x01", 1) + std::string(23, '\0'));
}

TEST(BackupProgram, FullDriveOffersRetryAndAnotherDrive) {
  const struct {
    const char* what;
    Script script;
    uint32_t exit_code;
    char set_drive;
  } cases[] = {
      {"another drive",
       Script()
           .ExpectText("nicht genug Platz")
           .Press(ui::VK_RETURN)
           .ExpectText(
               "Bitte legen Sie in Laufwerk D: einen Datenträger mit genug freiem Platz ein.")
           .Press(ui::VK_RETURN)
           .ExpectText("Möchten Sie ein anderes Laufwerk wählen")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Type("Edit1", "e")
           .Click("ok")
           .ExpectText("Die Datensicherung Nr. 1 auf Laufwerk E im Ordner ZEROV-IZIRIDIV")
           .Press(ui::VK_RETURN),
       0, 'E'},
      {"cancelled",
       Script()
           .ExpectText("nicht genug Platz")
           .Press(ui::VK_RETURN)
           .ExpectText("Bitte legen Sie in Laufwerk D:")
           .Press(ui::VK_ESCAPE)
           .ExpectText("Die Datensicherung Nr. 1 auf Laufwerk D im Ordner ZEROV-IZIRIDIV wurde "
                       "nicht abgeschlossen.")
           .Press(ui::VK_RETURN),
       1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('C');
    sb.MapDrive('D');
    sb.MapDrive('E');
    Install(sb);
    sb.Faults('D').free_space = 1000;
    sb.RunBackupFrom('C', 'D');
    const RunResult r = sb.Run(c.script);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_FALSE(sb.Exists('D', "ZEROV-IZIRIDIV/URT00001.001"));
    EXPECT_EQ(sb.Exists('E', "ZEROV-IZIRIDIV/URT00001.001"), c.set_drive == 'E');
    EXPECT_EQ(sb.Exists('E', "ZEROV-IZIRIDIV/URT00001.W01"), c.set_drive == 'E');
  }
}

// A backup takes the mutexes an installation takes: while QUARTOL, one of
// its sibling programs, an installation or another backup holds one of them,
// the backup shows that program's message, as an installation does, and ends
// with exit code 1 before it reads anything: no window, no set, no state
// file.
TEST(BackupProgram, RefusesWhileAGuardedProgramRuns) {
  const struct {
    const char* held;
    const char* message;
  } cases[] = {{"QUARTOL.EXE", "QUARTOL läuft bereits!"},
               {"VAZIDUVE.EXE", "VAZIDUVE läuft bereits!"},
               {"RAREZO.EXE", "RAREZO läuft bereits!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    Sandbox sb;
    sb.MapDrive('C');
    sb.MapDrive('D');
    Install(sb);
    sb.RunBackupFrom('C', 'D');
    uintptr_t held = 0;
    sb.before_run = [&] {
      uint32_t last_error = 0;
      held = platform::CreateMutex(c.held, last_error);
      ASSERT_EQ(last_error, 0u);
    };
    Script s;
    s.ExpectText(c.message).Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.failure, "");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_TRUE(r.SawMessageBox(c.message));
    EXPECT_EQ(r.CountMessageBoxes(), 1);
    EXPECT_FALSE(r.SawForm("Tdatensicherfrm"));
    EXPECT_FALSE(sb.Exists('D', "ZEROV-IZIRIDIV"));
    EXPECT_FALSE(sb.Exists('C', "DIVEVAVOR/ss.dat"));
  }
}

// The backup's guard is the installation's: the same mutexes in the same
// order with the same messages.
TEST(BackupProgram, GuardsTheProgramsAnInstallationGuards) {
  ASSERT_EQ(std::size(setup::kGuardedPrograms), backup::kBackupGuardedPrograms.size());
  for (size_t i = 0; i < backup::kBackupGuardedPrograms.size(); ++i) {
    EXPECT_EQ(backup::kBackupGuardedPrograms[i].mutex_name, setup::kGuardedPrograms[i].mutex_name);
    EXPECT_EQ(backup::kBackupGuardedPrograms[i].message, setup::kGuardedPrograms[i].message);
  }
}

}  // namespace
