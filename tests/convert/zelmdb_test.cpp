// Journal index access: pages in memory and on disk, the page cache, the
// walks of an index in key order, opening and closing the journal, and
// damaged indexes.
#include "convert/zelmdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "formats/datafiles.h"
#include "formats/journal_check.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "tests/convert/convert_env.h"

namespace convert_test {
namespace {

using convert::IndexFile;
using convert::IndexKey;
using convert::Journal;
using Items = std::vector<std::pair<std::string, int32_t>>;

// ---- Pages ---------------------------------------------------------------------

TEST(IndexPages, PackAndUnpackMoveEveryItemWithoutOverwritingOne) {
  for (uint8_t l : {uint8_t{7}, uint8_t{8}, uint8_t{14}}) {
    SCOPED_TRACE(int(l));
    // The disk form, every item distinct and every key using all L characters.
    std::vector<uint8_t> disk(formats::IndexPageSize(l), 0);
    formats::IndexPageView d(disk, l);
    d.SetItemCount(20);
    d.SetLeftChild(77);
    for (int i = 1; i <= 20; ++i) {
      d.SetDataRef(i, 1000 + i);
      d.SetRightChild(i, 2000 + i);
      d.SetKey(i, std::string(l, static_cast<char>('A' + i)));
    }
    convert::IndexPage page{};
    std::copy(disk.begin(), disk.end(), page.begin());
    convert::UnpackPage(page, l);
    formats::IndexPageView m(std::span<uint8_t>(page), 14);
    EXPECT_EQ(m.ItemCount(), 20);
    EXPECT_EQ(m.LeftChild(), 77);
    for (int i = 1; i <= 20; ++i) {
      EXPECT_EQ(m.DataRef(i), 1000 + i);
      EXPECT_EQ(m.RightChild(i), 2000 + i);
      EXPECT_EQ(m.Key(i).view(), std::string(l, static_cast<char>('A' + i)));
    }
    convert::PackPage(page, l);
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), page.begin()));
  }
}

// ---- Index fixtures ------------------------------------------------------------

class Index : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    convert::InitJournal();
  }
  // Writes the index file of key length l and opens it.
  void Open(IndexFile& x, const Items& items, uint8_t l, bool dups, int fill,
            std::string_view name = "zelmdb.ix1") {
    WriteDataFile(name, tools::BuildIndexFile(items, l, fill));
    convert::OpenIndexFile(x, "\\DIVEVAVOR\\ZELM\\" + std::string(name), l, 0, dups);
    ASSERT_TRUE(Journal.JournalOk) << Journal.JournalStatus;
  }
  // All (key, reference) pairs by NextKey from no position, or by PrevKey.
  static Items Walk(IndexFile& x, bool forward) {
    Items out;
    x.PathDepth = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      int32_t ref = 0;
      IndexKey key;
      if (forward) {
        convert::NextKey(x, ref, key, 0);
      } else {
        convert::PrevKey(x, ref, key, 0);
      }
      if (!Journal.JournalOk) break;
      out.emplace_back(key.str(), ref);
    }
    return out;
  }
  static Items Sorted(Items items) {
    std::sort(items.begin(), items.end());
    return items;
  }
};

// Dates with many equal keys, numbered in an order unlike the key order.
Items DateItems(int n) {
  Items items;
  for (int i = 1; i <= n; ++i)
    items.emplace_back("2022" + std::to_string(1000 + (i * 37) % 97 / 4).substr(1), i);
  return items;
}

TEST_F(Index, WalksInBothDirectionsGiveEveryKeyInOrderAtEveryTreeShape) {
  for (int fill : {2, 3, 20}) {
    for (int n : {1, 2, 20, 21, 150}) {
      SCOPED_TRACE("fill " + std::to_string(fill) + " n " + std::to_string(n));
      IndexFile& x = Journal.DateIndex;
      Open(x, DateItems(n), 8, true, fill);
      const Items want = Sorted(DateItems(n));
      EXPECT_EQ(Walk(x, true), want);
      Items back = Walk(x, false);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want);
      convert::CloseIndexFile(x, 0);
    }
  }
}

