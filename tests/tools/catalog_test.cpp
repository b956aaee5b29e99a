#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "formats/catalog_format.h"
#include "tools/lib/catalog_tool.h"

namespace {

using tools::CatalogText;
using tools::Diagnostic;
using tools::Severity;

std::string Messages(const std::vector<Diagnostic>& d) {
  std::string s;
  for (const Diagnostic& x : d) s += tools::FormatDiagnostic(x, "src") + "\n";
  return s;
}

bool HasMessage(const std::vector<Diagnostic>& d, Severity severity, const std::string& part) {
  return std::any_of(d.begin(), d.end(), [&](const Diagnostic& x) {
    return x.severity == severity && x.message.find(part) != std::string::npos;
  });
}

std::map<std::pair<char, uint16_t>, std::string> TextsOf(const std::string& bytes) {
  std::map<std::pair<char, uint16_t>, std::string> m;
  for (const CatalogText& t : tools::ReadCatalogBytes(bytes).texts)
    m.emplace(std::make_pair(t.kind, t.number), t.text);
  return m;
}

// The placeholder catalog in source form plus extra lines.
std::string SourceWith(const std::string& extra) {
  return tools::FormatCatalogSource(tools::PlaceholderCatalog()) + extra;
}

// ---- The German catalog ----

TEST(GermanCatalog, CompilesCleanlyInSevenGroupsWithEveryRequiredText) {
  const tools::CompiledCatalog c = tools::CompileCatalogSource(tools::GermanCatalogSource());
  ASSERT_TRUE(c.ok()) << Messages(c.diagnostics);
  EXPECT_TRUE(c.diagnostics.empty()) << Messages(c.diagnostics);
  ASSERT_EQ(c.bytes.size() % formats::kCatalogRecordSize, 0u);

  const std::vector<CatalogText> records = tools::ReadCatalogBytes(c.bytes).texts;
  std::string kinds;
  for (const CatalogText& t : records)
    if (kinds.empty() || kinds.back() != t.kind) kinds += t.kind;
  EXPECT_EQ(kinds, "EFHIKTU");

  const auto texts = TextsOf(c.bytes);
  for (const tools::RequiredText& r : tools::RequiredTexts()) {
    auto it = texts.find({r.kind, r.number});
    ASSERT_NE(it, texts.end()) << r.kind << r.number;
    if (r.insertion) {
      EXPECT_NE(it->second.find("$$$"), std::string::npos) << r.kind << r.number;
    }
    if (r.kind != 'H') {
      EXPECT_FALSE(it->second.empty()) << r.kind << r.number;
    }
  }
  for (const CatalogText& t : records) {
    EXPECT_LE(t.text.size(), 90u) << t.kind << t.number;
    EXPECT_TRUE(t.tail.empty()) << t.kind << t.number;  // bytes after the text are zero
    if (t.kind == 'H') {
      EXPECT_LE(t.text.size(), 70u) << "help line " << t.number;
    }
  }
}

TEST(GermanCatalog, TextsFitWhereTheProgramPutsThem) {
  const auto t = TextsOf(tools::CompileCatalogSource(tools::GermanCatalogSource()).bytes);
  auto text = [&](char kind, uint16_t n) { return t.at({kind, n}); };
  // Row of the backup-set list: text + ":" from column 10, the time from 16.
  EXPECT_LE(text('T', 9802).size(), 5u);
  // Stop messages are shown with 80 characters: the check point and the code must fit.
  EXPECT_LE(text('E', 9603).size() + 1 + 4 + 1 + 3, 80u);
  EXPECT_LE(text('E', 9604).size() + text('T', 55).size() + 1 + 4 + 1 + 4, 80u);
  EXPECT_LE(text('T', 9901).size() + text('T', 9904).size(), 160u);
  // Insertions as the callers make them still fit the 80/164 characters shown.
  EXPECT_LE(text('E', 9404).size() - 3 + std::string("\\DIVEVAVOR\\ZELM\\ZELMDB.IX3").size(), 80u);
  EXPECT_EQ(text('T', 55), "Buchungsjournal");
  EXPECT_EQ(text('T', 9603), "Abbrechen");
  EXPECT_EQ(text('T', 9608), "Hilfe");
  EXPECT_EQ(text('T', 9604), "Schließen"_cp.view());
  EXPECT_EQ(text('E', 9604).back(), ' ');  // the file name follows directly
  // The backup-window warning is two texts joined without a separator.
  EXPECT_EQ(text('T', 9901).back(), ' ');
}

// ---- Source form ----

TEST(CatalogSource, CanonicalFormIsPinned) {
  const std::vector<CatalogText> texts = {
      {'E', 7, "Bitte ", "", 0},
      {'E', 8, "a\"b\\c", "", 0},
      {'T', 55,
       "Gr\xFC\xDF"
       "e\x01\xA0",
       "", 0},
      {'U', 1, "", "AB\0C"_cp, 0},
  };
  EXPECT_EQ(tools::FormatCatalogSource(texts),
            "# QUARTOL text catalog, source form (UTF-8). Compile with: quartol-catalog compile "
            "SOURCE text.txt\n"
            "\n"
            "E 7 \"Bitte \"\n"
            "E 8 \"a\\\"b\\\\c\"\n"
            "\n"
            "T 55 \"Grüße\\x01\\xA0\"\n"
            "\n"
            "U 1 \"\" tail:41420043\n");
}

TEST(CatalogSource, ParsesBlanksEscapesCommentsAndLineEnds) {
  const std::string src =
      "\xEF\xBB\xBF# comment\r\n"
      "   \t\r\n"
      "E 1 \"  zwei Blanks vorn und hinten  \"\r\n"
      "T\t2   \"Zeichen \\\" \\\\ \\x80 \\xa0 €\"   # comment after\n"
      "I 3 \"\" tail:0102\n"
      "U 65535 \"#kein Kommentar\"";
  const tools::ParsedSource p = tools::ParseCatalogSource(src);
  ASSERT_TRUE(p.diagnostics.empty()) << Messages(p.diagnostics);
  ASSERT_EQ(p.texts.size(), 4u);
  EXPECT_EQ(p.texts[0].text, "  zwei Blanks vorn und hinten  ");
  EXPECT_EQ(p.texts[0].line, 3);
  EXPECT_EQ(p.texts[1].kind, 'T');
  EXPECT_EQ(p.texts[1].text, "Zeichen \" \\ \x80 \xA0 \x80");
  EXPECT_EQ(p.texts[2].tail, std::string("\x01\x02"));
  EXPECT_EQ(p.texts[3].number, 65535);
  EXPECT_EQ(p.texts[3].text, "#kein Kommentar");
}

struct SyntaxCase {
  const char* line;
  const char* message;
};

TEST(CatalogSource, RefusesMalformedLinesWithTheirLineNumber) {
  const SyntaxCase cases[] = {
      {"E 9403 ohne Anführungszeichen", "double quotes"},
      {"E 9403 \"offen", "no closing double quote"},
      {"E 9403 \"a\\qb\"", "unknown escape"},
      {"E 9403 \"a\\x4\"", "unknown escape"},
      {"E 65536 \"x\"", "above 65535"},
      {"E -1 \"x\"", "text number"},
      {"E", "ends after the kind letter"},
      {"EE 1 \"x\"", "kind letter"},
      {"Ä 1 \"x\"", "kind letter"},
      {"E 1 \"x\" y", "after the closing quote"},
      {"E 1 \"x\" tail:123", "even number of hex digits"},
      {"E 1 \"\xC3\"", "not valid UTF-8"},
      {"E 1 \"Ω\"", "U+03A9"},
  };
  for (const SyntaxCase& c : cases) {
    const tools::ParsedSource p = tools::ParseCatalogSource(std::string("# x\n") + c.line + "\n");
    ASSERT_EQ(p.diagnostics.size(), 1u) << c.line;
    EXPECT_EQ(p.diagnostics[0].severity, Severity::kError);
    EXPECT_EQ(p.diagnostics[0].where, "line 2") << c.line;
    EXPECT_NE(p.diagnostics[0].message.find(c.message), std::string::npos)
        << c.line << " -> " << p.diagnostics[0].message;
  }
}

// ---- Checks ----

struct CheckCase {
  const char* name;
  std::string source;
  Severity severity;
  const char* message;
};

TEST(CatalogChecks, RefusalsAndWarnings) {
  const std::string base = tools::FormatCatalogSource(tools::PlaceholderCatalog());
  auto without = [&](const std::string& line) {
    std::string s = base;
    const size_t at = s.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    return s.erase(at, line.size());
  };
  std::string many = base;
  for (int i = 0; i < 5001 - static_cast<int>(tools::PlaceholderCatalog().size()); ++i)
    many += "K " + std::to_string(1000 + i) + " \"k\"\n";
  const std::string ninety_one(91, 'x');
  const std::string ninety_umlauts = [] {
    std::string s;
    for (int i = 0; i < 90; ++i) s += "ä";
    return s;
  }();
  const CheckCase cases[] = {
      {"text of 91 characters", base + "I 1 \"" + ninety_one + "\"\n", Severity::kError,
       "at most 90"},
      {"text and tail over 90", base + "I 1 \"" + std::string(89, 'x') + "\" tail:0101\n",
       Severity::kError, "text and tail"},
      {"kind without group", base + "Q 1 \"x\"\n", Severity::kError, "'Q' has no group"},
      {"lower-case kind", base + "e 1 \"x\"\n", Severity::kError, "'e' has no group"},
      {"more than 5000 records", many, Severity::kError, "at most 5000"},
      {"missing label", without("T 9608 \"T9608\"\n"), Severity::kError, "T 9608 is missing"},
      {"missing help line", without("H 9625 \"H9625\"\n"), Severity::kError, "H 9625 is missing"},
      {"missing K group", without("\nK 1 \"K1\"\n"), Severity::kError, "no K record"},
      {"duplicate number", base + "T 9603 \"Abbruch\"\n", Severity::kWarning, "appears again"},
      {"E text longer than 80", base + "E 1 \"" + std::string(81, 'x') + "\"\n", Severity::kWarning,
       "first 80"},
  };
  for (const CheckCase& c : cases) {
    const tools::CompiledCatalog r = tools::CompileCatalogSource(c.source);
    EXPECT_TRUE(HasMessage(r.diagnostics, c.severity, c.message)) << c.name << "\n"
                                                                  << Messages(r.diagnostics);
    EXPECT_EQ(r.ok(), c.severity != Severity::kError) << c.name;
    EXPECT_EQ(r.bytes.empty(), c.severity == Severity::kError) << c.name;
  }
  // 90 characters that take two UTF-8 bytes each still fit.
  EXPECT_TRUE(tools::CompileCatalogSource(base + "I 1 \"" + ninety_umlauts + "\"\n").ok());
  // A text that receives an insertion but has no marker only warns.
  std::string no_marker = base;
  no_marker.replace(no_marker.find("I 9601 \"I9601 $$$\""), 18, "I 9601 \"I9601\"");
  const tools::CompiledCatalog r = tools::CompileCatalogSource(no_marker);
  EXPECT_TRUE(r.ok());
  EXPECT_TRUE(HasMessage(r.diagnostics, Severity::kWarning, "I 9601 receives an insertion"));
}

TEST(CatalogChecks, DuplicateKeepsBothRecordsInOrderSoTheProgramFindsTheFirst) {
  const tools::CompiledCatalog r = tools::CompileCatalogSource(SourceWith("T 9603 \"Zweiter\"\n"));
  ASSERT_TRUE(r.ok());
  std::vector<std::string> found;
  for (const CatalogText& t : tools::ReadCatalogBytes(r.bytes).texts)
    if (t.kind == 'T' && t.number == 9603) found.push_back(t.text);
  EXPECT_EQ(found, (std::vector<std::string>{"T9603", "Zweiter"}));
}

// ---- Binary form and round trips ----

TEST(CatalogBinary, CompileGroupsInKindOrderAndKeepsOrderWithinAGroup) {
  std::string src = "U 2 \"u\"\nK 5 \"k5\"\nE 2 \"e2\"\nK 4 \"k4\"\nE 1 \"e1\"\n";
  const std::vector<CatalogText> grouped =
      tools::GroupCatalog(tools::ParseCatalogSource(src).texts);
  std::vector<std::string> order;
  for (const CatalogText& t : grouped) order.push_back(t.text);
  EXPECT_EQ(order, (std::vector<std::string>{"e2", "e1", "k5", "k4", "u"}));
}

TEST(CatalogBinary, BuildWritesRecordsAsGivenWithoutChecks) {
  const std::string bytes = tools::BuildCatalogBytes({
      {'T', 0x1234, "abc", "", 0},
      {'x', 1, std::string(95, 'y'), "", 0},
      {'E', 2, "", "\x07", 0},
  });
  ASSERT_EQ(bytes.size(), 3 * 94u);
  EXPECT_EQ(bytes[0], 'T');
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0x34);
  EXPECT_EQ(static_cast<unsigned char>(bytes[2]), 0x12);
  EXPECT_EQ(bytes[3], 3);
  EXPECT_EQ(bytes.substr(4, 3), "abc");
  EXPECT_EQ(bytes.substr(7, 87), std::string(87, '\0'));
  EXPECT_EQ(bytes[94], 'x');
  EXPECT_EQ(bytes[97], 90);  // cut to the room of a record
  EXPECT_EQ(bytes[2 * 94 + 3], 0);
  EXPECT_EQ(bytes[2 * 94 + 4], 7);
}

