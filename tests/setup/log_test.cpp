// The installation log: what a run appends to \DIVEVAVOR\SETUP.LOG, read as
// the person on the support line reads it. The transcript of the same run is
// the reference for the messages and the end; the steps are checked against
// the files the run wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "convert/umsetzrout.h"
#include "formats/datafiles.h"
#include "platform/errors.h"
#include "platform/test_hooks.h"
#include "runtime/setup_log.h"
#include "runtime/version.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/harness.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/journal_gen.h"
#include "tools/lib/package_tool.h"

namespace setup_test {
namespace {

using ui::automation::Script;

constexpr const char* kAborted = "Installation abgebrochen";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A log file as lines without their date and time; every line must carry
// one ("YYYY-MM-DD HH:MM:SS  ") and end in CR LF.
std::vector<std::string> LogLines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string_view rest(bytes);
  EXPECT_TRUE(rest.starts_with(kBom)) << "no byte order mark";
  if (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
  while (!rest.empty()) {
    const size_t end = rest.find("\r\n");
    EXPECT_NE(end, std::string_view::npos) << "a line without CR LF";
    if (end == std::string_view::npos) break;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    const bool stamped = line.size() > 21 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                         line[13] == ':' && line[16] == ':' && line.substr(19, 2) == "  ";
    EXPECT_TRUE(stamped) << std::string(line);
    lines.emplace_back(stamped ? line.substr(21) : line);
  }
  return lines;
}

std::vector<std::string> ReadLog(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  EXPECT_TRUE(in.good()) << "no log " << file;
  return LogLines(std::string(std::istreambuf_iterator<char>(in), {}));
}

// The value of the JSON string field key in line from position from on
// (escapes of quotes and backslashes undone; others stay as written).
std::string JsonString(const std::string& line, std::string_view key, size_t from = 0) {
  const std::string start = "\"" + std::string(key) + "\":\"";
  size_t i = line.find(start, from);
  if (i == std::string::npos) return {};
  std::string value;
  for (i += start.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      ++i;
      if (line[i] == 'r' || line[i] == 'n') {
        value += ' ';
        continue;
      }
    }
    value += line[i];
  }
  return value;
}

// What the transcript shows a person was told, as the log words it: the
// plain message boxes and the message dialogs with their text, in order,
// and the exit code last.
std::vector<std::string> MessagesOfTranscript(const RunResult& r) {
  std::vector<std::string> out;
  for (const std::string& line : r.lines) {
    if (line.starts_with("{\"ev\":\"message\",\"form\":\"MessageBox\"")) {
      out.push_back("Meldungsfenster: \"" + JsonString(line, "text") + "\"");
    } else if (line.starts_with("{\"ev\":\"show\",\"form\":\"Tinfofrm\"") ||
               line.starts_with("{\"ev\":\"show\",\"form\":\"Tfragefrm\"")) {
      // The catalog number stands in the caption: "Information  (32)".
      const std::string caption = JsonString(line, "caption");
      const size_t open = caption.rfind('(');
      const std::string number =
          open == std::string::npos ? "" : caption.substr(open + 1, caption.size() - open - 2);
      const std::string text = JsonString(line, "text", line.find("{\"name\":\"Label1\""));
      out.push_back("#" + number + ": \"" + text + "\"");
    } else if (line.starts_with("{\"ev\":\"exit\"")) {
      const size_t at = line.find("\"code\":") + 7;
      out.push_back("Ende, Exit-Code " + line.substr(at, line.find_first_of(",}", at) - at));
    }
  }
  return out;
}

// The same from the log: "Meldung Information 32: "…" -> OK" becomes
// "#32: "…"", a plain box "Meldungsfenster: "…"".
std::vector<std::string> MessagesOfLog(const std::vector<std::string>& log) {
  std::vector<std::string> out;
  for (const std::string& line : log) {
    if (line.starts_with("Ende, Exit-Code ")) out.push_back(line);
    if (!line.starts_with("Meldung ")) continue;
    const size_t colon = line.find(": \"");
    const size_t answer = line.rfind("\" -> ");
    const std::string kind = line.substr(8, colon - 8);
    const std::string text = line.substr(colon + 2, answer + 1 - colon - 2);
    if (kind == "Meldungsfenster") {
      out.push_back("Meldungsfenster: " + text);
    } else {
      const size_t blank = kind.find(' ');
      out.push_back("#" + (blank == std::string::npos ? "" : kind.substr(blank + 1)) + ": " + text);
    }
  }
  return out;
}

// The log and the transcript of one run tell the same messages and end.
void ExpectLogMatchesTranscript(const std::vector<std::string>& log, const RunResult& r) {
  const std::vector<std::string> seen = MessagesOfTranscript(r);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(MessagesOfLog(log), seen);
}

bool Has(const std::vector<std::string>& log, std::string_view line) {
  return std::find(log.begin(), log.end(), line) != log.end();
}

// Index of the first line starting with prefix, or -1.
int IndexOf(const std::vector<std::string>& log, std::string_view prefix) {
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].starts_with(prefix)) return static_cast<int>(i);
  return -1;
}

