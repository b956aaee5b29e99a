// The backup set layout byte for byte: names, stored lengths, block filling,
// the set header, the backup state, and the checker on broken sets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"

namespace {

using namespace formats;

// Builds a zero-filled record of the given size with chosen bytes set, so a test can place the
// last non-zero byte exactly; an index at or past the size would be out of range.
std::string Record(size_t size, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
  std::string r(size, '\0');
  for (auto [at, v] : bytes) r[at] = static_cast<char>(v);
  return r;
}

// Reads a big-endian 16-bit value at the offset, the byte order of the archive's record count and
// stored lengths; bytes 0x01,0x02 give 258.
uint16_t Be16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                               static_cast<uint8_t>(s[at + 1]));
}

// A set name is "URT" plus the number padded with zeros to five digits (7 gives "URT00007"); the
// temporary name keeps the same digits behind a different three-character prefix.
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

// SetNumberToWrite gives last + 1 and starts again at 1 after 9999 or from a negative number;
// NextSetNumber agrees except where that would be 9999, so after 9998 the set is written as 9999
// but 1 is kept.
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
  // In the header-record case only the first record is cut to 14 bytes, losing its bytes at 20 and
  // 75, while the second, ending in a non-zero byte, is stored whole at 76; in the last case the
  // three bytes "abc", shorter than a record, are dropped.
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
    // Each case is one member whose records must all fit in the single block the next assertions
    // demand; the stamp is 0.
    const EncodedSet set =
        EncodeSet({{"\\DIVEVAVOR\\ZELM\\X.DAT", static_cast<uint16_t>(c.record_size),
                    c.header_record, c.content}},
                  0);
    ASSERT_TRUE(set.ok()) << set.error;
    ASSERT_EQ(set.archive.size(), kBackupBlockSize);
    // Block layout as the loop reads it: a big-endian record count at offset 0, then each record
    // as a big-endian stored length followed by that many bytes, so pos steps over 2 + length each
    // time.
    ASSERT_EQ(Be16(set.archive, 0), c.lengths.size());
    size_t pos = 2;
    for (uint16_t want : c.lengths) {
      EXPECT_EQ(Be16(set.archive, pos), want);
      pos += 2 + want;
    }
    // Decoding goes through the checker's member summary, so each round trip also proves the
    // checker accepts what the encoder wrote; shortened records come back padded with zeros to
    // their full size.
    const SetCheck check = CheckBackupSet(set.header, set.archive);
    ASSERT_TRUE(check.ok()) << check.faults.front();
    EXPECT_EQ(DecodeMember(set.archive, check.members[0]), c.restored);
  }
}

// A member shorter than one record ("short", 5 of 65 bytes) stores no record and takes no block,
// like an empty one; the summaries keep all three members in order, and only the third owns the
// archive's one block.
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
  // Worked sizes: a block with both records needs 2 (count) + 2 + 1529 + 2 + 57856 = 59391 bytes,
  // counting the second record at its full size though it is stored shorter; one more stored byte
  // pushes it into a second block.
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

// The largest accepted record gives the same total as the two-record case above: 2 + 2 + 59387 =
// 59391. One byte more, a record size of 0 and a set with no members are refused, even with empty
// content.
TEST(ArchiveBlocks, RecordSizesThatCannotFitAreRefused) {
  EXPECT_TRUE(EncodeSet({{"\\A", 59387, false, std::string(59387, 'a')}}, 0).ok());
  EXPECT_FALSE(EncodeSet({{"\\A", 59388, false, ""}}, 0).ok());
  EXPECT_FALSE(EncodeSet({{"\\A", 0, false, ""}}, 0).ok());
  EXPECT_FALSE(EncodeSet({}, 0).ok());
}

// Byte 0 of the header holds the member count and bytes 6 and 7 the progress total little-endian;
// the stamp given to EncodeSet, here -7, comes back in the checker's result.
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

// RecordSet advances the number as NextSetNumber does (11 to 12, 9998 to 1), drops history slot 1,
// moves slots 2 to 5 down one and puts the new stamp in slot 5; the raw bytes show the number's
// low byte at offset 0 and slot 5's at offset 20.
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
  // A valid set: the first member's two 65-byte records share one block, the second member is
  // empty and has none. Each case below changes one byte or the length, and its fault text may
  // match any reported fault, not only the first.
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
  // Offsets used below: archive bytes 0 and 1 hold the count (2), bytes 2 and 3 the first stored
  // length, so 0xFF at 0 gives a count far past the block, 0 at 1 a count of zero, 66 at 3 a
  // length above 65; 8+48+1 is the second entry's path length, 8+46 the first entry's block count,
  // whose true total is 1.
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
  for (const Case& c : cases) {
    const SetCheck check = CheckBackupSet(c.header, c.archive);
    bool found = false;
    for (const std::string& f : check.faults) found = found || f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(found) << c.fault << "; first fault: "
                       << (check.faults.empty() ? "none" : check.faults.front());
  }
  // The unchanged set must still pass, so every fault above comes from its single change.
  EXPECT_TRUE(CheckBackupSet(good.header, good.archive).ok());
}

}  // namespace

namespace {

// Damaged sets of every kind: the checker never reads outside its input, and
// every set it accepts decodes to whole records.
TEST(SetChecker, SurvivesDamagedSets) {
  // Three members with different record sizes, the first holding more records than one block can
  // take, give the damage many fields to hit.
  const formats::EncodedSet good =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(65 * 1000, 'k')},
                          {"\\DIVEVAVOR\\ZELM\\ZELMDB.DAT", 76, true, std::string(76 * 3, 'z')},
                          {"\\DIVEVAVOR\\ZELM\\EIN.DAT", 65, false, ""}},
                         0);
  ASSERT_TRUE(good.ok());
  // A fixed seed and a linear congruential step make every run damage the same bytes; the shift
  // drops the low bits, whose cycles are short.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string header = good.header;
    std::string archive = good.archive;
    // Each round changes one to four bytes, in the header a third of the time; a quarter of the
    // picks fall in the first 200 bytes and half of the archive picks in its first 64, where
    // counts, lengths and entries lie.
    for (int k = 0, n = 1 + static_cast<int>(next() % 4); k < n; ++k) {
      std::string& target = next() % 3 == 0 ? header : archive;
      // Damage near the fields that matter more often than elsewhere.
      size_t at = next() % 4 == 0 ? next() % 200 : next() % target.size();
      if (&target == &archive && next() % 2 == 0) at = next() % 64;
      target[at] = static_cast<char>(next());
    }
    // One round in ten also cuts the archive to a random shorter length, possibly empty, so
    // partial blocks and an empty archive are tried.
    if (next() % 10 == 0) archive.resize(next() % archive.size());
    const formats::SetCheck check = formats::CheckBackupSet(header, archive);
    // Only accepted sets are checked further: each member must decode to exactly its record count
    // times its record size.
    if (!check.ok()) continue;
    for (const formats::SetMemberSummary& m : check.members)
      EXPECT_EQ(formats::DecodeMember(archive, m).size(), m.records * m.record_size);
  }
}

}  // namespace
