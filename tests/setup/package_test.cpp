// Unpacking the program package, copying the documents and the medium's
// backup set, and the failures on the way, through whole installer runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/backup_set_check.h"
#include "formats/datafiles.h"
#include "formats/package_check.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/setup_log.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tools/lib/backup_tool.h"

namespace setup_test {
namespace {

using tools::PackageFile;
using ui::automation::Script;

constexpr const char* kAborted = "Installation abgebrochen";

std::string Catalog() {
  const tools::CompiledCatalog c = tools::CompileCatalogSource(tools::GermanCatalogSource());
  return c.bytes;
}

PackageFile CatalogEntry() {
  return {std::string(tools::kCatalogTarget), Catalog(), std::nullopt};
}

std::string UnpackError(int step, int code, std::string_view name) {
  return "Probleme bei der Installation;Fehler :" + std::to_string(step) + "/" +
         std::to_string(code) + std::string(name) + " Bitte wenden Sie sich an MERVAN";
}

// The files under a drive left with the ending of the unpacking's work files
// (a program file in work, <file>.$$$, or stepped aside, <file>.ALT$$$, and
// the notes UNPACK$$$ and UNPACKED$$$), and (with sets) the files of a
// backup set in work (TMP) or stepped aside (ALT).
std::vector<std::string> TemporaryFiles(const Sandbox& sb, char drive, bool sets = true) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(sb.Drive(drive))) {
    const std::string name = e.path().filename().string();
    if (name.ends_with("$$$") || (sets && (name.starts_with("TMP0") || name.starts_with("ALT0"))))
      found.push_back(e.path().string());
  }
  return found;
}

// Installs on D and answers whatever ends the run: the error, then the
// final message.
RunResult InstallExpectingError(Sandbox& sb, const std::string& error) {
  Script s = InstallOn('D');
  s.ExpectText(error).Press(ui::VK_RETURN);
  s.ExpectText(kAborted).Press(ui::VK_RETURN);
  return sb.Run(s);
}

RunResult InstallExpectingSuccess(Sandbox& sb) {
  Script s = InstallOn('D');
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  return sb.Run(s);
}

// The medium also carries set 0, which the installation onto the empty drive
// restores before its final message.
RunResult InstallRestoringSetZero(Sandbox& sb) {
  sb.WriteMediumSet(StandardSet());
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  return sb.Run(s);
}

// The restore finds no usable set 0 and the user gives up: the installation
// is aborted after the program files were unpacked.
RunResult InstallWithoutUsableSet(Sandbox& sb, bool set_listed) {
  Script s = InstallOn('D');
  if (!set_listed) s.ExpectText("(9910)").Press(ui::VK_ESCAPE);
  s.ExpectText("(9408)").Press(ui::VK_RETURN);
  s.ExpectText("Installation abgebrochen").Press(ui::VK_RETURN);
  return sb.Run(s);
}

TEST(Unpacking, BlocksMakeTheFilesExactly) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteFile('D', "DIVEVAVOR/OLD.TXT", "content that must go");
  sb.WritePackage({
      CatalogEntry(),
      {"\\DIVEVAVOR\\SPLIT.BIN", "abcde", std::vector<size_t>{3, 0, 2}},  // a block of length 0
      {"\\DIVEVAVOR\\OLD.TXT", "", std::nullopt},                         // no block: emptied
      {"\\DIVEVAVOR\\BIG.BIN", std::string(40000, '\x7f'), std::nullopt},
  });
  const RunResult r = InstallRestoringSetZero(sb);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/SPLIT.BIN"), "abcde");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/OLD.TXT"), "");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/BIG.BIN"), std::string(40000, '\x7f'));
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/TDB/text.txt"), Catalog());
}

TEST(Unpacking, EmptyPackageStillCopiesDocumentsAndBackupSet) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({});
  sb.WriteDocuments();
  sb.WriteMediumFile("URT00000.W01", "header");
  sb.WriteMediumFile("URT00000.001", "archive");
  // No start-up check runs, so no catalog is needed; the messages are shown
  // without texts. The copied set cannot be read, so nothing is restored.
  const RunResult r = InstallWithoutUsableSet(sb, true);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(sb.Exists('D', "DIVEVAVOR/QUARTOL-Handbuch.pdf"));
  EXPECT_EQ(sb.ReadFile('C', "ZEROV-IZIRIDIV/URT00000.W01"), "header");
  EXPECT_EQ(sb.ReadFile('C', "ZEROV-IZIRIDIV/URT00000.001"), "archive");
}

TEST(Unpacking, EmptyNameAtPositionOneSkipsTheStartUpCheck) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({{"", "", std::nullopt}, {"\\DIVEVAVOR\\A.TXT", "a", std::nullopt}});
  const RunResult r = InstallExpectingSuccess(sb);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/A.TXT"), "a");
  EXPECT_FALSE(r.Saw("DATEIEN fehlen"));
}

TEST(Unpacking, DocumentInUseIsLeftAndTheNextEntryIsWrittenExactly) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteFile('D', "DIVEVAVOR/Handbuch.pdf", "old manual");
  sb.Faults('D').in_use.push_back("D:\\DIVEVAVOR\\Handbuch.pdf");
  sb.WritePackage({
      CatalogEntry(),
      {"\\DIVEVAVOR\\Handbuch.pdf", std::string(30000, 'm'), std::nullopt},
      {"\\DIVEVAVOR\\NEXT.TXT", "next entry", std::nullopt},
  });
  const RunResult r = InstallRestoringSetZero(sb);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/Handbuch.pdf"), "old manual");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/NEXT.TXT"), "next entry");
}