std::string Dump(const std::vector<std::string>& log) {
  std::string s;
  for (const std::string& l : log) s += l + "\n";
  return s;
}

constexpr const char* kFolders[] = {"\\DIVEVAVOR",         "\\DIVEVAVOR\\ZELM",
                                    "\\DIVEVAVOR\\TDB",    "\\DIVEVAVOR\\EXPORT",
                                    "\\DIVEVAVOR\\BILDER", "\\DIVEVAVOR\\SPOOL"};

TEST(SetupLog, InstallationOntoAnEmptyDriveLogsEveryStepAndTheRestoredSet) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  sb.WriteDocuments();
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
  ASSERT_EQ(r.exit_code, 0u);
  const std::vector<std::string> log = ReadLog(sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG");
  SCOPED_TRACE(Dump(log));

  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log[0].starts_with("Start: QUARTOL-Setup " QUARTOL_SETUP_VERSION_TEXT ", "))
      << log[0];
  EXPECT_EQ(log[1], "Gestartet im Ordner R:\\");
  EXPECT_EQ(log[2], "Frühere Installationen: keine");
  // The person typed D over the proposed C.
  EXPECT_EQ(log[3], "Laufwerk D: gewählt (eingegeben)");
  EXPECT_TRUE(log[4].starts_with("Freier Speicher auf Laufwerk D: ")) << log[4];
  for (size_t i = 0; i < std::size(kFolders); ++i)
    EXPECT_EQ(log[5 + i], std::string("Ordner ") + kFolders[i] + " angelegt");

  // Each program file with the size it has on the drive, in package order.
  int previous = -1;
  for (const char* file :
       {"DIVEVAVOR/TDB/text.txt", "DIVEVAVOR/QUARTOL.EXE", "DIVEVAVOR/BILDER/logo.txt"}) {
    std::string name = std::string("\\") + file;
    std::replace(name.begin(), name.end(), '/', '\\');
    const auto content = sb.ReadFile('D', file);
    ASSERT_TRUE(content.has_value()) << file;
    const std::string line =
        "Programmdatei " + name + " geschrieben, " + std::to_string(content->size()) + " Bytes";
    const int at = IndexOf(log, line);
    EXPECT_GT(at, previous) << line;
    previous = at;
  }
  for (const char* doc : {"QUARTOL-Handbuch.pdf", "Informationen zu QUARTOL-Demo.pdf",
                          "Ratgeber für Vereinsbuchführung.pdf", "Struktur des Kontenrahmens.pdf"})
    EXPECT_TRUE(Has(log, std::string("Dokument \\DIVEVAVOR\\") + doc + " kopiert")) << doc;
  EXPECT_TRUE(Has(log, "Datensicherung des Mediums nach C:\\ZEROV-IZIRIDIV kopiert"));

  // The restore: the drive, the sets found, the one chosen and each member
  // with the size it has now.
  EXPECT_TRUE(Has(log, "Rücksicherung von Laufwerk C: 1 Sicherungen gefunden (Nr. 0)"));
  EXPECT_TRUE(Has(log, "Sicherung Nr. 0 gewählt"));
  const auto restored = DataFolder(sb);
  ASSERT_FALSE(restored.empty());
  int members = 0;
  for (const std::string& line : log) {
    if (!line.starts_with("Eingelesen: ")) continue;
    ++members;
    const size_t comma = line.rfind(", ");
    std::string path = line.substr(12, comma - 12);  // \DIVEVAVOR\ZELM\STAMM.DAT
    std::string key = path.substr(1);
    std::replace(key.begin(), key.end(), '\\', '/');
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    key = key.substr(std::string("DIVEVAVOR/ZELM/").size());
    ASSERT_TRUE(restored.count(key)) << line;
    EXPECT_EQ(line.substr(comma + 2), std::to_string(restored.at(key).size()) + " Bytes") << line;
  }
  EXPECT_EQ(members, static_cast<int>(restored.size()));
  EXPECT_TRUE(Has(log, "Rücksicherung abgeschlossen"));

  ExpectLogMatchesTranscript(log, r);
  EXPECT_EQ(log.back(), "Ende, Exit-Code 0");
  // Nothing went to the temporary folder.
  EXPECT_FALSE(std::filesystem::exists(sb.TempFolder() / "SETUP.LOG"));
}