TEST_F(Index, AWalkOverMoreThan28PagesReusesTheLeastRecentlyUsedSlots) {
  IndexFile& x = Journal.DateIndex;
  Open(x, DateItems(300), 8, true, 3);
  ASSERT_GT(x.Base.RecordTotal - 1, 28 * 3);
  const Items first = Walk(x, true);
  const int64_t reads_first = Journal.PageReads;
  EXPECT_GT(reads_first, 28);  // more pages than slots: slots were replaced
  EXPECT_EQ(Walk(x, true), first);
  EXPECT_EQ(first, Sorted(DateItems(300)));
  // Every slot is in the use order exactly once.
  std::vector<uint16_t> order(Journal.UseOrder->begin() + 1, Journal.UseOrder->end());
  std::sort(order.begin(), order.end());
  for (int s = 1; s <= 28; ++s) EXPECT_EQ(order[s - 1], s);
}

TEST_F(Index, TheLeastRecentlyUsedSlotIsReplacedFirst) {
  IndexFile& x = Journal.DateIndex;
  Open(x, DateItems(300), 8, true, 3);
  for (int p = 1; p <= 28; ++p) ASSERT_NE(convert::GetPage(x, p, 0), nullptr);
  // Page 1 used again: slot 1 becomes the most recent, slot 2 the least.
  ASSERT_NE(convert::GetPage(x, 1, 0), nullptr);
  EXPECT_EQ((*Journal.UseOrder)[1], 2);
  EXPECT_EQ((*Journal.UseOrder)[28], 1);
  const int64_t reads = Journal.PageReads;
  ASSERT_NE(convert::GetPage(x, 29, 0), nullptr);
  EXPECT_EQ(Journal.PageReads, reads + 1);
  EXPECT_EQ((*Journal.PageCache)[2].PageRef, 29);
  EXPECT_EQ((*Journal.PageCache)[1].PageRef, 1);
  ASSERT_NE(convert::GetPage(x, 1, 0), nullptr);  // still cached
  EXPECT_EQ(Journal.PageReads, reads + 1);
}

TEST_F(Index, ChangedPagesAreWrittenBackOnReplacementAndOnFlushOnly) {
  IndexFile& x = Journal.DateIndex;
  Open(x, DateItems(300), 8, true, 3);
  const std::string before = ReadData("zelmdb.ix1");
  // Change pages 1 and 2 in memory.
  for (int32_t p : {1, 2}) {
    convert::IndexPage* page = convert::GetPage(x, p, 0);
    ASSERT_NE(page, nullptr);
    formats::IndexPageView(std::span<uint8_t>(*page), 14).SetDataRef(1, 9000 + p);
    convert::MarkPageDirty(x, p);
  }
  // Reading 27 more pages replaces page 1's slot only.
  for (int p = 3; p <= 29; ++p) ASSERT_NE(convert::GetPage(x, p, 0), nullptr);
  std::string after = ReadData("zelmdb.ix1");
  const size_t item1 = PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 1);
  EXPECT_EQ(formats::ConstIndexPageView(
                std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(after.data()) + PageOffset(8, 1), 345),
                8)
                .DataRef(1),
            9001);
  EXPECT_EQ(after.substr(PageOffset(8, 2), 345), before.substr(PageOffset(8, 2), 345));
  EXPECT_EQ(after.substr(0, item1), before.substr(0, item1));
  convert::FlushIndex(x, 0);
  after = ReadData("zelmdb.ix1");
  EXPECT_EQ(formats::ConstIndexPageView(
                std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(after.data()) + PageOffset(8, 2), 345),
                8)
                .DataRef(1),
            9002);
  for (int s = 1; s <= 28; ++s) {
    EXPECT_EQ((*Journal.PageCache)[s].Owner, nullptr);
    EXPECT_FALSE((*Journal.PageCache)[s].Dirty);
  }
}