TEST(Unpacking, FailuresNameTheStepTheCodeAndTheEntry) {
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> prepare;
    std::string error;
    // Position 1 stays written. Never: a failure after it was written puts
    // back what was there before (here nothing), as every program file is
    // old or every one new.
    bool catalog_written;
  };
  const std::string catalog = Catalog();
  const Case cases[] = {
      {"data file missing",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry()});
         std::filesystem::remove(sb.Medium() / "q_uartD.dat");
       },
       UnpackError(1, 2, ""), false},
      {"directory file missing",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry()});
         std::filesystem::remove(sb.Medium() / "q_uartD.000");
       },
       UnpackError(2, 2, ""), false},
      {"directory shorter than its record",
       [](Sandbox& sb) {
         sb.WritePackage({{"\\DIVEVAVOR\\X.EXE", "x", std::nullopt}});
         std::filesystem::resize_file(sb.Medium() / "q_uartD.000", 1890);
       },
       // The failed read leaves what it read: the name of position 1.
       UnpackError(3, 100, "\\DIVEVAVOR\\X.EXE"), false},
      {"target cannot be created",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\X.EXE", "x", std::nullopt}});
         std::filesystem::create_directories(sb.Drive('D') / "DIVEVAVOR/X.EXE");
       },
       UnpackError(6, 5, "\\DIVEVAVOR\\X.EXE"), false},
      {"upper-case PDF in use",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\HANDBUCH.PDF", "m", std::nullopt}});
         sb.Faults('D').in_use.push_back("D:\\DIVEVAVOR\\HANDBUCH.PDF");
       },
       UnpackError(6, 32, "\\DIVEVAVOR\\HANDBUCH.PDF"), false},
      {"more than 30 entries",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry()});
         std::string dir = *sb.ReadFile('R', "q_uartD.000");
         dir[0] = 31;
         sb.WriteMediumFile("q_uartD.000", dir);
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\TDB\\text.txt"), false},
      {"name longer than 60",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\B.TXT", "b", std::nullopt}});
         std::string dir = *sb.ReadFile('R', "q_uartD.000");
         dir[1 + 63] = 61;
         sb.WriteMediumFile("q_uartD.000", dir);
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\B.TXT"), false},
      {"name that climbs out of its folder",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\..\\..\\X.EXE", "x", std::nullopt}});
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\..\\..\\X.EXE"), false},
      {"name with a part of dots only",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\...\\Y.TXT", "y", std::nullopt}});
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\...\\Y.TXT"), false},
      {"name with a part of dots and a blank",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\.. \\X.TXT", "x", std::nullopt}});
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\.. \\X.TXT"), false},
      {"name whose length covers NUL bytes",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\B.TXT", "b", std::nullopt}});
         std::string dir = *sb.ReadFile('R', "q_uartD.000");
         dir[1 + 63] = 20;
         sb.WriteMediumFile("q_uartD.000", dir);
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\B.TXT"), false},
      {"name with control characters, shown escaped",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\A\x01\nB.TXT", "a", std::nullopt}});
       },
       UnpackError(4, 13, "\\DIVEVAVOR\\A\\x01\\x0AB.TXT"), false},
      {"name on another drive",
       [](Sandbox& sb) {
         sb.WritePackage({CatalogEntry(), {"C:\\X.EXE", "x", std::nullopt}});
       },
       UnpackError(4, 13, "C:\\X.EXE"), false},
      {"block longer than 16384",
       [](Sandbox& sb) {
         sb.WritePackage(
             {CatalogEntry(),
              {"\\DIVEVAVOR\\B.BIN", std::string(16385, 'b'), std::vector<size_t>{16385}}});
       },
       UnpackError(5, 13, "\\DIVEVAVOR\\B.BIN"), false},
      {"data file ends inside an entry",
       [](Sandbox& sb) {
         sb.WritePackage(
             {CatalogEntry(), {"\\DIVEVAVOR\\B.BIN", std::string(500, 'b'), std::nullopt}});
         const auto size = std::filesystem::file_size(sb.Medium() / "q_uartD.dat");
         std::filesystem::resize_file(sb.Medium() / "q_uartD.dat", size - 100);
       },
       UnpackError(5, 100, "\\DIVEVAVOR\\B.BIN"), false},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    c.prepare(sb);
    const RunResult r = InstallExpectingError(sb, c.error);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(c.error));
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/TDB/text.txt"), c.catalog_written);
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }
}

TEST(Unpacking, APackageAimingAtTheClubsDataIsRefusedBeforeTheFirstWrite) {
  // A reinstallation over the club's data, its backup state and a set on
  // the chosen drive. An entry aiming at any of it, however spelt, refuses
  // the whole package (step 4, code 13, the entry's name): not a file
  // changes, the catalog of position 1 included.
  const std::string targets[] = {
      "\\DIVEVAVOR\\ZELM\\KASSE.DAT",   "\\DIVEVAVOR\\ss.dat",
      "\\ZEROV-IZIRIDIV\\URT00001.001", "\\DIVEVAVOR\\ZELM\\STAMM.DAT",
      "divevavor\\\\zelm.\\stamm.dat ", "\\DIVEVAVOR\\SETUP.LOG",
  };
  const std::map<std::string, std::string> files = {
      {"DIVEVAVOR/ZELM/STAMM.DAT", "master"},      {"DIVEVAVOR/ZELM/KASSE.DAT", "accounts"},
      {"DIVEVAVOR/ss.dat", std::string(24, '\1')}, {"ZEROV-IZIRIDIV/URT00001.001", "archive"},
      {"DIVEVAVOR/TDB/text.txt", "old catalog"},   {"DIVEVAVOR/QUARTOL.EXE", "old program"},
  };
  for (const std::string& target : targets) {
    Sandbox sb;
    sb.MapDrive('D');
    for (const auto& [path, content] : files) sb.WriteFile('D', path, content);
    sb.WritePackage({CatalogEntry(),
                     {"\\DIVEVAVOR\\QUARTOL.EXE", "new program", std::nullopt},
                     {target, "replaced", std::nullopt}});
    const std::string error = UnpackError(4, 13, target);
    const RunResult r = InstallExpectingError(sb, error);
    SCOPED_TRACE(target + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(error));
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    for (const auto& [path, content] : files) EXPECT_EQ(sb.ReadFile('D', path), content) << path;
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }
  // The installer's log is the file the package checker keeps packages from.
  EXPECT_EQ(formats::kInstallationLogFile, runtime::kSetupLogPath);
}

TEST(Unpacking, DamagedPackageLeavesTheEarlierInstallationUntouched) {
  // The last entry's second block ends early. The damage is found before any
  // file is written: the files of the earlier installation keep their
  // content, and nothing that was not read from the package reaches a target.
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteFile('D', "DIVEVAVOR/QUARTOL.EXE", "working program");
  sb.WriteFile('D', "DIVEVAVOR/B.BIN", "old data");
  sb.WritePackage({CatalogEntry(),
                   {"\\DIVEVAVOR\\QUARTOL.EXE", "new program", std::nullopt},
                   {"\\DIVEVAVOR\\B.BIN", std::string(100, 'a') + std::string(100, 'b'),
                    std::vector<size_t>{100, 100}}});
  const auto size = std::filesystem::file_size(sb.Medium() / "q_uartD.dat");
  std::filesystem::resize_file(sb.Medium() / "q_uartD.dat", size - 50);
  const RunResult r = InstallExpectingError(sb, UnpackError(5, 100, "\\DIVEVAVOR\\B.BIN"));
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/QUARTOL.EXE"), "working program");
  EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/B.BIN"), "old data");
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/TDB/text.txt"));
}

TEST(Unpacking, ReadErrorOfThePackageNamesTheEntryAndWritesNothing) {
  // A medium whose data file cannot be read: step 5 with the system's code
  // and the entry whose blocks were being read; no target is created.
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({{"\\DIVEVAVOR\\B.BIN", std::string(100, 'a') + std::string(100, 'b'),
                    std::vector<size_t>{100, 100}}});
  sb.Faults('R').read_error.push_back("R:\\q_uartD.dat");
  const RunResult r = InstallExpectingError(sb, UnpackError(5, 23, "\\DIVEVAVOR\\B.BIN"));
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/B.BIN"));
}

TEST(Unpacking, StartUpCheckFailsWhenThePackageDoesNotBringTheCatalogFirst) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({{"\\DIVEVAVOR\\QUARTOL.EXE", "x", std::nullopt}, CatalogEntry()});
  Script s = InstallOn('D');
  s.ExpectText("DATEIEN fehlen; führen Sie bitte den SETUP-Lauf nochmals durch.")
      .Press(ui::VK_RETURN);
  s.ExpectText(kAborted).Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  // Position 1 goes again: the drive had no program file before.
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/QUARTOL.EXE"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/TDB/text.txt"));
  EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
}

