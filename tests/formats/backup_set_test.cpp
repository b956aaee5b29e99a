// The backup set layout byte for byte: names, stored lengths, block filling,
// the set header, the backup state, and the checker on broken sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"

namespace {

using namespace formats;

std::string Record(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  std::string r(size, '\0');
  for (auto [at, v] : bytes) r[at] = static_cast<char>(v);
  return r;
}

uint16_t Be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

TEST(SetNames, ZerosAfterThePrefix) {
  const struct {
    int number;
    const char* name;
  } cases[] = {{0, "URT00000"}, {7, "URT00007"}, {12, "URT00012"}, {9999, "URT09999"}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetName(c.number), c.name) << c.number;
    EXPECT_EQ(TemporarySetName(c.number).substr(3), std::string(c.name).substr(3));
    EXPECT_FALSE(TemporarySetName(c.number).starts_with("URT"));
  }
}

TEST(SetNumbers, NeverAbove9999) {
  const struct {
    int32_t last, written, kept;
  } cases[] = {{0, 1, 1},       {11, 12, 12}, {9997, 9998, 9998},
               {9998, 9999, 1}, {9999, 1, 1},  // a state from elsewhere at the end of the range
               {-5, 1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(SetNumberToWrite(c.last), c.written) << c.last;
    EXPECT_EQ(NextSetNumber(c.last), c.kept) << c.last;
  }
}

// One member of one or two records, encoded; what the archive holds.
TEST(ArchiveBlocks, StoredLengths) {
  const struct {
    const char* what;
    size_t record_size;
    bool header_record;
    std::string content;
    std::vector<uint16_t> lengths;  // stored lengths in the first block
    std::string restored;           // member content after a round trip
  } cases[] = {
      {"all-zero record keeps three bytes",
       65,
       false,
       std::string(65, '\0'),
       {3},
       std::string(65, '\0')},
      {"last non-zero byte first: three bytes, padded with zeros",
       65,
       false,
       Record(65, {{0, 5}}),
       {3},
       Record(65, {{0, 5}})},
      {"last non-zero byte second: three bytes, padded with zeros",
       65,
       false,
       Record(65, {{0, 4}, {1, 6}}),
       {3},
       Record(65, {{0, 4}, {1, 6}})},
      {"trailing zeros dropped",
       65,
       false,
       Record(65, {{0, 1}, {9, 7}}),
       {10},
       Record(65, {{0, 1}, {9, 7}})},
      {"last byte non-zero: stored whole",
       65,
       false,
       Record(65, {{64, 9}}),
       {65},
       Record(65, {{64, 9}})},
      {"header record: 14 bytes, later bytes dropped",
       76,
       true,
       Record(76, {{0, 1}, {20, 5}, {75, 6}}) + Record(76, {{75, 6}}),
       {14, 76},
       Record(76, {{0, 1}}) + Record(76, {{75, 6}})},
      {"header record of zeros still 14",
       76,
       true,
       std::string(76, '\0'),
       {14},
       std::string(76, '\0')},
      {"partial last record not stored",
       65,
       false,
       Record(65, {{3, 1}}) + "abc",
       {4},
       Record(65, {{3, 1}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedSet set =
        EncodeSet({{"\\DIVEVAVOR\\ZELM\\X.DAT", static_cast<uint16_t>(c.record_size),
                    c.header_record, c.content}},
                  0);
    ASSERT_TRUE(set.ok()) << set.error;
    ASSERT_EQ(set.archive.size(), kBackupBlockSize);
    ASSERT_EQ(Be16(set.archive, 0), c.lengths.size());
    size_t pos = 2;
    size_t record_at = 0;
    for (uint16_t want : c.lengths) {
      EXPECT_EQ(Be16(set.archive, pos), want);
      // The stored bytes are the record's first ones (zeros where a short
      // record is padded up to three).
      EXPECT_EQ(set.archive.substr(pos + 2, want), c.content.substr(record_at, want));
      pos += 2 + want;
      record_at += c.record_size;
    }
    const SetCheck check = CheckBackupSet(set.header, set.archive);
    ASSERT_TRUE(check.ok()) << check.faults.front();
    EXPECT_EQ(DecodeMember(set.archive, check.members[0]), c.restored);
  }
}

TEST(ArchiveBlocks, EmptyMemberHasNoBlock) {
  const EncodedSet set = EncodeSet({{"\\A", 65, false, "short"},
                                    {"\\B", 65, false, ""},
                                    {"\\C", 65, false, std::string(65, 'x')}},
                                   0);
  ASSERT_TRUE(set.ok());
  EXPECT_EQ(set.archive.size(), kBackupBlockSize);
  const SetCheck check = CheckBackupSet(set.header, set.archive);
  ASSERT_TRUE(check.ok());
  ASSERT_EQ(check.members.size(), 3u);
  EXPECT_EQ(check.members[0].blocks, 0);
  EXPECT_EQ(check.members[1].blocks, 0);
  EXPECT_EQ(check.members[2].blocks, 1);
  EXPECT_EQ(DecodeMember(set.archive, check.members[1]), "");
}

// Two 57856-byte frame records share a block only when the first was stored
// with at most 1529 bytes; the test takes the full record size.
TEST(ArchiveBlocks, FullRecordSizeDecidesTheBlock) {
  const struct {
    size_t first_last_nonzero;  // 1-based position of the first record's last non-zero byte
    size_t blocks;
  } cases[] = {{1529, 1}, {1530, 2}, {3, 1}, {57856, 2}};
  for (const auto& c : cases) {
    const std::string first = Record(57856, {{c.first_last_nonzero - 1, 1}});
    const std::string second = Record(57856, {{0, 2}});
    const EncodedSet set = EncodeSet({{"\\R", 57856, false, first + second}}, 0);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set.archive.size() / kBackupBlockSize, c.blocks) << c.first_last_nonzero;
    const SetCheck check = CheckBackupSet(set.header, set.archive);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(DecodeMember(set.archive, check.members[0]), first + second);
  }
}

TEST(ArchiveBlocks, RecordSizesThatCannotFitAreRefused) {
  EXPECT_TRUE(EncodeSet({{"\\A", 59387, false, std::string(59387, 'a')}}, 0).ok());
  EXPECT_FALSE(EncodeSet({{"\\A", 59388, false, ""}}, 0).ok());
  EXPECT_FALSE(EncodeSet({{"\\A", 0, false, ""}}, 0).ok());
  EXPECT_FALSE(EncodeSet({}, 0).ok());
}

TEST(SetHeader, FieldsAndProgressTotal) {
  const struct {
    std::vector<size_t> records;  // per member, record size 10
    uint16_t total;
  } cases[] = {{{250}, 2}, {{99}, 1}, {{0}, 1}, {{199, 0}, 2}, {{0, 0, 0}, 1}};
  for (const auto& c : cases) {
    std::vector<SetMemberInput> members;
    for (size_t n : c.records)
      members.push_back({"\\DIVEVAVOR\\ZELM\\M.DAT", 10, false, std::string(n * 10, 'q')});
    const EncodedSet set = EncodeSet(members, -7);
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(static_cast<uint8_t>(set.header[6]) | (static_cast<uint8_t>(set.header[7]) << 8),
              c.total);
    const SetCheck check = CheckBackupSet(set.header, set.archive);
    EXPECT_EQ(check.stamp, -7);
    EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(set.header[0])), c.records.size());
  }
  // Entry 1 at offset 8: unused, path, unused, flag, size, blocks; the rest zero.
  const EncodedSet set = EncodeSet({{"\\DIVEVAVOR\\ZELM\\ZELMDB.DAT", 76, true, ""}}, 0);
  const std::string& h = set.header;
  EXPECT_EQ(h.size(), kSetHeaderSize);
  EXPECT_EQ(h[8], 0);
  EXPECT_EQ(h.substr(9, 1 + 26), "\x1a\\DIVEVAVOR\\ZELM\\ZELMDB.DAT");
  EXPECT_EQ(h[8 + 43], 1);
  EXPECT_EQ(h[8 + 44], 76);
  EXPECT_EQ(h.substr(8 + 46), std::string(kSetHeaderSize - 8 - 46, '\0'));
}

TEST(BackupState, RecordSetMovesTheHistory) {
  BackupStateView s;
  s.SetLastSetNumber(11);
  for (int i = 1; i <= 5; ++i) s.SetStampHistory(i, i * 10);
  s.RecordSet(99);
  EXPECT_EQ(s.LastSetNumber(), 12);
  const int32_t want[] = {20, 30, 40, 50, 99};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(s.StampHistory(i), want[i - 1]);
  EXPECT_EQ(s.bytes()[0], 12);
  EXPECT_EQ(s.bytes()[20], 99);
  s.SetLastSetNumber(9998);
  s.RecordSet(0);
  EXPECT_EQ(s.LastSetNumber(), 1);
}

// Each broken set names its fault.
TEST(SetChecker, FindsEveryFault) {
  const EncodedSet good = EncodeSet(
      {{"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, Record(65, {{1, 1}}) + Record(65, {{2, 2}})},
       {"\\DIVEVAVOR\\ZELM\\EIN.DAT", 65, false, ""}},
      0);
  ASSERT_TRUE(good.ok());
  struct Case {
    const char* fault;
    std::string header;
    std::string archive;
  };
  std::vector<Case> cases;
  auto with_header = [&](size_t at, uint8_t v) {
    std::string h = good.header;
    h[at] = static_cast<char>(v);
    return h;
  };
  auto with_archive = [&](size_t at, uint8_t v) {
    std::string a = good.archive;
    a[at] = static_cast<char>(v);
    return a;
  };
  cases.push_back({"set header holds 2407 bytes", good.header.substr(1), good.archive});
  cases.push_back({"member count 0", with_header(0, 0), good.archive});
  cases.push_back({"member count 51", with_header(0, 51), good.archive});
  cases.push_back({"record size 0", with_header(8 + 44, 0), good.archive});
  cases.push_back({"path length 41", with_header(8 + 1, 41), good.archive});
  cases.push_back({"empty path", with_header(8 + 48 + 1, 0), good.archive});
  cases.push_back({"block counts add up to 2", with_header(8 + 46, 2), good.archive});
  cases.push_back({"block counts add up to 0", with_header(8 + 46, 0), good.archive});
  cases.push_back({"not a multiple", good.header, good.archive + "x"});
  cases.push_back({"the archive holds 0 bytes", good.header, ""});
  cases.push_back({"stored length 66 is above", good.header, with_archive(3, 66)});
  cases.push_back({"reaches beyond the block", good.header, with_archive(0, 0xFF)});
  cases.push_back({"no records", good.header, with_archive(1, 0)});
  // Two records held, three claimed: the zeros behind them are no record.
  cases.push_back(
      {"record 3: stored length 0 is below the least of 3", good.header, with_archive(1, 3)});
  for (const Case& c : cases) {
    const SetCheck check = CheckBackupSet(c.header, c.archive);
    bool found = false;
    for (const std::string& f : check.faults) found = found || f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(found) << c.fault << "; first fault: "
                       << (check.faults.empty() ? "none" : check.faults.front());
  }
  EXPECT_TRUE(CheckBackupSet(good.header, good.archive).ok());
}

// The header alone gives the members with their place in the archive; the
// block counts add up to the archive's size.
TEST(StreamingCheck, HeaderAloneGivesTheMembersAndTheirOffsets) {
  const EncodedSet set = EncodeSet({{"\\A", 57856, false, std::string(57856 * 3, 'r')},
                                    {"\\B", 65, false, ""},
                                    {"\\C", 65, true, std::string(65 * 2, 'c')}},
                                   9);
  ASSERT_TRUE(set.ok());
  const SetCheck header = CheckSetHeader(set.header);
  ASSERT_TRUE(header.ok()) << header.faults.front();
  ASSERT_EQ(header.members.size(), 3u);
  EXPECT_EQ(header.stamp, 9);
  const struct {
    uint16_t blocks;
    uint64_t offset;
  } want[] = {{3, 0}, {0, 3 * kBackupBlockSize}, {1, 3 * kBackupBlockSize}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(header.members[i].blocks, want[i].blocks) << i;
    EXPECT_EQ(header.members[i].archive_offset, want[i].offset) << i;
    EXPECT_EQ(header.members[i].records, 0u) << "the blocks count the records";
  }
  EXPECT_EQ(ArchiveBytes(header), set.archive.size());
  EXPECT_TRUE(header.members[2].header_record);
  // A header that cannot be read gives no members to stream.
  EXPECT_TRUE(CheckSetHeader(set.header.substr(0, 100)).members.empty());
  EXPECT_TRUE(CheckSetHeader(std::string(kSetHeaderSize, '\0')).members.empty());
}

// The archive's size against the block counts, before any block is read: a
// whole set holds exactly its blocks; a reader that allows a last block that
// ends early accepts one that lacks part of its last block, never more.
TEST(StreamingCheck, ArchiveSizeAgainstTheBlockCounts) {
  constexpr uint64_t B = kBackupBlockSize;
  const EncodedSet two = EncodeSet({{"\\A", 57856, false, std::string(57856 * 2, 'r')}}, 0);
  const EncodedSet none = EncodeSet({{"\\A", 65, false, ""}}, 0);
  ASSERT_TRUE(two.ok() && none.ok());
  const struct {
    const char* what;
    const EncodedSet* set;
    uint64_t size;
    bool whole_ok;
    bool early_ok;
  } cases[] = {
      {"exact", &two, 2 * B, true, true},
      {"one byte short", &two, 2 * B - 1, false, true},
      {"one byte of the last block", &two, B + 1, false, true},
      {"last block missing", &two, B, false, false},
      {"one byte more", &two, 2 * B + 1, false, false},
      {"a block more", &two, 3 * B, false, false},
      {"empty", &two, 0, false, false},
      {"40 GB", &two, 40ull << 30, false, false},
      {"no blocks, empty", &none, 0, true, true},
      {"no blocks, one byte", &none, 1, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (LastBlock last : {LastBlock::kWhole, LastBlock::kMayEndEarly}) {
      SetCheck check = CheckSetHeader(c.set->header);
      ASSERT_TRUE(check.ok());
      CheckArchiveSize(c.size, last, check);
      EXPECT_EQ(check.ok(), last == LastBlock::kWhole ? c.whole_ok : c.early_ok);
      if (!check.ok() && c.size % B == 0) {
        EXPECT_NE(check.faults.back().find("block counts add up to"), std::string::npos);
      }
    }
  }
}

// One block as it was read: the record count, each stored length within the
// record size, the block and the bytes read.
TEST(StreamingCheck, OneBlockAsRead) {
  // Records of 65 bytes stored with lengths 10, 65 and 3.
  const EncodedSet set = EncodeSet(
      {{"\\K", 65, false, Record(65, {{9, 1}}) + Record(65, {{64, 2}}) + std::string(65, '\0')}},
      0);
  ASSERT_TRUE(set.ok());
  const std::string& block = set.archive;
  const size_t end = 2 + (2 + 10) + (2 + 65) + (2 + 3);  // behind the last record
  auto with = [&](size_t at, uint8_t v) {
    std::string b = block;
    b[at] = static_cast<char>(v);
    return b;
  };
  // Records of three bytes behind the three up to the end of the block, and
  // a record count beyond them all.
  std::string records_to_the_end = with(0, 0xFF);
  for (size_t at = end; at + 5 <= kBackupBlockSize; at += 5)
    records_to_the_end.replace(at, 5, std::string("\0\3abc", 5));
  const struct {
    const char* what;
    std::string bytes;
    uint16_t record_size;
    uint64_t records;
    const char* fault;  // nullptr: sound
  } cases[] = {
      {"whole block", block, 65, 3, nullptr},
      {"ends behind its last record", block.substr(0, end), 65, 3, nullptr},
      {"ends inside its last record", block.substr(0, end - 1), 65, 2,
       "member 4, block 7, record 3: stored length 3 reaches beyond the archive"},
      {"ends inside a length", block.substr(0, end - 4), 65, 2,
       "record 3: record count 3 reaches beyond the archive"},
      {"ends inside the record count", block.substr(0, 1), 65, 0,
       "member 4, block 7: the archive ends inside the record count"},
      {"nothing read", "", 65, 0, "the archive ends inside the record count"},
      {"no records", with(1, 0), 65, 0, "member 4, block 7: no records"},
      {"length above the record size", block, 64, 3,
       "record 2: stored length 65 is above the record size 64"},
      // The zeros behind the records are no records: a stored length of 0
      // is below the least the backup stores, and nothing behind it counts.
      {"record count above the records held", with(0, 0xFF), 65, 3,
       "member 4, block 7, record 4: stored length 0 is below the least of 3 (record count "
       "65283)"},
      {"a stored length of 2",
       [&] {
         std::string b = with(1, 4);
         b[end + 1] = 2;
         return b;
       }(),
       65, 3, "record 4: stored length 2 is below the least of 3"},
      {"record count beyond the block", records_to_the_end, 65, 3 + (kBackupBlockSize - end) / 5,
       "record count 65283 reaches beyond the block"},
      {"length beyond the block", with(2, 0xFF), 65, 0,
       "stored length 65290 reaches beyond the block"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> faults;
    const BlockCheck got = CheckArchiveBlock(c.bytes, c.record_size, 4, 7, &faults, 20);
    EXPECT_EQ(got.records, c.records);
    EXPECT_EQ(got.ok(), c.fault == nullptr);
    EXPECT_EQ(got.faults, faults.size());
    if (c.fault != nullptr) {
      bool found = false;
      for (const std::string& f : faults) found = found || f.find(c.fault) != std::string::npos;
      EXPECT_TRUE(found) << (faults.empty() ? "no fault" : faults.front());
    }
    // Without room for words the verdict is the same.
    EXPECT_EQ(CheckArchiveBlock(c.bytes, c.record_size, 4, 7, nullptr, 0).faults, got.faults);
  }
}

// Faults beyond the room given are counted, not written out.
TEST(StreamingCheck, FaultsBeyondTheRoomAreCounted) {
  std::string block(kBackupBlockSize, '\0');
  block[1] = 30;  // 30 records of length 9 in a member of record size 4
  for (size_t r = 0; r < 30; ++r) block[2 + r * 11 + 1] = 9;
  std::vector<std::string> faults;
  const BlockCheck got = CheckArchiveBlock(block, 4, 1, 1, &faults, 5);
  EXPECT_EQ(got.faults, 30u);
  EXPECT_EQ(faults.size(), 5u);
  EXPECT_EQ(got.records, 30u);
}

// A block may hold thousands of tiny records of the largest record size; the
// check takes it (the reader must not make room for all of them at once).
TEST(StreamingCheck, ManyTinyRecordsOfTheLargestSize) {
  std::string block(kBackupBlockSize, '\0');
  const size_t n = (kBackupBlockSize - 2) / 5;
  block[0] = static_cast<char>(n >> 8);
  block[1] = static_cast<char>(n & 0xFF);
  for (size_t r = 0; r < n; ++r) block[2 + r * 5 + 1] = 3;
  const BlockCheck got = CheckArchiveBlock(block, kMaxBackupRecordSize, 1, 1, nullptr, 0);
  EXPECT_TRUE(got.ok());
  EXPECT_EQ(got.records, n);
  EXPECT_GT(n, 11000u);
}

}  // namespace

namespace {

// The three checks as a reader applies them while it streams the set: the
// header, the archive's size (a last block may end early), each block as far
// as it was read.
bool StreamingAccepts(const std::string& header, const std::string& archive) {
  formats::SetCheck check = formats::CheckSetHeader(header);
  if (!check.ok()) return false;
  formats::CheckArchiveSize(archive.size(), formats::LastBlock::kMayEndEarly, check);
  if (!check.ok()) return false;
  for (size_t i = 0; i < check.members.size(); ++i) {
    const formats::SetMemberSummary& m = check.members[i];
    for (uint32_t b = 0; b < m.blocks; ++b) {
      const uint64_t at = m.archive_offset + uint64_t{b} * formats::kBackupBlockSize;
      const std::string_view block =
          std::string_view(archive).substr(static_cast<size_t>(at), formats::kBackupBlockSize);
      if (!formats::CheckArchiveBlock(block, m.record_size, static_cast<int>(i + 1), b + 1, nullptr,
                                      0)
               .ok())
        return false;
    }
  }
  return true;
}

// Damaged sets of every kind: the checker never reads outside its input, and
// every set it accepts decodes to whole records.
TEST(SetChecker, SurvivesDamagedSets) {
  const formats::EncodedSet good =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(65 * 1000, 'k')},
                          {"\\DIVEVAVOR\\ZELM\\ZELMDB.DAT", 76, true, std::string(76 * 3, 'z')},
                          {"\\DIVEVAVOR\\ZELM\\EIN.DAT", 65, false, ""}},
                         0);
  ASSERT_TRUE(good.ok());
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string header = good.header;
    std::string archive = good.archive;
    for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k) {
      std::string& target = next() % 3 == 0 ? header : archive;
      // Damage near the fields that matter more often than elsewhere.
      size_t at = next() % 4 == 0 ? next() % 200 : next() % target.size();
      if (&target == &archive && next() % 2 == 0) at = next() % 64;
      target[at] = static_cast<char>(next());
    }
    if (next() % 10 == 0) archive.resize(next() % archive.size());
    const formats::SetCheck check = formats::CheckBackupSet(header, archive);
    // Checked as a reader streams it, a set that ends early is accepted only
    // when its blocks filled up with zeros would pass the whole check; a set
    // of whole blocks gets the same verdict both ways.
    const bool streamed = StreamingAccepts(header, archive);
    std::string filled = archive;
    filled.resize((archive.size() + formats::kBackupBlockSize - 1) / formats::kBackupBlockSize *
                  formats::kBackupBlockSize);
    if (streamed) {
      EXPECT_TRUE(formats::CheckBackupSet(header, filled).ok()) << round;
    }
    if (filled.size() == archive.size()) {
      EXPECT_EQ(streamed, check.ok()) << round;
    }
    if (!check.ok()) continue;
    for (const formats::SetMemberSummary& m : check.members)
      EXPECT_EQ(formats::DecodeMember(archive, m).size(), m.records * m.record_size);
  }
}

}  // namespace

