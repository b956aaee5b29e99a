// Record layouts of the bookkeeping data files in \DIVEVAVOR\ZELM\, as far as
// this program reads or writes them. All integers little-endian, signed in
// two's complement; a short string of room n takes n + 1 bytes.
//
// stamm.dat  one record of 1035 bytes (the master record)
//   off  width  field
//    93  1      BackupReminder   flag
//   118  4 s    StopPoint        check point or error code of the last stop
//   273  1      StopKind         1 journal file, 2 I/O at a check point, 4 internal
//   276  2      StopCode         status or I/O code of the last stop
//   286  1      SoundOn          flag: signal tones are sounded
//   289  1+n    DataVersion      short string ("5.12"), ends before 314
//   314  1      CurrentPeriod    1..31
//   315  30*8   Periods          period k at 315 + 8(k-1): StartDate s32, EndDate s32
//
// kasse.dat  records of 65 bytes, account a is record a - 1
//    36  1      Active           flag
//    37  8 s    OpeningBalance
//    45  4 s    OpeningDate
//    50  8 s    CarriedBalance
//
// rahmen.dat one record of 57856 bytes: four arrays of u16 account numbers
//     0  Groups  [8]              group g at 2(g-1)
//    16  Level2  [8][15]          16 + 30(g-1) + 2(j-1)
//   256  Level3  [8][15][15]      256 + 450(g-1) + 30(j-1) + 2(k-1)
//  3856  Level4  [8][15][15][15]  3856 + 6750(g-1) + 450(j-1) + 30(k-1) + 2(l-1)
//
// zelmdb.dat records of 76 bytes; record 0 is the file header
//     4  1      Kind             only kind 1 counts for balances
//     5  2      Account
//     7  1+8    DateKey          8 decimal digits, key of zelmdb.ix1
//    16  4 s    BookingDate
//    27  8 s    Amount
//    36  1      Direction        flag: true adds, false subtracts
//
// File header (record 0 of zelmdb.dat and the index files); the first 14
// bytes, the rest of the record zero:
//     0  4 s    FreeLink
//     4  4 s    FreeCount        records not in use besides the header
//     8  4 s    RootPage         index files: root page, 0 = empty
//    12  2      RecordSize
//
// Index pages (zelmdb.ix1..3), key length L (8, 7, 14), 5 + 20(L + 9) bytes:
//     0  1      ItemCount        0..20
//     1  4 s    LeftChild        0 on a leaf
//     5 + (i-1)(L+9)  item i:  DataRef s32, RightChild s32, Key (1+L)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/record.h"
#include "base/short_string.h"
#include "formats/installation_layout.h"

namespace formats {

// ---- stamm.dat --------------------------------------------------------------

inline constexpr size_t kMasterRecordSize = 1035;
inline constexpr size_t kDataVersionRoom = 24;  // declared room lies between 4 and 24

class MasterRecordView : public base::Record<kMasterRecordSize> {
 public:
  static constexpr size_t kBackupReminder = 93;
  static constexpr size_t kStopPoint = 118;
  static constexpr size_t kStopKind = 273;
  static constexpr size_t kStopCode = 276;
  static constexpr size_t kSoundOn = 286;
  static constexpr size_t kDataVersion = 289;
  static constexpr size_t kCurrentPeriod = 314;
  static constexpr size_t kPeriods = 315;
  static constexpr int kPeriodCount = 30;