tools::DataFolderFiles OldData() {
  tools::JournalPlan plan = tools::RandomJournal(4, 30, 200);
  plan.page_fill = 3;
  plan.version = "5.0";
  return tools::BuildDataFolder(plan);
}

TEST(SetupLog, InstallationOverOldDataLogsTheConversionAndAppends) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  const tools::DataFolderFiles data = OldData();
  const std::pair<const char*, const std::string*> files[] = {
      {"stamm.dat", &data.stamm},   {"kasse.dat", &data.kasse}, {"rahmen.dat", &data.rahmen},
      {"zelmdb.dat", &data.zelmdb}, {"zelmdb.ix1", &data.ix1},  {"zelmdb.ix2", &data.ix2},
      {"zelmdb.ix3", &data.ix3}};
  for (const auto& [name, bytes] : files)
    sb.WriteFile('D', std::string("DIVEVAVOR/ZELM/") + name, *bytes);
  // A log of an earlier run stays in front.
  const std::string earlier = std::string(kBom) + "2001-02-03 04:05:06  Ende, Exit-Code 0\r\n";
  sb.WriteFile('D', "DIVEVAVOR/SETUP.LOG", earlier);

  Script s = InstallOn('D');
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
  const std::string bytes = *sb.ReadFile('D', "DIVEVAVOR/SETUP.LOG");
  ASSERT_TRUE(bytes.starts_with(earlier));
  std::vector<std::string> log = LogLines(bytes);
  SCOPED_TRACE(Dump(log));
  ASSERT_EQ(log.front(), "Ende, Exit-Code 0");
  log.erase(log.begin());

  // The earlier installation is proposed and taken.
  EXPECT_EQ(log[2], "Frühere Installationen: D");
  EXPECT_EQ(log[3], "Laufwerk D: gewählt (vorgeschlagen, frühere Installation)");
  EXPECT_EQ(log[5], "Ordner \\DIVEVAVOR nicht angelegt, Code 183 (vorhanden)");
  // The conversion: the version found, every account of the frame
  // recomputed, the version written; no restore.
  // Every account the chart-of-accounts frame names.
  auto frame = std::make_unique<formats::FrameRecordView>();
  std::copy_n(data.rahmen.begin(), std::min(data.rahmen.size(), frame->bytes().size()),
              frame->bytes().begin());
  const size_t accounts = convert::FrameOrder(*frame).size();
  ASSERT_GT(accounts, 0u);
  const int found = IndexOf(log, "Umsetzung: Datenstand 5.0 gefunden");
  const int recomputed =
      IndexOf(log, "Umsetzung: " + std::to_string(accounts) + " Konten neu berechnet");
  const int written = IndexOf(log, "Umsetzung: Datenstand 5.12 geschrieben");
  EXPECT_GE(found, 0);
  EXPECT_GT(recomputed, found);
  EXPECT_GT(written, recomputed);
  EXPECT_EQ(IndexOf(log, "Rücksicherung"), -1);
  ExpectLogMatchesTranscript(log, r);
}

