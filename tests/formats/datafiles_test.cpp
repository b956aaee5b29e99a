// Byte positions of the data-file records and their version order.
#include "formats/datafiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/formats/field_cases.h"

namespace {

using formats::AccountRecordView;
using formats::BookingRecordView;
using formats::FileHeaderView;
using formats::FrameRecordView;
using formats::MasterRecordView;
using formats_test::FieldCase;
using formats_test::RunCases;

// The master record's setters each write little-endian integers or length-prefixed strings at
// fixed offsets. The periods take 8 bytes apiece, the start and then the end, so period 30 lands
// at 315 + 29 × 8 = 547.
TEST(DataFiles, MasterRecordFieldsAtTheirBytes) {
  EXPECT_EQ(formats::MasterRecordView::kSize, 1035u);
  const std::vector<FieldCase<formats::MasterRecordView>> cases = {
      {"BackupReminder", [](formats::MasterRecordView& r) { r.SetBackupReminder(true); }, 93, {1}},
      {"StopPoint",
       [](formats::MasterRecordView& r) { r.SetStopPoint(-2); },
       118,
       {0xFE, 0xFF, 0xFF, 0xFF}},
      {"StopKind", [](formats::MasterRecordView& r) { r.SetStopKind(4); }, 273, {4}},
      {"StopCode", [](formats::MasterRecordView& r) { r.SetStopCode(0x1234); }, 276, {0x34, 0x12}},
      {"SoundOn", [](formats::MasterRecordView& r) { r.SetSoundOn(true); }, 286, {1}},
      {"DataVersion",
       [](formats::MasterRecordView& r) { r.SetDataVersion("5.12"); },
       289,
       {4, '5', '.', '1', '2'}},
      {"CurrentPeriod", [](formats::MasterRecordView& r) { r.SetCurrentPeriod(31); }, 314, {31}},
      {"Period 1",
       [](formats::MasterRecordView& r) { r.SetPeriod(1, 0x01020304, 0x05060708); },
       315,
       {4, 3, 2, 1, 8, 7, 6, 5}},
      {"Period 30",
       [](formats::MasterRecordView& r) { r.SetPeriod(30, 20040101, -1); },
       547,
       {0xA5, 0xC9, 0x31, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  // Each case writes one field into a fresh zeroed record, and every other byte of the record must
  // stay zero. This catches a setter that spills past its own width.
  RunCases(cases);
}

// The account record is 65 bytes long. Balances are 8-byte signed values and the opening date is 4
// bytes wide. Writing -1 shows that the balance is stored as plain two's complement with no sign
// byte.
TEST(DataFiles, AccountFieldsAtTheirBytes) {
  EXPECT_EQ(formats::AccountRecordView::kSize, 65u);
  const std::vector<FieldCase<formats::AccountRecordView>> cases = {
      {"Active", [](formats::AccountRecordView& r) { r.SetActive(true); }, 36, {1}},
      {"OpeningBalance",
       [](formats::AccountRecordView& r) { r.SetOpeningBalance(0x0102030405060708LL); },
       37,
       {8, 7, 6, 5, 4, 3, 2, 1}},
      {"OpeningDate",
       [](formats::AccountRecordView& r) { r.SetOpeningDate(0x11223344); },
       45,
       {0x44, 0x33, 0x22, 0x11}},
      {"CarriedBalance",
       [](formats::AccountRecordView& r) { r.SetCarriedBalance(-1); },
       50,
       {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  RunCases(cases);
}

// The frame is four nested tables of 2-byte entries, with indexes that start at 1. There are 8
// groups, then 15 entries per parent at each deeper level. For example, Level3(2,3,4) sits at 256
// + (((2−1)·15 + (3−1))·15 + (4−1))·2 = 772.
TEST(DataFiles, FrameEntriesAtTheirBytes) {
  EXPECT_EQ(formats::FrameRecordView::kSize, 57856u);
  const std::vector<FieldCase<formats::FrameRecordView>> cases = {
      {"Group 1", [](formats::FrameRecordView& r) { r.SetGroup(1, 0x0102); }, 0, {2, 1}},
      {"Group 8", [](formats::FrameRecordView& r) { r.SetGroup(8, 0x0102); }, 14, {2, 1}},
      {"Level2 1,1", [](formats::FrameRecordView& r) { r.SetLevel2(1, 1, 7); }, 16, {7, 0}},
      {"Level2 8,15", [](formats::FrameRecordView& r) { r.SetLevel2(8, 15, 7); }, 254, {7, 0}},
      {"Level3 1,1,1", [](formats::FrameRecordView& r) { r.SetLevel3(1, 1, 1, 9); }, 256, {9, 0}},
      {"Level3 2,3,4", [](formats::FrameRecordView& r) { r.SetLevel3(2, 3, 4, 9); }, 772, {9, 0}},
      {"Level3 8,15,15",
       [](formats::FrameRecordView& r) { r.SetLevel3(8, 15, 15, 9); },
       3854,
       {9, 0}},
      {"Level4 1,1,1,1",
       [](formats::FrameRecordView& r) { r.SetLevel4(1, 1, 1, 1, 0xABCD); },
       3856,
       {0xCD, 0xAB}},
      {"Level4 2,3,4,5",
       [](formats::FrameRecordView& r) { r.SetLevel4(2, 3, 4, 5, 0xABCD); },
       11604,
       {0xCD, 0xAB}},
      {"Level4 8,15,15,15",
       [](formats::FrameRecordView& r) { r.SetLevel4(8, 15, 15, 15, 0xABCD); },
       57854,
       {0xCD, 0xAB}},
  };
  // The last Level4 entry, at 57854, ends exactly at kSize 57856. So the four tables fill the
  // record with no trailing bytes.
  RunCases(cases);
}

// The date key is stored twice: as an 8-character length-prefixed string at 7..15, and as a 4-byte
// integer at 16. 20040305 is 0x0131CA71, written low byte first.
TEST(DataFiles, BookingFieldsAtTheirBytes) {
  EXPECT_EQ(formats::BookingRecordView::kSize, 76u);
  const std::vector<FieldCase<formats::BookingRecordView>> cases = {
      {"Kind", [](formats::BookingRecordView& r) { r.SetKind(1); }, 4, {1}},
      {"Account", [](formats::BookingRecordView& r) { r.SetAccount(0x0203); }, 5, {3, 2}},
      {"DateKey",
       [](formats::BookingRecordView& r) { r.SetDateKey("20040305"); },
       7,
       {8, '2', '0', '0', '4', '0', '3', '0', '5'}},
      {"BookingDate",
       [](formats::BookingRecordView& r) { r.SetBookingDate(20040305); },
       16,
       {0x71, 0xCA, 0x31, 0x01}},
      {"Amount",
       [](formats::BookingRecordView& r) { r.SetAmount(-2); },
       27,
       {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"Direction", [](formats::BookingRecordView& r) { r.SetDirection(true); }, 36, {1}},
  };
  RunCases(cases);
}

// The header fields are three 4-byte integers followed by a 2-byte record size, 14 bytes in all.
// 32767 still fits in the low two bytes of RootPage, and the upper two stay zero.
TEST(DataFiles, FileHeaderFieldsAtTheirBytes) {
  EXPECT_EQ(formats::FileHeaderView::kSize, 14u);
  const std::vector<FieldCase<formats::FileHeaderView>> cases = {
      {"FreeLink", [](formats::FileHeaderView& r) { r.SetFreeLink(0x01020304); }, 0, {4, 3, 2, 1}},
      {"FreeCount", [](formats::FileHeaderView& r) { r.SetFreeCount(5); }, 4, {5, 0, 0, 0}},
      {"RootPage", [](formats::FileHeaderView& r) { r.SetRootPage(32767); }, 8, {0xFF, 0x7F, 0, 0}},
      {"RecordSize", [](formats::FileHeaderView& r) { r.SetRecordSize(345); }, 12, {0x59, 0x01}},
  };
  RunCases(cases);
}

// Both expectations fit the record count minus one header record minus the free count: 1 − 1 − 0 =
// 0 and 10 − 1 − 3 = 6.
TEST(DataFiles, RecordsInUseOfAJournalWithTheHeaderAlone) {
  EXPECT_EQ(formats::RecordsInUse(1, 0), 0);
  EXPECT_EQ(formats::RecordsInUse(10, 3), 6);
}

// Index pages: for each key length, the fields of the first and the last item.
TEST(DataFiles, IndexPageFieldsAtTheirBytes) {
  // A page is one count byte and a 4-byte left child, followed by 20 items. Each item holds a
  // 4-byte data ref, a 4-byte right child, a length byte and L key bytes, so the page size is 5 +
  // 20·(L+9). For L=8 that gives 5 + 340 = 345.
  struct PageCase {
    size_t key_length;
    size_t page_size;
    int item;
    size_t item_offset;  // hand-computed 5 + (i-1)(L+9)
  };
  // Each key length is checked at item 1 and item 20, so both the first item and the page's end
  // are covered. Item 20 for L=14 sits at 5 + 19·23 = 442, which leaves exactly 23 bytes before
  // 465.
  const PageCase cases[] = {
      {8, 345, 1, 5},    {8, 345, 2, 22}, {8, 345, 20, 328},  {7, 325, 1, 5},
      {7, 325, 20, 309}, {14, 465, 1, 5}, {14, 465, 20, 442},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("L=" + std::to_string(c.key_length) + " item " + std::to_string(c.item));
    formats::IndexPage page(c.key_length);
    ASSERT_EQ(page.bytes().size(), c.page_size);
    auto v = page.View();
    // The count and left child are written for every case, so the expected image must show them
    // even though only one item is filled.
    v.SetItemCount(20);
    v.SetLeftChild(0x01020304);
    v.SetDataRef(c.item, 0x11121314);
    v.SetRightChild(c.item, 0x21222324);
    const std::string key(c.key_length, 'K');
    v.SetKey(c.item, key);
    // The whole page image is compared byte by byte. Any write outside the chosen item shows up as
    // a nonzero byte where zero was expected.
    std::vector<uint8_t> want(c.page_size, 0);
    want[0] = 20;
    want[1] = 4, want[2] = 3, want[3] = 2, want[4] = 1;
    const size_t o = c.item_offset;
    want[o] = 0x14, want[o + 1] = 0x13, want[o + 2] = 0x12, want[o + 3] = 0x11;
    want[o + 4] = 0x24, want[o + 5] = 0x23, want[o + 6] = 0x22, want[o + 7] = 0x21;
    // The length byte records the key's actual length, here the full L, and the key characters
    // follow it directly.
    want[o + 8] = static_cast<uint8_t>(c.key_length);
    for (size_t k = 0; k < c.key_length; ++k) want[o + 9 + k] = 'K';
    EXPECT_EQ(page.bytes(), want);
    // The reads back through the view must return exactly what was written. This holds the getters
    // to the same offsets as the setters.
    EXPECT_EQ(v.ItemCount(), 20);
    EXPECT_EQ(v.LeftChild(), 0x01020304);
    EXPECT_EQ(v.DataRef(c.item), 0x11121314);
    EXPECT_EQ(v.RightChild(c.item), 0x21222324);
    EXPECT_EQ(v.Key(c.item), key);
  }
}

// SetKey writes only the length byte and as many characters as fit. It never clears the rest of
// the key's slot.
TEST(DataFiles, IndexPageKeyIsCutToItsRoomAndLeavesTheBytesBehind) {
  formats::IndexPage page(8);
  auto v = page.View();
  v.SetKey(1, "2004030512");  // longer than L: the first 8 characters
  EXPECT_EQ(v.Key(1), "20040305");
  v.SetKey(1, "2004");
  EXPECT_EQ(v.Key(1), "2004");
  // Offset 5 + 8 + 1 + 4 is item 1's fifth key character, which is left over from "20040305".
  EXPECT_EQ(page.bytes()[5 + 8 + 1 + 4], '0');  // the old fifth character stays
  // A length byte above L reads as L characters.
  page.bytes()[5 + 8] = 200;
  // A damaged length byte is capped at L, so reading can never run into the next item.
  EXPECT_EQ(v.Key(1).size(), 8u);
}

// The buffer is 3 bytes longer than the page, and the view uses only its first IndexPageSize(14)
// bytes. This checks that a view may sit over a record larger than the page.
TEST(DataFiles, IndexPageViewOverARecordBuffer) {
  std::vector<uint8_t> buffer(formats::IndexPageSize(14) + 3, 0);
  formats::IndexPageView v(buffer, 14);
  v.SetDataRef(20, 7);
  EXPECT_EQ(buffer[442], 7);
  const formats::ConstIndexPageView cv(std::span<const uint8_t>(buffer), 14);
  EXPECT_EQ(cv.DataRef(20), 7);
  // 300 bytes is less than the 465 bytes a page with L=14 needs, so constructing the view is
  // refused rather than deferred to the first access.
  EXPECT_THROW(formats::IndexPageView(std::span<uint8_t>(buffer.data(), 300), 14),
               std::out_of_range);
  EXPECT_THROW((void)v.DataRef(21), std::out_of_range);
  // Items run from 1 to 20, and both neighbours of that range throw instead of reading another
  // item's bytes.
  EXPECT_THROW((void)v.DataRef(0), std::out_of_range);
}

// The version order: byte by byte, a proper prefix the smaller.
TEST(DataFiles, DataVersionComparesAsAShortString) {
  struct VersionCase {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  // Because the comparison goes byte by byte, "10.0" sorts below "5.12" ('1' < '5'), and "" sorts
  // below every version.
  const VersionCase cases[] = {
      {"5.0", "5.05", -1}, {"5.05", "5.1", -1},  {"5.1", "5.11", -1}, {"5.11", "5.12", -1},
      {"5.12", "5.2", -1}, {"5", "5.0", -1},     {"", "5.12", -1},    {"5.12", "5.12", 0},
      {"6.0", "5.12", 1},  {"10.0", "5.12", -1}, {"5.1", "5.1", 0},   {"5.05", "5.1", -1},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh record, so no bytes left over from an earlier version can affect the
    // read.
    formats::MasterRecordView m;
    m.SetDataVersion(c.a);
    const auto cmp = m.DataVersion() <=> std::string_view(c.b);
    const int got = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  // Below "5.1" decides the balance recomputation; below "5.0" refuses.
  formats::MasterRecordView m;
  m.SetDataVersion("5.11");
  // "5.11" is not below "5.1" because "5.1" is a proper prefix of it.
  EXPECT_FALSE(m.DataVersion() < std::string_view("5.1"));
  m.SetDataVersion("5.05");
  EXPECT_TRUE(m.DataVersion() < std::string_view("5.1"));
}

// "5.05 beta" fills bytes 290..298. The shorter version then rewrites only the length byte and the
// first four characters, so " beta" stays in the record. DataVersion still reads only "5.12"
// because it honours the length byte.
TEST(DataFiles, WritingTheCurrentVersionLeavesTheOldCharactersBehind) {
  formats::MasterRecordView m;
  m.SetDataVersion("5.05 beta");
  m.SetCurrentPeriod(3);
  m.SetDataVersion(formats::kCurrentDataVersion);
  const auto& b = m.bytes();
  EXPECT_EQ(b[289], 4);
  EXPECT_EQ(std::string(b.begin() + 290, b.begin() + 299), "5.12 beta");
  EXPECT_EQ(m.DataVersion(), "5.12");
  // CurrentPeriod at 314 lies past the version's bytes, so neither version write touches it.
  EXPECT_EQ(m.CurrentPeriod(), 3);
}

// A period or frame index outside its range names no entry: it reads as 0
// and writing it changes no byte (the conversion may compute period 31 from
// CurrentPeriod, and a damaged frame may hold any number).
TEST(DataFiles, IndexesOutsideTheirRangeReadZeroAndWriteNothing) {
  MasterRecordView m;
  // The 0x5A fill makes any stray write visible. A zeroed record would hide a setter that writes
  // zero.
  for (auto& b : m.bytes()) b = 0x5A;
  const auto master_before = m.bytes();
  for (int k : {0, -1, 31, 1000}) {
    EXPECT_EQ(m.PeriodStart(k), 0) << k;
    EXPECT_EQ(m.PeriodEnd(k), 0) << k;
    m.SetPeriod(k, 20240101, 20241231);
    EXPECT_EQ(m.bytes(), master_before) << "period " << k;
  }
  // This shows that 30 is accepted while 31 is rejected, so the range is exactly 1..30.
  EXPECT_EQ(m.PeriodStart(30), 0x5A5A5A5A);  // the last period is still in range

  FrameRecordView f;
  for (auto& b : f.bytes()) b = 0x5A;
  const auto frame_before = f.bytes();
  // Each case pairs a read with a write at the same out-of-range indexes. Every level is tested
  // with one bad index among otherwise valid ones.
  struct Case {
    const char* name;
    std::function<uint16_t(const FrameRecordView&)> read;
    std::function<void(FrameRecordView&)> write;
  };
  const Case cases[] = {
      {"Group 0", [](const FrameRecordView& r) { return r.Group(0); },
       [](FrameRecordView& r) { r.SetGroup(0, 1); }},
      {"Group 9", [](const FrameRecordView& r) { return r.Group(9); },
       [](FrameRecordView& r) { r.SetGroup(9, 1); }},
      {"Level2 1,16", [](const FrameRecordView& r) { return r.Level2(1, 16); },
       [](FrameRecordView& r) { r.SetLevel2(1, 16, 1); }},
      {"Level2 0,1", [](const FrameRecordView& r) { return r.Level2(0, 1); },
       [](FrameRecordView& r) { r.SetLevel2(0, 1, 1); }},
      {"Level3 1,1,0", [](const FrameRecordView& r) { return r.Level3(1, 1, 0); },
       [](FrameRecordView& r) { r.SetLevel3(1, 1, 0, 1); }},
      {"Level4 8,15,15,16", [](const FrameRecordView& r) { return r.Level4(8, 15, 15, 16); },
       [](FrameRecordView& r) { r.SetLevel4(8, 15, 15, 16, 1); }},
      {"Level4 9,1,1,1", [](const FrameRecordView& r) { return r.Level4(9, 1, 1, 1); },
       [](FrameRecordView& r) { r.SetLevel4(9, 1, 1, 1, 1); }},
  };
  // The read runs before the write, so the zero it expects cannot come from an earlier write. The
  // byte comparison then proves the write changed nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(f), 0) << c.name;
    c.write(f);
    EXPECT_EQ(f.bytes(), frame_before) << c.name;
  }
}

}  // namespace
