// The data-file table and its stored entries, and the shared flags.
#include "formats/datafiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/global.h"
#include "runtime/state.h"

namespace {

using formats::AccountRecordView;
using formats::BookingRecordView;
using formats::FileHeaderView;
using formats::FrameRecordView;
using formats::MasterRecordView;

// Collects the non-empty names in table order, so any entry among the first eleven that is moved,
// renamed or newly inserted changes the list.
TEST(DataFileTable, WalkVisitsTheElevenFilesInOrder) {
  std::vector<std::string> names;
  for (const auto& e : runtime::DataFileTable)
    if (!e.name.empty()) names.push_back(e.name.str());
  const std::vector<std::string> want = {"STAMM.DAT",  "PP.DAT",     "RAHMEN.DAT", "KASSE.DAT",
                                         "EIN.DAT",    "AUS.DAT",    "ZELMDB.DAT", "ZELMDB.IX1",
                                         "ZELMDB.IX2", "ZELMDB.IX3", "ERRTEXT.DAT"};
  EXPECT_EQ(names, want);
  // The table has 50 slots, and only the first eleven carry files.
  ASSERT_EQ(runtime::DataFileTable.size(), 50u);
  // Every unused slot from the twelfth on must store as all zero bytes, not just have an empty
  // name; the message numbers slots from one.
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
  // One row per used slot, in table order. For example, the eighth row (ZELMDB.IX1) wants size 345
  // with both flags set, and only ERRTEXT.DAT is not required.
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
  // The first byte holds the name's length, 10 for ZELMDB.IX1, so the last two bytes of the
  // 12-byte name room stay zero.
  EXPECT_EQ(stored[0], 10);
  EXPECT_EQ(std::string(stored.begin() + 1, stored.begin() + 11), "ZELMDB.IX1");
  EXPECT_EQ(stored[11], 0);
  EXPECT_EQ(stored[12], 0);
  // 345 is 0x0159, stored low byte first as 0x59, 0x01.
  EXPECT_EQ(stored[13], 0x59);
  EXPECT_EQ(stored[14], 0x01);
  EXPECT_EQ(stored[15], 1);
  EXPECT_EQ(stored[16], 1);
  // The twelve-character room of a name.
  const auto errtext = runtime::StoreDataFileEntry(runtime::DataFileTable[10]);
  // ERRTEXT.DAT has 11 characters, and its size of 266 is 0x010A; its Required byte is 0.
  EXPECT_EQ(errtext[0], 11);
  EXPECT_EQ(errtext[13], 0x0A);
  EXPECT_EQ(errtext[14], 0x01);
  EXPECT_EQ(errtext[16], 0);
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
    // Looks up each layout's file by name; the assertion ends that row if the name is gone from
    // the table.
    const auto* e = std::find_if(runtime::DataFileTable.begin(), runtime::DataFileTable.end(),
                                 [&](const auto& x) { return x.name.view() == l.name; });
    ASSERT_NE(e, runtime::DataFileTable.end()) << l.name;
    EXPECT_EQ(e->record_size, l.record_size) << l.name;
    EXPECT_EQ(e->header_record, l.header ? 1 : 0) << l.name;
  }
  for (const auto& e : runtime::DataFileTable) {
    if (e.name.empty()) continue;
    // A file counts as journal exactly when its name starts with "ZELMDB.", so any new file with
    // that prefix must also get the header flag.
    const bool journal = e.name.view().substr(0, 7) == "ZELMDB.";
    EXPECT_EQ(e.header_record != 0, journal) << e.name.str();
    // A journal record must have room for the file header it starts with, and every other used
    // entry needs at least one byte.
    EXPECT_GE(e.record_size, journal ? FileHeaderView::kSize : 1) << e.name.str();
  }
}

TEST(SharedState, MarkDataModifiedSetsBothFlags) {
  runtime::ResetState();
  EXPECT_EQ(runtime::G.DataModified, 0);
  EXPECT_EQ(runtime::G.BackupPending, 0);
  // One call raises both DataModified and BackupPending; ResetState takes DataModified back to 0.
  runtime::MarkDataModified();
  EXPECT_EQ(runtime::G.DataModified, 1);
  EXPECT_EQ(runtime::G.BackupPending, 1);
  runtime::ResetState();
  EXPECT_EQ(runtime::G.DataModified, 0);
}

TEST(SharedState, LongFileNameInTheErrorInsertionKeepsFiftyCharacters) {
  runtime::ResetState();
  // A 61-character assignment is cut to its first 50 characters, so the trailing y is lost.
  runtime::G.ErrorTextParam = std::string(60, 'x') + "y";
  EXPECT_EQ(runtime::G.ErrorTextParam.size(), 50u);
  EXPECT_EQ(runtime::G.ErrorTextParam.view(), std::string(50, 'x'));
}

}  // namespace
