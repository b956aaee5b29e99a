// Byte positions of the data-file records, the version order, the data-file
// table and MarkDataModified.
#include "formats/datafiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/row_file_format.h"
#include "runtime/global.h"
#include "runtime/state.h"

namespace {

using formats::AccountRecordView;
using formats::BookingRecordView;
using formats::FileHeaderView;
using formats::FrameRecordView;
using formats::MasterRecordView;

// The bytes of a record written by one setter into a zeroed record: exactly
// `expected` at `offset`, zero everywhere else.
template <class View>
struct FieldCase {
  const char* field;
  std::function<void(View&)> write;
  size_t offset;
  std::vector<uint8_t> expected;
};

template <class View>
void RunCases(const std::vector<FieldCase<View>>& cases) {
  for (const auto& c : cases) {
    View r;
    c.write(r);
    const auto& bytes = r.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.expected.size();
      const uint8_t want = inside ? c.expected[i - c.offset] : 0;
      ASSERT_EQ(bytes[i], want) << c.field << ": byte " << i;
    }
  }
}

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
  RunCases(cases);
}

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
  RunCases(cases);
}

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

TEST(DataFiles, RecordsInUseOfAJournalWithTheHeaderAlone) {
  EXPECT_EQ(formats::RecordsInUse(1, 0), 0);
  EXPECT_EQ(formats::RecordsInUse(10, 3), 6);
}

// Index pages: for each key length, the fields of the first and the last item.
TEST(DataFiles, IndexPageFieldsAtTheirBytes) {
  struct PageCase {
    size_t key_length;
    size_t page_size;
    int item;
    size_t item_offset;  // hand-computed 5 + (i-1)(L+9)
  };
  const PageCase cases[] = {
      {8, 345, 1, 5},    {8, 345, 2, 22}, {8, 345, 20, 328},  {7, 325, 1, 5},
      {7, 325, 20, 309}, {14, 465, 1, 5}, {14, 465, 20, 442},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("L=" + std::to_string(c.key_length) + " item " + std::to_string(c.item));
    formats::IndexPage page(c.key_length);
    ASSERT_EQ(page.bytes().size(), c.page_size);
    auto v = page.View();
    v.SetItemCount(20);
    v.SetLeftChild(0x01020304);
    v.SetDataRef(c.item, 0x11121314);
    v.SetRightChild(c.item, 0x21222324);
    const std::string key(c.key_length, 'K');
    v.SetKey(c.item, key);
    std::vector<uint8_t> want(c.page_size, 0);
    want[0] = 20;
    want[1] = 4, want[2] = 3, want[3] = 2, want[4] = 1;
    const size_t o = c.item_offset;
    want[o] = 0x14, want[o + 1] = 0x13, want[o + 2] = 0x12, want[o + 3] = 0x11;
    want[o + 4] = 0x24, want[o + 5] = 0x23, want[o + 6] = 0x22, want[o + 7] = 0x21;
    want[o + 8] = static_cast<uint8_t>(c.key_length);
    for (size_t k = 0; k < c.key_length; ++k) want[o + 9 + k] = 'K';
    EXPECT_EQ(page.bytes(), want);
    EXPECT_EQ(v.ItemCount(), 20);
    EXPECT_EQ(v.LeftChild(), 0x01020304);
    EXPECT_EQ(v.DataRef(c.item), 0x11121314);
    EXPECT_EQ(v.RightChild(c.item), 0x21222324);
    EXPECT_EQ(v.Key(c.item), key);
  }
}

TEST(DataFiles, IndexPageKeyIsCutToItsRoomAndLeavesTheBytesBehind) {
  formats::IndexPage page(8);
  auto v = page.View();
  v.SetKey(1, "2004030512");  // longer than L: the first 8 characters
  EXPECT_EQ(v.Key(1), "20040305");
  v.SetKey(1, "2004");
  EXPECT_EQ(v.Key(1), "2004");
  EXPECT_EQ(page.bytes()[5 + 8 + 1 + 4], '0');  // the old fifth character stays
  // A length byte above L reads as L characters.
  page.bytes()[5 + 8] = 200;
  EXPECT_EQ(v.Key(1).size(), 8u);
}

TEST(DataFiles, IndexPageViewOverARecordBuffer) {
  std::vector<uint8_t> buffer(formats::IndexPageSize(14) + 3, 0);
  formats::IndexPageView v(buffer, 14);
  v.SetDataRef(20, 7);
  EXPECT_EQ(buffer[442], 7);
  const formats::ConstIndexPageView cv(std::span<const uint8_t>(buffer), 14);
  EXPECT_EQ(cv.DataRef(20), 7);
  EXPECT_THROW(formats::IndexPageView(std::span<uint8_t>(buffer.data(), 300), 14),
               std::out_of_range);
  EXPECT_THROW((void)v.DataRef(21), std::out_of_range);
  EXPECT_THROW((void)v.DataRef(0), std::out_of_range);
}

