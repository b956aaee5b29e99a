// The medium check and the backup drive dialogs under a scripted user.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "backup/datensicherlw.h"
#include "backup/inputzeiglws.h"
#include "backup/state.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"

namespace backup_test {
namespace {

using runtime::G;
using runtime_test::Contains;
using runtime_test::CountLines;
using runtime_test::Dump;
using ui::automation::Script;

class MediumTest : public BackupTest {};

// Every probe result in read and write mode; the person presses Escape at
// the first message, so LastKey tells whether one came.
TEST_F(MediumTest, ProbeResultsInReadAndWriteMode) {
  const struct {
    uint32_t code;  // result of the probe's creation, 0 = no fault
    bool read_mode;
    const char* message;  // the message shown, or nullptr
  } cases[] = {
      {0, true, nullptr},    {0, false, nullptr},    {3, true, "I9403 D"}, {3, false, "I9403 D"},
      {21, true, "I9403 D"}, {21, false, "I9403 D"}, {19, true, nullptr},  {19, false, "I9404"},
      {162, true, nullptr},  {162, false, "I9405"},  {5, true, nullptr},   {5, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + (c.read_mode ? " read" : " write"));
    Script s;
    if (c.message != nullptr) s.ExpectText(c.message).Press(ui::VK_ESCAPE);
    const auto lines = RunScripted(s, [&] {
      G.BackupDrive = 'D';
      if (c.code != 0) platform::FailNthOperation(1, c.code);
      backup::CheckBackupMedium(c.read_mode);
    });
    EXPECT_EQ(G.LastKey, c.message != nullptr ? 27 : 0) << Dump(lines);
    EXPECT_FALSE(std::filesystem::exists(Drive('D') / "xxx"));
    platform::ApplyFaults({});  // no simulated faults from here on
  }
}

TEST_F(MediumTest, WriteProtectedAndNotReadyDrives) {
  platform::DriveFaults write_protected;
  write_protected.write_protected = true;
  platform::DriveFaults not_ready;
  not_ready.not_ready = true;
  const struct {
    const char* what;
    platform::DriveFaults faults;
    bool read_mode;
    const char* message;
  } cases[] = {
      {"write-protected, read", write_protected, true, nullptr},
      {"write-protected, write", write_protected, false, "I9404"},
      {"no medium", not_ready, true, "I9403 D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::SetDriveFaults('D', c.faults);
    Script s;
    if (c.message != nullptr) s.ExpectText(c.message).Press(ui::VK_ESCAPE);
    RunScripted(s, [&] {
      G.BackupDrive = 'D';
      backup::CheckBackupMedium(c.read_mode);
    });
    EXPECT_EQ(G.LastKey, c.message != nullptr ? 27 : 0);
    platform::ApplyFaults({});  // no simulated faults from here on
  }
}

// Retry, other drive or give up after a drive that is not ready.
TEST_F(MediumTest, NotReadyOffersRetryAndAnotherDrive) {
  MapDrive('E');
  LoadCatalog(runtime_test::StandardRecords());
  const struct {
    const char* what;
    Script script;
    uint8_t last_key;
    char drive;
  } cases[] = {
      {"retry after the medium is in",
       Script().ExpectText("I9403 D").Press(ui::VK_RETURN).ExpectText("F9910").Click("button_nein"),
       0, 'D'},
      {"another drive",
       Script()
           .ExpectText("I9403 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Type("Edit1", "e")
           .Click("ok"),
       0, 'E'},
      {"drive dialog cancelled",
       Script()
           .ExpectText("I9403 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Click("abbrechen"),
       27, 'C'},
      {"question escaped",
       Script().ExpectText("I9403 D").Press(ui::VK_RETURN).ExpectText("F9910").Press(ui::VK_ESCAPE),
       27, 'D'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = RunScripted(c.script, [&] {
      G.BackupDrive = 'D';
      platform::FailNthOperation(1, 21);
      backup::CheckBackupMedium(false);
    });
    EXPECT_EQ(G.LastKey, c.last_key) << Dump(lines);
    EXPECT_EQ(G.BackupDrive, c.drive);
    platform::ApplyFaults({});  // no simulated faults from here on
  }
}

// The probe leaves a file of the user's called xxx as it was.
TEST_F(MediumTest, ProbeNeverTouchesAnExistingFile) {
  WriteFile('D', "xxx", "Notizen des Kassenwarts");
  WriteFile('D', "xxx1", "noch eine");
  EXPECT_EQ(backup::ProbeFileName('D'), "D:xxx2");
  RunScripted(Script(), [] {
    G.BackupDrive = 'D';
    backup::CheckBackupMedium(false);
  });
  EXPECT_EQ(G.LastKey, 0);
  std::ifstream in(Drive('D') / "xxx");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "Notizen des Kassenwarts");
  EXPECT_FALSE(std::filesystem::exists(Drive('D') / "xxx2"));
}

// The drive letter dialog: what is typed, and what OK does with it.
TEST_F(MediumTest, DriveDialogAcceptsLettersOnly) {
  const struct {
    const char* typed;
    bool accepted;
  } cases[] = {{"5", false}, {"", false}, {"-", false}, {"d", true}, {"Z", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    Script s;
    s.ExpectForm("Tdatensicherlwfrm");
    if (*c.typed != '\0') s.Type("Edit1", c.typed);
    s.Click("ok");
    if (!c.accepted)
      s.ExpectText("E9406").Press(ui::VK_RETURN).ExpectForm("Tdatensicherlwfrm").Click("abbrechen");
    const auto lines = RunScripted(s, [] {
      G.BackupMode = 1;
      backup::Tdatensicherlwfrm dialog(nullptr);
      dialog.ShowModal();
    });
    EXPECT_EQ(G.LastKey, c.accepted ? 0 : 27) << Dump(lines);
    if (c.accepted) {
      EXPECT_EQ(G.BackupDrive, static_cast<uint8_t>(std::toupper(*c.typed)));
    }
    EXPECT_TRUE(Contains(lines, "Sicherungslaufwerk"));
    EXPECT_TRUE(Contains(lines, "T9907"));
  }
}

// Restore mode searches C to Z for the backup folder.
TEST_F(MediumTest, RestoreDriveSearchProposesOrOffersTheChooser) {
  MapDrive('E');
  MapDrive('F');
  LoadCatalog(runtime_test::StandardRecords());
  const struct {
    const char* what;
    std::vector<char> folders;
    bool chooser;
    const char* proposed;
  } cases[] = {
      {"none", {}, false, ""},
      {"one", {'E'}, false, "E"},
      {"D and F", {'D', 'F'}, true, "F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (char d : {'C', 'D', 'E', 'F'}) std::filesystem::remove_all(Drive(d) / "zerov-iziridiv");
    for (char d : c.folders) MakeFolder(d, "zerov-iziridiv");
    Script s;
    if (c.chooser) s.ExpectForm("Tinputzeiglwsfrm").Pick("RadioGroup1", 1).Click("button_ok");
    s.ExpectForm("Tdatensicherlwfrm").Click("abbrechen");
    std::string proposed;
    const auto lines = RunScripted(s, [&] {
      G.BackupMode = 0;
      backup::Tdatensicherlwfrm dialog(nullptr);
      dialog.ShowModal();
      proposed = dialog.Edit1.Text();
    });
    EXPECT_EQ(proposed, c.proposed) << Dump(lines);
    EXPECT_EQ(backup::Backup.BackupFolderDriveCount, c.folders.size());
    if (c.chooser) {
      EXPECT_TRUE(Contains(lines, "ZEROV-IZIRIDIV auf verschiedenen Laufwerken gefunden"));
      EXPECT_TRUE(Contains(lines, "\"D   \""));
      EXPECT_TRUE(Contains(lines, "\"F   \""));
    }
  }
}

// The chooser's group grows by 20 pixels a drive; from seven drives on the
// close button and the form move down with it, and the form stays centred.
// The close button waits for a pick.
TEST_F(MediumTest, ChooserLayout) {
  const struct {
    int drives;
    int group_height;
    int button_top;
    int client_height;
  } cases[] = {{2, 72, 256, 315}, {6, 152, 256, 315}, {7, 172, 276, 335}, {10, 232, 336, 395}};
  for (const auto& c : cases) {
    backup::Backup.BackupFolderDriveCount = static_cast<uint8_t>(c.drives);
    for (int i = 0; i < c.drives; ++i)
      backup::Backup.BackupFolderDrives[i] = std::string(1, 'D' + i);
    int height = 0, top = 0, client = 0, form_top = 0, form_height = 0, screen_height = 0;
    bool enabled_before = true;
    Script s;
    s.ExpectForm("Tinputzeiglwsfrm").Pick("RadioGroup1", c.drives - 1).Click("button_ok");
    RunScripted(s, [&] {
      backup::Tinputzeiglwsfrm chooser(nullptr);
      enabled_before = chooser.button_ok.Enabled();
      chooser.ShowModal();
      height = chooser.RadioGroup1.Height();
      top = chooser.button_ok.Top();
      client = chooser.ClientHeight();
      form_top = chooser.Top();
      form_height = chooser.Height();
      screen_height = ui::Screen().Height();
    });
    EXPECT_FALSE(enabled_before);
    EXPECT_EQ(height, c.group_height) << c.drives;
    EXPECT_EQ(top, c.button_top) << c.drives;
    EXPECT_EQ(client, c.client_height) << c.drives;
    // Centred on the screen as it is shown, also after growing.
    EXPECT_EQ(form_top, (screen_height - form_height) / 2) << c.drives;
    EXPECT_EQ(backup::Backup.ChosenBackupFolderDrive, c.drives);
  }
}

}  // namespace
}  // namespace backup_test