// The slots are shared by all indexes: a changed page of one index whose slot
// another index's read takes over is written to its own index's file.
TEST_F(Index, AChangedPageIsWrittenBackWhenAnotherIndexTakesItsSlot) {
  IndexFile& x = Journal.DateIndex;
  IndexFile& y = Journal.SecondIndex;
  Open(x, DateItems(300), 8, true, 3);
  Open(y, DateItems(300), 8, true, 3, "zelmdb.ix2");
  const std::string y_before = ReadData("zelmdb.ix2");
  convert::IndexPage* page = convert::GetPage(x, 1, 0);
  ASSERT_NE(page, nullptr);
  // The last item's reference grows: the page stays in order.
  const int32_t last = formats::IndexPageView(std::span<uint8_t>(*page), 14).ItemCount();
  formats::IndexPageView(std::span<uint8_t>(*page), 14).SetDataRef(last, 77777);
  convert::MarkPageDirty(x, 1);
  // 28 pages of the other index fill every slot, page 1 of x's first.
  for (int p = 1; p <= 28; ++p) ASSERT_NE(convert::GetPage(y, p, 0), nullptr);
  for (int s = 1; s <= 28; ++s) ASSERT_EQ((*Journal.PageCache)[s].Owner, &y) << s;
  const std::string x_after = ReadData("zelmdb.ix1");
  EXPECT_EQ(formats::ConstIndexPageView(
                std::span<const uint8_t>(
                    reinterpret_cast<const uint8_t*>(x_after.data()) + PageOffset(8, 1), 345),
                8)
                .DataRef(last),
            77777);
  EXPECT_EQ(ReadData("zelmdb.ix2"), y_before) << "nothing written into the other index";
  // Read again, x's page 1 is the changed one.
  page = convert::GetPage(x, 1, 0);
  ASSERT_NE(page, nullptr) << Journal.JournalStatus;
  EXPECT_EQ(formats::IndexPageView(std::span<uint8_t>(*page), 14).DataRef(last), 77777);
  convert::CloseIndexFile(y, 0);
}

TEST_F(Index, APageWrittenBackIsReadAgainAsWrittenAlsoWhenTheFileWasReadAhead) {
  IndexFile& x = Journal.DateIndex;
  Open(x, DateItems(300), 8, true, 3);
  convert::PreloadIndex(x);
  ASSERT_FALSE(x.Image.empty());
  convert::IndexPage* page = convert::GetPage(x, 1, 0);
  ASSERT_NE(page, nullptr);
  const int32_t last = formats::IndexPageView(std::span<uint8_t>(*page), 14).ItemCount();
  // The last item's reference grows: the page stays in order.
  formats::IndexPageView(std::span<uint8_t>(*page), 14).SetDataRef(last, 99999);
  convert::MarkPageDirty(x, 1);
  // Page 1's slot is replaced and written back, then page 1 read again.
  for (int p = 2; p <= 29; ++p) ASSERT_NE(convert::GetPage(x, p, 0), nullptr);
  page = convert::GetPage(x, 1, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(formats::IndexPageView(std::span<uint8_t>(*page), 14).DataRef(last), 99999);
}

TEST_F(Index, AnIndexReadAheadInRunsWalksAsOneReadPageByPageAlsoWhenARunCannotBeRead) {
  // Indexes of more pages than the runs kept hold (8 runs of 128 pages), so
  // that runs are replaced while the walk goes on; a read of a run that
  // fails makes the file be read page by page from there, with the same keys.
  struct Case {
    int n;
    int fill;
    uint64_t failing_read;  // 0: none; else the nth counted operation after the first run
  };
  const Case cases[] = {{300, 3, 0},  {3000, 2, 0},  {3000, 2, 1},
                        {3000, 2, 5}, {3000, 20, 1}, {5000, 3, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + " fill " + std::to_string(c.fill) + " failing " +
                 std::to_string(c.failing_read));
    IndexFile& x = Journal.DateIndex;
    Open(x, DateItems(c.n), 8, true, c.fill);
    const Items want = Walk(x, true);
    ASSERT_EQ(want, Sorted(DateItems(c.n)));
    convert::CloseIndexFile(x, 0);
    convert::InitJournal();
    Open(x, DateItems(c.n), 8, true, c.fill);
    convert::PreloadIndex(x);
    ASSERT_FALSE(x.Image.empty());
    if (c.failing_read != 0) platform::FailNthOperation(c.failing_read, 5);
    EXPECT_EQ(Walk(x, true), want);
    if (c.failing_read != 0) {
      EXPECT_TRUE(platform::NthOperationFired());
      EXPECT_TRUE(x.Image.empty());  // read page by page from the failure on
    } else {
      // The runs kept do not grow with the file.
      EXPECT_EQ(x.Image.size(), size_t{IndexFile::kReadAheadPages} * IndexFile::kReadAheadRuns *
                                    formats::IndexPageSize(8));
    }
    Items back = Walk(x, false);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, want);
    platform::ApplyFaults({});
    convert::CloseIndexFile(x, 0);
    convert::InitJournal();
  }
}

