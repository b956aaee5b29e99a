// The installation sequence run whole, in-process, with a scripted user.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "formats/datafiles.h"
#include "platform/mutex.h"
#include "setup/setupunit.h"
#include "setup/state.h"
#include "tests/setup/harness.h"

namespace setup_test {
namespace {

using ui::automation::Script;

// Every test that types a refused drive letter expects this box first and answers it with Return;
// kAborted follows it when the run gives up.
constexpr const char* kInvalid = "Ungültige Laufwerkbezeichnung";
constexpr const char* kAborted = "Installation abgebrochen";

// Answers the final message and lets the closing screen close itself.
Script& EndWithAbort(Script& s) {
  // Script calls append steps in order and return the same Script, so these helpers can close a
  // chain that a test has already started.
  return s.ExpectText(kAborted).Press(ui::VK_RETURN);
}
// The successful end has no abort box to answer: the script expects the Tinfofrm form next and
// confirms it with Return.
Script& EndWithSuccess(Script& s) {
  return s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
}

// Each typed value gets a fresh Sandbox, so no folder, file or fault from an earlier round can
// carry into the next. '@' and '[' sit directly before 'A' and after 'Z' in ASCII.
TEST(SetupSequence, InvalidDriveLettersAreRejectedAndTheRunEndsWithTheClosingScreen) {
  // Typed as a person types them; the field turns letters into capitals.
  const char* typed[] = {"", "a", "B", "1", "[", "\xC3\xA4" /* ä becomes Ä, above Z */, "@"};
  for (const char* t : typed) {
    Sandbox sb;
    // D is a ready drive in every round but is never typed, so the later check that D holds no
    // DIVEVAVOR shows that a refused letter never falls back to another drive.
    sb.MapDrive('D');
    // A and B are ready drives with room to spare: only the letter itself may
    // refuse them, never a failing change of directory.
    for (const char letter : {'A', 'B'}) {
      sb.MapDrive(letter);
      sb.Faults(letter).free_space = 500000000;
    }
    sb.WriteStandardPackage();
    Script s;
    s.ExpectForm("Tsetupfrm").Type("Edit1", t).Click("k_ok");
    s.ExpectText(kInvalid).Press(ui::VK_RETURN);
    EndWithAbort(s);
    const RunResult r = sb.Run(s);
    // Seven rounds share one test, so each failure is labelled with the typed value and the run's
    // dump.
    SCOPED_TRACE(std::string("typed \"") + t + "\"\n" + r.Dump());
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.failure.empty());
    EXPECT_TRUE(r.SawMessageBox(kInvalid));
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    // Exactly two boxes: if a third appeared, the refused letter would have reached a later step
    // of the sequence.
    EXPECT_EQ(r.CountMessageBoxes(), 2);
    EXPECT_TRUE(r.SawForm("Tendebildfrm"));
    for (const char letter : {'A', 'B', 'C', 'D'}) {
      EXPECT_FALSE(sb.Exists(letter, "DIVEVAVOR")) << letter;
    }
    // A and B must stay wholly empty, with no folder and no file of any kind, not merely without
    // DIVEVAVOR.
    EXPECT_TRUE(fs::is_empty(sb.Drive('A')));
    EXPECT_TRUE(fs::is_empty(sb.Drive('B')));
  }
}

// Q is never mapped in this sandbox. A drive that does not exist gets the same box as a letter
// outside the range.
TEST(SetupSequence, DriveThatDoesNotExistIsAnInvalidLetter) {
  Sandbox sb;
  sb.WriteStandardPackage();
  Script s;
  s.ExpectForm("Tsetupfrm").Type("Edit1", "Q").Click("k_ok");
  s.ExpectText(kInvalid).Press(ui::VK_RETURN);
  EndWithAbort(s);
  const RunResult r = sb.Run(s);
  EXPECT_EQ(r.exit_code, 0u) << r.Dump();
  EXPECT_TRUE(r.SawMessageBox(kInvalid)) << r.Dump();
  EXPECT_TRUE(r.SawMessageBox(kAborted));
}

TEST(SetupSequence, DriveNotReadyIsAnInvalidLetter) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  // D is a legal, mapped letter, so the box here can only come from the not_ready fault.
  sb.Faults('D').not_ready = true;
  Script s;
  s.ExpectForm("Tsetupfrm").Type("Edit1", "D").Click("k_ok");
  s.ExpectText(kInvalid).Press(ui::VK_RETURN);
  EndWithAbort(s);
  const RunResult r = sb.Run(s);
  EXPECT_TRUE(r.SawMessageBox(kInvalid)) << r.Dump();
}