TEST(SetupLog, TheDriveIsLoggedWithHowItWasChosen) {
  // Earlier installations on some drives; the person confirms, types over
  // the proposal or picks in the chooser.
  struct Case {
    const char* what;
    std::vector<char> earlier;  // drives with a folder \DIVEVAVOR
    char pick;                  // 0: no chooser; else the letter picked there
    const char* typed;          // typed into the drive field, "" for none
    char drive;
    std::string found;
    std::string how;
  } cases[] = {
      {"the default", {}, 0, "", 'C', "keine", "vorgeschlagen"},
      {"typed", {}, 0, "D", 'D', "keine", "eingegeben"},
      {"the earlier installation", {'E'}, 0, "", 'E', "E", "vorgeschlagen, frühere Installation"},
      {"typed over the earlier one", {'E'}, 0, "D", 'D', "E", "eingegeben"},
      {"the chooser", {'D', 'F'}, 'F', "", 'F', "D, F", "in der Auswahl der Laufwerke gewählt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    for (char d : {'D', 'E', 'F'}) sb.MapDrive(d);
    sb.WriteStandardPackage();
    for (char d : c.earlier) sb.WriteFile(d, "DIVEVAVOR/placeholder", "");
    Script s;
    if (c.pick != 0) {
      const auto at = std::find(c.earlier.begin(), c.earlier.end(), c.pick) - c.earlier.begin();
      s.ExpectForm("Tsetupzeiglwsfrm").Pick("RadioGroup1", static_cast<int>(at));
      s.Click("button_ok");
    }
    s.ExpectForm("Tsetupfrm");
    if (*c.typed != '\0') s.Type("Edit1", c.typed);
    s.Click("k_ok");
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
    const std::vector<std::string> log = ReadLog(sb.Drive(c.drive) / "DIVEVAVOR" / "SETUP.LOG");
    SCOPED_TRACE(Dump(log));
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[2], "Frühere Installationen: " + c.found);
    EXPECT_EQ(log[3], std::string("Laufwerk ") + c.drive + ": gewählt (" + c.how + ")");
  }
}

TEST(SetupLog, RunsWithoutADriveLogToTheTemporaryFolder) {
  // A wrong letter, and too little space on the drive: the folder
  // \DIVEVAVOR is never made, so the lines go to the temporary folder.
  struct Case {
    const char* what;
    const char* letter;
    std::string message;
  } cases[] = {
      {"a wrong letter", "1", "Ungültige Laufwerkbezeichnung"},
      {"too little space", "D",
       "Auf dem Laufwerk ist nicht genügend Speicherplatz frei. QUARTOL benötigt mind. 15 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.Faults('D').free_space = 14999999;
    Script s;
    s.ExpectForm("Tsetupfrm").Type("Edit1", c.letter).Click("k_ok");
    s.ExpectText(c.message).Press(ui::VK_RETURN).ExpectText(kAborted).Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
    EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR"));
    const std::vector<std::string> log = ReadLog(sb.TempFolder() / "SETUP.LOG");
    SCOPED_TRACE(Dump(log));
    ExpectLogMatchesTranscript(log, r);
  }
}

TEST(SetupLog, ALogFileNamedOnTheCommandLineTakesEveryLine) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  sb.log_file = sb.TempFolder() / "support.log";
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/SETUP.LOG"));
  const std::vector<std::string> log = ReadLog(sb.log_file);
  SCOPED_TRACE(Dump(log));
  EXPECT_EQ(IndexOf(log, "Start: "), 0);
  ExpectLogMatchesTranscript(log, r);
}