TEST_F(Index, PositioningFollowsTheRulesOfEachIndexKind) {
  // ix1-like (duplicates) and ix2-like (unique) indexes over the same keys.
  const Items dup = {{"20220105", 7}, {"20220105", 3}, {"20220105", 5}, {"20220101", 9},
                     {"20220110", 2}, {"20220120", 1}, {"20220120", 4}};
  const Items uniq = {
      {"A000001", 11}, {"A000002", 12}, {"A000003", 13}, {"A000005", 15}, {"A000008", 18}};
  struct Case {
    const char* what;
    bool dups;
    int op;  // 0 FindKey, 1 SearchKey
    std::string key;
    bool ok;
    int32_t ref;
    std::string key_after;
  } cases[] = {
      {"duplicates: an existing key is never found exactly", true, 0, "20220105", false, 0,
       "20220105"},
      {"duplicates: search gives the first of equal keys", true, 1, "20220105", true, 3,
       "20220105"},
      {"duplicates: search between keys gives the next", true, 1, "20220106", true, 2, "20220110"},
      {"duplicates: search below every key gives the first", true, 1, "1999", true, 9, "20220101"},
      {"duplicates: search above every key fails", true, 1, "20230101", false, 0, "20230101"},
      {"duplicates: a longer key is cut to the key length", true, 1, "202201109999", true, 2,
       "20220110"},
      {"unique: an existing key is found", false, 0, "A000003", true, 13, "A000003"},
      {"unique: a missing key is not found", false, 0, "A000004", false, 0, "A000004"},
      {"unique: search gives the next key", false, 1, "A000004", true, 15, "A000005"},
      {"unique: a longer key is cut before the search", false, 0, "A0000089", true, 18, "A000008"},
  };
  for (const Case& c : cases) {
    for (int fill : {2, 20}) {
      SCOPED_TRACE(std::string(c.what) + " fill " + std::to_string(fill));
      IndexFile& x = c.dups ? Journal.DateIndex : Journal.SecondIndex;
      Open(x, c.dups ? dup : uniq, c.dups ? 8 : 7, c.dups, fill,
           c.dups ? "zelmdb.ix1" : "zelmdb.ix2");
      int32_t ref = 0;
      IndexKey key(c.key);
      if (c.op == 0) {
        convert::FindKey(x, ref, key, 0);
      } else {
        convert::SearchKey(x, ref, key, 0);
      }
      EXPECT_EQ(Journal.JournalOk, c.ok);
      if (c.ok) {
        EXPECT_EQ(ref, c.ref);
      }
      EXPECT_EQ(key.view(), c.key_after);
      EXPECT_EQ(Journal.JournalStatus, 0);
      convert::CloseIndexFile(x, 0);
    }
  }
}

TEST_F(Index, SteppingPastEitherEndClearsThePositionAndStartsAgain) {
  IndexFile& x = Journal.DateIndex;
  Open(x, DateItems(40), 8, true, 2);
  const Items all = Sorted(DateItems(40));
  int32_t ref = 0;
  IndexKey key(all.back().first);
  convert::SearchKey(x, ref, key, 0);  // first of the largest keys
  while (Journal.JournalOk && ref != all.back().second) convert::NextKey(x, ref, key, 0);
  ASSERT_EQ(ref, all.back().second);
  convert::NextKey(x, ref, key, 0);
  EXPECT_FALSE(Journal.JournalOk);
  EXPECT_EQ(x.PathDepth, 0);
  convert::NextKey(x, ref, key, 0);
  EXPECT_TRUE(Journal.JournalOk);
  EXPECT_EQ(ref, all.front().second);
  convert::PrevKey(x, ref, key, 0);
  EXPECT_FALSE(Journal.JournalOk);
  EXPECT_EQ(x.PathDepth, 0);
  convert::PrevKey(x, ref, key, 0);
  EXPECT_TRUE(Journal.JournalOk);
  EXPECT_EQ(ref, all.back().second);
  EXPECT_EQ(key.view(), all.back().first);
}

TEST_F(Index, AnEmptyIndexHasNoPosition) {
  IndexFile& x = Journal.DateIndex;
  Open(x, {}, 8, true, 20);
  EXPECT_EQ(x.Root, 0);
  for (int op = 0; op < 4; ++op) {
    int32_t ref = 0;
    IndexKey key("20220101");
    if (op == 0) convert::FindKey(x, ref, key, 0);
    if (op == 1) convert::SearchKey(x, ref, key, 0);
    if (op == 2) convert::NextKey(x, ref, key, 0);
    if (op == 3) convert::PrevKey(x, ref, key, 0);
    EXPECT_FALSE(Journal.JournalOk) << op;
    EXPECT_EQ(x.PathDepth, 0) << op;
    EXPECT_EQ(Journal.JournalStatus, 0) << op;
  }
}