// The boundary is free_space >= 15,000,000. One byte less gives the space message and then the
// abort box. Exactly 15,000,000 passes and copying starts.
TEST(SetupSequence, FreeSpaceBoundaryIsFifteenMillionBytes) {
  const std::string message =
      "Auf dem Laufwerk ist nicht genügend Speicherplatz frei. QUARTOL benötigt mind. 15 MB";
  {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.Faults('D').free_space = 14999999;
    Script s;
    s.ExpectForm("Tsetupfrm").Type("Edit1", "D").Click("k_ok");
    s.ExpectText(message).Press(ui::VK_RETURN);
    EndWithAbort(s);
    const RunResult r = sb.Run(s);
    EXPECT_TRUE(r.SawMessageBox(message)) << r.Dump();
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR"));
  }
  {
    // Exactly 15,000,000 bytes pass the drive test and the unpacking starts.
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.Faults('D').free_space = 15000000;
    // InstallOn scripts the steps up to and including the drive choice. The run is then answered
    // at a box containing "(9601)" and ends with the abort box. The test asserts only that the
    // space message is absent and that copying was reported.
    Script s = InstallOn('D');
    s.ExpectText("(9601)").Press(ui::VK_RETURN);
    EndWithAbort(s);
    const RunResult r = sb.Run(s);
    EXPECT_FALSE(r.Saw(message)) << r.Dump();
    EXPECT_TRUE(r.Saw("wird kopiert"));
    EXPECT_EQ(r.exit_code, 0u);
  }
}

TEST(SetupSequence, FirstInstallationCreatesTheFolderTreeAndUnpacksWithAStatusLine) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  sb.WriteDocuments();
  Script s;
  // ConfirmRestoreOfSetZero scripts the step between the drive choice and the Tinfofrm form.
  // Without it the script would not match the run.
  s.ExpectForm("Tsetupfrm").Type("Edit1", "d").Click("k_ok");  // lower case arrives as D
  ConfirmRestoreOfSetZero(s);
  EndWithSuccess(s);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.failure.empty());
  // Every folder of the tree is checked by itself, so a failure names the folder that is missing.
  for (const char* folder : {"DIVEVAVOR", "DIVEVAVOR/ZELM", "DIVEVAVOR/TDB", "DIVEVAVOR/EXPORT",
                             "DIVEVAVOR/BILDER", "DIVEVAVOR/SPOOL"})
    EXPECT_TRUE(std::filesystem::is_directory(sb.Drive('D') / folder)) << folder;
  // The status line names each file by its drive-relative path with backslashes, not by the
  // sandbox path.
  EXPECT_TRUE(r.Saw("\\DIVEVAVOR\\TDB\\text.txt wird kopiert"));
  EXPECT_TRUE(r.Saw("QUARTOL.EXE wird kopiert"));
  EXPECT_TRUE(r.Saw("Alle Programmdateien erfolgreich kopiert"));
  EXPECT_TRUE(r.Saw("Sie finden die Programme im Ordner"));
  EXPECT_TRUE(r.Saw("auf Laufwerk D"));
  EXPECT_TRUE(r.SawForm("Tinfofrm"));
  EXPECT_TRUE(r.SawForm("Tendebildfrm"));
  EXPECT_FALSE(r.Saw(kAborted));
  // Contents are compared byte for byte. The CRLF ending and the 20,000-byte logo show that files
  // arrive whole and unaltered, not just as a prefix.
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/QUARTOL.EXE"), "demo program file\r\n");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/BILDER/logo.txt"), std::string(20000, 'x'));
  // The umlaut in the file name must survive unpacking, so the file is looked up under exactly
  // that name.
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/Ratgeber für Vereinsbuchführung.pdf"),
            "%PDF-1.4 Ratgeber für Vereinsbuchführung.pdf");
  EXPECT_TRUE(sb.Exists('D', "DIVEVAVOR/TDB/text.txt"));
}