TEST(CatalogRoundTrip, SourceToBinaryToSourceIsByteExact) {
  // The German catalog: its canonical form survives compile and decompile.
  const tools::CompiledCatalog first = tools::CompileCatalogSource(tools::GermanCatalogSource());
  ASSERT_TRUE(first.ok());
  const tools::DecompiledCatalog canonical = tools::DecompileCatalog(first.bytes);
  EXPECT_TRUE(canonical.diagnostics.empty()) << Messages(canonical.diagnostics);
  const tools::CompiledCatalog second = tools::CompileCatalogSource(canonical.source);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.bytes, first.bytes);
  EXPECT_EQ(tools::DecompileCatalog(second.bytes).source, canonical.source);

  // A canonical source with every awkward byte, blanks at both ends and a tail.
  std::vector<CatalogText> texts = tools::PlaceholderCatalog();
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  texts.insert(texts.begin(), {{'E', 1, all.substr(0, 90), "", 0},
                               {'E', 2, all.substr(90, 90), "", 0},
                               {'E', 3, all.substr(180), "", 0},
                               {'E', 4, " Bitte ", "\x01\x00\x02"_cp, 0},
                               {'E', 5, "", std::string(90, '\xFF'), 0}});
  const std::string source = tools::FormatCatalogSource(texts);
  const tools::CompiledCatalog compiled = tools::CompileCatalogSource(source);
  ASSERT_TRUE(compiled.ok()) << Messages(compiled.diagnostics);
  EXPECT_EQ(tools::DecompileCatalog(compiled.bytes).source, source);
}