  bool BackupReminder() const { return u8(kBackupReminder) != 0; }
  void SetBackupReminder(bool v) { set_u8(kBackupReminder, v ? 1 : 0); }
  int32_t StopPoint() const { return le32s(kStopPoint); }
  void SetStopPoint(int32_t v) { set_le32s(kStopPoint, v); }
  uint8_t StopKind() const { return u8(kStopKind); }
  void SetStopKind(uint8_t v) { set_u8(kStopKind, v); }
  uint16_t StopCode() const { return le16(kStopCode); }
  void SetStopCode(uint16_t v) { set_le16(kStopCode, v); }
  bool SoundOn() const { return u8(kSoundOn) != 0; }
  void SetSoundOn(bool v) { set_u8(kSoundOn, v ? 1 : 0); }
  // As many characters as the length byte gives (up to the declared room).
  base::ShortString<kDataVersionRoom> DataVersion() const {
    return str<kDataVersionRoom>(kDataVersion);
  }
  // Writes the length byte and the characters only; the bytes behind keep
  // what they held.
  void SetDataVersion(std::string_view v) { set_str<kDataVersionRoom>(kDataVersion, v); }
  uint8_t CurrentPeriod() const { return u8(kCurrentPeriod); }
  void SetCurrentPeriod(uint8_t v) { set_u8(kCurrentPeriod, v); }
  // Periods k = 1..30. CurrentPeriod may hold 31 (or anything a damaged file
  // holds), so a period outside 1..30 is not a programming error: it reads
  // as 0 (no date) and writing it does nothing.
  static constexpr bool ValidPeriod(int k) { return k >= 1 && k <= kPeriodCount; }
  static constexpr size_t PeriodOffset(int k) { return kPeriods + 8 * static_cast<size_t>(k - 1); }
  int32_t PeriodStart(int k) const { return ValidPeriod(k) ? le32s(PeriodOffset(k)) : 0; }
  int32_t PeriodEnd(int k) const { return ValidPeriod(k) ? le32s(PeriodOffset(k) + 4) : 0; }
  void SetPeriod(int k, int32_t start, int32_t end) {
    if (!ValidPeriod(k)) return;
    set_le32s(PeriodOffset(k), start);
    set_le32s(PeriodOffset(k) + 4, end);
  }
};
static_assert(MasterRecordView::kDataVersion + 1 + kDataVersionRoom <=
              MasterRecordView::kCurrentPeriod);
static_assert(MasterRecordView::PeriodOffset(MasterRecordView::kPeriodCount) + 8 <=
              kMasterRecordSize);

// ---- kasse.dat --------------------------------------------------------------

inline constexpr size_t kAccountRecordSize = 65;

class AccountRecordView : public base::Record<kAccountRecordSize> {
 public:
  static constexpr size_t kActive = 36;
  static constexpr size_t kOpeningBalance = 37;
  static constexpr size_t kOpeningDate = 45;
  static constexpr size_t kCarriedBalance = 50;
  bool Active() const { return u8(kActive) != 0; }
  void SetActive(bool v) { set_u8(kActive, v ? 1 : 0); }
  int64_t OpeningBalance() const { return le64s(kOpeningBalance); }
  void SetOpeningBalance(int64_t v) { set_le64s(kOpeningBalance, v); }
  int32_t OpeningDate() const { return le32s(kOpeningDate); }
  void SetOpeningDate(int32_t v) { set_le32s(kOpeningDate, v); }
  int64_t CarriedBalance() const { return le64s(kCarriedBalance); }
  void SetCarriedBalance(int64_t v) { set_le64s(kCarriedBalance, v); }
};
static_assert(AccountRecordView::kCarriedBalance + 8 <= kAccountRecordSize);

// ---- rahmen.dat -------------------------------------------------------------

inline constexpr size_t kFrameRecordSize = 57856;

class FrameRecordView : public base::Record<kFrameRecordSize> {
 public:
  static constexpr size_t kGroups = 0;
  static constexpr size_t kLevel2 = 16;
  static constexpr size_t kLevel3 = 256;
  static constexpr size_t kLevel4 = 3856;
  static constexpr size_t GroupOffset(int g) { return kGroups + 2 * static_cast<size_t>(g - 1); }
  static constexpr size_t Level2Offset(int g, int j) {
    return kLevel2 + 30 * static_cast<size_t>(g - 1) + 2 * static_cast<size_t>(j - 1);
  }
  static constexpr size_t Level3Offset(int g, int j, int k) {
    return kLevel3 + 450 * static_cast<size_t>(g - 1) + 30 * static_cast<size_t>(j - 1) +
           2 * static_cast<size_t>(k - 1);
  }
  static constexpr size_t Level4Offset(int g, int j, int k, int l) {
    return kLevel4 + 6750 * static_cast<size_t>(g - 1) + 450 * static_cast<size_t>(j - 1) +
           30 * static_cast<size_t>(k - 1) + 2 * static_cast<size_t>(l - 1);
  }
  // Indexes: group g = 1..8, then j, k, l = 1..15 on the levels below. An
  // index outside its range names no entry (it would alias a neighbour or lie
  // outside the record): it reads as account 0 (no account) and writing it
  // does nothing, so a walk driven by damaged numbers stays inside the frame.
  static constexpr int kGroupCount = 8;
  static constexpr int kBranchCount = 15;
  static constexpr bool ValidGroup(int g) { return g >= 1 && g <= kGroupCount; }
  static constexpr bool ValidBranch(int j) { return j >= 1 && j <= kBranchCount; }
  uint16_t Group(int g) const { return ValidGroup(g) ? le16(GroupOffset(g)) : 0; }
  uint16_t Level2(int g, int j) const {
    return ValidGroup(g) && ValidBranch(j) ? le16(Level2Offset(g, j)) : 0;
  }
  uint16_t Level3(int g, int j, int k) const {
    return ValidGroup(g) && ValidBranch(j) && ValidBranch(k) ? le16(Level3Offset(g, j, k)) : 0;
  }
  uint16_t Level4(int g, int j, int k, int l) const {
    return ValidGroup(g) && ValidBranch(j) && ValidBranch(k) && ValidBranch(l)
               ? le16(Level4Offset(g, j, k, l))
               : 0;
  }
  void SetGroup(int g, uint16_t a) {
    if (ValidGroup(g)) set_le16(GroupOffset(g), a);
  }
  void SetLevel2(int g, int j, uint16_t a) {
    if (ValidGroup(g) && ValidBranch(j)) set_le16(Level2Offset(g, j), a);
  }
  void SetLevel3(int g, int j, int k, uint16_t a) {
    if (ValidGroup(g) && ValidBranch(j) && ValidBranch(k)) set_le16(Level3Offset(g, j, k), a);
  }
  void SetLevel4(int g, int j, int k, int l, uint16_t a) {
    if (ValidGroup(g) && ValidBranch(j) && ValidBranch(k) && ValidBranch(l))
      set_le16(Level4Offset(g, j, k, l), a);
  }
};
static_assert(FrameRecordView::Level4Offset(8, 15, 15, 15) + 2 == kFrameRecordSize);

// ---- zelmdb.dat -------------------------------------------------------------

inline constexpr size_t kBookingRecordSize = 76;

class BookingRecordView : public base::Record<kBookingRecordSize> {
 public:
  static constexpr size_t kKind = 4;
  static constexpr size_t kAccount = 5;
  static constexpr size_t kDateKey = 7;
  static constexpr size_t kBookingDate = 16;
  static constexpr size_t kAmount = 27;
  static constexpr size_t kDirection = 36;
  uint8_t Kind() const { return u8(kKind); }
  void SetKind(uint8_t v) { set_u8(kKind, v); }
  uint16_t Account() const { return le16(kAccount); }
  void SetAccount(uint16_t v) { set_le16(kAccount, v); }
  base::ShortString<8> DateKey() const { return str<8>(kDateKey); }
  void SetDateKey(std::string_view v) { set_str<8>(kDateKey, v); }
  int32_t BookingDate() const { return le32s(kBookingDate); }
  void SetBookingDate(int32_t v) { set_le32s(kBookingDate, v); }
  int64_t Amount() const { return le64s(kAmount); }
  void SetAmount(int64_t v) { set_le64s(kAmount, v); }
  bool Direction() const { return u8(kDirection) != 0; }
  void SetDirection(bool v) { set_u8(kDirection, v ? 1 : 0); }
};
static_assert(BookingRecordView::kDirection < kBookingRecordSize);

// ---- Files copied whole ------------------------------------------------------------

// Data files whose records this program never reads: backup and restore copy
// them whole, opened with these record sizes.
inline constexpr size_t kPpRecordSize = 1198;        // pp.dat
inline constexpr size_t kIncomeRecordSize = 65;      // ein.dat
inline constexpr size_t kExpenseRecordSize = 65;     // aus.dat
inline constexpr size_t kErrorTextRecordSize = 266;  // errtext.dat

// ---- File header of the journal and its indexes --------------------------------

inline constexpr size_t kFileHeaderSize = 14;

class FileHeaderView : public base::Record<kFileHeaderSize> {
 public:
  int32_t FreeLink() const { return le32s(0); }
  void SetFreeLink(int32_t v) { set_le32s(0, v); }
  int32_t FreeCount() const { return le32s(4); }
  void SetFreeCount(int32_t v) { set_le32s(4, v); }
  int32_t RootPage() const { return le32s(8); }
  void SetRootPage(int32_t v) { set_le32s(8, v); }
  uint16_t RecordSize() const { return le16(12); }
  void SetRecordSize(uint16_t v) { set_le16(12, v); }
};

// Records in use of a file of file_records records whose header says free_count.
inline int64_t RecordsInUse(int64_t file_records, int32_t free_count) {
  return file_records - free_count - 1;
}

// ---- Index pages --------------------------------------------------------------

inline constexpr int kPageItems = 20;
inline constexpr size_t IndexPageSize(size_t key_length) {
  return 5 + 20 * (key_length + 9);
}
static_assert(IndexPageSize(8) == 345 && IndexPageSize(7) == 325 && IndexPageSize(14) == 465);

// Key lengths of the three journal indexes.
inline constexpr size_t kIx1KeyLength = 8;
inline constexpr size_t kIx2KeyLength = 7;
inline constexpr size_t kIx3KeyLength = 14;
// Longest key a page view can carry (the room of a short string).
inline constexpr size_t kMaxIndexKeyLength = 255;
// Longest key of a journal index; pages in memory use this key length for
// every index, so that one page layout serves all of them.
inline constexpr size_t kMaxJournalKeyLength = 14;
inline constexpr size_t kMemoryPageSize = IndexPageSize(kMaxJournalKeyLength);
// Record 0 of an index file is its header, a record of the page size.
inline constexpr size_t IndexHeaderRecordSize(size_t key_length) {
  return IndexPageSize(key_length);
}
// A tree is at most this many pages deep, and pages are numbered 1..32767.
inline constexpr int kMaxIndexDepth = 7;
inline constexpr int32_t kMaxIndexPage = 32767;
// Largest record size of the journal's data file, and the smallest of any
// journal file (the header fields must fit).
inline constexpr size_t kMaxDataRecordSize = 76;
inline constexpr size_t kMinDataRecordSize = kFileHeaderSize;
static_assert(kMemoryPageSize == 465);
static_assert(kBookingRecordSize == kMaxDataRecordSize);

// A view of one index page over its bytes. The page size depends on the key
// length L, so the page is not a fixed-size record: the view works on a byte
// span of at least IndexPageSize(L) bytes (a record buffer or a vector).
// Byte is uint8_t for a writable view, const uint8_t for a read-only one.
// An item number outside 1..20 is a programming error (std::out_of_range,
// as with the record views).
template <class Byte>
class BasicIndexPageView {
  static_assert(std::is_same_v<std::remove_const_t<Byte>, uint8_t>);