// The version order: byte by byte, a proper prefix the smaller.
TEST(DataFiles, DataVersionComparesAsAShortString) {
  struct VersionCase {
    const char* a;
    const char* b;
    int order;  // sign of a <=> b
  };
  const VersionCase cases[] = {
      {"5.0", "5.05", -1}, {"5.05", "5.1", -1},  {"5.1", "5.11", -1}, {"5.11", "5.12", -1},
      {"5.12", "5.2", -1}, {"5", "5.0", -1},     {"", "5.12", -1},    {"5.12", "5.12", 0},
      {"6.0", "5.12", 1},  {"10.0", "5.12", -1}, {"5.1", "5.1", 0},   {"5.05", "5.1", -1},
  };
  for (const auto& c : cases) {
    formats::MasterRecordView m;
    m.SetDataVersion(c.a);
    const auto cmp = m.DataVersion() <=> std::string_view(c.b);
    const int got = cmp < 0 ? -1 : (cmp > 0 ? 1 : 0);
    EXPECT_EQ(got, c.order) << c.a << " vs " << c.b;
  }
  // Below "5.1" decides the balance recomputation; below "5.0" refuses.
  formats::MasterRecordView m;
  m.SetDataVersion("5.11");
  EXPECT_FALSE(m.DataVersion() < std::string_view("5.1"));
  m.SetDataVersion("5.05");
  EXPECT_TRUE(m.DataVersion() < std::string_view("5.1"));
}

TEST(DataFiles, WritingTheCurrentVersionLeavesTheOldCharactersBehind) {
  formats::MasterRecordView m;
  m.SetDataVersion("5.05 beta");
  m.SetCurrentPeriod(3);
  m.SetDataVersion(formats::kCurrentDataVersion);
  const auto& b = m.bytes();
  EXPECT_EQ(b[289], 4);
  EXPECT_EQ(std::string(b.begin() + 290, b.begin() + 299), "5.12 beta");
  EXPECT_EQ(m.DataVersion(), "5.12");
  EXPECT_EQ(m.CurrentPeriod(), 3);
}

TEST(DataFileTable, WalkVisitsTheElevenFilesInOrder) {
  std::vector<std::string> names;
  for (const auto& e : runtime::DataFileTable)
    if (!e.name.empty()) names.push_back(e.name.str());
  const std::vector<std::string> want = {"STAMM.DAT",  "PP.DAT",     "RAHMEN.DAT", "KASSE.DAT",
                                         "EIN.DAT",    "AUS.DAT",    "ZELMDB.DAT", "ZELMDB.IX1",
                                         "ZELMDB.IX2", "ZELMDB.IX3", "ERRTEXT.DAT"};
  EXPECT_EQ(names, want);
  ASSERT_EQ(runtime::DataFileTable.size(), 50u);
  for (size_t i = 11; i < 50; ++i) {
    const auto stored = runtime::StoreDataFileEntry(runtime::DataFileTable[i]);
    for (uint8_t byte : stored) EXPECT_EQ(byte, 0) << "entry " << i + 1;
  }
  // Record sizes stay within a backup block.
  for (const auto& e : runtime::DataFileTable) EXPECT_LE(e.record_size, runtime::BackupBlockSize);
}

TEST(DataFileTable, EntriesHaveTheirSizesFlagsAndStoredForm) {
  struct Want {
    uint16_t size;
    uint8_t header;
    uint8_t required;
  };
  const Want want[] = {{1035, 0, 1}, {1198, 0, 1}, {57856, 0, 1}, {65, 0, 1},
                       {65, 0, 1},   {65, 0, 1},   {76, 1, 1},    {345, 1, 1},
                       {325, 1, 1},  {465, 1, 1},  {266, 0, 0}};
  for (size_t i = 0; i < 11; ++i) {
    const auto& e = runtime::DataFileTable[i];
    EXPECT_EQ(e.record_size, want[i].size) << e.name.str();
    EXPECT_EQ(e.header_record, want[i].header) << e.name.str();
    EXPECT_EQ(e.required, want[i].required) << e.name.str();
  }
  // Stored form of entry 8: name (13 bytes), record size LE, HeaderRecord, Required.
  const auto stored = runtime::StoreDataFileEntry(runtime::DataFileTable[7]);
  ASSERT_EQ(stored.size(), 17u);
  EXPECT_EQ(stored[0], 10);
  EXPECT_EQ(std::string(stored.begin() + 1, stored.begin() + 11), "ZELMDB.IX1");
  EXPECT_EQ(stored[11], 0);
  EXPECT_EQ(stored[12], 0);
  EXPECT_EQ(stored[13], 0x59);
  EXPECT_EQ(stored[14], 0x01);
  EXPECT_EQ(stored[15], 1);
  EXPECT_EQ(stored[16], 1);
  // The twelve-character room of a name.
  const auto errtext = runtime::StoreDataFileEntry(runtime::DataFileTable[10]);
  EXPECT_EQ(errtext[0], 11);
  EXPECT_EQ(errtext[13], 0x0A);
  EXPECT_EQ(errtext[14], 0x01);
  EXPECT_EQ(errtext[16], 0);
}