TEST(Unpacking, CatalogOfAnEarlierInstallationSatisfiesTheStartUpCheck) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteFile('D', "DIVEVAVOR/TDB/text.txt", Catalog());
  sb.WritePackage({{"\\DIVEVAVOR\\QUARTOL.EXE", "x", std::nullopt}});
  const RunResult r = InstallRestoringSetZero(sb);
  EXPECT_EQ(r.exit_code, 0u) << r.Dump();
  EXPECT_FALSE(r.Saw("DATEIEN fehlen")) << r.Dump();
}

TEST(Unpacking, TooLittleSpaceAtTheStartUpCheckShowsInformation9601) {
  // Exactly 15,000,000 free bytes pass the drive test; the catalog written
  // first takes some of them, so the start-up check then finds too little
  // and shows its catalog text with "15" inserted.
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({CatalogEntry(), {"\\DIVEVAVOR\\QUARTOL.EXE", "x", std::nullopt}});
  sb.Faults('D').free_space = 15000000;
  Script s = InstallOn('D');
  s.ExpectText("(9601)").Press(ui::VK_RETURN);
  s.ExpectText(kAborted).Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.Saw("15 MB"));  // the insertion in the German text
  // The catalog the check read goes again with the installation, which
  // leaves the drive as it was.
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/TDB/text.txt"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/QUARTOL.EXE"));
  EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
}

TEST(Unpacking, LongMediumFolderCutsDocumentPathsAtEightyCharacters) {
  struct Case {
    size_t folder_length;  // length of SetupFolder
    bool manual, information, advice, chart;
  } cases[] = {
      {45, true, true, true, true},     {46, true, true, false, true},
      {48, true, false, false, true},   {51, true, false, false, false},
      {61, false, false, false, false},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    // SetupFolder is "R:\" + folder + "\".
    sb.SetStartFolder(std::string(c.folder_length - 4, 'm'));
    sb.WritePackage({CatalogEntry()});
    sb.WriteDocuments();
    const RunResult r = InstallRestoringSetZero(sb);
    SCOPED_TRACE("SetupFolder of " + std::to_string(c.folder_length) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/QUARTOL-Handbuch.pdf"), c.manual);
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/Informationen zu QUARTOL-Demo.pdf"), c.information);
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/Ratgeber für Vereinsbuchführung.pdf"), c.advice);
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/Struktur des Kontenrahmens.pdf"), c.chart);
  }
}

TEST(Unpacking, BackupSetHeaderWithoutArchiveIsCopiedAlone) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WritePackage({CatalogEntry()});
  sb.WriteMediumFile("URT00000.W01", "header only");
  const RunResult r = InstallWithoutUsableSet(sb, false);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(sb.ReadFile('C', "ZEROV-IZIRIDIV/URT00000.W01"), "header only");
  EXPECT_FALSE(sb.Exists('C', "ZEROV-IZIRIDIV/URT00000.001"));
}

TEST(Unpacking, DocumentThatCannotBeCopiedIsPassedOverSilently) {
  // Missing documents, and a disk that fills up during a copy, leave the
  // installation successful. A copy that could not be finished neither
  // replaces the earlier document nor is left behind.
  struct Case {
    const char* what;
    std::optional<std::string> earlier;  // the manual of an earlier installation
  } cases[] = {{"first installation", std::nullopt}, {"reinstallation", "old manual"}};
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WritePackage({CatalogEntry()});
    if (c.earlier) sb.WriteFile('D', "DIVEVAVOR/QUARTOL-Handbuch.pdf", *c.earlier);
    sb.WriteMediumFile("QUARTOL-Handbuch.pdf", std::string(50000, 'h'));
    // The club's data are there already, so nothing is restored onto the
    // full disk.
    formats::MasterRecordView master;
    master.SetDataVersion("5.12");
    sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat",
                 std::string(master.bytes().begin(), master.bytes().end()));
    sb.Faults('D').full_after = Catalog().size() + 20000;
    const RunResult r = InstallExpectingSuccess(sb);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(r.Saw(kAborted));
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/QUARTOL-Handbuch.pdf"), c.earlier);
    EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/Struktur des Kontenrahmens.pdf"));
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace setup_test

namespace setup_test {
namespace {

// A reinstallation over an earlier one: program files, documents and the
// medium's backup set each have an old and a new content. Paths are relative
// to the drive root (UTF-8, "/" separated).
struct Reinstallation {
  struct File {
    char drive;
    std::string path;
    std::string old_content;
    std::string new_content;
  };
  std::vector<File> files;
  std::string stamm;

  Reinstallation() {
    const std::string catalog = Catalog();
    // The new catalog differs from the old one by one more label.
    const tools::CompiledCatalog newer = tools::CompileCatalogSource(
        std::string(tools::GermanCatalogSource()) + "\nT 1 \"Neue Fassung\"\n");
    if (!newer.ok()) throw std::runtime_error("the newer catalog does not compile");
    files = {
        {'D', "DIVEVAVOR/TDB/text.txt", catalog, newer.bytes},
        {'D', "DIVEVAVOR/QUARTOL.EXE", "old program", std::string(40000, 'q')},
        {'D', "DIVEVAVOR/BILDER/TITEL.JPG", "old picture", std::string(30000, 'j')},
        {'D', "DIVEVAVOR/LIESMICH.TXT", "alt", "neu"},
    };
    for (const char* doc :
         {"QUARTOL-Handbuch.pdf", "Informationen zu QUARTOL-Demo.pdf",
          "Ratgeber für Vereinsbuchführung.pdf", "Struktur des Kontenrahmens.pdf"})
      files.push_back({'D', std::string("DIVEVAVOR/") + doc, std::string("old ") + doc,
                       std::string(5000, 'd') + doc});
    files.push_back({'C', "ZEROV-IZIRIDIV/URT00000.W01", "old header", std::string(700, 'w')});
    files.push_back({'C', "ZEROV-IZIRIDIV/URT00000.001", "old archive", std::string(9000, 'a')});
    formats::MasterRecordView master;
    master.SetDataVersion("5.12");
    stamm.assign(master.bytes().begin(), master.bytes().end());
  }

  // The package entries, in the order in which they are written.
  static constexpr size_t kPackaged = 4;
  size_t PackageBytes() const {
    size_t n = 0;
    for (size_t i = 0; i < kPackaged; ++i) n += files[i].new_content.size();
    return n;
  }