// ---- The journal -----------------------------------------------------------------

tools::JournalPlan SmallJournal() {
  tools::JournalPlan plan = tools::RandomJournal(3, 12, 120);
  plan.page_fill = 3;
  return plan;
}

TEST_F(ConvertTest, SeekingBeyondTheLastDateStandsOnTheLastBooking) {
  tools::JournalPlan plan = SmallJournal();
  WriteData(tools::BuildDataFolder(plan));
  convert::InitJournal();
  convert::OpenJournal();
  ASSERT_TRUE(Journal.JournalOpen);
  EXPECT_EQ(convert::UsedRecords(), 120);
  Journal.BookingBuffer.SetDateKey("29991231");
  convert::SeekBookingByDate(1);
  ASSERT_TRUE(Journal.JournalOk);
  convert::ReadBooking(1);
  // The largest date, and among equal dates the largest record number.
  int32_t want_ref = 0, want_date = 0;
  for (size_t i = 0; i < plan.bookings.size(); ++i) {
    if (plan.bookings[i].date >= want_date) {
      want_date = plan.bookings[i].date;
      want_ref = static_cast<int32_t>(i + 1);
    }
  }
  EXPECT_EQ(Journal.BookingRef, want_ref);
  EXPECT_EQ(Journal.BookingBuffer.BookingDate(), want_date);
  convert::NextBookingByDate(1);
  EXPECT_FALSE(Journal.JournalOk);
  convert::CloseJournal();
  EXPECT_FALSE(Journal.JournalOpen);
}

TEST_F(ConvertTest, ClosingAJournalWithoutChangesKeepsTheBackupFlag) {
  WriteData(tools::BuildDataFolder(SmallJournal()));
  const tools::DataFolderFiles before = ReadAll();
  for (uint8_t pending : {uint8_t{0}, uint8_t{1}}) {
    runtime::G.BackupPending = pending;
    runtime::G.DataModified = 1;
    convert::InitJournal();
    convert::OpenJournal();
    ASSERT_TRUE(Journal.JournalOpen);
    Journal.BookingBuffer.SetDateKey("2022");
    convert::SeekBookingByDate(1);
    convert::CloseJournal();
    EXPECT_EQ(runtime::G.BackupPending, pending);
    EXPECT_EQ(runtime::G.DataModified, 0);
    // The headers are rewritten as they were.
    EXPECT_EQ(ReadAll().zelmdb, before.zelmdb);
    EXPECT_EQ(ReadAll().ix1, before.ix1);
  }
}

