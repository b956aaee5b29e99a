// The text catalog: loading, lookups by kind and number, insertions, cut
// lengths, and the report of missing texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "platform/errors.h"
#include "platform/test_hooks.h"
#include "runtime/rout.h"
#include "runtime/state.h"
#include "tests/runtime/runtime_env.h"

namespace {

using runtime::G;
using runtime::R;
using runtime_test::CatalogBytes;
using runtime_test::Text;
using tools::CatalogText;

// One record in each of the seven groups, in group order, plus the texts given
// (each put at the end of its own group).
std::vector<CatalogText> SevenGroups(const std::vector<CatalogText>& extra = {}) {
  // Builds E1, F1, H1, I1, K1, T1, U1 in this order; each group's extras follow right after its
  // first record. The string_view holds the seven letters without the terminator.
  std::vector<CatalogText> records;
  for (char kind : std::string_view("EFHIKTU")) {
    records.push_back(Text(kind, 1, std::string(1, kind) + "1"));
    for (const auto& e : extra)
      if (e.kind == kind) records.push_back(e);
  }
  return records;
}

class Catalog : public runtime_test::RuntimeTest {};

// GetText replaces only the first $$$ with the insertion, which is cut to 80 characters. A text
// without a marker is returned unchanged, and TextFound is 1 after each hit.
TEST_F(Catalog, InsertionTakesThePlaceOfTheMarker) {
  LoadCatalog(SevenGroups({Text('E', 7, "Datei $$$ fehlt"), Text('E', 8, "a $$$ b $$$ c"),
                           Text('U', 9, "Titel $$$"), Text('I', 9, "$$$ am Anfang")}));
  struct Case {
    char kind;
    uint16_t number;
    std::string insertion;
    std::string want;
  };
  // In the last case the 100 x's are cut to 80 and placed between "Datei " and " fehlt".
  const Case cases[] = {
      {'E', 7, "ab", "Datei ab fehlt"},
      {'E', 7, "", "Datei  fehlt"},  // both blanks stay, the marker goes
      {'E', 8, "X", "a X b $$$ c"},  // only the first marker
      {'U', 9, "", "Titel "},
      {'I', 9, "15", "15 am Anfang"},
      {'E', 1, "ignored", "E1"},  // no marker: no insertion
      {'E', 7, std::string(100, 'x'), "Datei " + std::string(80, 'x') + " fehlt"},
  };
  for (const auto& c : cases) {
    const auto t = runtime::GetText(c.kind, c.number, c.insertion);
    EXPECT_EQ(t.view(), c.want) << c.kind << c.number << " with \"" << c.insertion << "\"";
    EXPECT_EQ(R.TextFound, 1);
  }
}

// A lookup searches only the group of its own kind. Number 9601 gives three different texts for I,
// T and F; for E it finds nothing and sets TextFound to 0.
TEST_F(Catalog, SameNumberInTwoKindsIsLookedUpInItsOwnGroup) {
  LoadCatalog(SevenGroups(
      {Text('I', 9601, "Information"), Text('T', 9601, "Beschriftung"), Text('F', 9601, "Frage")}));
  EXPECT_EQ(runtime::FindText('I', 9601).view(), "Information");
  EXPECT_EQ(runtime::FindText('T', 9601).view(), "Beschriftung");
  EXPECT_EQ(runtime::FindText('F', 9601).view(), "Frage");
  EXPECT_EQ(runtime::FindText('E', 9601).view(), "");
  EXPECT_EQ(R.TextFound, 0);
}

// Only E, F, H, I, K, T and U have groups. Any other character, lower-case e included, finds
// nothing.
TEST_F(Catalog, KindsWithoutASlotFindNothing) {
  LoadCatalog(SevenGroups());
  for (char kind : std::string_view("AXeZ@ ")) {
    EXPECT_EQ(runtime::FindText(kind, 1).view(), "") << kind;
    EXPECT_EQ(R.TextFound, 0) << kind;
  }
  EXPECT_EQ(runtime::FindText('K', 1).view(), "K1");  // present, though the program never asks
}

// Within a group, the first record with the number wins.
TEST_F(Catalog, FirstOfTwoRecordsWithOneNumberWins) {
  LoadCatalog(SevenGroups({Text('T', 5, "erster"), Text('T', 5, "zweiter")}));
  EXPECT_EQ(runtime::FindText('T', 5).view(), "erster");
}

// Groups are counted by position, so the order here is E1, E2, C3, E4, F1. The E group counts 4
// and F starts at 4, but lookups also check the kind: C3 is never returned, and E3 does not exist.
TEST_F(Catalog, RecordOfALowerKindInsideAGroupIsNeverFound) {
  // The "C" record is counted into the E group but its kind differs.
  auto records = SevenGroups({Text('E', 2, "E2"), Text('E', 4, "E4")});
  records.insert(records.begin() + 2, Text('C', 3, "C3"));
  LoadCatalog(records);
  EXPECT_EQ(runtime::FindText('E', 3).view(), "");
  EXPECT_EQ(R.TextFound, 0);
  EXPECT_EQ(runtime::FindText('C', 3).view(), "");
  EXPECT_EQ(runtime::FindText('E', 4).view(), "E4");
  EXPECT_EQ(R.CatalogKinds[0].start, 0);
  EXPECT_EQ(R.CatalogKinds[0].count, 4);
  EXPECT_EQ(R.CatalogKinds[1].start, 4);
}

// The records are E1, F1, H1, H9650, I1, K1, T1, U1. Index 3 is H9650 at position 3; H counts 2,
// and every later group starts one place further on.
TEST_F(Catalog, IndexHoldsNumbersAndPositionsInFileOrder) {
  LoadCatalog(SevenGroups({Text('H', 9650, "h")}));
  ASSERT_EQ(R.CatalogIndex[3].number, 9650);
  EXPECT_EQ(R.CatalogIndex[3].position, 3);
  const uint16_t starts[] = {0, 1, 2, 4, 5, 6, 7};
  const uint16_t counts[] = {1, 1, 2, 1, 1, 1, 1};
  for (int s = 0; s < 7; ++s) {
    EXPECT_EQ(R.CatalogKinds[s].start, starts[s]) << s;
    EXPECT_EQ(R.CatalogKinds[s].count, counts[s]) << s;
  }
}

// Each wrapper inserts its own parameter and cuts the result. Error and label give 50 + 30 = 80,
// question 80 + 84 = 164, and info keeps all 50 + 87 = 137. The title inserts nothing and cuts to
// 80. Four parameters are emptied; HelpTextParam is not.
TEST_F(Catalog, WrappersCutTheirTextsAndEmptyTheirInsertion) {
  // A 90-character text with the marker in front: insertion (80) + 87 characters.
  const std::string long_text = "$$$" + std::string(87, 'y');
  LoadCatalog(
      SevenGroups({Text('E', 9, long_text), Text('F', 9, long_text), Text('I', 9, long_text),
                   Text('T', 9, long_text), Text('U', 9, long_text)}));
  const std::string ins(50, 'x');
  G.ErrorTextParam = ins;
  G.QuestionTextParam = std::string(80, 'x');
  G.InfoTextParam = ins;
  G.LabelTextParam = ins;
  G.HelpTextParam = ins;
  const auto e = runtime::GetErrorText(9);
  const auto f = runtime::GetQuestionText(9);
  const auto i = runtime::GetInfoText(9);
  const auto t = runtime::GetLabelText(9);
  const auto u = runtime::GetTitleText(9);
  EXPECT_EQ(e.view(), ins + std::string(30, 'y'));
  EXPECT_EQ(f.view(), std::string(80, 'x') + std::string(84, 'y'));  // 164
  EXPECT_EQ(i.view(), ins + std::string(87, 'y'));
  EXPECT_EQ(t.view(), ins + std::string(30, 'y'));
  EXPECT_EQ(u.view(), std::string(80, 'y'));
  EXPECT_TRUE(G.ErrorTextParam.empty());
  EXPECT_TRUE(G.QuestionTextParam.empty());
  EXPECT_TRUE(G.InfoTextParam.empty());
  EXPECT_TRUE(G.LabelTextParam.empty());
  EXPECT_EQ(G.HelpTextParam.view(), ins);  // never emptied by its readers
}

// With reports off, a missing info text is empty with no dialog, TextFound stays 1, and the
// insertion is still emptied.
TEST_F(Catalog, MissingTextIsSilentlyEmptyWhileReportsAreOff) {
  LoadCatalog(SevenGroups());
  G.ReportTextErrors = 0;
  G.InfoTextParam = "15";
  const auto t = runtime::GetInfoText(4711);
  EXPECT_EQ(t.view(), "");
  EXPECT_EQ(R.TextFound, 1);
  EXPECT_TRUE(G.InfoTextParam.empty());
}

// Before any load, every lookup gives an empty text and TextFound 0.
TEST_F(Catalog, BeforeAnyLoadEveryTextIsEmpty) {
  EXPECT_EQ(runtime::GetLabelText(9603).view(), "");
  EXPECT_EQ(runtime::FindText('T', 9603).view(), "");
  EXPECT_EQ(R.TextFound, 0);
}

// Catalogs that the load refuses: TextFound 0 afterwards, and nothing is
// found in them.
TEST_F(Catalog, RefusedCatalogs) {
  // Refused catalogs: six or eight groups, groups out of order, more than 5000 records, or an
  // empty file. Each ends with IoStatus 0, TextFound 0 and no pending I/O result, since the file
  // itself opened.
  auto six = SevenGroups();
  six.erase(six.begin() + 4);  // no "K" group
  auto eight = SevenGroups();
  eight.push_back(Text('V', 1, "V1"));
  auto out_of_order = SevenGroups();
  std::swap(out_of_order[0], out_of_order[1]);  // F before E: E falls into the F group
  auto over = SevenGroups();
  while (over.size() < 5001) over.push_back(Text('U', static_cast<uint16_t>(over.size()), "u"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"six groups", CatalogBytes(six)},
      {"eight groups", CatalogBytes(eight)},
      {"E after F", CatalogBytes(out_of_order)},
      {"5001 records", CatalogBytes(over)},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    runtime::ResetState();
    InstallCatalog(c.bytes);
    // The catalog is text.txt inside this folder on drive C, as the fault path in
    // ReadErrorFailsTheLoad shows.
    runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
    EXPECT_EQ(G.IoStatus, 0) << c.what;
    EXPECT_EQ(R.TextFound, 0) << c.what;
    EXPECT_EQ(runtime::FindText('U', 1).view(), "") << c.what;
    EXPECT_EQ(platform::PeekIoResult(), 0u) << c.what;
  }
}

TEST_F(Catalog, FiveThousandRecordsAreAccepted) {
  auto full = SevenGroups();
  uint16_t n = 100;
  while (full.size() < 5000) full.push_back(Text('U', n++, "u"));
  LoadCatalog(full);
  EXPECT_EQ(runtime::FindText('U', static_cast<uint16_t>(n - 1)).view(), "u");
  EXPECT_EQ(R.CatalogKinds[6].count, 5000 - 6);
}

TEST_F(Catalog, APartialRecordAtTheEndIsIgnored) {
  // A catalog cut off (or padded) behind its last whole record loads like
  // the whole records alone: the end of the file is the end of the last
  // whole record.
  InstallCatalog(CatalogBytes(SevenGroups()) + std::string(10, 'U'));
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_EQ(G.IoStatus, 0);
  EXPECT_EQ(R.TextFound, 1);
  // The groups from the padded file are kept and compared with those from the clean file, which
  // must be identical.
  const auto kinds = R.CatalogKinds;
  InstallCatalog(CatalogBytes(SevenGroups()));
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_EQ(R.TextFound, 1);
  for (size_t k = 0; k < kinds.size(); ++k) {
    EXPECT_EQ(kinds[k].start, R.CatalogKinds[k].start) << k;
    EXPECT_EQ(kinds[k].count, R.CatalogKinds[k].count) << k;
  }
  EXPECT_EQ(platform::PeekIoResult(), 0u);
}

// IoStatus keeps the open's result: 3 while the folder is missing, then 2 once the folder exists
// but the file does not.
TEST_F(Catalog, MissingFileLeavesTheOpenResult) {
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_EQ(G.IoStatus, 3);  // the folder is not there either
  EXPECT_EQ(R.TextFound, 0);
  MakeFolder('C', "DIVEVAVOR/TDB");
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_EQ(G.IoStatus, 2);
  EXPECT_EQ(R.TextFound, 0);
}

// The folder is cut to 20 characters counting the leading backslash: "\" plus the 19 letters A to
// S.
TEST_F(Catalog, FolderIsCutToTwentyCharacters) {
  WriteFile('C', "ABCDEFGHIJKLMNOPQRST/text.txt", CatalogBytes(SevenGroups()));
  runtime::LoadTextCatalog("\\ABCDEFGHIJKLMNOPQRSTUVWXYZ");  // 27 characters
  EXPECT_EQ(G.IoStatus, 3);  // "\ABCDEFGHIJKLMNOPQRS\text.txt": no such folder
  WriteFile('C', "ABCDEFGHIJKLMNOPQRS/text.txt", CatalogBytes(SevenGroups()));
  runtime::LoadTextCatalog("\\ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(G.IoStatus, 0);
  EXPECT_EQ(R.TextFound, 1);
}

// The open succeeds, so IoStatus is 0, but the injected read error refuses the whole catalog and
// leaves no pending I/O result.
TEST_F(Catalog, ReadErrorFailsTheLoad) {
  InstallCatalog(CatalogBytes(SevenGroups()));
  platform::DriveFaultsOf('C').read_error.push_back("C:\\DIVEVAVOR\\TDB\\text.txt");
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_EQ(G.IoStatus, 0);  // opening worked
  EXPECT_EQ(R.TextFound, 0);
  EXPECT_EQ(platform::PeekIoResult(), 0u);
}

TEST_F(Catalog, ReadErrorInTheMiddleFailsTheLoad) {
  InstallCatalog(CatalogBytes(SevenGroups()));
  // Open, then three reads; the third fails.
  platform::FailNthOperation(4, platform::kErrCrc);
  runtime::LoadTextCatalog("\\DIVEVAVOR\\TDB");
  EXPECT_TRUE(platform::NthOperationFired());
  EXPECT_EQ(R.TextFound, 0);
}

// The lookup reads the catalog file, so a failure of its first operation reads as not found with
// no pending result. The next lookup, without the fault, finds the text.
TEST_F(Catalog, ReadErrorDuringALookupIsATextNotFound) {
  LoadCatalog(SevenGroups({Text('T', 9603, "Abbrechen")}));
  G.ReportTextErrors = 0;
  platform::FailNthOperation(1, platform::kErrCrc);
  EXPECT_EQ(runtime::FindText('T', 9603).view(), "");
  EXPECT_EQ(R.TextFound, 0);
  EXPECT_EQ(platform::PeekIoResult(), 0u);
  EXPECT_EQ(runtime::FindText('T', 9603).view(), "Abbrechen");
}

// ---- Reports of missing texts (they show a stop message) ----------------------

TEST_F(Catalog, MissingLabelIsReportedInAStopMessage) {
  // With reports on, a missing label shows a stop message captioned TEXTDAT-Fehler. The number is
  // right-aligned in four places after the kind, so 55 appears as "T  55". Its OK button leaves
  // LastKey 13.
  auto records = runtime_test::StandardRecords();
  std::erase_if(records, [](const CatalogText& t) { return t.kind == 'T' && t.number == 55; });
  LoadCatalog(records);
  G.ReportTextErrors = 1;
  ui::automation::Script script;
  script.ExpectCaption("TEXTDAT-Fehler").ExpectText("TEXTDAT not ok.:T  55").Click("button_ok");
  runtime::ShortString<80> t;
  const auto lines = RunScripted(script, [&] { t = runtime::GetLabelText(55); });
  EXPECT_EQ(t.view(), "");
  EXPECT_EQ(R.TextFound, 0);
  EXPECT_EQ(G.LastKey, 13);
}

TEST_F(Catalog, MissingHelpLineIsNeverReported) {
  LoadCatalog(runtime_test::StandardRecords());
  // Help texts (kind H) are never reported, whether reports are on or off.
  for (uint8_t report : {0, 1}) {
    G.ReportTextErrors = report;
    ui::automation::Script none;
    const auto lines = RunScripted(none, [&] {
      EXPECT_EQ(runtime::GetText('H', 1, "x").view(), "");
      EXPECT_EQ(R.TextFound, 0);
    });
    EXPECT_FALSE(runtime_test::Contains(lines, "TEXTDAT")) << runtime_test::Dump(lines);
  }
}

// A catalog without the report's own button captions: the report fetches them,
// finds them missing too, and does not report them again.
TEST_F(Catalog, ReportWithoutItsOwnCaptionsDoesNotReportItself) {
  // SevenGroups lacks the report's own button captions, so the report meets missing texts itself.
  // Only one report line may appear, while a later missing title is reported again as "U 333".
  LoadCatalog(SevenGroups());
  G.ReportTextErrors = 1;
  ui::automation::Script script;
  script.ExpectText("TEXTDAT not ok.:E4711").Click("button_ok");
  runtime::ShortString<80> t;
  const auto lines = RunScripted(script, [&] { t = runtime::GetErrorText(4711); });
  EXPECT_EQ(t.view(), "");
  EXPECT_EQ(runtime_test::CountLines(lines, "TEXTDAT not ok."), 1) << runtime_test::Dump(lines);
  // A later missing text is reported again.
  ui::automation::Script again;
  again.ExpectText("TEXTDAT not ok.:U 333").Click("button_ok");
  RunScripted(again, [&] { (void)runtime::GetTitleText(333); });
}

}  // namespace