 public:
  static constexpr size_t kItemCount = 0;
  static constexpr size_t kLeftChild = 1;
  static constexpr size_t kItems = 5;
  // Offsets inside an item.
  static constexpr size_t kDataRef = 0;
  static constexpr size_t kRightChild = 4;
  static constexpr size_t kKey = 8;

  static constexpr size_t ItemSize(size_t key_length) { return key_length + 9; }
  // Offset of item i (1..20) in a page of key length L.
  static constexpr size_t ItemOffset(size_t key_length, int i) {
    return kItems + static_cast<size_t>(i - 1) * ItemSize(key_length);
  }

  BasicIndexPageView(std::span<Byte> bytes, size_t key_length)
      : bytes_(bytes), key_length_(key_length) {
    if (key_length == 0 || key_length > kMaxIndexKeyLength)
      throw std::out_of_range("index key length");
    if (bytes.size() < IndexPageSize(key_length)) throw std::out_of_range("index page too short");
  }

  size_t KeyLength() const { return key_length_; }
  size_t Size() const { return IndexPageSize(key_length_); }

  uint8_t ItemCount() const { return bytes_[kItemCount]; }
  int32_t LeftChild() const { return static_cast<int32_t>(base::GetLe32(&bytes_[kLeftChild])); }
  int32_t DataRef(int i) const { return static_cast<int32_t>(base::GetLe32(Item(i) + kDataRef)); }
  int32_t RightChild(int i) const {
    return static_cast<int32_t>(base::GetLe32(Item(i) + kRightChild));
  }
  // The key: as many characters as its length byte gives, at most L.
  base::ShortString<kMaxIndexKeyLength> Key(int i) const {
    const Byte* p = Item(i) + kKey;
    const size_t n = std::min<size_t>(p[0], key_length_);
    char chars[kMaxIndexKeyLength];
    for (size_t k = 0; k < n; ++k) chars[k] = static_cast<char>(p[1 + k]);
    return std::string_view(chars, n);
  }