  void Prepare(Sandbox& sb) const {
    sb.MapDrive('D');
    std::vector<tools::PackageFile> package;
    for (size_t i = 0; i < files.size(); ++i) {
      const File& f = files[i];
      sb.WriteFile(f.drive, f.path, f.old_content);
      const std::string name = std::filesystem::path(f.path).filename().string();
      if (i < kPackaged) {
        std::string target = "\\" + f.path;  // the package names are ASCII
        std::replace(target.begin(), target.end(), '/', '\\');
        package.push_back({target, f.new_content, std::nullopt});
      } else {
        sb.WriteMediumFile(name, f.new_content);
      }
    }
    sb.WritePackage(package);
    sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat", stamm);
    sb.WriteFile('D', "DIVEVAVOR/ZELM/kasse.dat", "accounts");
  }

  // The program files are all old or all new, as an installation leaves
  // them.
  void ExpectProgramFilesAllOldOrAllNew(const Sandbox& sb) const {
    size_t old_files = 0, new_files = 0;
    for (size_t i = 0; i < kPackaged; ++i) {
      const auto now = sb.ReadFile(files[i].drive, files[i].path);
      if (now == files[i].old_content) ++old_files;
      if (now == files[i].new_content) ++new_files;
    }
    EXPECT_TRUE(old_files == kPackaged || new_files == kPackaged)
        << "the program files mix two versions: " << old_files << " old, " << new_files
        << " new of " << kPackaged;
  }

  // Every file is whole (its old or its new content), the program files all
  // old or all new, no temporary file is left (with set_aside_left, the
  // files an unpacking that was done could not remove: stepped aside, and
  // its note), and the data files are as they were.
  void ExpectWhole(const Sandbox& sb, bool set_aside_left = false) const {
    for (const File& f : files) {
      const auto now = sb.ReadFile(f.drive, f.path);
      ASSERT_TRUE(now.has_value()) << f.path << " is gone";
      EXPECT_TRUE(*now == f.old_content || *now == f.new_content)
          << f.path << " is neither old nor new: " << now->size() << " bytes";
    }
    ExpectProgramFilesAllOldOrAllNew(sb);
    // The set's header and archive belong together: both old or both new.
    const File& header = files[files.size() - 2];
    const File& archive = files[files.size() - 1];
    EXPECT_EQ(sb.ReadFile('C', header.path) == header.new_content,
              sb.ReadFile('C', archive.path) == archive.new_content)
        << "the backup set mixes an old and a new file";
    if (set_aside_left) {
      for (const std::string& f : TemporaryFiles(sb, 'D'))
        EXPECT_TRUE(f.ends_with(".ALT$$$") || f.ends_with("UNPACKED$$$")) << f;
    } else {
      EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
    }
    EXPECT_EQ(TemporaryFiles(sb, 'C', false), std::vector<std::string>{});
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat"), stamm);
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat"), "accounts");
  }

  // What a reinstallation under a fault promises, whatever the fault: it ends
  // with exit code 0 through its own messages, and every file is whole (old
  // or new) with the data as they were. A run that reports success has put
  // every program file in place and set 0 on drive C too, unless it said
  // that the set could not be copied; a run that does not report success
  // has said why (the unpacking's error, the I/O stop) and ends aborted. A
  // failure to write, flush or close a program file under its temporary
  // name, or to give it its name, never ends in success.
  void ExpectOutcome(const Sandbox& sb, const RunResult& r) const {
    SCOPED_TRACE("struck: " + r.nth_struck);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0u);
    ExpectWhole(sb, StruckRemovalOfAStepAside(r));
    // The final information, also when its text could not be read.
    const bool done = r.Saw("erfolgreich abgeschlossen") || r.Saw("Information  (32)");
    const bool io_stop = r.Saw("Ein-/Ausgabefehler an Prüfstelle");
    const bool aborted = r.SawMessageBox(kAborted);
    EXPECT_TRUE(done || aborted || io_stop) << "the run says neither success nor failure";
    const std::string struck = base::UpperAscii(r.nth_struck);
    if (struck.starts_with("WRITE ") || struck.starts_with("FLUSH ") ||
        struck.starts_with("CLOSE ") || struck.starts_with("RENAME ")) {
      for (size_t i = 0; i < kPackaged; ++i) {
        std::string temporary = "\\" + base::UpperAscii(files[i].path) + ".$$$";
        std::replace(temporary.begin(), temporary.end(), '/', '\\');
        if (struck.ends_with(temporary)) {
          EXPECT_FALSE(done) << "a program file failed to be written";
        }
      }
    }
    if (done) {
      EXPECT_FALSE(aborted || io_stop) << "success and failure both reported";
      EXPECT_TRUE(r.SawForm("Tendebildfrm"));
      for (size_t i = 0; i < kPackaged; ++i)
        EXPECT_EQ(sb.ReadFile(files[i].drive, files[i].path), files[i].new_content)
            << files[i].path << " kept its old content although the run reported success";
      const File& header = files[files.size() - 2];
      if (sb.ReadFile('C', header.path) != header.new_content) {
        EXPECT_TRUE(r.Saw("konnte nicht nach Laufwerk C: kopiert werden"))
            << "set 0 on drive C kept silently";
      }
    } else if (aborted) {
      // Why: the unpacking's error, the start-up check, the restore's
      // messages, ... in a dialog before the final message.
      EXPECT_TRUE(r.CountMessageBoxes() >= 2 || r.SawForm("Tinfofrm"))
          << "aborted without saying why";
    }
  }

  // The fault struck the removal of an earlier program file stepped aside
  // or of the note of the unpacking done: both stay for the next run.
  // Against the built program the operation struck is not known.
  static bool StruckRemovalOfAStepAside(const RunResult& r) {
    if (ProcessMode()) return true;
    const std::string struck = base::UpperAscii(r.nth_struck);
    return struck.starts_with("DELETE ") &&
           (struck.ends_with(".ALT$$$") || struck.ends_with("\\UNPACKED$$$"));
  }

  // What a run left of an unpacking on drive D (see ExpectWhole): the next
  // installation removes it.
  void ExpectUnpackingLeftoversCleared(Sandbox& sb) const {
    if (TemporaryFiles(sb, 'D').empty()) return;
    sb.before_run = nullptr;  // no fault armed this time
    const RunResult next = sb.RunConfirmingEverything('D');
    EXPECT_EQ(next.exit_code, 0u);
    ExpectWhole(sb);
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }

  // Set files in work or stepped aside that a run left on drive C: only the
  // earlier set, when the new one took its names and the deletion of the
  // earlier one failed; the next installation removes them.
  void ExpectSetLeftoversCleared(Sandbox& sb) const {
    if (TemporaryFiles(sb, 'C').empty()) return;
    for (const std::string& f : TemporaryFiles(sb, 'C'))
      EXPECT_NE(f.find("ALT0"), std::string::npos) << f;
    const File& header = files[files.size() - 2];
    EXPECT_EQ(sb.ReadFile('C', header.path), header.new_content);
    sb.before_run = nullptr;  // no fault armed this time
    const RunResult next = sb.RunConfirmingEverything('D');
    EXPECT_EQ(next.exit_code, 0u);
    ExpectWhole(sb);
    EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
  }
};

TEST(FaultSweep, EveryFailingFileOperationEndsTheRunCleanlyAndKeepsTheData) {
  // The nth file operation of a reinstallation fails, for n = 1, 2, ... until
  // the run no longer reaches it, with the codes a real PC gives (access
  // denied, not ready, read error, sharing violation, disk full, no medium).
  // Each run must end with exit code 0 through its own messages; the data
  // files stay as they were; every program file, document and copied set
  // file is whole: its old or its new content, never a part.
  const Reinstallation fixture;
  constexpr uint32_t kCodes[] = {5, 21, 23, 32, 112, 1117};
  if (ProcessMode()) {
    // Against the built program, every third operation up to the end of an
    // uninterrupted run (counted in this process), the fault armed through
    // its environment.
    uint64_t total = 0;
    {
      Sandbox sb;
      fixture.Prepare(sb);
      sb.after_run = [&total] { total = platform::CountedOperations(); };
      const RunResult r = sb.RunConfirmingEverything('D');
      ASSERT_TRUE(r.Saw("erfolgreich abgeschlossen")) << r.Dump();
    }
    ASSERT_GT(total, 20u);
    for (uint64_t n = 1; n <= total + 1; n += 3) {
      Sandbox sb;
      fixture.Prepare(sb);
      const uint32_t code = kCodes[n % std::size(kCodes)];
      const RunResult r = sb.RunBuiltConfirmingEverything(
          'D', "op=" + std::to_string(n) + ":" + std::to_string(code));
      SCOPED_TRACE("operation " + std::to_string(n) + " of " + std::to_string(total) +
                   " fails with " + std::to_string(code) + "\n" + r.Dump());
      fixture.ExpectOutcome(sb, r);
      fixture.ExpectSetLeftoversCleared(sb);
      fixture.ExpectUnpackingLeftoversCleared(sb);
    }
    return;
  }
  bool fired = true;
  int n = 0;
  for (n = 1; fired && n < 2000; ++n) {
    Sandbox sb;
    fixture.Prepare(sb);
    const uint32_t code = kCodes[static_cast<size_t>(n) % std::size(kCodes)];
    sb.before_run = [n, code] { platform::FailNthOperation(static_cast<uint64_t>(n), code); };
    const RunResult r = sb.RunConfirmingEverything('D');
    fired = r.nth_operation_fired;
    SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code) + "\n" +
                 r.Dump());
    fixture.ExpectOutcome(sb, r);
    fixture.ExpectSetLeftoversCleared(sb);
    fixture.ExpectUnpackingLeftoversCleared(sb);
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
  EXPECT_GT(n, 20);
}

TEST(FaultSweep, FullDiskAtAnyPointLeavesEveryFileWhole) {
  // The disk fills up after 0, 1, ... bytes, spread over the package and the
  // documents; then drive C fills up during the copy of the backup set.
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const Reinstallation fixture;
  const size_t total = fixture.PackageBytes() + 4 * 5100;
  std::vector<std::pair<char, uint64_t>> points = {{'D', 0}, {'D', 1}};
  for (size_t at = 997; at < total + 2000; at += 1931) points.push_back({'D', at});
  for (uint64_t at : {0, 1, 500, 700, 701, 5000, 9699}) points.push_back({'C', at});
  for (const auto& [drive, at] : points) {
    Sandbox sb;
    fixture.Prepare(sb);
    sb.Faults(drive).full_after = at;
    const RunResult r = sb.RunConfirmingEverything('D');
    SCOPED_TRACE(std::string(1, drive) + ": full after " + std::to_string(at) + "\n" + r.Dump());
    fixture.ExpectOutcome(sb, r);
    EXPECT_TRUE(r.SawForm("Tendebildfrm"));
    EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
  }
}

TEST(FaultSweep, PowerCutWhileUnpackingLeavesEveryProgramFileWhole) {
  // The power goes (or the process is killed) at the nth file operation of
  // a reinstallation, for n = 1, 2, ... until the program files have all
  // been written; the disk keeps of each file only what was written through
  // to it. A program file takes its name only once it is on the disk, so
  // every one is whole: its old or its new content (or, between the two
  // renames that replace it, its old content stepped aside). The next installation
  // sorts out the unpacking that was cut short before it reads its package:
  // from a medium whose package turns out damaged, it leaves every program
  // file old or every one new, and nothing of the unpacking behind; the one
  // after it installs them all. The data files are not touched.
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const Reinstallation fixture;
  const std::string damaged = UnpackError(5, 100, "\\DIVEVAVOR\\LIESMICH.TXT");
  for (const bool power_loss : {true, false}) {
    bool unpacked = false;
    int n = 0;
    int old_left = 0, new_left = 0;
    for (n = 1; !unpacked && n < 500; ++n) {
      Sandbox sb;
      fixture.Prepare(sb);
      sb.before_run = [n, power_loss] {
        platform::CrashAtOperation(static_cast<uint64_t>(n), power_loss, static_cast<uint64_t>(n));
      };
      const RunResult r = sb.RunConfirmingEverything('D');
      SCOPED_TRACE(std::string(power_loss ? "power cut" : "crash") + " at operation " +
                   std::to_string(n) + "\n" + r.Dump());
      ASSERT_TRUE(r.exited);
      ASSERT_EQ(r.exit_code, platform::kCrashExitCode);
      unpacked = r.Saw("Alle Programmdateien erfolgreich kopiert");
      for (size_t i = 0; i < Reinstallation::kPackaged; ++i) {
        const auto& f = fixture.files[i];
        const auto now = sb.ReadFile(f.drive, f.path);
        if (!now.has_value()) {
          // Cut between the earlier file stepping aside and the new one
          // taking its name: the earlier one is whole where it stepped.
          EXPECT_EQ(sb.ReadFile(f.drive, f.path + ".ALT$$$"), f.old_content) << f.path;
          continue;
        }
        EXPECT_TRUE(*now == f.old_content || *now == f.new_content)
            << f.path << " is neither old nor new: " << now->size() << " bytes";
      }
      EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat"), fixture.stamm);
      EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat"), "accounts");

      // The next run, whose package is cut short inside its last file.
      sb.before_run = nullptr;
      const auto size = std::filesystem::file_size(sb.Medium() / "q_uartD.dat");
      const std::string package = *sb.ReadFile('R', "q_uartD.dat");
      std::filesystem::resize_file(sb.Medium() / "q_uartD.dat", size - 1);
      const RunResult next = InstallExpectingError(sb, damaged);
      SCOPED_TRACE("next run\n" + next.Dump());
      EXPECT_TRUE(next.SawMessageBox(damaged));
      fixture.ExpectProgramFilesAllOldOrAllNew(sb);
      EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
      (sb.ReadFile('D', fixture.files[0].path) == fixture.files[0].new_content ? new_left
                                                                               : old_left) += 1;

      // And the one after it, from the whole medium.
      sb.WriteMediumFile("q_uartD.dat", package);
      const RunResult last = sb.RunConfirmingEverything('D');
      SCOPED_TRACE("last run\n" + last.Dump());
      EXPECT_TRUE(last.Saw("erfolgreich abgeschlossen"));
      for (size_t i = 0; i < Reinstallation::kPackaged; ++i)
        EXPECT_EQ(sb.ReadFile('D', fixture.files[i].path), fixture.files[i].new_content);
      EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
    }
    EXPECT_TRUE(unpacked) << "the sweep did not get past the unpacking";
    EXPECT_GT(n, 8);
    // Cut short before the batch was done, and after.
    EXPECT_GT(old_left, 5);
    EXPECT_GE(new_left, 1);
  }
}

