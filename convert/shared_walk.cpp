// One walk of the date index for the balances of all accounts
// (shared_walk.h).
#include "convert/shared_walk.h"

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "convert/index_ahead.h"
#include "platform/errors.h"
#include "platform/typed_file.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace convert {

using runtime::G;

IndexKey StartKey() {
  const base::ShortString<20> text = runtime::NumToStr(G.MasterRecord.PeriodStart(1), 0);
  return IndexKey(text.view().substr(0, 8));
}

void PutStartKey() {
  Journal.BookingBuffer.SetDateKey(StartKey().view());
}

void ReportFailure(int32_t status, int32_t check_point) {
  Journal.JournalStatus = status;
  JournalFailure(check_point);
}

KeyMatch MatchDateKey(std::string_view key, int32_t ref, const uint32_t* codes,
                      int32_t check_point) {
  if (codes != nullptr) {
    const uint32_t item = DateCode(key);
    const uint32_t booking = codes[static_cast<size_t>(ref)];
    // Either of eight digits: the codes tell.
    if (item != kNoDateCode || booking != kNoDateCode)
      return item == booking ? KeyMatch::kAgrees : KeyMatch::kDiffers;
  }
  formats::BookingRecordView b;
  GetRecord(Journal.JournalData, ref, b.data(), check_point);
  if (Journal.JournalStatus != 0) return KeyMatch::kUnread;
  return BookingDateKey(b.data()) == key ? KeyMatch::kAgrees : KeyMatch::kDiffers;
}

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