TEST_F(ConvertTest, OpeningFailuresAreReportedAtTheirCheckPoints) {
  struct Case {
    const char* what;
    std::function<void(tools::DataFolderFiles&)> damage;
    std::string message;
  } cases[] = {
      {"data header record size", [](auto& f) { f.zelmdb[12] = 75; }, "T55 2609:1003"},
      {"date index header record size", [](auto& f) { f.ix1[12] = static_cast<char>(344 & 0xff); },
       "T55 2611:1004"},
      {"third index header record size", [](auto& f) { f.ix3[13] = 0; }, "T55 2615:1004"},
      {"data file missing", [](auto& f) { f.zelmdb.clear(); }, "T55 2610:   2"},
      {"second index missing", [](auto& f) { f.ix2.clear(); }, "T55 2614:   2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convert::ResetState();
    tools::DataFolderFiles files = tools::BuildDataFolder(SmallJournal());
    c.damage(files);
    WriteData(files);
    if (files.zelmdb.empty()) std::filesystem::remove(Drive('C') / "DIVEVAVOR/ZELM/zelmdb.dat");
    if (files.ix2.empty()) std::filesystem::remove(Drive('C') / "DIVEVAVOR/ZELM/zelmdb.ix2");
    const Outcome o = RunConfirming([] {
      convert::InitJournal();
      convert::OpenJournal();
    });
    EXPECT_TRUE(o.Saw("E9604" + c.message)) << runtime_test::Dump(o.lines);
    EXPECT_FALSE(Journal.JournalOpen);
    EXPECT_TRUE(Journal.FailureReported);
    EXPECT_EQ(runtime::G.MasterRecord.StopKind(), 1);
    // Nothing was changed by the failed open.
    tools::DataFolderFiles now = ReadAll();
    EXPECT_EQ(now.zelmdb, files.zelmdb);
    EXPECT_EQ(now.ix1, files.ix1);
  }
}

TEST_F(ConvertTest, RefusedCacheMemoryIsReportedAtItsCheckPoint) {
  Journal.RefuseCacheMemory = true;
  const Outcome o = RunConfirming([] {
    convert::InitJournal();
    convert::OpenJournal();
  });
  EXPECT_TRUE(o.Saw("E9604T55 2710:1005")) << runtime_test::Dump(o.lines);
  EXPECT_FALSE(Journal.JournalOpen);
}

// ---- Damaged indexes ---------------------------------------------------------------

TEST_F(ConvertTest, DamagedDateIndexesStopTheWalkWithATypedFailure) {
  // Page 1 is a leaf, the root is the last page (the generator writes
  // children before parents).
  struct Case {
    const char* what;
    std::function<void(std::string& ix1, int32_t root)> damage;
    int32_t status;
  } cases[] = {
      {"child beyond the end of the file",
       [](std::string& ix, int32_t root) {
         ix[PageOffset(8, root) + 1] = static_cast<char>(0x70);  // LeftChild 0x..70
         ix[PageOffset(8, root) + 2] = static_cast<char>(0x10);
       },
       convert::kPageOutOfRange},
      {"item count above 20", [](std::string& ix, int32_t) { ix[PageOffset(8, 1)] = 21; },
       convert::kTooManyItems},
      {"key length byte above the key length",
       [](std::string& ix, int32_t) {
         ix[PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 1) + 8] = 9;
       },
       convert::kKeyLengthByte},
      {"a leaf pointing back to the root",
       [](std::string& ix, int32_t root) {
         const size_t at = PageOffset(8, 1) + 1;  // LeftChild of page 1
         ix[at] = static_cast<char>(root & 0xff);
         ix[at + 1] = static_cast<char>(root >> 8);
       },
       convert::kDamagedPage},
      {"the root's left child the root itself (a cycle)",
       [](std::string& ix, int32_t root) {
         const size_t at = PageOffset(8, root) + 1;
         ix[at] = static_cast<char>(root & 0xff);
         ix[at + 1] = static_cast<char>(root >> 8);
       },
       convert::kPathTooDeep},
      {"the root page without items",
       [](std::string& ix, int32_t root) { ix[PageOffset(8, root)] = 0; }, convert::kDamagedPage},
      {"a right child 0 on an inner page",
       [](std::string& ix, int32_t root) {
         const size_t at = PageOffset(8, root) + formats::IndexPageView::ItemOffset(8, 1) +
                           formats::IndexPageView::kRightChild;
         std::fill_n(ix.begin() + static_cast<std::ptrdiff_t>(at), 4, '\0');
       },
       convert::kDamagedPage},
      {"a right child pointing back into the left subtree",
       [](std::string& ix, int32_t root) {
         // Item 1's right child becomes the page's left child: the keys
         // left of item 1 come again, behind it.
         const size_t left = PageOffset(8, root) + formats::IndexPageView::kLeftChild;
         const size_t right = PageOffset(8, root) + formats::IndexPageView::ItemOffset(8, 1) +
                              formats::IndexPageView::kRightChild;
         std::copy_n(ix.begin() + static_cast<std::ptrdiff_t>(left), 4,
                     ix.begin() + static_cast<std::ptrdiff_t>(right));
       },
       convert::kKeysBackwards},
      {"two keys of a leaf swapped",
       [](std::string& ix, int32_t) {
         const size_t a = PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 1);
         const size_t b = PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 2);
         std::swap_ranges(ix.begin() + static_cast<std::ptrdiff_t>(a),
                          ix.begin() + static_cast<std::ptrdiff_t>(a + 17),
                          ix.begin() + static_cast<std::ptrdiff_t>(b));
       },
       convert::kDamagedPage},
      {"a leaf holding the same key and data reference twice",
       [](std::string& ix, int32_t) {
         // Found when the page is read, not at the step onto the copy.
         const size_t a = PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 1);
         const size_t b = PageOffset(8, 1) + formats::IndexPageView::ItemOffset(8, 2);
         std::copy_n(ix.begin() + static_cast<std::ptrdiff_t>(a), 17,
                     ix.begin() + static_cast<std::ptrdiff_t>(b));
       },
       convert::kDamagedPage},
      {"the file cut inside its pages",
       [](std::string& ix, int32_t root) { ix.resize(PageOffset(8, root - 3) + 100); },
       convert::kPageOutOfRange},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convert::ResetState();
    tools::DataFolderFiles files = tools::BuildDataFolder(SmallJournal());
    formats::FileHeaderView h;
    std::copy_n(files.ix1.begin(), formats::kFileHeaderSize, h.bytes().begin());
    c.damage(files.ix1, h.RootPage());
    EXPECT_FALSE(
        formats::CheckIndexFile(
            std::span(reinterpret_cast<const uint8_t*>(files.ix1.data()), files.ix1.size()), 8,
            true)
            .ok);
    WriteData(files);
    int steps = 0;
    // No slot may claim a page whose read failed.
    const Outcome o = RunConfirming([&] {
      convert::InitJournal();
      convert::OpenJournal();
      ASSERT_TRUE(Journal.JournalOpen);
      Journal.BookingBuffer.SetDateKey("1");
      convert::SeekBookingByDate(30001);
      while (Journal.JournalOk && !Journal.FailureReported && steps < 10000) {
        convert::NextBookingByDate(30003);
        ++steps;
      }
      for (int s = 1; s <= 28; ++s) {
        const convert::CacheSlot& slot = (*Journal.PageCache)[s];
        if (slot.Owner == nullptr) continue;
        EXPECT_LE(slot.Page[0], 20);
        EXPECT_LT(slot.PageRef, slot.Owner->Base.RecordTotal);
      }
      convert::CloseJournal();
    });
    EXPECT_LT(steps, 10000);
    EXPECT_TRUE(Journal.FailureReported);
    EXPECT_EQ(runtime::G.MasterRecord.StopCode(), c.status);
    EXPECT_TRUE(o.Saw("E9604T55")) << runtime_test::Dump(o.lines);
  }
}

