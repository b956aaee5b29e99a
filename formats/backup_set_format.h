// A backup set: the records of the bookkeeping data files, kept in two files
// in the folder X:\ZEROV-IZIRIDIV of a backup drive, plus the backup-state
// file \DIVEVAVOR\ss.dat beside the installed program that numbers the sets.
//
// Names (formats/installation_layout.h). Set n (0..9999) is called "URT" + n
// with zeros inserted after the prefix up to eight characters (set 12:
// URT00012). Its archive is URT00012.001, its set header URT00012.W01. Set 0
// is the set an installation medium may carry; the backup run numbers its
// sets from 1.
//
// Archive (.001): blocks of exactly 59392 bytes, the blocks of member 1 first,
// then those of member 2, and so on; each member starts a new block, a member
// without records has no block.
//
//   ArchiveBlock
//   off  width  field
//     0  2      record count N, unsigned, BIG-endian
//     2  ...    N stored records back to back: length L (2 bytes, BIG-endian)
//               followed by the first L bytes of the record
//   rest        no meaning
//
//   L is the position of the last non-zero byte (trailing zeros dropped), at
//   least 3; record 0 of a member with the header-record flag is stored with
//   L = 14 whatever its later bytes hold. The reader rebuilds a record as the
//   L bytes followed by zeros up to the record size.
//
//   Filling: before a record is placed at the offset o of its length field,
//   o + 3 + (full record size) > 59392 closes the block and the record opens
//   the next one at offset 2. The test takes the full record size, not L, so
//   a record size above 59387 never fits and is refused.
//
// Set header (.W01): one record of 2408 bytes, little-endian.
//
//   off  width  field
//     0  1      member count (1..50)
//     1  4      stamp, signed
//     5  1      unused
//     6  2      progress total: sum of the members' record counts (an empty
//               member counts 1) div 100, at least 1
//     8  2400   MemberEntry[1..50], 48 bytes each
//
//   MemberEntry i at 8 + 48 (i - 1):
//     0  1      unused
//     1  1+40   path, short string (\DIVEVAVOR\ZELM\STAMM.DAT)
//    42  1      unused
//    43  1      header-record flag
//    44  2      record size
//    46  2      block count of the member
//
// Backup state (\DIVEVAVOR\ss.dat): one record of 24 bytes, little-endian.
//
//   off  width  field
//     0  4      last set number written, 0 when none
//     4  20     stamps of the last five sets, oldest first, 4 bytes each
//
// Unused bytes are written as zero and ignored when read. The archive's
// modification time is the date of the set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/record.h"
#include "formats/datafiles.h"
#include "formats/installation_layout.h"

