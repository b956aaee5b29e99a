// One walk of the date index for the balances of all accounts (used by the
// conversion run, umsetzrout.cpp): the pass over the journal that notes
// each record's class and sums the bookings the walk is expected to mark,
// the walk of the whole index that checks it reaches exactly the bookings in
// use, each under its own date key, and marks what each account's own walk
// would sum, and the mending of the sums where the two differ. Internal to
// the convert layer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "convert/state.h"
#include "convert/zelmdb.h"
#include "formats/datafiles.h"
#include "platform/zeroed_pages.h"

namespace convert {

// A signed 128-bit integer, enough for any sum of 64-bit amounts this
// program meets; used to tell whether a balance leaves the 64-bit range.
struct Wide {
  int64_t hi = 0;
  uint64_t lo = 0;
  static Wide Of(int64_t v) { return Wide{v < 0 ? -1 : 0, static_cast<uint64_t>(v)}; }
  friend Wide operator+(Wide a, Wide b) {
    Wide r;
    const uint64_t carry = __builtin_add_overflow(a.lo, b.lo, &r.lo) ? 1 : 0;
    r.hi = static_cast<int64_t>(static_cast<uint64_t>(a.hi) + static_cast<uint64_t>(b.hi) + carry);
    return r;
  }
  friend Wide operator-(Wide a) {
    Wide r;
    r.lo = ~a.lo + 1;
    r.hi = static_cast<int64_t>(~static_cast<uint64_t>(a.hi) + (r.lo == 0 ? 1 : 0));
    return r;
  }
  bool Fits64() const {
    return (hi == 0 && lo <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) ||
           (hi == -1 && lo > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  }
  int64_t To64() const { return static_cast<int64_t>(lo); }
};

// ---- Date keys ------------------------------------------------------------------
//
// The key of zelmdb.ix1 for a booking is its date key (at most 8
// characters). A date index whose item names a booking of another date key
// (a key changed, two data references exchanged) walks the bookings in an
// order that is not theirs and gives other balances, so the walk of the whole
// index before the first balance checks every item's key against the
// booking it names.

// A date key of eight decimal digits (as every date is) as a number of 32
// bits: the digits four bits each. kNoDateCode for any other key, which no
// eight digits give: two keys whose codes are equal and not kNoDateCode are
// equal, and two whose codes differ and are neither kNoDateCode differ.
// Computed without a branch on the bytes, which come in no order the
// processor could guess.
inline constexpr uint32_t kNoDateCode = 0xFFFFFFFFu;
// The code of eight bytes (chars, in the order of the key), valid when the
// key has eight characters.
[[gnu::always_inline]] inline uint32_t DateCodeOfEight(const void* chars, bool valid) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
  constexpr uint64_t kThrees = 0x3030303030303030u;
  uint64_t v = 0;
  std::memcpy(&v, chars, 8);
  // Every byte 0x30..0x39: its upper half 3, also with 6 added (no byte
  // carries into the next then).
  valid = valid & ((v & kHigh) == kThrees) & (((v + 0x0606060606060606u) & kHigh) == kThrees);
  // The lower halves of the eight bytes, side by side in 32 bits.
  const uint64_t n = v & 0x0F0F0F0F0F0F0F0Fu;
  const auto code = static_cast<uint32_t>(n | (n >> 28));
  return valid ? code : kNoDateCode;
}
[[gnu::always_inline]] inline uint32_t DateCode(std::string_view key) {
  return key.size() == 8 ? DateCodeOfEight(key.data(), true) : kNoDateCode;
}
// The code of the date key of a booking record (its bytes), as the record
// view reads the key: as many characters as its length byte gives, at most
// 8.
[[gnu::always_inline]] inline uint32_t BookingDateCode(const uint8_t* booking) {
  constexpr size_t at = formats::BookingRecordView::kDateKey;
  return DateCodeOfEight(booking + at + 1, booking[at] >= 8);
}

// The date key of a booking record (its bytes), as the record view reads it.
[[gnu::always_inline]] inline std::string_view BookingDateKey(const uint8_t* booking) {
  constexpr size_t at = formats::BookingRecordView::kDateKey;
  const size_t n = std::min<size_t>(booking[at], 8);
  return {reinterpret_cast<const char*>(booking + at + 1), n};
}

// Whether key is the date index's key of record ref of the journal.
// codes: the date codes of the journal's records (DateCodes), or nullptr;
// where they do not tell (no codes, or a key not of eight digits) the
// booking is read, a failure reported with check_point (0: none).
enum class KeyMatch { kAgrees, kDiffers, kUnread };
KeyMatch MatchDateKey(std::string_view key, int32_t ref, const uint32_t* codes,
                      int32_t check_point);

// Per record of the journal, the date code of its date key: the pass over
// the journal notes it, and the walk of the whole index compares each
// item's key with it, without reading the booking again. Four bytes a
// record, from the system already clear.
class DateCodes {
 public:
  void Resize(size_t n) { pages_ = platform::ZeroedPages(n * sizeof(uint32_t)); }
  uint32_t* data() { return reinterpret_cast<uint32_t*>(pages_.data()); }
  size_t size() const { return pages_.size() / sizeof(uint32_t); }