TEST(Unpacking, AProgramFileHeldOpenKeepsEveryProgramFileOld) {
  // A program file is held open by another program: QUARTOL.EXE, second in
  // the package, or LIESMICH.TXT, its last file. The unpacking names it
  // (step 6, code 32) and leaves every program file as it was, those before
  // it in the package and the catalog of position 1 (already in place for
  // the start-up check) too, and nothing of its own behind.
  const Reinstallation fixture;
  for (const char* held : {"\\DIVEVAVOR\\QUARTOL.EXE", "\\DIVEVAVOR\\LIESMICH.TXT"}) {
    Sandbox sb;
    fixture.Prepare(sb);
    sb.Faults('D').in_use.push_back(held);
    const std::string error = UnpackError(6, 32, held);
    const RunResult r = InstallExpectingError(sb, error);
    SCOPED_TRACE(std::string(held) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(error));
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    EXPECT_EQ(r.CountMessageBoxes(), 2);
    for (size_t i = 0; i < Reinstallation::kPackaged; ++i)
      EXPECT_EQ(sb.ReadFile('D', fixture.files[i].path), fixture.files[i].old_content)
          << fixture.files[i].path;
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }
}

TEST(FaultSweep, DiskFullInsideAFileKeepsTheEarlierFileAndNamesIt) {
  // The disk fills up inside the catalog, the program and the picture: the
  // error names the file being written, and every program file keeps its
  // earlier content, those written before it too (the catalog, already in
  // place for the start-up check, goes back); no temporary file is left.
  const Reinstallation fixture;
  const size_t catalog = fixture.files[0].new_content.size();
  struct Case {
    const char* what;
    uint64_t full_after;
    size_t failing;  // index of the file being written
  } cases[] = {
      {"catalog", catalog / 2, 0},
      {"catalog, last byte", catalog - 1, 0},
      {"program", catalog + 20000, 1},
      {"picture", catalog + 40000 + 16384 + 5, 2},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    fixture.Prepare(sb);
    sb.Faults('D').full_after = c.full_after;
    const auto& failing = fixture.files[c.failing];
    std::string name = "\\" + failing.path;
    std::replace(name.begin(), name.end(), '/', '\\');
    const RunResult r = InstallExpectingError(sb, UnpackError(7, 101, name));
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    for (size_t i = 0; i < Reinstallation::kPackaged; ++i) {
      const auto& f = fixture.files[i];
      EXPECT_EQ(sb.ReadFile('D', f.path), f.old_content) << f.path;
    }
    EXPECT_EQ(TemporaryFiles(sb, 'D'), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace setup_test

namespace setup_test {
namespace {

// ---- The medium's set copied to drive C -----------------------------------------------

constexpr const char* kSetFolder = "ZEROV-IZIRIDIV/";

std::string CopyFailure(std::string_view file, int code, std::string_view words) {
  return "Die Datensicherung " + std::string(file) +
         " konnte nicht nach Laufwerk C: kopiert werden (Fehler " + std::to_string(code) + ": " +
         std::string(words) + ").";
}

// A reinstallation over data of the current version (nothing to restore or
// convert), with an earlier set 0 on drive C and a new one on the medium.
struct SetCopy {
  const std::string old_header = "old header", old_archive = "old archive";
  const std::string new_header = std::string(700, 'w'), new_archive = std::string(9000, 'a');

  void Prepare(Sandbox& sb, bool earlier_set = true) const {
    sb.MapDrive('D');
    sb.WritePackage({CatalogEntry()});
    formats::MasterRecordView master;
    master.SetDataVersion("5.12");
    sb.WriteFile('D', "DIVEVAVOR/ZELM/stamm.dat",
                 std::string(master.bytes().begin(), master.bytes().end()));
    if (earlier_set) {
      sb.WriteFile('C', std::string(kSetFolder) + "URT00000.W01", old_header);
      sb.WriteFile('C', std::string(kSetFolder) + "URT00000.001", old_archive);
    }
    sb.WriteMediumFile("URT00000.W01", new_header);
    sb.WriteMediumFile("URT00000.001", new_archive);
  }
  std::optional<std::string> Header(const Sandbox& sb) const {
    return sb.ReadFile('C', std::string(kSetFolder) + "URT00000.W01");
  }
  std::optional<std::string> Archive(const Sandbox& sb) const {
    return sb.ReadFile('C', std::string(kSetFolder) + "URT00000.001");
  }
  // Set 0 on drive C is whole: the earlier one or the new one, and nothing
  // else of it is left.
  void ExpectWhole(const Sandbox& sb, bool earlier_set = true) const {
    const auto header = Header(sb), archive = Archive(sb);
    const bool is_new = header == new_header && archive == new_archive;
    const bool is_old = earlier_set ? header == old_header && archive == old_archive
                                    : !header.has_value() && !archive.has_value();
    EXPECT_TRUE(is_new || is_old) << "set 0 on C: header " << header.value_or("(none)").size()
                                  << " bytes, archive " << archive.value_or("(none)").size()
                                  << " bytes";
    EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
  }
};

TEST(MediumSet, AFailedCopyToDriveCIsReportedWhenItHappensAndTheInstallationGoesOn) {
  const SetCopy fixture;
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> fault;
    std::string message;
  };
  const Case cases[] = {
      {"drive C write-protected", [](Sandbox& sb) { sb.Faults('C').write_protected = true; },
       CopyFailure("URT00000.001", 19, "Der Datenträger ist schreibgeschützt")},
      {"drive C full inside the archive", [](Sandbox& sb) { sb.Faults('C').full_after = 5000; },
       CopyFailure("URT00000.001", 112, "Der Datenträger ist voll")},
      {"drive C full inside the header", [](Sandbox& sb) { sb.Faults('C').full_after = 9200; },
       CopyFailure("URT00000.W01", 112, "Der Datenträger ist voll")},
      {"too little room on drive C for the archive",
       [](Sandbox& sb) { sb.Faults('C').free_space = 9000; },
       CopyFailure("URT00000.001", 112, "Der Datenträger ist voll")},
      {"drive C not ready", [](Sandbox& sb) { sb.Faults('C').not_ready = true; },
       CopyFailure("URT00000.001", 21, "Das Laufwerk ist nicht bereit")},
      {"the medium's archive cannot be read",
       [](Sandbox& sb) { sb.Faults('R').read_error.push_back("R:\\URT00000.001"); },
       CopyFailure("URT00000.001", 23, "Datenfehler auf dem Datenträger")},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    fixture.Prepare(sb);
    c.fault(sb);
    Script s = InstallOn('D');
    s.ExpectText(c.message).Press(ui::VK_RETURN);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawMessageBox(c.message));
    EXPECT_EQ(r.CountMessageBoxes(), 1);
    EXPECT_FALSE(r.SawMessageBox(kAborted));
    // The earlier set stays as it was, and nothing of the new one is left.
    EXPECT_EQ(fixture.Header(sb), fixture.old_header);
    EXPECT_EQ(fixture.Archive(sb), fixture.old_archive);
    EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
  }
}

TEST(MediumSet, ACopyThatWorksReplacesTheSetWholeAndSaysNothing) {
  const SetCopy fixture;
  for (bool earlier_set : {true, false}) {
    Sandbox sb;
    fixture.Prepare(sb, earlier_set);
    const RunResult r = InstallExpectingSuccess(sb);
    SCOPED_TRACE(r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.CountMessageBoxes(), 0);
    EXPECT_EQ(fixture.Header(sb), fixture.new_header);
    EXPECT_EQ(fixture.Archive(sb), fixture.new_archive);
    EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
  }
}

TEST(MediumSet, AHeaderWithoutItsArchiveReplacesTheEarlierSetWhole) {
  // The medium's set has no archive: no message, and the earlier archive
  // does not stay beside the new header.
  const SetCopy fixture;
  Sandbox sb;
  fixture.Prepare(sb);
  std::filesystem::remove(sb.Medium() / "URT00000.001");
  const RunResult r = InstallExpectingSuccess(sb);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.CountMessageBoxes(), 0);
  EXPECT_EQ(fixture.Header(sb), fixture.new_header);
  EXPECT_FALSE(fixture.Archive(sb).has_value());
  EXPECT_EQ(TemporaryFiles(sb, 'C'), std::vector<std::string>{});
}

// What an interrupted copy of set 0 can leave on drive C, under the names
// of this program and of its earlier versions (which put the temporary
// copies under URT00000.W01.$$$ and URT00000.001.$$$ and moved only the
// earlier archive aside, to ALT00000.001). The next installation, from a
// medium without a set, leaves set 0 whole: the earlier one, or the new
// one where it had taken its names completely.
TEST(MediumSet, LeftoversOfAnInterruptedCopyAreSortedOutByTheNextInstallation) {
  const SetCopy f;
  enum Outcome { kOld, kNew, kNone };
  struct Case {
    const char* what;
    std::map<std::string, std::string> files;  // in C:\ZEROV-IZIRIDIV
    Outcome outcome;
    // A file another program holds open, so that it cannot be deleted, and
    // the files of set 0 in work or stepped aside that are then left.
    std::string in_use = {};
    std::vector<std::string> left = {};
  } cases[] = {
      {"earlier version: archive in place, header not yet",
       {{"ALT00000.001", f.old_archive},
        {"URT00000.001", f.new_archive},
        {"URT00000.W01", f.old_header},
        {"URT00000.W01.$$$", f.new_header}},
       kOld},
      {"earlier version: earlier archive stepped aside",
       {{"ALT00000.001", f.old_archive},
        {"URT00000.W01", f.old_header},
        {"URT00000.W01.$$$", f.new_header},
        {"URT00000.001.$$$", f.new_archive}},
       kOld},
      {"earlier version: copies not yet in place",
       {{"URT00000.001", f.old_archive},
        {"URT00000.W01", f.old_header},
        {"URT00000.W01.$$$", f.new_header},
        {"URT00000.001.$$$", "part"}},
       kOld},
      {"earlier version: new set in place, earlier archive not yet deleted",
       {{"ALT00000.001", f.old_archive},
        {"URT00000.001", f.new_archive},
        {"URT00000.W01", f.new_header}},
       kNew},
      {"archive in work, cut short",
       {{"TMP00000.001", "part"}, {"URT00000.001", f.old_archive}, {"URT00000.W01", f.old_header}},
       kOld},
      {"both in work",
       {{"TMP00000.001", f.new_archive},
        {"TMP00000.W01", f.new_header},
        {"URT00000.001", f.old_archive},
        {"URT00000.W01", f.old_header}},
       kOld},
      {"earlier archive stepped aside, its header not yet",
       {{"TMP00000.001", f.new_archive},
        {"TMP00000.W01", f.new_header},
        {"ALT00000.001", f.old_archive},
        {"URT00000.W01", f.old_header}},
       kOld},
      {"earlier set stepped aside",
       {{"TMP00000.001", f.new_archive},
        {"TMP00000.W01", f.new_header},
        {"ALT00000.001", f.old_archive},
        {"ALT00000.W01", f.old_header}},
       kOld},
      {"new archive in place, its header not yet",
       {{"TMP00000.W01", f.new_header},
        {"URT00000.001", f.new_archive},
        {"ALT00000.001", f.old_archive},
        {"ALT00000.W01", f.old_header}},
       kOld},
      {"earlier set stepped aside, the new files gone again",
       {{"ALT00000.001", f.old_archive}, {"ALT00000.W01", f.old_header}},
       kOld},
      {"new set in place, the earlier set not yet deleted",
       {{"URT00000.001", f.new_archive},
        {"URT00000.W01", f.new_header},
        {"ALT00000.001", f.old_archive},
        {"ALT00000.W01", f.old_header}},
       kNew},
      {"new set in place, the earlier header not yet deleted",
       {{"URT00000.001", f.new_archive},
        {"URT00000.W01", f.new_header},
        {"ALT00000.W01", f.old_header}},
       kNew},
      {"no earlier set: new archive in place, its header not yet",
       {{"TMP00000.W01", f.new_header}, {"URT00000.001", f.new_archive}},
       kNone},
      // A header in work beside a whole set and the set stepped aside: the
      // set under its names is not known to be complete while a file in
      // work is there, so the header in work goes first, and the earlier
      // set only after it. When that header cannot be deleted, the earlier
      // set is still there for the next installation.
      {"header in work beside a whole set and the earlier set, the header held open",
       {{"TMP00000.W01", f.new_header},
        {"URT00000.001", f.new_archive},
        {"URT00000.W01", f.new_header},
        {"ALT00000.001", f.old_archive},
        {"ALT00000.W01", f.old_header}},
       kNew,
       "TMP00000.W01",
       {"ALT00000.001", "ALT00000.W01", "TMP00000.W01"}},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    f.Prepare(sb, false);
    std::filesystem::remove(sb.Medium() / "URT00000.W01");
    std::filesystem::remove(sb.Medium() / "URT00000.001");
    for (const auto& [name, content] : c.files) sb.WriteFile('C', kSetFolder + name, content);
    if (!c.in_use.empty()) sb.Faults('C').in_use.push_back("\\ZEROV-IZIRIDIV\\" + c.in_use);
    const RunResult r = InstallExpectingSuccess(sb);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.CountMessageBoxes(), 0);
    switch (c.outcome) {
      case kOld:
        EXPECT_EQ(f.Header(sb), f.old_header);
        EXPECT_EQ(f.Archive(sb), f.old_archive);
        break;
      case kNew:
        EXPECT_EQ(f.Header(sb), f.new_header);
        EXPECT_EQ(f.Archive(sb), f.new_archive);
        break;
      case kNone:
        EXPECT_FALSE(f.Header(sb).has_value());
        EXPECT_FALSE(f.Archive(sb).has_value());
        break;
    }
    std::vector<std::string> left;
    for (const std::string& name : c.left)
      left.push_back((sb.Drive('C') / "ZEROV-IZIRIDIV" / name).string());
    EXPECT_EQ(TemporaryFiles(sb, 'C'), left);
  }
}

TEST(MediumSet, LeftoversThatCannotBeRemovedAreReportedOnceAndTheInstallationGoesOn) {
  // A header in work left beside the earlier set, held open by another
  // program: the copy of the medium's set cannot sort it out. One message
  // names the file and the code; the earlier set stays as it is; the
  // installation goes on to its end.
  const SetCopy fixture;
  Sandbox sb;
  fixture.Prepare(sb);
  sb.WriteFile('C', std::string(kSetFolder) + "TMP00000.W01", "header in work");
  sb.Faults('C').in_use.push_back("\\ZEROV-IZIRIDIV\\TMP00000.W01");
  const std::string message =
      CopyFailure("TMP00000.W01", 32, "Die Datei wird von einem anderen Programm verwendet");
  Script s = InstallOn('D');
  s.ExpectText(message).Press(ui::VK_RETURN);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_TRUE(r.failure.empty()) << r.failure;
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_EQ(r.CountMessageBoxes(), 1);
  EXPECT_TRUE(r.SawMessageBox(message));
  EXPECT_TRUE(r.Saw("erfolgreich abgeschlossen"));
  EXPECT_FALSE(r.SawMessageBox(kAborted));
  EXPECT_EQ(fixture.Header(sb), fixture.old_header);
  EXPECT_EQ(fixture.Archive(sb), fixture.old_archive);
}

TEST(MediumSet, TheCopyKeepsTheMediumsDateSoTheClubsNewerSetIsPreselected) {
  // The club made set 5 on drive C a year ago; the medium's set 0 is many
  // years older. The copy of set 0 keeps the medium's date, so the list
  // of sets of the restore preselects the club's set, and Enter restores
  // it (a copy dated by the installation would be the newest and win).
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();  // brings set 0
  std::vector<formats::SetMemberInput> members;
  for (const formats::BackupMemberLayout& m : formats::kStandardBackupMembers) {
    formats::SetMemberInput in{std::string(formats::kMemberFolder) + std::string(m.name),
                               m.record_size, m.header_record, ""};
    for (const tools::DataFile& file : tools::SampleDataFiles(2025))
      if (file.name == m.name) in.content = file.content;
    members.push_back(std::move(in));
  }
  const formats::EncodedSet club = formats::EncodeSet(members, 5);
  sb.WriteFile('C', std::string(kSetFolder) + "URT00005.001", club.archive);
  sb.WriteFile('C', std::string(kSetFolder) + "URT00005.W01", club.header);
  using std::chrono::hours;
  const auto now = std::filesystem::file_time_type::clock::now();
  const auto medium_date = std::chrono::floor<std::chrono::seconds>(now - hours(24 * 365 * 20));
  std::filesystem::last_write_time(sb.Medium() / "URT00000.001", medium_date);
  std::filesystem::last_write_time(sb.Medium() / "URT00000.W01", medium_date);
  std::filesystem::last_write_time(sb.Drive('C') / "ZEROV-IZIRIDIV" / "URT00005.001",
                                   now - hours(24 * 365));
  Script s = InstallOn('D');
  s.ExpectForm("Tbtabfrm").ExpectText("Vorhandene Sicherungen").Press(ui::VK_RETURN);
  s.ExpectText("Nr. 5 von Laufwerk C wurde erfolgreich eingelesen").Press(ui::VK_RETURN);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.failure, "");
  EXPECT_EQ(r.exit_code, 0u);
  for (const char* name : {"URT00000.001", "URT00000.W01"})
    EXPECT_EQ(std::filesystem::last_write_time(sb.Drive('C') / "ZEROV-IZIRIDIV" / name),
              medium_date)
        << name;
  EXPECT_EQ(DataFolder(sb), Restored(club));
}