  void SetItemCount(uint8_t n) requires(!std::is_const_v<Byte>) { bytes_[kItemCount] = n; }
  void SetLeftChild(int32_t page) requires(!std::is_const_v<Byte>) {
    base::PutLe32(&bytes_[kLeftChild], static_cast<uint32_t>(page));
  }
  void SetDataRef(int i, int32_t record) requires(!std::is_const_v<Byte>) {
    base::PutLe32(Item(i) + kDataRef, static_cast<uint32_t>(record));
  }
  void SetRightChild(int i, int32_t page) requires(!std::is_const_v<Byte>) {
    base::PutLe32(Item(i) + kRightChild, static_cast<uint32_t>(page));
  }
  // Writes the length byte and the characters (at most L); the bytes behind
  // keep what they held.
  void SetKey(int i, std::string_view key) requires(!std::is_const_v<Byte>) {
    uint8_t* p = Item(i) + kKey;
    const size_t n = std::min(key.size(), key_length_);
    p[0] = static_cast<uint8_t>(n);
    for (size_t k = 0; k < n; ++k) p[1 + k] = static_cast<uint8_t>(key[k]);
  }

 private:
  Byte* Item(int i) const {
    if (i < 1 || i > kPageItems) throw std::out_of_range("index page item");
    return bytes_.data() + ItemOffset(key_length_, i);
  }
  std::span<Byte> bytes_;
  size_t key_length_;
};

using IndexPageView = BasicIndexPageView<uint8_t>;
using ConstIndexPageView = BasicIndexPageView<const uint8_t>;

// One index page with its own bytes (all zero: an empty leaf).
class IndexPage {
 public:
  explicit IndexPage(size_t key_length)
      : key_length_(key_length), bytes_(IndexPageSize(key_length), 0) {}
  size_t KeyLength() const { return key_length_; }
  std::vector<uint8_t>& bytes() { return bytes_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  IndexPageView View() { return IndexPageView(bytes_, key_length_); }
  ConstIndexPageView View() const { return ConstIndexPageView(bytes_, key_length_); }

 private:
  size_t key_length_;
  std::vector<uint8_t> bytes_;
};

// ---- The data files as a whole ---------------------------------------------------

// One bookkeeping data file as backup and restore take it: the record size
// it is opened with, whether record 0 is a file header (the journal and its
// indexes), and whether a backup needs it to exist.
struct DataFileLayout {
  std::string_view name;
  size_t record_size;
  bool header_record;
  bool required;
};

// Every data file, in the order backup and restore walk them. The record
// sizes are those of the layouts above.
inline constexpr DataFileLayout kDataFiles[] = {
    {kMasterFileName, MasterRecordView::kSize, false, true},
    {kPpFileName, kPpRecordSize, false, true},
    {kFrameFileName, FrameRecordView::kSize, false, true},
    {kAccountFileName, AccountRecordView::kSize, false, true},
    {kIncomeFileName, kIncomeRecordSize, false, true},
    {kExpenseFileName, kExpenseRecordSize, false, true},
    {kJournalFileName, BookingRecordView::kSize, true, true},
    {kDateIndexFileName, IndexPageSize(kIx1KeyLength), true, true},
    {kSecondIndexFileName, IndexPageSize(kIx2KeyLength), true, true},
    {kThirdIndexFileName, IndexPageSize(kIx3KeyLength), true, true},
    {kErrorTextFileName, kErrorTextRecordSize, false, false},
};

// The program's table of data files has room for 50 entries; those after
// the files above stay empty. An entry is stored in 17 bytes:
//   off  width  field
//     0  1+12   Name           short string
//    13  2      RecordSize     little-endian
//    15  1      HeaderRecord   flag: record 0 is a header a backup keeps apart
//    16  1      Required       flag: the file must exist when a backup is made
inline constexpr int kDataFileTableSize = 50;
inline constexpr size_t kDataFileNameRoom = 12;
static_assert(std::size(kDataFiles) <= kDataFileTableSize);

class DataFileEntryView : public base::Record<17> {
 public:
  static constexpr size_t kName = 0;
  static constexpr size_t kRecordSize = kName + 1 + kDataFileNameRoom;
  static constexpr size_t kHeaderRecord = 15;
  static constexpr size_t kRequired = 16;

  base::ShortString<kDataFileNameRoom> Name() const { return str<kDataFileNameRoom>(kName); }
  void SetName(std::string_view v) { set_str<kDataFileNameRoom>(kName, v); }
  uint16_t RecordSize() const { return le16(kRecordSize); }
  void SetRecordSize(uint16_t v) { set_le16(kRecordSize, v); }
  uint8_t HeaderRecord() const { return u8(kHeaderRecord); }
  void SetHeaderRecord(uint8_t v) { set_u8(kHeaderRecord, v); }
  uint8_t Required() const { return u8(kRequired); }
  void SetRequired(uint8_t v) { set_u8(kRequired, v); }
};
static_assert(DataFileEntryView::kRecordSize + 2 == DataFileEntryView::kHeaderRecord);
static_assert(DataFileEntryView::kSize == 17);

}  // namespace formats