 private:
  platform::ZeroedPages pages_;
};

// Where the walk through zelmdb.ix1 begins: the decimal text of period 1's
// start date, at most 8 characters.
IndexKey StartKey();
// StartKey as the date key of BookingBuffer, where SeekBookingByDate looks.
void PutStartKey();
// A journal failure found by the run itself, reported like the others.
void ReportFailure(int32_t status, int32_t check_point);

// ---- One walk for all accounts -----------------------------------------------------
//
// Every account's own walk starts at the same booking and reads the same
// bookings in the same order; it only ends at a different place (its first
// booking dated after the balance date). So one walk to the end of the index
// can keep, per account, what its own walk would have summed, and whether its
// walk would have ended before a failure of the journal.
//
// The walk of the whole index that comes before the first balance
// (WalkReachesEveryBooking) does it: a pass over the journal in record order
// before it notes the class of every record (not a booking, dated before
// period 1's start, up to the balance date, after it), and sums per account
// every booking dated from period 1's start up to the balance date (those
// the walk is expected to mark); the walk then marks, from where the
// accounts' walks begin, each booking an account's own walk would sum (a
// mark of the record). Only when it marked other bookings than those
// summed, a second pass in record order mends the sums. A read of the
// journal that fails makes the run take the bookings in date order instead.

// A booking's amount as it changes its account's balance: the amount when
// raises, else its negation (2^63 for the smallest amount subtracted), and
// the size of the amount; each as 128 bits, the parts of all ones when mask
// is all ones and 0 when it is 0, without a branch.
struct AmountParts {
  Wide change;
  Wide size;
};
inline AmountParts PartsOf(int64_t amount, bool raises, uint64_t mask = ~uint64_t{0}) {
  const uint64_t lower = 0 - static_cast<uint64_t>(!raises);
  const auto a = static_cast<uint64_t>(amount);
  const uint64_t negative = 0 - static_cast<uint64_t>(amount < 0);
  const uint64_t positive = 0 - static_cast<uint64_t>(amount > 0);
  const uint64_t lo = (a ^ lower) - lower;
  const uint64_t hi = (negative & ~lower) | (positive & lower);
  const uint64_t size = (a ^ negative) - negative;
  return {Wide{static_cast<int64_t>(hi & mask), lo & mask}, Wide{0, size & mask}};
}

struct AccountWalk {
  // The sum of the changes the bookings make, and the sum of the sizes of
  // their amounts: every running total lies within opening - magnitude and
  // opening + magnitude, whatever the signs of the amounts.
  Wide sum;
  Wide magnitude;
  int64_t bookings = 0;  // bookings summed
  bool ended = false;
  bool Counted() const { return bookings > 0; }
  // Adds the change of a booking (its amount added when raises, else
  // subtracted) when in is true, and nothing otherwise, without a branch on
  // in or raises: which bookings count, and which way, comes in no order the
  // processor could guess.
  void CountIf(bool in, int64_t amount, bool raises) {
    const AmountParts p = PartsOf(amount, raises, 0 - static_cast<uint64_t>(in));
    sum = sum + p.change;
    magnitude = magnitude + p.size;
    bookings += in;
  }
};

// One bit per number.
class Bits {
 public:
  void Resize(size_t n) { words_.assign((n + 63) / 64, 0); }
  bool Get(size_t i) const { return ((words_[i / 64] >> (i % 64)) & 1u) != 0; }
  void Set(size_t i) { words_[i / 64] |= uint64_t{1} << (i % 64); }

