#include "convert/umsetzrout.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "convert/index_ahead.h"
#include "convert/state.h"
#include "convert/zelmdb.h"
#include "platform/errors.h"
#include "platform/typed_file.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "runtime/setup_log.h"

namespace convert {

using runtime::G;

namespace {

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
  friend bool operator<(Wide a, Wide b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
  friend bool operator>(Wide a, Wide b) { return b < a; }
  bool Fits64() const {
    return (hi == 0 && lo <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) ||
           (hi == -1 && lo > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
  }
  int64_t To64() const { return static_cast<int64_t>(lo); }
};

// The signed amount of a booking.
Wide Signed(const formats::BookingRecordView& b) {
  const Wide a = Wide::Of(b.Amount());
  return b.Direction() ? a : -a;
}

ui::Font Arial(int height, ui::Color color) {
  return {.name = "Arial", .height = height, .color = color};
}

// Where the walk through zelmdb.ix1 begins: the decimal text of period 1's
// start date, at most 8 characters.
IndexKey StartKey() {
  const base::ShortString<20> text = runtime::NumToStr(G.MasterRecord.PeriodStart(1), 0);
  return IndexKey(text.view().substr(0, 8));
}

void PutStartKey() {
  Journal.BookingBuffer.SetDateKey(StartKey().view());
}

// A journal failure found by the run itself, reported like the others.
void ReportFailure(int32_t status, int32_t check_point) {
  Journal.JournalStatus = status;
  JournalFailure(check_point);
}

// Reads the record of account a into AccountBuffer; an I/O failure is a
// fatal stop.
void ReadAccount(uint16_t a) {
  Conversion.CurrentAccount = a;
  Conversion.AccountFile.Seek(static_cast<int64_t>(a) - 1);
  runtime::CheckIo(30001);
  Conversion.AccountFile.Read(Conversion.AccountBuffer.data());
  runtime::CheckIo(30002);
}

// Writes CarriedBalance := total into the record of the current account.
// A record that cannot be written stops the run, so that the version is not
// recorded for data whose balances are incomplete.
bool WriteAccount(int64_t total) {
  Conversion.AccountBuffer.SetCarriedBalance(total);
  Conversion.AccountFile.Seek(static_cast<int64_t>(Conversion.CurrentAccount) - 1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  Conversion.AccountFile.Write(Conversion.AccountBuffer.data());
  runtime::StoreIoResult();
  return G.IoStatus == 0;
}

bool Counts() {
  return Conversion.AccountBuffer.Active() &&
         Conversion.AccountBuffer.OpeningDate() <= Conversion.BalanceDate;
}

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
// the walk is expected to mark); the walk then marks, from where the accounts' walks begin, each
// booking an account's own walk would sum (a mark of the record). Only when
// it marked other bookings than those summed, a second pass in record order
// mends the sums. A read of the journal that fails makes the run take the
// bookings in date order instead.

struct AccountWalk {
  // The sum of the amounts added, and of the amounts subtracted (as they
  // stand in the bookings): every running total lies between opening +
  // raised and opening - dropped.
  Wide raised;
  Wide dropped;
  int64_t bookings = 0;  // bookings summed
  bool ended = false;
  bool Counted() const { return bookings > 0; }
  Wide Lowered() const { return -dropped; }
  Wide Sum() const { return raised + -dropped; }
  // Adds the amount of a booking (added when raises, else subtracted) when
  // in is true, and nothing otherwise, without a branch on in or raises:
  // which bookings count, and which way, comes in no order the processor
  // could guess.
  void CountIf(bool in, int64_t amount, bool raises) {
    const uint64_t up = 0 - static_cast<uint64_t>(in && raises);
    const uint64_t down = 0 - static_cast<uint64_t>(in && !raises);
    const auto lo = static_cast<uint64_t>(amount);
    const auto hi = static_cast<uint64_t>(amount < 0 ? -1 : 0);
    raised = raised + Wide{static_cast<int64_t>(hi & up), lo & up};
    dropped = dropped + Wide{static_cast<int64_t>(hi & down), lo & down};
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

  void Resize(size_t n) { words_.assign((n + kPerWord - 1) / kPerWord, 0); }
  size_t size() const { return words_.size() * kPerWord; }
  Class GetClass(size_t r) const { return static_cast<Class>(Nibble(r) & 3u); }
  // The classes of records 8 * i to 8 * i + 7 (the first lowest), four bits
  // each, into a word not set before.
  void PutEight(size_t i, uint32_t classes) { words_[i] = classes; }
  bool Has(size_t r, uint32_t mark) const { return (Nibble(r) & mark) != 0; }
  // Sets mark of record r and tells whether it was set before.
  bool TestAndSet(size_t r, uint32_t mark) {
    uint32_t& w = words_[r / kPerWord];
    const uint32_t bit = mark << Shift(r);
    const bool was = (w & bit) != 0;
    w |= bit;
    return was;
  }
  // Forgets what the walk noted; the classes stay.
  void ClearWalk() {
    for (uint32_t& w : words_) w &= 0x33333333u;
  }
  // The word of record r, whose marks lie at Shift(r).
  uint32_t& WordOf(size_t r) { return words_[r / kPerWord]; }
  static uint32_t Shift(size_t r) { return static_cast<uint32_t>(r % kPerWord * 4); }

 private:
  uint32_t Nibble(size_t r) const { return words_[r / kPerWord] >> Shift(r); }
  // Words, not bytes: a store of a byte may change any variable as far as
  // the compiler knows, which would keep the walk's counters in memory.
  std::vector<uint32_t> words_;
};

}  // namespace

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
    AccountWalk& a = accounts[account];
    Wide& side = raises ? a.raised : a.dropped;
    side = side + Wide::Of(amount);
    ++a.bookings;
  }
  void MakeRoom(uint16_t account) {
    if (account >= accounts.size()) accounts.resize(size_t{account} + 1);
  }
  // Takes back what Count added.
  void Uncount(uint16_t account, int64_t amount, bool raises) {
    AccountWalk& a = accounts[account];
    Wide& side = raises ? a.raised : a.dropped;
    side = side + -Wide::Of(amount);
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
    marks.TestAndSet(r, Taken(r, marks.GetClass(r)));
  }
  // What Take notes of record r of class c (scanned): kSums when an
  // account's own walk sums it, else nothing; the counters and the walks
  // that ended as they change.
  uint32_t Taken(size_t r, Class c) {
    if (c == Class::kOther) return 0;
    if (account_of.empty()) {
      if (c == Class::kLate) {
        late_met = true;
        return 0;
      }
      if (late_met) {
        needs_accounts = true;
        return 0;
      }
    } else {
      const uint16_t a = account_of[r];
      if (ended_accounts.Get(a)) return 0;
      if (c == Class::kLate) {
        ended_accounts.Set(a);
        return 0;
      }
    }
    ++marked;
    marked_expected += c == Class::kExpected;
    return RecordMarks::kSums;
  }
};

namespace {

// Reads the journal's records in order, a block at a time into one buffer
// (scratch when it is large enough, else one of its own), and hands each
// block to visit (the number of its first record, its bytes, its records).
// False when a read failed.
template <class Visit>
bool ScanJournal(Visit visit, std::span<uint8_t> scratch = {}) {
  constexpr uint32_t kBlockRecords = 2048;
  const size_t size = formats::kBookingRecordSize;
  std::vector<uint8_t> own;
  std::span<uint8_t> block = scratch;
  if (block.size() < kBlockRecords * size) {
    own.resize(kBlockRecords * size);
    block = own;
  }
  platform::TypedFile& f = Journal.JournalData.File;
  const int64_t total = Journal.JournalData.RecordTotal;
  f.Seek(0);
  if (platform::IoResult() != 0) return false;
  for (int64_t at = 0; at < total;) {
    const uint32_t want = static_cast<uint32_t>(std::min<int64_t>(kBlockRecords, total - at));
    uint32_t done = 0;
    f.BlockRead(block.data(), want, &done);
    if (platform::IoResult() != 0 || done != want) return false;
    visit(static_cast<size_t>(at), static_cast<const uint8_t*>(block.data()), want);
    at += want;
  }
  return true;
}

// Each record of a block read by ScanJournal: visit(record number, bytes).
template <class Visit>
bool ScanRecords(Visit visit) {
  return ScanJournal([&](size_t first, const uint8_t* bytes, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) visit(first + k, bytes + k * formats::kBookingRecordSize);
  });
}

// The fields of a booking record.
struct BookingFields {
  uint8_t kind;
  uint16_t account;
  int32_t date;
  int64_t amount;
  bool direction;
};

BookingFields Fields(const uint8_t* b) {
  using V = formats::BookingRecordView;
  return {b[V::kKind], base::GetLe16(b + V::kAccount),
          static_cast<int32_t>(base::GetLe32(b + V::kBookingDate)),
          static_cast<int64_t>(base::GetLe64(b + V::kAmount)), b[V::kDirection] != 0};
}

// The pass over the journal before the walk of the whole index: what Take
// needs of every record, its blocks read into scratch when it is large
// enough. A read that fails leaves scanned false.
void ScanBeforeWalk(SharedWalk& w, std::span<uint8_t> scratch) {
  const size_t n = static_cast<size_t>(std::max(Journal.JournalData.RecordTotal, 0));
  w.marks.Resize(n);
  w.account_of.clear();
  w.ended_accounts.Resize(65536);
  const int32_t start = G.MasterRecord.PeriodStart(1);
  const int32_t balance = Conversion.BalanceDate;
  int64_t expected = 0;
  // Blocks begin at a multiple of eight records: their classes fill whole
  // words. The dates of a journal come in no order the processor could
  // guess, so a booking's class and its share of its account's sums are
  // computed without a branch on them.
  AccountWalk* accounts = w.accounts.data();
  size_t room = w.accounts.size();
  w.scanned = ScanJournal(
      [&](size_t first, const uint8_t* bytes, uint32_t count) {
        uint32_t eight = 0;
        for (uint32_t k = 0; k < count; ++k, bytes += formats::kBookingRecordSize) {
          const BookingFields b = Fields(bytes);
          if (b.kind == 1) {
            const bool late = b.date > balance;
            const bool in_period = !late && b.date >= start;
            eight |= static_cast<uint32_t>(1 + int{in_period} + 2 * int{late}) << (k % 8 * 4);
            if (b.account >= room) {
              w.MakeRoom(b.account);
              accounts = w.accounts.data();
              room = w.accounts.size();
            }
            accounts[b.account].CountIf(in_period, b.amount, b.direction);
            expected += in_period;
          }
          if (k % 8 == 7 || k + 1 == count) {
            w.marks.PutEight((first + k) / RecordMarks::kPerWord, eight);
            eight = 0;
          }
        }
      },
      scratch);
  w.expected_total = expected;
}

// The sums of the bookings the walk marked, in one pass in record order.
// False when a read failed.
bool SumMarked(SharedWalk& w) {
  if (!w.scanned) return false;
  if (w.marked != w.expected_total || w.marked_expected != w.expected_total) {
    // The walk marked other bookings than the pass expected (an index whose
    // keys are not the bookings' dates, an account's walk ended before some
    // of its bookings up to the balance date, no key from period 1's start
    // on): a second pass in record order adds the marked ones not expected
    // and takes out again the expected ones not marked.
    const bool read = ScanRecords([&](size_t r, const uint8_t* bytes) {
      const Class c = w.marks.GetClass(r);
      if (c == Class::kOther || c == Class::kLate) return;
      const bool marked = w.marks.Has(r, RecordMarks::kSums);
      if (marked == (c == Class::kExpected)) return;
      const BookingFields b = Fields(bytes);
      if (marked) {
        w.Count(b.account, b.amount, b.direction);
      } else {
        w.Uncount(b.account, b.amount, b.direction);
      }
    });
    if (!read) return false;
  }
  for (size_t a = 0; a < w.accounts.size(); ++a) {
    w.accounts[a].ended = w.ended_accounts.Get(a);
  }
  return true;
}

// The walk taking the bookings in date order.
void WalkByDates(SharedWalk& w) {
  w.accounts.resize(65536);
  PutStartKey();
  SeekBookingByDate(0);
  if (Journal.JournalStatus != 0 || !Journal.JournalOk) return w.Fail(30001);
  while (Journal.JournalOk) {
    ReadBooking(0);
    if (Journal.JournalStatus != 0) return w.Fail(30002);
    const formats::BookingRecordView& b = Journal.BookingBuffer;
    if (b.Kind() == 1) {
      AccountWalk& a = w.accounts[b.Account()];
      if (!a.ended) {
        if (b.BookingDate() > Conversion.BalanceDate) {
          a.ended = true;
        } else {
          w.Count(b.Account(), b.Amount(), b.Direction());
        }
      }
    }
    NextBookingByDate(0);
    if (Journal.JournalStatus != 0) return w.Fail(30003);
  }
}

void WalkOnce() {
  if (!SumMarked(*Conversion.Walk)) {
    // A read that failed: the walk in date order meets the same journal one
    // booking at a time.
    auto by_dates = std::make_shared<SharedWalk>();
    WalkByDates(*by_dates);
    Conversion.Walk = std::move(by_dates);
  }
  Conversion.Walk->walked = true;
}

bool RecomputeFromWalk(uint16_t a) {
  ReadAccount(a);
  int64_t total = 0;
  if (Counts()) {
    const int64_t opening = Conversion.AccountBuffer.OpeningBalance();
    total = opening;
    if (UsedRecords() != 0) {
      if (!Conversion.Walk->walked) WalkOnce();
      static const AccountWalk kNone;
      const AccountWalk& w =
          a < Conversion.Walk->accounts.size() ? Conversion.Walk->accounts[a] : kNone;
      const Wide base = Wide::Of(opening);
      // A running total might leave the 64-bit range: the account's own
      // walk tells where, exactly as it would have.
      if (w.Counted() && (!(base + w.raised).Fits64() || !(base + w.Lowered()).Fits64()))
        return RecomputeAccount(a);
      if (Conversion.Walk->failed && !w.ended) {
        ReportFailure(Conversion.Walk->status, Conversion.Walk->check_point);
        return false;
      }
      total = (base + w.Sum()).To64();
    }
  }
  return WriteAccount(total);
}

// ---- The walk reaches every booking in use ---------------------------------------------
//
// Every balance is summed from the bookings that the walk through zelmdb.ix1
// reaches. An index that reaches fewer (its header's root naming one of its
// leaves, a subtree cut off), reaches one twice or names a record beyond the
// journal gives balances that look right and are not. So before the first
// balance is written, the whole index is walked from its first key to its
// last: every data reference must name a record of the journal (1 up to its
// last record), none may come twice, and as many must come as the journal's
// header counts bookings in use. A failure of the walk itself is reported
// where it happens, at 30001 for the first key and 30003 for a step; a walk
// that does not reach exactly the bookings in use is reported with
// kWalkMissesBookings, at 30001 when the index holds no key at all. False
// after the report. With walk, every data reference from where every
// account's own walk would begin is handed to walk->Take in walk order: from
// the first key not below period 1's start, or the last key alone when there
// is none (as SeekBookingByDate finds it in an index whose keys ascend).
// The walk straight from the pages read ahead (WalkSoundIndex), with the
// same checks of the references: true when every check held and the walk
// reached exactly the bookings in use, with what it found handed to walk.
// False when anything did not hold; nothing is reported then, and the walk
// by NextKey finds and reports it.
struct QuickWalk {
  SharedWalk* walk = nullptr;
  IndexKey start_key;
  int32_t total = 0;
  int64_t used = 0;
  int64_t count = 0;
  bool from_start = false;
  int32_t last_ref = 0;