namespace formats {

inline constexpr size_t kBackupBlockSize = 59392;
// Room of the program's record and block buffers; a block size above it is
// an internal error.
inline constexpr size_t kBackupBufferSize = 64512;
inline constexpr size_t kBlockHeaderSize = 2;      // the record count
inline constexpr size_t kStoredLengthSize = 2;     // the length of a stored record
inline constexpr size_t kMinStoredLength = 3;      // an all-zero record keeps three bytes
inline constexpr size_t kHeaderRecordLength = 14;  // record 0 of a header-record member
// The largest record size for which one record fits a fresh block.
inline constexpr size_t kMaxBackupRecordSize = kBackupBlockSize - kBlockHeaderSize - 3;
static_assert(kMaxBackupRecordSize == 59387);
static_assert(kBackupBlockSize <= kBackupBufferSize);

// The most blocks a member entry can count (its block count is 16 bits): a
// member that needs more cannot go into a set.
inline constexpr uint16_t kMaxMemberBlocks = 0xFFFF;

inline constexpr size_t kSetHeaderSize = 2408;
inline constexpr size_t kMemberEntrySize = 48;
inline constexpr int kMaxSetMembers = 50;
inline constexpr size_t kMemberPathRoom = 40;

inline constexpr size_t kBackupStateSize = 24;
inline constexpr int kStampHistory = 5;

// The set number in the name of a file of a set under prefix (URT, TMP or
// ALT): exactly the prefix, five digits giving 0..9999 and the extension, in
// any case (names compare case-insensitively). -1 for every other name, so
// that a file of someone else's is never taken for one of ours.
constexpr int SetNumberInFileName(std::string_view file_name, std::string_view prefix,
                                  std::string_view extension) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  auto same = [&upper](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (upper(a[i]) != upper(b[i])) return false;
    return true;
  };
  if (file_name.size() != kSetNameLength + extension.size() || prefix.size() + 5 != kSetNameLength)
    return -1;
  if (!same(file_name.substr(0, prefix.size()), prefix) ||
      !same(file_name.substr(kSetNameLength), extension))
    return -1;
  int number = 0;
  for (size_t i = prefix.size(); i < kSetNameLength; ++i) {
    const char c = file_name[i];
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number <= kMaxSetNumber ? number : -1;
}
static_assert(SetNumberInFileName("tmp00012.w01", "TMP", ".W01") == 12);
static_assert(SetNumberInFileName("TMP0012.W01", "TMP", ".W01") == -1);
static_assert(SetNumberInFileName("TMP12345.001", "TMP", ".001") == -1);

// The number of the set that a backup writes when the state says last: one
// more, within 1..9999 (a state from elsewhere beyond the range starts at 1).
constexpr int32_t SetNumberToWrite(int32_t last) {
  return last < 0 || last >= kMaxSetNumber ? 1 : last + 1;
}
// The last set number the state keeps after a set was written over last:
// counted up by one, but from 9998 on reset to 0 first, so that set 9999 is
// followed by set 2 and no name ever needs a fifth digit.
constexpr int32_t NextSetNumber(int32_t last) {
  if (last >= kMaxSetNumber - 1 || last < 0) last = 0;
  return last + 1;
}
static_assert(SetNumberToWrite(9998) == 9999 && NextSetNumber(9998) == 1);
static_assert(SetNumberToWrite(NextSetNumber(9998)) == 2);
// Whether the state's last set number is the one a run leaves when it has
// written set number: the state counts that set as the newest.
constexpr bool StateCountsSet(int32_t last, int number) {
  return number >= 1 && number <= kMaxSetNumber && last == NextSetNumber(number - 1);
}
static_assert(StateCountsSet(12, 12) && !StateCountsSet(11, 12) && StateCountsSet(1, 9999));

// Length of the stored form of a record: its last non-zero byte's 1-based
// position, at least 3; 14 for record 0 of a header-record member.
inline size_t StoredLength(const uint8_t* record, size_t record_size, bool header_record_first) {
  if (header_record_first) return kHeaderRecordLength;
  size_t n = record_size;
  while (n > 0 && record[n - 1] == 0) --n;
  return n < kMinStoredLength ? kMinStoredLength : n;
}

// Whether a record of record_size may be placed with its length field at
// offset position of the current block.
constexpr bool RecordFitsBlock(size_t position, size_t record_size) {
  return position + 3 + record_size <= kBackupBlockSize;
}
static_assert(RecordFitsBlock(kBlockHeaderSize, 57856));
static_assert(RecordFitsBlock(kBlockHeaderSize + 2 + 1529, 57856));
static_assert(!RecordFitsBlock(kBlockHeaderSize + 2 + 1530, 57856));

// The progress total of a set from the sum of its members' record counts
// (empty members counted as 1).
constexpr int32_t ProgressTotalFor(int64_t counted_records) {
  const int64_t t = counted_records / 100;
  return t < 1 ? 1 : static_cast<int32_t>(t > INT32_MAX ? INT32_MAX : t);
}

class SetHeaderView : public base::Record<kSetHeaderSize> {
 public:
  static constexpr size_t kMemberCount = 0;
  static constexpr size_t kStamp = 1;
  static constexpr size_t kProgressTotal = 6;
  static constexpr size_t kEntries = 8;
  // Offsets inside a member entry.
  static constexpr size_t kPath = 1;
  static constexpr size_t kHeaderRecord = 43;
  static constexpr size_t kRecordSize = 44;
  static constexpr size_t kBlockCount = 46;

  uint8_t MemberCount() const { return u8(kMemberCount); }
  void SetMemberCount(uint8_t n) { set_u8(kMemberCount, n); }
  int32_t Stamp() const { return le32s(kStamp); }
  void SetStamp(int32_t v) { set_le32s(kStamp, v); }
  uint16_t ProgressTotal() const { return le16(kProgressTotal); }
  void SetProgressTotal(uint16_t v) { set_le16(kProgressTotal, v); }