 private:
  std::vector<uint64_t> words_;
};

// What the pass over the journal finds of each record (its class), and
// what the walk notes of it, in four bits: the walk meets the records in
// date order, so each of its steps costs a place in memory, and eight
// records to a word, all a step looks at in one place, keep these places few
// and close together (in the processor's cache for journals of several
// hundred thousand bookings).
enum class Class : uint8_t {
  kOther = 0,     // not a booking of kind 1
  kEarly = 1,     // a booking dated before period 1's start
  kExpected = 2,  // dated from period 1's start up to the balance date
  kLate = 3,      // dated after the balance date
};

class RecordMarks {
 public:
  static constexpr uint32_t kReached = 4;  // the walk reached the record
  static constexpr uint32_t kSums = 8;     // an account's own walk sums it
  static constexpr size_t kPerWord = 8;

  // Room for n records, every bit clear.
  void Resize(size_t n) {
    count_ = (n + kPerWord - 1) / kPerWord;
    pages_ = platform::ZeroedPages(count_ * sizeof(uint32_t));
  }
  size_t size() const { return count_ * kPerWord; }
  Class GetClass(size_t r) const { return static_cast<Class>(Nibble(r) & 3u); }
  // The classes of records 8 * i to 8 * i + 7 (the first lowest), four bits
  // each, into a word not set before.
  void PutEight(size_t i, uint32_t classes) { Words()[i] = classes; }
  bool Has(size_t r, uint32_t mark) const { return (Nibble(r) & mark) != 0; }
  // Sets mark of record r.
  void Set(size_t r, uint32_t mark) { WordOf(r) |= mark << Shift(r); }
  // Forgets what the walk noted; the classes stay.
  void ClearWalk() {
    uint32_t* words = Words();
    for (size_t i = 0; i < count_; ++i) words[i] &= 0x33333333u;
  }
  // The word of record r, whose marks lie at Shift(r).
  uint32_t& WordOf(size_t r) { return Words()[r / kPerWord]; }
  static uint32_t Shift(size_t r) { return static_cast<uint32_t>(r % kPerWord * 4); }

 private:
  uint32_t Nibble(size_t r) const { return Words()[r / kPerWord] >> Shift(r); }
  // Words, not bytes: a store of a byte may change any variable as far as
  // the compiler knows, which would keep the walk's counters in memory.
  // Taken from the system already clear, in large pages where it can (a
  // journal of 600,000 bookings needs 300 KB).
  uint32_t* Words() { return reinterpret_cast<uint32_t*>(pages_.data()); }
  const uint32_t* Words() const { return reinterpret_cast<const uint32_t*>(pages_.data()); }
  platform::ZeroedPages pages_;
  size_t count_ = 0;
};

struct SharedWalk {
  // Per record: its class, from the pass over the journal before the walk of
  // the whole index; from the walk, whether it reached the record (kReached)
  // and, from where every account's walk begins (the first key not below
  // period 1's start, or the last key when there is none), whether an
  // account's own walk sums it before it ends (kSums). Expected are the
  // bookings dated from period 1's start up to the balance date: those the
  // walk marks when it begins at period 1's start in an index whose keys
  // are the bookings' dates. The pass sums these at once.
  bool scanned = false;  // the pass read the whole journal
  RecordMarks marks;
  // The date code of every record's date key, from the pass; valid when
  // scanned.
  DateCodes date_codes;
  // An account's walk ends at its first booking dated after the balance
  // date. While no booking dated up to it comes after one dated later, no
  // walk has ended before a booking it meets, and the walk needs no
  // accounts: it marks every booking dated up to the balance date. Only when
  // one comes after a later one (an index whose keys are not the bookings'
  // dates; needs_accounts) is the walk made again with the account of every
  // booking (account_of, from one more pass) and the accounts whose walk has
  // ended (ended_accounts, also what accounts[].ended tells then).
  bool late_met = false;
  bool needs_accounts = false;
  std::vector<uint16_t> account_of;
  Bits ended_accounts;
  // The bookings expected (summed by the pass into accounts), how many
  // bookings the walk marked, and how many of those were expected.
  int64_t expected_total = 0;
  int64_t marked = 0;
  int64_t marked_expected = 0;
  bool walked = false;  // accounts holds what the walks found