TEST(SetupLog, AFailedUnpackingLeavesItsStepAndCodeInTheLog) {
  // The disk is full when the second program file is to be created: the
  // creation fails with 112, step 6 of the unpacking.
  if (ProcessMode()) GTEST_SKIP() << "the fault is armed in this process";
  const std::string second = "\\DIVEVAVOR\\PROG.EXE";
  const std::string error =
      "Probleme bei der Installation;Fehler :6/112" + second + " Bitte wenden Sie sich an MERVAN";
  bool reached = false;
  for (uint64_t n = 1; n < 200 && !reached; ++n) {
    Sandbox sb;
    sb.MapDrive('D');
    const tools::CompiledCatalog catalog =
        tools::CompileCatalogSource(tools::GermanCatalogSource());
    sb.WritePackage({{std::string(tools::kCatalogTarget), catalog.bytes, std::nullopt},
                     {second, std::string(20000, 'p'), std::nullopt}});
    sb.before_run = [n] { platform::FailNthOperation(n, platform::kErrDiskFull); };
    const RunResult r = sb.RunConfirmingEverything('D');
    if (!r.Saw(error)) continue;
    reached = true;
    SCOPED_TRACE(r.Dump());
    const std::vector<std::string> log = ReadLog(sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG");
    SCOPED_TRACE(Dump(log));
    EXPECT_TRUE(Has(log, "Entpacken abgebrochen in Schritt 6, Code 112, Eintrag 2"));
    EXPECT_TRUE(Has(log, "Meldung Meldungsfenster: \"" + error + "\" -> OK"));
    EXPECT_TRUE(Has(log, "Meldung Meldungsfenster: \"Installation abgebrochen\" -> OK"));
    EXPECT_EQ(IndexOf(log, "Programmdatei " + second), -1);
    ExpectLogMatchesTranscript(log, r);
  }
  EXPECT_TRUE(reached) << "no operation made the creation of the second file fail";
}

TEST(SetupLog, TheLogDoesNotMoveTheOperationsAFaultIsArmedAt) {
  // A whole run that writes its log counts the same file operations as one
  // whose log cannot be written (a file in a folder that does not exist):
  // the log goes past the counted layer, so the sweeps' fault points stay.
  if (ProcessMode()) GTEST_SKIP() << "counts the operations of this process";
  uint64_t counts[2] = {0, 0};
  for (int with_log = 0; with_log < 2; ++with_log) {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    if (with_log == 0) sb.log_file = sb.TempFolder() / "missing" / "x.log";
    uint64_t ops = 0;
    sb.after_run = [&ops] { ops = platform::CountedOperations(); };
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    counts[with_log] = ops;
    EXPECT_EQ(sb.Exists('D', "DIVEVAVOR/SETUP.LOG"), with_log == 1);
  }
  EXPECT_GT(counts[0], 0u);
  EXPECT_EQ(counts[0], counts[1]);
}

TEST(SetupLog, AnUnwritableLogChangesNothingAndItsLinesEndInTheTemporaryFolder) {
  // The drive's SETUP.LOG cannot be written: the run takes the same path,
  // shows no other message, ends with the same code, and its lines are in
  // the temporary folder's SETUP.LOG at the end.
  struct Case {
    const char* what;
    std::function<void(Sandbox&)> block;
  } cases[] = {
      {"a read-only file",
       [](Sandbox& sb) {
         sb.WriteFile('D', "DIVEVAVOR/SETUP.LOG", "");
         std::filesystem::permissions(sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG",
                                      std::filesystem::perms::owner_read);
       }},
      {"a folder of that name",
       [](Sandbox& sb) {
         std::filesystem::create_directories(sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG");
       }},
  };
  RunResult reference;
  {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteFile('D', "DIVEVAVOR/placeholder", "");
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    reference = sb.Run(s);
    ASSERT_TRUE(reference.failure.empty()) << reference.failure << reference.Dump();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteFile('D', "DIVEVAVOR/placeholder", "");
    c.block(sb);
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
    EXPECT_EQ(MessagesOfTranscript(r), MessagesOfTranscript(reference));
    const std::vector<std::string> log = ReadLog(sb.TempFolder() / "SETUP.LOG");
    SCOPED_TRACE(Dump(log));
    EXPECT_EQ(IndexOf(log, "Start: "), 0);
    ExpectLogMatchesTranscript(log, r);
  }
}

TEST(SetupLog, ACrashLeavesNoLineWrittenAfterItAndNoEndLine) {
  if (ProcessMode()) GTEST_SKIP() << "the crash is armed in this process";
  // Crashes spread over a whole run: the log holds a beginning of the
  // lines of the run without the crash, and never the end line.
  std::vector<std::string> whole;
  uint64_t operations = 0;
  {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.after_run = [&operations] { operations = platform::CountedOperations(); };
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    whole = ReadLog(sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG");
  }
  ASSERT_GT(operations, 20u);
  const auto without_time = [](std::vector<std::string> lines) {
    // Lines naming sizes or times of the run may differ; the step is enough.
    for (std::string& l : lines) l = l.substr(0, l.find(':'));
    return lines;
  };
  // The log on the chosen drive, and the log named by --log, which is
  // written without asking the drive.
  for (const bool named : {false, true})
    for (uint64_t n = 5; n < operations; n += operations / 7) {
      SCOPED_TRACE(std::string(named ? "--log, " : "") + "crash at operation " + std::to_string(n));
      Sandbox sb;
      sb.MapDrive('D');
      sb.WriteStandardPackage();
      if (named) sb.log_file = sb.TempFolder().parent_path() / "named.log";
      sb.before_run = [n] { platform::CrashAtOperation(n); };
      // Whatever still calls the log after the crash (here: the harness,
      // once the run has ended) reaches no file.
      sb.after_run = [] { runtime::Log("Zeile nach dem Absturz"); };
      Script s = InstallOn('D');
      ConfirmRestoreOfSetZero(s);
      s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
      const RunResult r = sb.Run(s);
      EXPECT_TRUE(r.crashed);
      const std::filesystem::path file =
          named ? sb.log_file : sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG";
      const std::filesystem::path temp = sb.TempFolder() / "SETUP.LOG";
      EXPECT_FALSE(std::filesystem::exists(temp)) << "a crashed run writes no temporary log";
      if (!std::filesystem::exists(file)) continue;
      const std::vector<std::string> log = ReadLog(file);
      SCOPED_TRACE(Dump(log));
      EXPECT_EQ(IndexOf(log, "Ende"), -1);
      EXPECT_EQ(IndexOf(log, "Zeile nach dem Absturz"), -1);
      ASSERT_LT(log.size(), whole.size());
      const std::vector<std::string> got = without_time(log);
      const std::vector<std::string> all = without_time(whole);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    }
}

TEST(SetupLog, TheLogAndTheRowFilesAreNeverWrittenThroughALink) {
  // A file of the club's lies in \DIVEVAVOR, and a link to it has the name
  // of the log or of the table viewer's first row file (which the restore's
  // list of sets writes and the program end removes). A whole installation
  // with a restore leaves the club's file as it was; the log is a file of
  // its own with the run's lines.
  struct Case {
    const char* what;
    const char* name;
    bool symbolic;
  } cases[] = {
      {"the log, a hard link", "DIVEVAVOR/SETUP.LOG", false},
      {"the log, a symbolic link", "DIVEVAVOR/SETUP.LOG", true},
      {"the row file, a hard link", "DIVEVAVOR/bbb1", false},
      {"the row file, a symbolic link", "DIVEVAVOR/bbb1", true},
  };
  const std::string club = "the club's own file, whole";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    sb.WriteFile('D', "DIVEVAVOR/club.dat", club);
    const std::filesystem::path target = sb.Drive('D') / "DIVEVAVOR" / "club.dat";
    const std::filesystem::path link = sb.Drive('D') / c.name;
    if (c.symbolic) {
      std::filesystem::create_symlink(target, link);
    } else {
      std::filesystem::create_hard_link(target, link);
    }
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    ASSERT_TRUE(r.failure.empty()) << r.failure << r.Dump();
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(sb.ReadFile('D', "DIVEVAVOR/club.dat"), std::optional<std::string>(club));
    const std::filesystem::path log_file = sb.Drive('D') / "DIVEVAVOR" / "SETUP.LOG";
    EXPECT_FALSE(std::filesystem::is_symlink(log_file));
    EXPECT_EQ(std::filesystem::hard_link_count(log_file), 1u);
    const std::vector<std::string> log = ReadLog(log_file);
    SCOPED_TRACE(Dump(log));
    EXPECT_EQ(IndexOf(log, "Start: "), 0);
    ExpectLogMatchesTranscript(log, r);
  }
}

}  // namespace
}  // namespace setup_test