  // Take of the walk, on the marks of the record at hand: one place in
  // memory per step.
  bool Visit(std::string_view key, int32_t ref) {
    if (ref < 1 || ref >= total || count >= used) return false;
    const auto r = static_cast<size_t>(ref);
    uint32_t& word = walk->marks.WordOf(r);
    const uint32_t shift = RecordMarks::Shift(r);
    const uint32_t marks = word >> shift;
    if ((marks & RecordMarks::kReached) != 0) return false;
    uint32_t noted = RecordMarks::kReached;
    if (!from_start && base::CompareBytes(key, start_key.view()) >= 0) from_start = true;
    if (!from_start) {
      last_ref = ref;
    } else if (walk->scanned) {
      noted |= walk->Taken(r, static_cast<Class>(marks & 3u));
    }
    word |= noted << shift;
    ++count;
    return true;
  }
};

bool WalkSoundIndexOnce(SharedWalk& walk) {
  QuickWalk q;
  q.walk = &walk;
  q.start_key = StartKey();
  q.total = std::max(Journal.JournalData.RecordTotal, 0);
  q.used = UsedRecords();
  if (walk.marks.size() < static_cast<size_t>(q.total)) return false;
  const bool ok = WalkSoundIndex(Journal.DateIndex, q) && q.count == q.used;
  Journal.DateIndex.PathDepth = 0;
  Journal.DateIndex.HasLast = false;
  if (!ok) return false;
  if (!q.from_start && q.count > 0) walk.Take(q.last_ref);
  Journal.JournalStatus = 0;
  Journal.JournalOk = false;
  return true;
}

bool WalkIndex(SharedWalk* walk) {
  if (walk != nullptr) {
    // Most indexes are sound: walked straight from the pages read ahead.
    // Otherwise the walk below starts afresh and reports what it finds.
    if (WalkSoundIndexOnce(*walk)) return true;
    walk->ClearMarks();
  }
  IndexFile& x = Journal.DateIndex;
  const IndexKey start_key = StartKey();
  bool from_start = false;
  int32_t last_ref = 0;
  const int32_t total = std::max(Journal.JournalData.RecordTotal, 0);
  const int64_t used = UsedRecords();
  Bits reached;
  reached.Resize(static_cast<size_t>(total));
  int64_t count = 0;
  bool ok = true;
  x.PathDepth = 0;
  for (bool first = true;; first = false) {
    int32_t ref = 0;
    IndexKey key;
    const bool reported_before = Journal.FailureReported;
    NextKey(x, ref, key, first ? 30001 : 30003);
    if (Journal.FailureReported != reported_before || Journal.JournalStatus != 0) {
      ok = false;
      break;
    }
    if (!Journal.JournalOk) break;
    const bool in_journal = ref >= 1 && ref < total;
    if (!in_journal || reached.Get(static_cast<size_t>(ref)) || count >= used) {
      ReportFailure(kWalkMissesBookings, 30003);
      ok = false;
      break;
    }
    reached.Set(static_cast<size_t>(ref));
    if (walk != nullptr) {
      if (!from_start && !(key < start_key)) from_start = true;
      if (from_start) {
        walk->Take(ref);
      } else {
        last_ref = ref;
      }
    }
    ++count;
  }
  if (ok && count != used) {
    ReportFailure(kWalkMissesBookings, count == 0 ? 30001 : 30003);
    ok = false;
  }
  x.PathDepth = 0;
  x.HasLast = false;
  if (ok && walk != nullptr && !from_start && count > 0) walk->Take(last_ref);
  return ok;
}

// The pass before the walk noted no accounts. When the walk met a booking
// dated up to the balance date after one dated later (needs_accounts), the
// accounts are noted in one more pass and the walk is made again with them.
// A read of that pass that fails leaves scanned false: the bookings are then
// taken in date order.
void NoteAccounts(SharedWalk& w) {
  w.account_of.assign(w.marks.size(), 0);
  w.scanned = ScanRecords([&](size_t r, const uint8_t* bytes) {
    if (w.marks.GetClass(r) != Class::kOther) w.account_of[r] = Fields(bytes).account;
  });
}

bool WalkReachesEveryBooking(SharedWalk* walk) {
  const bool ok = WalkIndex(walk);
  if (!ok || walk == nullptr || !walk->needs_accounts) return ok;
  walk->ClearMarks();
  NoteAccounts(*walk);
  if (!walk->scanned) return true;
  return WalkIndex(walk);
}

// Recomputes the balances of every account of the frame; false when the run
// must stop.
bool RecomputeBalances() {
  const uint8_t period = G.MasterRecord.CurrentPeriod();
  Conversion.BalanceDate =
      period == 1 ? G.MasterRecord.PeriodStart(1) : G.MasterRecord.PeriodEnd(period - 1);
  InitJournal();
  OpenJournal();
  if (!Journal.JournalOpen) return false;
  Conversion.AccountFile.Assign(kAccountFileName);
  Conversion.AccountFile.Reset(static_cast<uint32_t>(formats::kAccountRecordSize));
  Conversion.FrameFile.Assign(kFrameFileName);
  Conversion.FrameFile.Reset(static_cast<uint32_t>(formats::kFrameRecordSize));
  runtime::CheckIo(3);
  Conversion.FrameFile.Read(Conversion.FrameBuffer->data());
  runtime::CheckIo(4);

  Conversion.Walk.reset();
  bool ok = false;
  if (Conversion.OnePass) {
    // The journal is read once in record order, the index read ahead, and
    // its walk marks the bookings of the one walk for all accounts.
    Conversion.Walk = std::make_shared<SharedWalk>();
    // The memory of the index's runs serves the pass as its buffer first.
    ReserveIndexReadAhead(Journal.DateIndex);
    ScanBeforeWalk(*Conversion.Walk,
                   {Journal.DateIndex.Image.data(), Journal.DateIndex.Image.size()});
    PreloadIndex(Journal.DateIndex);
    ok = WalkReachesEveryBooking(Conversion.Walk.get());
  } else {
    ok = WalkReachesEveryBooking(nullptr);
  }
  uint32_t recomputed = 0;
  if (ok) {
    for (const uint16_t a : FrameOrder(*Conversion.FrameBuffer)) {
      ok = Conversion.OnePass ? RecomputeFromWalk(a) : RecomputeAccount(a);
      if (!ok) break;
      ++recomputed;
    }
  }
  Conversion.Walk.reset();

  // The balances reach the disk before the version that says they are
  // there is written.
  if (ok) {
    Conversion.AccountFile.Flush();
    runtime::StoreIoResult();
    ok = G.IoStatus == 0;
  }
  Conversion.AccountFile.Close();
  runtime::CloseQuietly(Conversion.FrameFile);
  CloseJournal();
  runtime::Log("Umsetzung: " + std::to_string(recomputed) + " Konten neu berechnet" +
               (ok ? std::string() : ", abgebrochen, Code " + std::to_string(G.IoStatus)));
  return ok;
}

// Copies what the old master file holds behind its first record (nothing,
// as the bookkeeping program writes it) to out, so that the new file carries
// every byte of the old one but the record. False when a read or write
// failed; IoStatus holds the code.
bool CopyMasterTail(platform::TypedFile& out) {
  G.MasterFile.Assign(kMasterFileName);
  G.MasterFile.Reset(1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) return false;
  const int64_t size = G.MasterFile.FileSize();
  runtime::StoreIoResult();
  const auto record = static_cast<int64_t>(formats::kMasterRecordSize);
  if (G.IoStatus == 0 && size > record) {
    G.MasterFile.Seek(record);
    runtime::StoreIoResult();
    std::array<uint8_t, 4096> buffer{};
    for (int64_t left = size - record; G.IoStatus == 0 && left > 0;) {
      const auto want = static_cast<uint32_t>(std::min<int64_t>(left, buffer.size()));
      G.MasterFile.BlockRead(buffer.data(), want);
      runtime::StoreIoResult();
      if (G.IoStatus != 0) break;
      out.BlockWrite(buffer.data(), want);
      runtime::StoreIoResult();
      left -= want;
    }
  }
  const int32_t status = G.IoStatus;
  runtime::CloseQuietly(G.MasterFile);
  G.IoStatus = status;
  return status == 0;
}

// Replaces stamm.dat by a file that holds MasterRecord: written whole under
// a temporary name, flushed and renamed over the old file, so that a crash
// or a power cut at any moment leaves the old file or the new one, never a
// torn record. False (stamm.dat as it was, no temporary file left) when a
// step failed; IoStatus holds the code.
bool WriteMasterFile() {
  const std::string temporary = runtime::TemporaryName(kMasterFileName);
  platform::TypedFile out;
  out.Assign(temporary);
  out.Rewrite(1);
  runtime::StoreIoResult();
  if (G.IoStatus != 0) {
    runtime::DiscardTemporary(temporary);
    return false;
  }
  out.BlockWrite(G.MasterRecord.data(), static_cast<uint32_t>(formats::kMasterRecordSize));
  runtime::StoreIoResult();
  bool ok = G.IoStatus == 0 && CopyMasterTail(out);
  if (ok) {
    ok = runtime::FinishTemporary(out);
  } else {
    runtime::CloseQuietly(out);
  }
  if (!ok) {
    runtime::DiscardTemporary(temporary);
    return false;
  }
  const bool placed = runtime::PutInPlace(temporary, kMasterFileName);
  platform::DiscardIoResult();
  return placed;
}

}  // namespace

// ---- Window --------------------------------------------------------------------------

Tumsetzroutfrm::Tumsetzroutfrm(ui::Form* owner)
    : ui::Form("Tumsetzroutfrm", "umsetzroutfrm", owner) {
  SetClientSize(536, 348);
  border_style = ui::BorderStyle::Single;
  // No close box and no system menu: the window ends only by its run, never
  // by Alt+F4 or the frame before the data are converted.
  border_icons = ui::BorderIcons::None();
  position = ui::Position::ScreenCenter;
  SetColor(ui::clNavy);

  Label1.SetBounds(112, 136, 322, 72);
  Label1.auto_size = false;
  Label1.alignment = ui::Alignment::Center;
  Label1.layout = ui::Layout::Center;
  Label1.word_wrap = true;
  Label1.SetColor(ui::clNavy);
  Label1.SetFont(Arial(21, ui::clYellow));
  Label1.SetCaption(kConversionText);

  Timer1.SetInterval(1000);
  Timer1.SetEnabled(true);
  Timer1.OnTimer = [this](ui::Timer& t) { Timer1Timer(t); };
  Created();
}

void Tumsetzroutfrm::Timer1Timer(ui::Timer& sender) {
  RunConversion(&sender);
  SetModalResult(ui::mrCancel);
  Close();
}

void ShowConversionWindow(ui::Form& owner) {
  // The outcome is the run's alone: a window that ended before its run (its
  // timer never fired) leaves the data unconverted, and that is no success.
  G.OperationOk = 0;
  auto form = std::make_unique<Tumsetzroutfrm>(&owner);
  form->ShowModal();
  form.reset();
}

// ---- The run ---------------------------------------------------------------------------

std::vector<uint16_t> FrameOrder(const formats::FrameRecordView& frame) {
  std::vector<uint16_t> order;
  for (int g = 1; g <= 8; ++g) {
    if (frame.Group(g) == 0) continue;
    order.push_back(frame.Group(g));
    if (g == 1) continue;
    for (int j = 1; j <= 15; ++j) {
      if (frame.Level2(g, j) == 0) continue;
      order.push_back(frame.Level2(g, j));
      for (int k = 1; k <= 15; ++k) {
        if (frame.Level3(g, j, k) == 0) continue;
        order.push_back(frame.Level3(g, j, k));
        for (int l = 1; l <= 15; ++l) {
          if (frame.Level4(g, j, k, l) != 0) order.push_back(frame.Level4(g, j, k, l));
        }
      }
    }
  }
  return order;
}

bool RecomputeAccount(uint16_t a) {
  PutStartKey();
  ReadAccount(a);
  int64_t total = 0;
  if (Counts()) {
    total = Conversion.AccountBuffer.OpeningBalance();
    if (UsedRecords() != 0) {
      SeekBookingByDate(30001);
      if (Journal.FailureReported) return false;
      while (Journal.JournalOk) {
        ReadBooking(30002);
        if (Journal.FailureReported) return false;
        const formats::BookingRecordView& b = Journal.BookingBuffer;
        if (b.Kind() == 1 && b.Account() == a) {
          if (b.BookingDate() > Conversion.BalanceDate) break;
          const Wide sum = Wide::Of(total) + Signed(b);
          if (!sum.Fits64()) {
            ReportFailure(kTotalOverflow, 30002);
            return false;
          }
          total = sum.To64();
        }
        NextBookingByDate(30003);
        if (Journal.FailureReported) return false;
      }
    }
  }
  return WriteAccount(total);
}

void RunConversion(ui::Timer* timer) {
  G.OperationOk = 0;
  platform::FileMode = 2;
  // A new master file that an interrupted run left unfinished: stamm.dat
  // still holds the record it was to replace, and this run converts again.
  runtime::DiscardTemporary(runtime::TemporaryName(kMasterFileName));
  G.MasterFile.Assign(kMasterFileName);
  G.MasterFile.Reset(static_cast<uint32_t>(formats::kMasterRecordSize));
  runtime::StoreIoResult();
  if (timer != nullptr) timer->SetEnabled(false);
  if (G.IoStatus == 0) {
    // Read into a record of its own: a failed read gives no master record.
    formats::MasterRecordView read;
    G.MasterFile.Read(read.data());
    runtime::StoreIoResult();
    if (G.IoStatus == 0) G.MasterRecord = read;
    // Closed at once: the file is replaced whole at the end of the run, and
    // a file that is open cannot be renamed over on Windows.
    runtime::CloseQuietly(G.MasterFile);
  }

  // Without a master record read whole there is nothing to convert, and
  // nothing may be written back.
  bool proceed = G.IoStatus == 0;
  runtime::Log(proceed ? "Umsetzung: Datenstand " +
                             std::string(G.MasterRecord.DataVersion().view()) + " gefunden"
                       : "Umsetzung: Stammdaten nicht lesbar, Code " + std::to_string(G.IoStatus));
  if (proceed && G.MasterRecord.DataVersion() < formats::kOldestConvertibleDataVersion) {
    ui::MessageBox(kUpdateMissing);
    proceed = false;
  }
  if (proceed && G.MasterRecord.DataVersion() < formats::kBalancesKeptFromDataVersion) {
    const uint8_t period = G.MasterRecord.CurrentPeriod();
    // A period outside 1..31 gives no balance date.
    proceed = period >= 1 && period <= 31 && RecomputeBalances();
    if (proceed) G.MasterRecord.SetBackupReminder(true);
  }
  if (proceed) {
    G.MasterRecord.SetDataVersion(formats::kCurrentDataVersion);
    G.OperationOk = WriteMasterFile() ? 1 : 0;
    runtime::Log(
        G.OperationOk != 0
            ? "Umsetzung: Datenstand " + std::string(formats::kCurrentDataVersion) + " geschrieben"
            : "Umsetzung: Datenstand nicht geschrieben, Code " + std::to_string(G.IoStatus));
  }
}

}  // namespace convert