TEST(CatalogRoundTrip, ForeignBytesAfterTheTextAreKeptAsTail) {
  std::string bytes = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  bytes[4 + 5] = 'Z';      // behind "E9403" of record 1
  bytes[94 - 1] = '\x01';  // last byte of record 1
  const tools::DecompiledCatalog d = tools::DecompileCatalog(bytes);
  EXPECT_FALSE(tools::HasErrors(d.diagnostics));
  EXPECT_TRUE(HasMessage(d.diagnostics, Severity::kNote, "tail"));
  EXPECT_NE(d.source.find("tail:5A"), std::string::npos);
  const tools::CompiledCatalog back = tools::CompileCatalogSource(d.source);
  ASSERT_TRUE(back.ok()) << Messages(back.diagnostics);
  EXPECT_EQ(back.bytes, bytes);
}

TEST(CatalogRoundTrip, WarnsWhereAForeignFileCannotComeBackExactly) {
  const std::string good = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string long_length = good;
  long_length[3] = static_cast<char>(200);
  std::vector<CatalogText> ungrouped = tools::PlaceholderCatalog();
  std::swap(ungrouped.front(), ungrouped.back());
  const Case cases[] = {
      {"length byte above 90", long_length, "length byte 200"},
      {"partial last record", good + "abc", "3 bytes"},
      {"records out of group order", tools::BuildCatalogBytes(ungrouped), "not grouped"},
      {"unknown kind", tools::BuildCatalogBytes({{'a', 1, "x", "", 0}}),
       "compiling the source will fail"},
  };
  for (const Case& c : cases) {
    const tools::DecompiledCatalog d = tools::DecompileCatalog(c.bytes);
    EXPECT_TRUE(HasMessage(d.diagnostics, Severity::kWarning, c.message))
        << c.name << "\n"
        << Messages(d.diagnostics);
  }
}