TEST(SharedState, MarkDataModifiedSetsBothFlags) {
  runtime::ResetState();
  EXPECT_EQ(runtime::G.DataModified, 0);
  EXPECT_EQ(runtime::G.BackupPending, 0);
  runtime::MarkDataModified();
  EXPECT_EQ(runtime::G.DataModified, 1);
  EXPECT_EQ(runtime::G.BackupPending, 1);
  runtime::ResetState();
  EXPECT_EQ(runtime::G.DataModified, 0);
}

TEST(SharedState, LongFileNameInTheErrorInsertionKeepsFiftyCharacters) {
  runtime::ResetState();
  runtime::G.ErrorTextParam = std::string(60, 'x') + "y";
  EXPECT_EQ(runtime::G.ErrorTextParam.size(), 50u);
  EXPECT_EQ(runtime::G.ErrorTextParam.view(), std::string(50, 'x'));
}

}  // namespace

namespace {

// A period or frame index outside its range names no entry: it reads as 0
// and writing it changes no byte (the conversion may compute period 31 from
// CurrentPeriod, and a damaged frame may hold any number).
TEST(DataFiles, IndexesOutsideTheirRangeReadZeroAndWriteNothing) {
  MasterRecordView m;
  for (auto& b : m.bytes()) b = 0x5A;
  const auto master_before = m.bytes();
  for (int k : {0, -1, 31, 1000}) {
    EXPECT_EQ(m.PeriodStart(k), 0) << k;
    EXPECT_EQ(m.PeriodEnd(k), 0) << k;
    m.SetPeriod(k, 20240101, 20241231);
    EXPECT_EQ(m.bytes(), master_before) << "period " << k;
  }
  EXPECT_EQ(m.PeriodStart(30), 0x5A5A5A5A);  // the last period is still in range

  FrameRecordView f;
  for (auto& b : f.bytes()) b = 0x5A;
  const auto frame_before = f.bytes();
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
  for (const Case& c : cases) {
    EXPECT_EQ(c.read(f), 0) << c.name;
    c.write(f);
    EXPECT_EQ(f.bytes(), frame_before) << c.name;
  }
}

// The table's record sizes are the sizes of the record layouts the program
// reads, and exactly the journal and its indexes start with a file header.
TEST(DataFileTable, SizesAndHeaderFlagsMatchTheRecordLayouts) {
  struct Layout {
    const char* name;
    size_t record_size;
    bool header;
  };
  const Layout layouts[] = {
      {"STAMM.DAT", MasterRecordView::kSize, false},
      {"RAHMEN.DAT", FrameRecordView::kSize, false},
      {"KASSE.DAT", AccountRecordView::kSize, false},
      {"ZELMDB.DAT", BookingRecordView::kSize, true},
      {"ZELMDB.IX1", formats::IndexPageSize(formats::kIx1KeyLength), true},
      {"ZELMDB.IX2", formats::IndexPageSize(formats::kIx2KeyLength), true},
      {"ZELMDB.IX3", formats::IndexPageSize(formats::kIx3KeyLength), true},
  };
  for (const Layout& l : layouts) {
    const auto* e = std::find_if(runtime::DataFileTable.begin(), runtime::DataFileTable.end(),
                                 [&](const auto& x) { return x.name.view() == l.name; });
    ASSERT_NE(e, runtime::DataFileTable.end()) << l.name;
    EXPECT_EQ(e->record_size, l.record_size) << l.name;
    EXPECT_EQ(e->header_record, l.header ? 1 : 0) << l.name;
  }
  for (const auto& e : runtime::DataFileTable) {
    if (e.name.empty()) continue;
    const bool journal = e.name.view().substr(0, 7) == "ZELMDB.";
    EXPECT_EQ(e.header_record != 0, journal) << e.name.str();
    EXPECT_GE(e.record_size, journal ? FileHeaderView::kSize : 1) << e.name.str();
  }
}

}  // namespace