[[gnu::always_inline]] inline BookingFields Fields(const uint8_t* b) {
  using V = formats::BookingRecordView;
  return {b[V::kKind], base::GetLe16(b + V::kAccount),
          static_cast<int32_t>(base::GetLe32(b + V::kBookingDate)),
          static_cast<int64_t>(base::GetLe64(b + V::kAmount)), b[V::kDirection] != 0};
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

// ---- The walk reaches every booking in use ---------------------------------------------
//
// Every balance is summed from the bookings that the walk through zelmdb.ix1
// reaches. An index that reaches fewer (its header's root naming one of its
// leaves, a subtree cut off), reaches one twice or names a record beyond the
// journal gives balances that look right and are not; so does one that
// names a booking under a key other than its date key (the walk then meets
// it at another place among the dates). So before the first balance is
// written, the whole index is walked from its first key to its last: every
// data reference must name a record of the journal (1 up to its last
// record), none may come twice, as many must come as the journal's header
// counts bookings in use, and every item's key must be the date key of the
// booking it names. A failure of the walk itself is reported where it
// happens, at 30001 for the first key and 30003 for a step (a booking that
// cannot be read for its key at 30002); a walk that does not reach exactly
// the bookings in use is reported with kWalkMissesBookings, at 30001 when
// the index holds no key at all; one that does, but under a key other than a
// booking's, with kKeyNotItsBookings at 30003. False after the report. With
// walk, every data reference from where every account's own walk would
// begin is handed to walk->Take in walk order: from the first key not below
// period 1's start, or the last key alone when there is none (as
// SeekBookingByDate finds it in an index whose keys ascend).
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
  // The date codes of the pass, nullptr when it did not read the journal
  // whole.
  const uint32_t* codes = nullptr;
  // The walk meets the records in date order, the codes lie in record
  // order: the code of each record is asked of the memory when the walk
  // reaches it and compared kDelay steps later, when it has come, so that
  // the walk does not wait for it. Whether every key compared so far agrees.
  static constexpr uint32_t kDelay = 64;
  std::array<uint32_t, kDelay> pending_ref{};
  std::array<uint32_t, kDelay> pending_code{};
  uint32_t pending = 0;
  bool keys_agree = true;

  // The marks Visit will look at for record ref, asked of the memory for
  // every item of a leaf before the first is visited.
  void Ahead(int32_t ref) {
    if (ref < 1 || ref >= total) return;
    __builtin_prefetch(&walk->marks.WordOf(static_cast<size_t>(ref)));
  }

  // Compares the key codes of the records reached kDelay steps before
  // (all of those left, at the end).
  void ComparePending(uint32_t slot) {
    keys_agree &= codes[pending_ref[slot]] == pending_code[slot];
  }
  bool KeysAgree() {
    for (uint32_t k = pending > kDelay ? pending - kDelay : 0; k < pending; ++k)
      ComparePending(k % kDelay);
    pending = 0;
    return keys_agree;
  }

  // Take of the walk, on the marks of the record at hand, and the check of
  // its key against the date code the pass noted of it.
  bool Visit(std::string_view key, int32_t ref) {
    if (ref < 1 || ref >= total || count >= used) return false;
    const auto r = static_cast<size_t>(ref);
    uint32_t& word = walk->marks.WordOf(r);
    const uint32_t shift = RecordMarks::Shift(r);
    const uint32_t marks = word >> shift;
    if ((marks & RecordMarks::kReached) != 0) return false;
    const uint32_t code = DateCode(key);
    if (codes == nullptr || code == kNoDateCode) {
      // A key not of eight digits: compared with the booking read.
      if (MatchDateKey(key, ref, codes, 0) != KeyMatch::kAgrees) return false;
    } else {
      __builtin_prefetch(codes + r);
      const uint32_t slot = pending % kDelay;
      if (pending >= kDelay) ComparePending(slot);
      pending_ref[slot] = static_cast<uint32_t>(r);
      pending_code[slot] = code;
      ++pending;
    }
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

// Everything the walk calls is compiled into it (flatten), so that the
// visit's counters, a local object here, live in registers.
[[gnu::flatten]] bool WalkSoundIndexOnce(SharedWalk& walk) {
  QuickWalk q;
  q.walk = &walk;
  q.start_key = StartKey();
  q.total = std::max(Journal.JournalData.RecordTotal, 0);
  q.used = UsedRecords();
  if (walk.marks.size() < static_cast<size_t>(q.total)) return false;
  if (walk.scanned && walk.date_codes.size() >= static_cast<size_t>(q.total))
    q.codes = walk.date_codes.data();
  // A key that is not its booking's: the walk by NextKey finds and reports
  // it.
  const bool ok = WalkSoundIndex(Journal.DateIndex, q) && q.count == q.used &&
                  (q.codes == nullptr || q.KeysAgree());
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
  // Whether every key so far is its booking's date key. A key that is not
  // is reported once the walk has reached the end: an index that does not
  // reach exactly the bookings in use is reported as such first.
  bool keys_agree = true;
  const uint32_t* codes =
      walk != nullptr && walk->scanned && walk->date_codes.size() >= static_cast<size_t>(total)
          ? walk->date_codes.data()
          : nullptr;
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
    if (keys_agree) {
      const KeyMatch m = MatchDateKey(key.view(), ref, codes, 30002);
      if (m == KeyMatch::kUnread) {
        ok = false;
        break;
      }
      keys_agree = m == KeyMatch::kAgrees;
    }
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
  if (ok && !keys_agree) {
    ReportFailure(kKeyNotItsBookings, 30003);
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

}  // namespace

void ScanBeforeWalk(SharedWalk& w, std::span<uint8_t> scratch) {
  const size_t n = static_cast<size_t>(std::max(Journal.JournalData.RecordTotal, 0));
  w.marks.Resize(n);
  w.date_codes.Resize(n);
  uint32_t* codes = w.date_codes.data();
  w.account_of.clear();
  w.ended_accounts.Resize(65536);
  const int32_t start = G.MasterRecord.PeriodStart(1);
  const int32_t balance = Conversion.BalanceDate;
  int64_t expected = 0;
  // Blocks begin at a multiple of eight records: their classes fill whole
  // words. The dates of a journal come in no order the processor could
  // guess, nor do the records of other kinds among the bookings, so a
  // record's class and its share of its account's sums are computed without
  // a branch on them; a record of another kind counts nothing, to account 0.
  // What the loop changes lives in its own variables, which a store to the
  // sums cannot touch as far as the compiler knows.
  w.scanned = ScanJournal(
      [&](size_t first, const uint8_t* bytes, uint32_t count) {
        AccountWalk* accounts = w.accounts.data();
        size_t room = w.accounts.size();
        int64_t in_block = 0;
        uint32_t eight = 0;
        for (uint32_t k = 0; k < count; ++k, bytes += formats::kBookingRecordSize) {
          codes[first + k] = BookingDateCode(bytes);
          const BookingFields b = Fields(bytes);
          const uint32_t booking = b.kind == 1 ? 1u : 0u;
          const uint32_t late = booking & static_cast<uint32_t>(b.date > balance);
          const uint32_t in_period = booking & (late ^ 1u) & static_cast<uint32_t>(b.date >= start);
          const auto account = static_cast<uint16_t>(b.account & (0u - booking));
          eight |= (booking + in_period + 2 * late) << (k % 8 * 4);
          if (account >= room) {
            w.MakeRoom(account);
            accounts = w.accounts.data();
            room = w.accounts.size();
          }
          accounts[account].CountIf(in_period != 0, b.amount, b.direction);
          in_block += in_period;
          if (k % 8 == 7 || k + 1 == count) {
            w.marks.PutEight((first + k) / RecordMarks::kPerWord, eight);
            eight = 0;
          }
        }
        expected += in_block;
      },
      scratch);
  w.expected_total = expected;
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

bool WalkReachesEveryBooking(SharedWalk* walk) {
  const bool ok = WalkIndex(walk);
  if (!ok || walk == nullptr || !walk->needs_accounts) return ok;
  walk->ClearMarks();
  NoteAccounts(*walk);
  if (!walk->scanned) return true;
  return WalkIndex(walk);
}

}  // namespace convert