TEST_F(Index, PagesReachedManyTimesEndTheWalkAfterAsManyStepsAsTheIndexHoldsKeys) {
  // Seven pages in a chain where every child of a page is the page below:
  // no cycle and no path deeper than 7, but the walk would visit the bottom
  // page 21^6 times.
  std::string file(formats::IndexPageSize(8), '\0');
  formats::FileHeaderView h;
  h.SetRootPage(1);
  h.SetRecordSize(345);
  std::copy(h.bytes().begin(), h.bytes().end(), file.begin());
  for (int32_t p = 1; p <= 7; ++p) {
    std::vector<uint8_t> page(formats::IndexPageSize(8), 0);
    formats::IndexPageView v(page, 8);
    const int32_t below = p < 7 ? p + 1 : 0;
    v.SetItemCount(20);
    v.SetLeftChild(below);
    for (int i = 1; i <= 20; ++i) {
      v.SetDataRef(i, p * 100 + i);
      v.SetRightChild(i, below);
      v.SetKey(i, "2022" + std::to_string(1000 + p * 21 + i).substr(0, 4));
    }
    file += std::string(page.begin(), page.end());
  }
  WriteDataFile("zelmdb.ix1", file);
  IndexFile& x = Journal.DateIndex;
  convert::OpenIndexFile(x, "\\DIVEVAVOR\\ZELM\\zelmdb.ix1", 8, 0, true);
  ASSERT_TRUE(Journal.JournalOk);
  int steps = 0;
  for (; steps < 100000; ++steps) {
    int32_t ref = 0;
    IndexKey key;
    convert::NextKey(x, ref, key, 0);
    if (!Journal.JournalOk) break;
  }
  // The walk comes back to the bottom page's keys after its twenty: the
  // step that would go back to a smaller key ends it. (Were the keys to
  // ascend, seven pages could still give no more than 140 keys and one step
  // past the end.)
  EXPECT_EQ(steps, 20);
  EXPECT_EQ(Journal.JournalStatus, convert::kKeysBackwards);
  EXPECT_EQ(x.PathDepth, 0);
  EXPECT_LT(Journal.PageVisits, 21 * 15);
}