  bool failed = false;
  int32_t check_point = 0;
  int32_t status = 0;
  std::vector<AccountWalk> accounts;

  void Fail(int32_t point) {
    failed = true;
    check_point = point;
    status = Journal.JournalStatus;
  }
  // Counts the amount of a booking of account (added when raises, else
  // subtracted).
  void Count(uint16_t account, int64_t amount, bool raises) {
    MakeRoom(account);
    accounts[account].CountIf(true, amount, raises);
  }
  void MakeRoom(uint16_t account) {
    if (account >= accounts.size()) accounts.resize(size_t{account} + 1);
  }
  // Takes back what Count added.
  void Uncount(uint16_t account, int64_t amount, bool raises) {
    AccountWalk& a = accounts[account];
    const AmountParts p = PartsOf(amount, raises);
    a.sum = a.sum + -p.change;
    a.magnitude = a.magnitude + -p.size;
    --a.bookings;
  }
  // Forgets what Take and the walk noted.
  void ClearMarks() {
    marks.ClearWalk();
    ended_accounts.Resize(65536);
    late_met = false;
    needs_accounts = false;
    marked = 0;
    marked_expected = 0;
  }
  // The walk reached record ref (within the journal, reached once), at or
  // after where the accounts' walks begin.
  void Take(int32_t ref) {
    if (!scanned) return;
    const auto r = static_cast<size_t>(ref);
    marks.Set(r, Taken(r, marks.GetClass(r)));
  }
  // What Take notes of record r of class c (scanned): kSums when an
  // account's own walk sums it, else nothing; the counters and the walks
  // that ended as they change.
  uint32_t Taken(size_t r, Class c) {
    if (account_of.empty()) {
      // Whether a late booking was met changes once in a walk in date order,
      // and late bookings are rare before it: branches the processor
      // guesses. Records of other kinds come among the bookings in no order
      // it could guess: no branch on them.
      const auto code = static_cast<uint32_t>(c);
      if (late_met) {
        if (code == 1 || code == 2) needs_accounts = true;
        return 0;
      }
      if (c == Class::kLate) {
        late_met = true;
        return 0;
      }
      // code is 0 (another kind), 1 (early) or 2 (expected) here; written
      // as arithmetic, which the compiler keeps free of branches.
      const uint32_t sums = (code + 1) >> 1;
      marked += sums;
      marked_expected += code >> 1;
      return sums * RecordMarks::kSums;
    }
    if (c == Class::kOther) return 0;
    const uint16_t a = account_of[r];
    if (ended_accounts.Get(a)) return 0;
    if (c == Class::kLate) {
      ended_accounts.Set(a);
      return 0;
    }
    ++marked;
    marked_expected += c == Class::kExpected;
    return RecordMarks::kSums;
  }
};

// The pass over the journal before the walk of the whole index: what Take
// needs of every record and the date code of its date key, its blocks read
// into scratch when it is large enough. A read that fails leaves scanned
// false.
void ScanBeforeWalk(SharedWalk& w, std::span<uint8_t> scratch);

// Sums per account what the walk of Conversion.Walk marked; when a read of
// the journal fails, the bookings in date order one at a time instead
// (Conversion.Walk is then replaced). Either way walked is set.
void WalkOnce();

// The walk of the whole date index before the first balance: true when it
// reaches exactly the bookings in use, each under its own date key (with
// walk, what each account's own walk sums is marked there); false after the
// failure is reported.
bool WalkReachesEveryBooking(SharedWalk* walk);

}  // namespace convert