TEST(SetupSequence, ExistingFoldersAreReusedAndDataFilesStay) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  // The old program file is to be replaced by the package's copy, while kasse.dat is data and must
  // keep its content.
  sb.WriteFile('D', "DIVEVAVOR/QUARTOL.EXE", "old program");
  sb.WriteFile('D', "DIVEVAVOR/ZELM/kasse.dat", "accounts");
  formats::MasterRecordView master;
  // A master record already at 5.12 asks for no conversion and no restore, so InstallOn followed
  // directly by the success end is the whole script.
  master.SetDataVersion("5.12");
  sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat",
               std::string(master.bytes().begin(), master.bytes().end()));
  Script s = InstallOn('D');
  EndWithSuccess(s);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/QUARTOL.EXE"), "demo program file\r\n");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat"), "accounts");
  // SPOOL was not there before; it is created beside the reused folders.
  EXPECT_TRUE(std::filesystem::is_directory(sb.Drive('D') / "DIVEVAVOR/SPOOL"));
}

TEST(SetupSequence, DataOlderThanTheCurrentVersionAreConverted) {
  // The version test decides whether the data must be converted: 5.12, 5.2
  // and 6.0 are current; 5.11, 10.0 and an empty version are older. Of the
  // older ones, 10.0 and the empty version compare below 5.0 and are refused.
  enum Outcome { kCurrent, kConverted, kRefused };
  struct Case {
    const char* version;
    Outcome outcome;
  } cases[] = {{"5.12", kCurrent},   {"5.2", kCurrent},  {"6.0", kCurrent},
               {"5.11", kConverted}, {"10.0", kRefused}, {"", kRefused}};
  // Each version runs in its own sandbox, with a master record that differs only in its version.
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    formats::MasterRecordView master;
    master.SetDataVersion(c.version);
    sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat",
                 std::string(master.bytes().begin(), master.bytes().end()));
    Script s = InstallOn('D');
    if (c.outcome == kRefused) {
      s.ExpectText("UPDATE auf Version 5.0 fehlt").Press(ui::VK_RETURN);
      EndWithAbort(s);
    } else {
      EndWithSuccess(s);
    }
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(std::string("version ") + c.version + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    // The conversion form appears for every version that is not current, refused ones included.
    // Only non-refused runs reach Tinfofrm.
    EXPECT_EQ(r.SawForm("Tumsetzroutfrm"), c.outcome != kCurrent);
    EXPECT_EQ(r.SawForm("Tinfofrm"), c.outcome != kRefused);
    EXPECT_EQ(r.SawMessageBox(kAborted), c.outcome == kRefused);
    // Only a conversion changes the master data file, and only its version.
    formats::MasterRecordView want = master;
    if (c.outcome == kConverted) want.SetDataVersion("5.12");
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat"),
              std::string(want.bytes().begin(), want.bytes().end()));
  }
}

TEST(SetupSequence, MasterRecordThatCannotBeReadIsAFatalStopAtCheckPointOne) {
  // A master record that cannot be read is a damaged disk, not old data: the
  // fatal I/O stop names check point 1 and the code, and the run ends there
  // without the closing screen. The master data file stays as it was. (A
  // file shorter than its record is asked about instead: restore_test.cpp.)
  formats::MasterRecordView master;
  master.SetDataVersion("5.12");
  const std::string record(master.bytes().begin(), master.bytes().end());
  struct Case {
    const char* what;
    std::string stamm;
    bool read_error;
    const char* stop;
  } cases[] = {
      {"read error", record, true, "Ein-/Ausgabefehler an Prüfstelle    1: 23"},
      {"read error, a record and a part of the next", record + record.substr(0, 100), true,
       "Ein-/Ausgabefehler an Prüfstelle    1: 23"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat", c.stamm);
    // Read faults are keyed by the path as the program names it: drive-relative, with backslashes.
    if (c.read_error) sb.Faults('D').read_error.push_back("\\DIVEVAVOR\\ZELM\\stamm.dat");
    Script s = InstallOn('D');
    // The stop is the last step scripted: no abort box and no closing screen follow it.
    s.ExpectText(c.stop).Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.Saw(c.stop));
    EXPECT_FALSE(r.SawMessageBox(kAborted));
    EXPECT_FALSE(r.SawForm("Tendebildfrm"));
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat"), c.stamm);
  }
}