  // Member entries, i = 1..50.
  static constexpr size_t EntryOffset(int i) {
    return kEntries + kMemberEntrySize * static_cast<size_t>(i - 1);
  }
  base::ShortString<kMemberPathRoom> MemberPath(int i) const {
    return str<kMemberPathRoom>(EntryOffset(i) + kPath);
  }
  uint8_t MemberHeaderRecord(int i) const { return u8(EntryOffset(i) + kHeaderRecord); }
  uint16_t MemberRecordSize(int i) const { return le16(EntryOffset(i) + kRecordSize); }
  uint16_t MemberBlockCount(int i) const { return le16(EntryOffset(i) + kBlockCount); }
  // Fills entry i; the path is cut to 40 characters and the bytes behind it
  // are zero.
  void SetMember(int i, std::string_view path, uint8_t header_record, uint16_t record_size,
                 uint16_t block_count) {
    const size_t e = EntryOffset(i);
    for (size_t k = 0; k < kMemberEntrySize; ++k) set_u8(e + k, 0);
    set_str<kMemberPathRoom>(e + kPath, path);
    set_u8(e + kHeaderRecord, header_record);
    set_le16(e + kRecordSize, record_size);
    set_le16(e + kBlockCount, block_count);
  }
};
static_assert(SetHeaderView::kPath + 1 + kMemberPathRoom + 1 == SetHeaderView::kHeaderRecord);
static_assert(SetHeaderView::kBlockCount + 2 == kMemberEntrySize);
static_assert(SetHeaderView::EntryOffset(kMaxSetMembers + 1) == kSetHeaderSize);

class BackupStateView : public base::Record<kBackupStateSize> {
 public:
  static constexpr size_t kLastSetNumber = 0;
  static constexpr size_t kStamps = 4;

  int32_t LastSetNumber() const { return le32s(kLastSetNumber); }
  void SetLastSetNumber(int32_t v) { set_le32s(kLastSetNumber, v); }
  // i = 1..5, oldest first.
  int32_t StampHistory(int i) const { return le32s(kStamps + 4 * static_cast<size_t>(i - 1)); }
  void SetStampHistory(int i, int32_t v) { set_le32s(kStamps + 4 * static_cast<size_t>(i - 1), v); }

  // After a set is written: the history moves down by one, the newest stamp
  // goes last, and the set number is counted up (NextSetNumber).
  void RecordSet(int32_t stamp) {
    for (int i = 1; i < kStampHistory; ++i) SetStampHistory(i, StampHistory(i + 1));
    SetStampHistory(kStampHistory, stamp);
    SetLastSetNumber(NextSetNumber(LastSetNumber()));
  }
};
static_assert(BackupStateView::kStamps + 4 * kStampHistory == kBackupStateSize);

// One archive block: the record count (big-endian) and the records placed in
// it so far. The writer of the program and the tools both fill blocks with it.
class ArchiveBlockBuilder {
 public:
  ArchiveBlockBuilder() { Clear(); }

  void Clear() {
    bytes_.fill(0);
    position_ = kBlockHeaderSize;
    count_ = 0;
  }
  bool Empty() const { return position_ == kBlockHeaderSize; }
  bool Fits(size_t record_size) const { return RecordFitsBlock(position_, record_size); }
  // Places a record (record_size bytes at record) in its stored form; the
  // caller has made sure it Fits.
  void Add(const uint8_t* record, size_t record_size, bool header_record_first) {
    const size_t length = StoredLength(record, record_size, header_record_first);
    base::PutBe16(bytes_.data() + position_, static_cast<uint16_t>(length));
    // The bytes beyond the record (a stored length above a tiny record size)
    // stay zero from Clear.
    const size_t copied = length < record_size ? length : record_size;
    std::memcpy(bytes_.data() + position_ + kStoredLengthSize, record, copied);
    position_ += kStoredLengthSize + length;
    ++count_;
    base::PutBe16(bytes_.data(), count_);
  }
  const uint8_t* data() const { return bytes_.data(); }
  size_t position() const { return position_; }
  uint16_t count() const { return count_; }

 private:
  std::array<uint8_t, kBackupBlockSize> bytes_;
  size_t position_ = kBlockHeaderSize;
  uint16_t count_ = 0;
};

// ---- The standard members ---------------------------------------------------

// A data file as a set takes it: name in the data folder, record size,
// whether record 0 is a 14-byte file header, whether a backup fails without it.
struct BackupMemberLayout {
  std::string_view name;
  uint16_t record_size;
  bool header_record;
  bool required;
};
// Set members name files in the data folder.
inline constexpr std::string_view kMemberFolder = kDataFolderPrefix;
// The member that marks the data folder as valid: a restore puts it in place
// last, and a set without it restores no data.
inline constexpr std::string_view kMasterMemberName = kMasterFileName;
// A restore writes each member under its path with this ending first and
// renames it when every member is complete; no member may end so.
inline constexpr std::string_view kRestoreTemporarySuffix = ".$$$";
// The data files of a set, in set order: the data files of
// formats/datafiles.h.
inline constexpr std::array<BackupMemberLayout, std::size(kDataFiles)> kStandardBackupMembers = [] {
  std::array<BackupMemberLayout, std::size(kDataFiles)> members{};
  for (size_t i = 0; i < members.size(); ++i)
    members[i] = {kDataFiles[i].name, static_cast<uint16_t>(kDataFiles[i].record_size),
                  kDataFiles[i].header_record, kDataFiles[i].required};
  return members;
}();
static_assert(kStandardBackupMembers.size() == 11);

}  // namespace formats