TEST(MediumSet, ACrashOrPowerCutDuringTheCopyIsSortedOutByTheNextInstallation) {
  // The process ends at the nth file operation of a reinstallation, for
  // every n from the end of the unpacking (the documents and the set are
  // copied next) until the run completes. The next installation, from a
  // medium without a set, must find set 0 on drive C whole (the earlier or
  // the new one) and leave nothing else of it.
  if (ProcessMode()) GTEST_SKIP() << "in-process only";
  const SetCopy fixture;
  auto crash_at = [&fixture](Sandbox& sb, int n, bool power_loss) {
    fixture.Prepare(sb);
    sb.before_run = [n, power_loss] {
      platform::CrashAtOperation(static_cast<uint64_t>(n), power_loss, static_cast<uint64_t>(n));
    };
    RunResult r = sb.RunConfirmingEverything('D');
    sb.before_run = nullptr;
    return r;
  };
  // The first operation after the program files are unpacked, by halving.
  int lo = 1, hi = 1000;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    Sandbox sb;
    const RunResult r = crash_at(sb, mid, false);
    if (!r.crashed || r.Saw("Alle Programmdateien erfolgreich kopiert")) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  for (const bool power_loss : {false, true}) {
    int old_left = 0, new_left = 0;
    bool fired = true;
    int n = lo;
    for (; fired && n < lo + 200; ++n) {
      Sandbox sb;
      const RunResult crashed = crash_at(sb, n, power_loss);
      fired = crashed.crashed;
      SCOPED_TRACE(std::string(power_loss ? "power cut" : "crash") + " at operation " +
                   std::to_string(n) + "\n" + crashed.Dump());
      std::filesystem::remove(sb.Medium() / "URT00000.W01");
      std::filesystem::remove(sb.Medium() / "URT00000.001");
      const RunResult next = sb.RunConfirmingEverything('D');
      EXPECT_EQ(next.exit_code, 0u) << next.Dump();
      fixture.ExpectWhole(sb);
      (fixture.Header(sb) == fixture.new_header ? new_left : old_left) += 1;
    }
    EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
    EXPECT_GT(old_left, 5);
    EXPECT_GE(new_left, 1);
  }
}

}  // namespace
}  // namespace setup_test