// An item of an inner page and the last item of the leaf left of it with
// the same key and data reference: each page is sound by itself, but a walk
// meets one item twice. NextKey and PrevKey (also stepping backward, which
// the conversion never does twice) stop at the second with kKeysBackwards.
TEST_F(Index, StepsOverTwoEqualItemsOnTwoPagesStopWithKeysBackwards) {
  const size_t size = formats::IndexPageSize(8);
  std::string file(size, '\0');
  formats::FileHeaderView h;
  h.SetRootPage(3);
  h.SetRecordSize(static_cast<uint16_t>(size));
  std::copy(h.bytes().begin(), h.bytes().end(), file.begin());
  struct Item {
    const char* key;
    int32_t ref;
  };
  const auto page = [&](int32_t left, std::initializer_list<Item> items, int32_t right) {
    std::vector<uint8_t> bytes(size, 0);
    formats::IndexPageView v(bytes, 8);
    v.SetItemCount(static_cast<uint8_t>(items.size()));
    v.SetLeftChild(left);
    int i = 0;
    for (const Item& it : items) {
      ++i;
      v.SetDataRef(i, it.ref);
      v.SetKey(i, it.key);
      v.SetRightChild(i, right);
    }
    file += std::string(bytes.begin(), bytes.end());
  };
  page(0, {{"20220101", 1}, {"20220102", 5}}, 0);  // page 1, left of the root's item
  page(0, {{"20220103", 7}}, 0);                   // page 2, right of it
  page(1, {{"20220102", 5}}, 2);                   // page 3, the root
  WriteDataFile("zelmdb.ix1", file);
  IndexFile& x = Journal.DateIndex;
  convert::OpenIndexFile(x, "\\DIVEVAVOR\\ZELM\\zelmdb.ix1", 8, 0, true);
  ASSERT_TRUE(Journal.JournalOk);
  for (const bool forward : {false, true}) {
    SCOPED_TRACE(forward ? "NextKey" : "PrevKey");
    x.PathDepth = 0;
    std::vector<int32_t> refs;
    for (int step = 0; step < 10; ++step) {
      int32_t ref = 0;
      IndexKey key;
      if (forward) {
        convert::NextKey(x, ref, key, 0);
      } else {
        convert::PrevKey(x, ref, key, 0);
      }
      if (!Journal.JournalOk) break;
      refs.push_back(ref);
    }
    // Backward 7, then 5 of the root; forward 1, then 5 of the leaf. The
    // next step gives the equal item and stops.
    const std::vector<int32_t> want =
        forward ? std::vector<int32_t>{1, 5} : std::vector<int32_t>{7, 5};
    EXPECT_EQ(refs, want);
    EXPECT_EQ(Journal.JournalStatus, convert::kKeysBackwards);
    EXPECT_EQ(x.PathDepth, 0);
  }
}

}  // namespace
}  // namespace convert_test

namespace convert_test {
namespace {

// Random damage anywhere in the date index: every walk ends, in a bounded
// number of steps, either at the end of the index or in a reported failure.
TEST_F(ConvertTest, WalksOverRandomlyDamagedIndexesAlwaysEnd) {
  const tools::DataFolderFiles good = tools::BuildDataFolder(SmallJournal());
  const size_t pages = good.ix1.size() / formats::IndexPageSize(8) - 1;
  uint32_t rng = 12345;
  auto next = [&rng] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 8;
  };
  int failures = 0;
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    convert::ResetState();
    tools::DataFolderFiles files = good;
    for (int k = 0; k < 1 + round % 4; ++k) {
      const size_t at = formats::IndexPageSize(8) + next() % (files.ix1.size() - 345);
      files.ix1[at] = static_cast<char>(next() & 0xff);
    }
    WriteData(files);
    int steps = 0;
    RunConfirming([&] {
      convert::InitJournal();
      convert::OpenJournal();
      ASSERT_TRUE(Journal.JournalOpen);
      Journal.BookingBuffer.SetDateKey(round % 2 == 0 ? "1" : "20220615");
      convert::SeekBookingByDate(30001);
      while (Journal.JournalOk && !Journal.FailureReported) {
        convert::ReadBooking(30002);
        if (Journal.FailureReported) break;
        convert::NextBookingByDate(30003);
        ++steps;
        ASSERT_LE(steps, static_cast<int>(pages) * 20 + 2);
      }
      convert::CloseJournal();
    });
    if (Journal.FailureReported) ++failures;
  }
  EXPECT_GT(failures, 10);
}

}  // namespace
}  // namespace convert_test