namespace {

// A set header naming these member paths, each with record size 65 and no
// blocks.
std::string HeaderNaming(const std::vector<std::string>& paths) {
  formats::SetHeaderView header;
  header.SetMemberCount(static_cast<uint8_t>(paths.size()));
  header.SetProgressTotal(1);
  for (size_t i = 0; i < paths.size(); ++i)
    header.SetMember(static_cast<int>(i + 1), paths[i], 0, 65, 0);
  return std::string(reinterpret_cast<const char*>(header.data()), formats::kSetHeaderSize);
}

// The rules a restore adds to the layout: one plain file of the data folder
// per member, no file named twice, none under the restore's temporary
// ending, and STAMM.DAT among them. Each refused header names its fault.
TEST(RestoreRules, MemberNames) {
  const std::string z = "\\DIVEVAVOR\\ZELM\\";
  const std::string stamm = z + "STAMM.DAT";
  const struct {
    const char* what;
    std::vector<std::string> paths;
    const char* fault;  // nullptr: a restore takes it
  } cases[] = {
      {"the standard members", {stamm, z + "PP.DAT", z + "ERRTEXT.DAT"}, nullptr},
      {"STAMM.DAT alone", {stamm}, nullptr},
      {"names in any case", {"\\divevavor\\zelm\\stamm.dat", z + "Kasse.Dat"}, nullptr},
      {"an umlaut and a dotless name", {stamm, z + "GR\xDCN.DAT", z + "NOTIZEN"}, nullptr},
      {"a name of 25 characters", {stamm, z + std::string(25, 'N')}, nullptr},
      // Two members of one file.
      {"PP.DAT renamed STAMM.DAT",
       {stamm, stamm},
       "member 2: path \"\\DIVEVAVOR\\ZELM\\STAMM.DAT\" names the same file as member 1"},
      {"the same name in another case",
       {stamm, z + "pp.dat", z + "PP.DAT"},
       "member 3: path \"\\DIVEVAVOR\\ZELM\\PP.DAT\" names the same file as member 2"},
      {"accented letters in another case",
       {stamm, z + "\xE9T\xC9.DAT", z + "\xC9T\xE9.DAT"},
       "names the same file as member 2"},
      {"the folder in another case",
       {stamm, "\\divevavor\\zelm\\STAMM.DAT"},
       "member 2: path \"\\divevavor\\zelm\\STAMM.DAT\" names the same file as member 1"},
      // The bytes code page 1252 leaves without a character.
      {"byte 0x81",
       {stamm, z + "PP\x81.DAT"},
       "member 2: name \"PP\\x81.DAT\" holds the byte 0x81, which code page 1252 leaves without a "
       "character"},
      {"byte 0x8D", {stamm, z + "\x8D"}, "holds the byte 0x8D"},
      {"byte 0x8F",
       {z + "ST\x8F" + "AMM.DAT", stamm},
       "member 1: name \"ST\\x8FAMM.DAT\" holds the byte 0x8F"},
      {"byte 0x90", {stamm, z + "A.\x90"}, "holds the byte 0x90"},
      {"byte 0x9D", {stamm, z + "\x9D" + "A"}, "holds the byte 0x9D"},
      // Without the master data file.
      {"no STAMM.DAT",
       {z + "PP.DAT", z + "KASSE.DAT"},
       "no member is \\DIVEVAVOR\\ZELM\\STAMM.DAT"},
      {"STAMM.DAT in a folder below", {z + "ALT\\STAMM.DAT"}, "no member is"},
      {"STAMM.DAT elsewhere", {"\\DIVEVAVOR\\STAMM.DAT"}, "no member is"},
      // Names outside the data folder or that no file may have.
      {"other folder",
       {stamm, "\\DIVEVAVOR\\ss.dat"},
       "member 2: path \"\\DIVEVAVOR\\ss.dat\" names no file in \\DIVEVAVOR\\ZELM"},
      {"the folder itself", {stamm, z}, "names no file in"},
      {"a folder below", {stamm, z + "ALT\\PP.DAT"}, "names no file directly in \\DIVEVAVOR\\ZELM"},
      {"parent folder", {stamm, z + "..\\X.DAT"}, "names no file directly in"},
      {"slash", {stamm, z + "A/B"}, "names no file directly in"},
      {"drive letter", {stamm, "C:\\DIVEVAVOR\\ZELM\\PP.DAT"}, "names no file in"},
      {"network path", {stamm, "\\\\server\\share\\PP.DAT"}, "names no file in"},
      {"stream", {stamm, z + "PP.DAT:x"}, "holds ':', which a file name cannot hold"},
      {"wildcard", {stamm, z + "P*.DAT"}, "holds '*'"},
      {"control character",
       {stamm, z + "P\tP.DAT"},
       "member 2: name \"P\\x09P.DAT\" holds the control character 0x09"},
      {"dot at the end", {stamm, z + "PP."}, "ends with a dot or a blank"},
      {"blank at the end", {stamm, z + "PP "}, "ends with a dot or a blank"},
      {"dot dot", {stamm, z + ".."}, "ends with a dot or a blank"},
      {"device", {stamm, z + "CON.DAT"}, "member 2: name \"CON.DAT\" is the device CON"},
      {"device in lower case", {stamm, z + "lpt1"}, "is the device LPT1"},
      {"device with a dollar", {stamm, z + "CLOCK$.X"}, "is the device CLOCK$"},
      {"temporary ending",
       {stamm, z + "PP.DAT.$$$"},
       "member 2: name \"PP.DAT.$$$\" ends with .$$$, the ending of the restore's temporary files"},
      {"temporary ending of the master file", {z + "STAMM.DAT.$$$"}, "ends with .$$$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string header = HeaderNaming(c.paths);
    ASSERT_TRUE(formats::CheckSetHeader(header).ok()) << "the layout itself is sound";
    const formats::SetCheck check = formats::CheckSetForRestore(header);
    std::string faults;
    for (const std::string& f : check.faults) faults += f + "\n";
    if (c.fault == nullptr) {
      EXPECT_TRUE(check.ok()) << faults;
      for (const std::string& p : c.paths) EXPECT_EQ(formats::MemberPathFault(p), "") << p;
    } else {
      EXPECT_NE(faults.find(c.fault), std::string::npos) << faults;
    }
    // A fault line is one line of ASCII, whatever bytes the names hold.
    for (const std::string& f : check.faults)
      for (char ch : f) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << f;
  }
  // The restore's own rules on top of a sound layout only: a header that
  // cannot be read gives no members, and none of these faults.
  EXPECT_EQ(formats::CheckSetForRestore(std::string(10, '\0')).faults.size(), 1u);
}

}  // namespace