TEST(SetupSequence, CancelEndsWithoutMessageAndWithoutClosingScreen) {
  Sandbox sb;
  sb.WriteStandardPackage();
  Script s;
  // k_esc is pressed before any drive is chosen. No drive is mapped, and the run must open no box
  // and write nothing.
  s.ExpectForm("Tsetupfrm").Click("k_esc");
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.CountMessageBoxes(), 0);
  EXPECT_FALSE(r.SawForm("Tendebildfrm"));
  EXPECT_FALSE(sb.Exists('C', "DIVEVAVOR"));
}

TEST(SetupSequence, EscapeOnTheSetupFormIsCancel) {
  Sandbox sb;
  sb.WriteStandardPackage();
  Script s;
  // The Escape key on the form takes the same way out as the k_esc button.
  s.ExpectForm("Tsetupfrm").Press(ui::VK_ESCAPE);
  const RunResult r = sb.Run(s);
  EXPECT_EQ(r.exit_code, 0u) << r.Dump();
  EXPECT_FALSE(r.SawForm("Tendebildfrm"));
}

TEST(SetupSequence, FieldWithTwoLettersUsesTheFirst) {
  Sandbox sb;
  // D and E are both ready drives, so only the rule for reading the field decides where the
  // program goes.
  sb.MapDrive('D');
  sb.MapDrive('E');
  sb.WriteStandardPackage();
  Script s;
  s.ExpectForm("Tsetupfrm").Type("Edit1", "de").Click("k_ok");
  ConfirmRestoreOfSetZero(s);
  EndWithSuccess(s);
  const RunResult r = sb.Run(s);
  EXPECT_EQ(r.exit_code, 0u) << r.Dump();
  EXPECT_TRUE(sb.Exists('D', "DIVEVAVOR/QUARTOL.EXE"));
  EXPECT_FALSE(sb.Exists('E', "DIVEVAVOR"));
}

TEST(SetupSequence, OnlyANormalEndClosesTheLastMutexHandle) {
  // When the program runs as a separate process, its InstanceMutex variable cannot be read from
  // here.
  if (ProcessMode()) GTEST_SKIP() << "looks at the program's own variable";
  {
    Sandbox sb;
    sb.WriteStandardPackage();
    Script s;
    s.ExpectForm("Tsetupfrm").Click("k_esc");
    // handle starts non-zero, so a zero read after the run proves the shut-down cleared the
    // variable.
    uintptr_t handle = 1;
    sb.after_run = [&handle] { handle = setup::Setup.InstanceMutex; };
    sb.Run(s);
    EXPECT_EQ(handle, 0u) << "Cancel runs the unit's shut-down";
  }
  {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    Script s = InstallOn('D');
    EndWithSuccess(s);
    // handle starts at zero, so a non-zero read proves the variable was still set. after_run reads
    // it before the harness resets the setup layer, which the next check confirms.
    uintptr_t handle = 0;
    sb.after_run = [&handle] { handle = setup::Setup.InstanceMutex; };
    sb.Run(s);
    EXPECT_NE(handle, 0u) << "the program end skips the shut-down";
    EXPECT_EQ(setup::Setup.InstanceMutex, 0u) << "the harness resets the setup layer after a run";
  }
}

TEST(SetupSequence, EachGuardedProgramRefusesTheStart) {
  struct Case {
    const char* held;
    const char* message;
  } cases[] = {{"QUARTOL.EXE", "QUARTOL läuft bereits!"},
               {"VAZIDUVE.EXE", "VAZIDUVE läuft bereits!"},
               {"RAREZO.EXE", "RAREZO läuft bereits!"}};
  for (const Case& c : cases) {
    Sandbox sb;
    sb.WriteStandardPackage();
    uintptr_t held = 0;
    // The mutex is created under the guarded program's name before the setup program starts. A
    // last_error of 0 shows the name was free, so the refusal comes from this hold alone. An
    // ASSERT inside the lambda leaves only the lambda.
    sb.before_run = [&] {
      uint32_t last_error = 0;
      held = platform::CreateMutex(c.held, last_error);
      ASSERT_EQ(last_error, 0u);
    };
    Script s;
    s.ExpectText(c.message).Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(c.message));
    // One box and no setup form: the refusal comes before anything else is shown.
    EXPECT_EQ(r.CountMessageBoxes(), 1);
    EXPECT_FALSE(r.SawForm("Tsetupfrm"));
  }
}

}  // namespace
}  // namespace setup_test