TEST(CatalogList, ShowsRecordsAndWhatTheLoaderRefuses) {
  const std::string good = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  const std::string listing = tools::ListCatalog(good);
  EXPECT_NE(listing.find("7 groups: E 6 F 2 H 30 I 15 K 1 T 18 U 2"), std::string::npos) << listing;
  EXPECT_NE(listing.find("No findings."), std::string::npos);
  EXPECT_NE(listing.find("\"I9601 $$$\""), std::string::npos);

  std::vector<CatalogText> six;
  for (const CatalogText& t : tools::PlaceholderCatalog())
    if (t.kind != 'K') six.push_back(t);
  EXPECT_NE(tools::ListCatalog(tools::BuildCatalogBytes(six)).find("finds 6 groups"),
            std::string::npos);

  std::vector<CatalogText> stray = tools::PlaceholderCatalog();
  stray.push_back({'E', 1, "late", "", 0});
  EXPECT_NE(tools::ListCatalog(tools::BuildCatalogBytes(stray)).find("can never find it"),
            std::string::npos);
}

}  // namespace

namespace {

// Any bytes at all give a listing and a source form, and whatever source the
// decompiler writes either compiles back to the same bytes or was warned about.
TEST(CatalogRoundTrip, RandomFilesNeverBreakTheReaders) {
  std::mt19937 rng(94);
  const std::string good = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  for (int round = 0; round < 500; ++round) {
    std::string bytes = good;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k)
      bytes[rng() % bytes.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
    EXPECT_FALSE(tools::ListCatalog(bytes).empty());
    const tools::DecompiledCatalog d = tools::DecompileCatalog(bytes);
    const tools::CompiledCatalog back = tools::CompileCatalogSource(d.source);
    const bool warned =
        std::any_of(d.diagnostics.begin(), d.diagnostics.end(),
                    [](const Diagnostic& x) { return x.severity == Severity::kWarning; });
    if (!warned) {
      ASSERT_TRUE(back.ok()) << Messages(back.diagnostics);
      EXPECT_EQ(back.bytes, bytes);
    }
  }
}

}  // namespace
