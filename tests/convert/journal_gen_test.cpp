// The journal generator writes data folders whose indexes the checker accepts
// and whose trees have the shapes the tests rely on.
#include "tools/lib/journal_gen.h"

#include <gtest/gtest.h>

#include <set>

#include "formats/datafiles.h"
#include "formats/journal_check.h"

namespace {

// Views the string's bytes as unsigned for the checker; l is the key length and dups whether equal
// keys are allowed.
formats::IndexCheck Check(const std::string& file, size_t l, bool dups) {
  return formats::CheckIndexFile(
      std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()), l, dups);
}

// Covers empty and single-booking journals, 20 and 21 bookings around a page boundary, and a large
// one, each at a small and a large page fill.
TEST(JournalGenerator, IndexesAreWellFormedAtEverySizeAndFill) {
  for (int fill : {2, 3, 20}) {
    for (int n : {0, 1, 20, 21, 400}) {
      SCOPED_TRACE("fill " + std::to_string(fill) + " bookings " + std::to_string(n));
      tools::JournalPlan plan = tools::RandomJournal(7, 30, n);
      plan.page_fill = fill;
      const tools::DataFolderFiles f = tools::BuildDataFolder(plan);
      // The three indexes differ in key length (8, 7, 14), and only ix2 must hold unique keys.
      const formats::IndexCheck c1 = Check(f.ix1, 8, true);
      const formats::IndexCheck c2 = Check(f.ix2, 7, false);
      const formats::IndexCheck c3 = Check(f.ix3, 14, true);
      EXPECT_TRUE(c1.ok) << c1.problem;
      EXPECT_TRUE(c2.ok) << c2.problem;
      EXPECT_TRUE(c3.ok) << c3.problem;
      // Every key of the date index is the date key of the booking it names.
      const formats::IndexCheck against = formats::CheckDateIndex(
          std::span(reinterpret_cast<const uint8_t*>(f.ix1.data()), f.ix1.size()),
          std::span(reinterpret_cast<const uint8_t*>(f.zelmdb.data()), f.zelmdb.size()));
      EXPECT_TRUE(against.ok) << against.problem;
      // Each index names every booking once, so each key count equals n.
      EXPECT_EQ(c1.keys, n);
      EXPECT_EQ(c2.keys, n);
      EXPECT_EQ(c3.keys, n);
      // The journal holds one record ahead of the bookings, so n bookings take n + 1 records;
      // kasse.dat holds 30 account records here.
      EXPECT_EQ(f.zelmdb.size(), formats::kBookingRecordSize * static_cast<size_t>(n + 1));
      EXPECT_EQ(f.stamm.size(), formats::kMasterRecordSize);
      EXPECT_EQ(f.rahmen.size(), formats::kFrameRecordSize);
      EXPECT_EQ(f.kasse.size(), formats::kAccountRecordSize * 30);
    }
  }
}

TEST(JournalGenerator, TheUsualTestJournalHasDeepTreesAndEqualKeys) {
  tools::JournalPlan plan = tools::RandomJournal(3, 12, 120);
  plan.page_fill = 3;
  const tools::DataFolderFiles f = tools::BuildDataFolder(plan);
  const formats::IndexCheck c1 = Check(f.ix1, 8, true);
  // With three items per page and 120 bookings the date index needs more than 28 pages and at
  // least three levels.
  EXPECT_GT(c1.pages, 28);
  EXPECT_GE(c1.depth, 3);
  std::set<int32_t> dates;
  std::set<std::string> third;
  for (const auto& b : plan.bookings) {
    dates.insert(b.date);
    third.insert(tools::ThirdIndexKey(b));
  }
  // Fewer distinct values than bookings proves equal keys exist in ix1 and ix3.
  EXPECT_LT(dates.size(), plan.bookings.size());  // equal keys in ix1
  EXPECT_LT(third.size(), plan.bookings.size());  // and in ix3
  // Bookings before period 1, on the balance date (end of period 2) and after.
  bool before = false, on = false, after = false;
  // periods[1].second serves as the balance date.
  for (const auto& b : plan.bookings) {
    before |= b.date < plan.periods[0].first;
    on |= b.date == plan.periods[1].second;
    after |= b.date > plan.periods[1].second;
  }
  EXPECT_TRUE(before && on && after);
}

// Each case damages one copy of a sound date index (key length 8, fill 2) and expects the checker
// to reject it.
TEST(IndexChecker, FindsEachKindOfDamage) {
  tools::JournalPlan plan = tools::RandomJournal(5, 10, 60);
  plan.page_fill = 2;
  const std::string good = tools::BuildDataFolder(plan).ix1;
  // The sound file must pass first, so each rejection below comes from its damage alone.
  ASSERT_TRUE(Check(good, 8, true).ok);
  // The offsets below count from page boundaries: p is page 1's start, p + 5 where the case names
  // put its first item's fields.
  const size_t p = formats::IndexPageSize(8);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"header record size", [](std::string& s) { s[12] = 1; }},
      {"cut file", [p](std::string& s) { s.resize(s.size() - p / 2); }},
      {"item count", [p](std::string& s) { s[p] = 21; }},
      {"key length byte", [p](std::string& s) { s[p + 5 + 8] = 9; }},
      {"keys out of order", [p](std::string& s) { s[p + 5 + 9] = '9'; }},
      {"child beyond the file", [p](std::string& s) { s[2 * p + 1 + 1] = 0x60; }},
      {"unique index with equal keys", [](std::string&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    c.damage(bad);
    // The last case changes no byte: the same file is checked as a unique index, which its equal
    // dates break.
    const bool unique = std::string(c.what).starts_with("unique");
    EXPECT_FALSE(Check(bad, 8, !unique).ok);
  }
}

}  // namespace