namespace {

using formats::RowRecordView;
using formats::TableDescriptorView;

TEST(RowFile, DescriptorFieldsAtTheirBytes) {
  RunCases<TableDescriptorView>({
      {"RowFileName",
       [](TableDescriptorView& d) { d.SetRowFileName("\\DIVEVAVOR\\bbb7"); },
       0,
       {15, '\\', 'D', 'I', 'V', 'E', 'V', 'A', 'V', 'O', 'R', '\\', 'b', 'b', 'b', '7'}},
      {"RowCount", [](TableDescriptorView& d) { d.SetRowCount(0x0102); }, 41, {2, 1}},
      {"TableMark", [](TableDescriptorView& d) { d.SetTableMark(1); }, 43, {1, 0}},
      {"CurrentRow", [](TableDescriptorView& d) { d.SetCurrentRow(0x0304); }, 45, {4, 3}},
      {"ColumnEnd 1", [](TableDescriptorView& d) { d.SetColumnEnd(1, 9); }, 47, {9}},
      {"ColumnEnd 22", [](TableDescriptorView& d) { d.SetColumnEnd(22, 9); }, 68, {9}},
      {"ColumnWidth 1", [](TableDescriptorView& d) { d.SetColumnWidth(1, 8); }, 69, {8}},
      {"ColumnWidth 22", [](TableDescriptorView& d) { d.SetColumnWidth(22, 8); }, 90, {8}},
      {"ColumnCount", [](TableDescriptorView& d) { d.SetColumnCount(22); }, 91, {22}},
      {"LineLength", [](TableDescriptorView& d) { d.SetLineLength(80); }, 92, {80}},
      {"Title", [](TableDescriptorView& d) { d.SetTitle("Nr"); }, 94, {2, 'N', 'r'}},
      {"Title of 200 characters keeps 164",
       [](TableDescriptorView& d) { d.SetTitle(std::string(200, 'x')); }, 94,
       [] {
         std::vector<uint8_t> v(165, 'x');
         v[0] = 164;
         return v;
       }()},
      // A column outside 1..22 would alias the widths or the count.
      {"ColumnEnd 23", [](TableDescriptorView& d) { d.SetColumnEnd(23, 9); }, 0, {}},
      {"ColumnWidth 0", [](TableDescriptorView& d) { d.SetColumnWidth(0, 9); }, 0, {}},
  });
  EXPECT_EQ(TableDescriptorView::kSize, 259u);
  TableDescriptorView d;
  d.SetColumnWidth(1, 7);
  EXPECT_EQ(d.ColumnEnd(23), 0);  // reads as the end of the list
  EXPECT_EQ(formats::RowFilePath(100), "\\DIVEVAVOR\\bbb100");
}

TEST(RowFile, RowFieldsAtTheirBytes) {
  RunCases<RowRecordView>({
      {"TextColour", [](RowRecordView& r) { r.SetTextColour("3"); }, 0, {1, '3'}},
      {"BackColour", [](RowRecordView& r) { r.SetBackColour("4"); }, 2, {1, '4'}},
      {"StrikeOut", [](RowRecordView& r) { r.SetStrikeOut(true); }, 4, {1}},
      {"Italic", [](RowRecordView& r) { r.SetItalic(true); }, 5, {1}},
      {"RowValue", [](RowRecordView& r) { r.SetRowValue(-2); }, 6, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"RowWord", [](RowRecordView& r) { r.SetRowWord(0x0102); }, 10, {2, 1}},
      {"RowText", [](RowRecordView& r) { r.SetRowText("a\xB3"); }, 12, {2, 'a', 0xB3}},
  });
  EXPECT_EQ(RowRecordView::kSize, 177u);
  // A colour code of two characters keeps its first: codes compare as a whole.
  RowRecordView r;
  r.SetTextColour("35");
  EXPECT_EQ(r.TextColour(), "3");
}

TEST(RowFile, HoldsTheRowsOnlyWithWholeRecords) {
  struct Case {
    uint64_t size;
    uint16_t rows;
    bool holds;
  };
  const Case cases[] = {{0, 0, true},       {177, 1, true},  {176, 1, false},
                        {354 + 5, 2, true}, {353, 2, false}, {177 * 100, 99, true}};
  for (const Case& c : cases)
    EXPECT_EQ(formats::RowFileHoldsRows(c.size, c.rows), c.holds) << c.size << " " << c.rows;
}

}  // namespace
