// Fuzz target: the journal and its B-tree indexes. Input: four files, each
// but the last preceded by its 4-byte little-endian length: zelmdb.dat,
// zelmdb.ix1, zelmdb.ix2, zelmdb.ix3. With a small master record of version
// "5.0", its accounts and frame beside them in C:\DIVEVAVOR\ZELM, the journal
// is opened and walked by date from the first booking to the last and back,
// the second and third index are walked both ways, and then the conversion
// runs (one pass or per account, chosen by the input's length). A conversion
// that does not complete must leave the master record as it was: the new
// version is written only with all balances. A conversion that reports
// success must have walked a date index that reaches exactly the bookings in
// use (each record once, as many as the journal's header counts), each under
// its own date key, and must leave exactly the balances of the literal walk:
// each account's own walk from the first date key not below period 1's
// start, taken here from a plain reading of the journal in date order
// through the same index.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/state.h"
#include "convert/umsetzrout.h"
#include "convert/zelmdb.h"
#include "formats/datafiles.h"
#include "fuzz/sandbox.h"
#include "runtime/global.h"
#include "tools/lib/journal_gen.h"

namespace {

constexpr size_t kMaxInput = 128 * 1024;
// More than an index of the largest input can hold keys: a walk ends by itself
// (at its end, or in a failure) long before.
constexpr int kMaxSteps = 20000;

using convert::Journal;

const tools::DataFolderFiles& Frame() {
  static const tools::DataFolderFiles files = [] {
    tools::JournalPlan plan = tools::RandomJournal(7, 6, 20);
    plan.version = "5.0";
    return tools::BuildDataFolder(plan);
  }();
  return files;
}

// One booking as the walk by date met it: the key the index gave for it, its
// record number and the record.
struct Reached {
  std::string key;
  int32_t ref = 0;
  formats::BookingRecordView booking;
};

// The journal as a plain walk by date through zelmdb.ix1 reads it, from its
// first key to its last. whole: the walk reached the end of the index
// without a failure of a step or a read.
struct Reading {
  bool whole = false;
  std::vector<Reached> bookings;
};

void WalkByDate(bool forward, Reading* reading) {
  Journal.BookingBuffer.SetDateKey(forward ? "" : "99999999");
  convert::SeekBookingByDate(0);
  bool failed = Journal.JournalStatus != 0;
  int step = 0;
  for (; step < kMaxSteps && Journal.JournalOk && !failed; ++step) {
    Reached r;
    r.key = Journal.BookingBuffer.DateKey().str();
    r.ref = Journal.BookingRef;
    convert::ReadBooking(0);
    failed = Journal.JournalStatus != 0;
    r.booking = Journal.BookingBuffer;
    if (reading != nullptr && !failed) reading->bookings.push_back(r);
    if (forward) {
      convert::NextBookingByDate(0);
    } else {
      convert::PrevBookingByDate(0);
    }
    failed = failed || Journal.JournalStatus != 0;
  }
  if (reading != nullptr) reading->whole = !failed && !Journal.JournalOk && step < kMaxSteps;
}

// What a conversion that reports success must have left in kasse.dat,
// worked out from the plain reading: for every account of the frame the
// literal walk of its own. Empty when the reading does not reach exactly the
// bookings in use, or reaches one under a key other than its date key (no
// conversion may then succeed), or a running total leaves the 64-bit range
// (the conversion must stop there).
std::string ExpectedAccounts(const Reading& reading, const std::string& zelmdb,
                             const tools::DataFolderFiles& frame, std::string& why) {
  if (!reading.whole) {
    why = "the walk of the date index fails";
    return {};
  }
  // The bookings in use by the journal's header.
  formats::FileHeaderView header;
  if (zelmdb.size() < formats::kBookingRecordSize) {
    why = "the journal holds no header";
    return {};
  }
  std::copy_n(zelmdb.begin(), formats::kFileHeaderSize, header.bytes().begin());
  const auto records = static_cast<int64_t>(zelmdb.size() / formats::kBookingRecordSize);
  const int64_t used = formats::RecordsInUse(records, header.FreeCount());
  std::vector<bool> seen(static_cast<size_t>(records), false);
  for (const Reached& r : reading.bookings) {
    if (r.ref < 1 || r.ref >= records || seen[static_cast<size_t>(r.ref)]) {
      why = "the date index names record " + std::to_string(r.ref) +
            ", which is no booking or comes twice";
      return {};
    }
    seen[static_cast<size_t>(r.ref)] = true;
  }
  if (static_cast<int64_t>(reading.bookings.size()) != used) {
    why = "the date index reaches " + std::to_string(reading.bookings.size()) +
          " bookings of the " + std::to_string(used) + " in use";
    return {};
  }
  for (const Reached& r : reading.bookings) {
    if (r.key != r.booking.DateKey().str()) {
      why = "the date index names record " + std::to_string(r.ref) + " under the key \"" + r.key +
            "\", not its date key \"" + r.booking.DateKey().str() + "\"";
      return {};
    }
  }

  formats::MasterRecordView master;
  std::copy_n(frame.stamm.begin(), master.bytes().size(), master.bytes().begin());
  const uint8_t period = master.CurrentPeriod();
  const int32_t balance_date = period == 1 ? master.PeriodStart(1) : master.PeriodEnd(period - 1);
  const std::string start_key = std::to_string(master.PeriodStart(1)).substr(0, 8);
  // Where every account's walk begins: the first key not below the start
  // key, or the last key when there is none.
  size_t start = 0;
  while (start < reading.bookings.size() && reading.bookings[start].key < start_key) ++start;
  if (start == reading.bookings.size() && start > 0) --start;

  std::string kasse = frame.kasse;
  const auto rahmen = std::make_unique<formats::FrameRecordView>();
  std::copy_n(frame.rahmen.begin(), rahmen->bytes().size(), rahmen->bytes().begin());
  for (const uint16_t a : convert::FrameOrder(*rahmen)) {
    const size_t at = (size_t{a} - 1) * formats::kAccountRecordSize;
    if (at + formats::kAccountRecordSize > kasse.size()) {
      why = "account " + std::to_string(a) + " lies beyond kasse.dat";
      return {};
    }
    formats::AccountRecordView account;
    std::copy_n(kasse.begin() + static_cast<std::ptrdiff_t>(at), account.bytes().size(),
                account.bytes().begin());
    int64_t total = 0;
    if (account.Active() && account.OpeningDate() <= balance_date) {
      total = account.OpeningBalance();
      for (size_t i = start; used != 0 && i < reading.bookings.size(); ++i) {
        const formats::BookingRecordView& b = reading.bookings[i].booking;
        if (b.Kind() != 1 || b.Account() != a) continue;
        if (b.BookingDate() > balance_date) break;
        const bool overflow = b.Direction() ? __builtin_add_overflow(total, b.Amount(), &total)
                                            : __builtin_sub_overflow(total, b.Amount(), &total);
        if (overflow) {
          why = "the balance of account " + std::to_string(a) + " leaves the 64-bit range";
          return {};
        }
      }
    }
    account.SetCarriedBalance(total);
    std::copy(account.bytes().begin(), account.bytes().end(),
              kasse.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return kasse;
}

void WalkIndex(convert::IndexFile& x, bool forward) {
  x.PathDepth = 0;
  for (int step = 0; step < kMaxSteps; ++step) {
    int32_t ref = 0;
    convert::IndexKey key;
    if (forward) {
      convert::NextKey(x, ref, key, 0);
    } else {
      convert::PrevKey(x, ref, key, 0);
    }
    if (!Journal.JournalOk) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  static fuzz::Sandbox sandbox({'C'}, "C:\\");
  const std::vector<std::string> files = fuzz::SplitInput(data, size, 4);
  sandbox.Begin();
  const tools::DataFolderFiles& frame = Frame();
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/stamm.dat", frame.stamm);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/kasse.dat", frame.kasse);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/rahmen.dat", frame.rahmen);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.dat", files[0]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix1", files[1]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix2", files[2]);
  sandbox.WriteFile('C', "DIVEVAVOR/ZELM/zelmdb.ix3", files[3]);
  fuzz::LoadGermanCatalog(sandbox, 'C');
  runtime::G.DataDrive = "C:";
  const bool one_pass = size % 2 == 0;
  Reading reading;
  sandbox.RunAnswering(std::string(40, '\n'), [one_pass, &reading] {
    convert::InitJournal();
    convert::OpenJournal();
    if (Journal.JournalOpen) {
      WalkByDate(true, &reading);
      WalkByDate(false, nullptr);
      WalkIndex(Journal.SecondIndex, true);
      WalkIndex(Journal.SecondIndex, false);
      WalkIndex(Journal.ThirdIndex, true);
      WalkIndex(Journal.ThirdIndex, false);
      convert::CloseJournal();
    }
    convert::ResetState();
    convert::Conversion.OnePass = one_pass;
    runtime::G.OperationOk = 7;
    convert::RunConversion(nullptr);
  });
  // A stop recorded in the master record may change it; its version may not.
  const auto version = [](const std::string& stamm) {
    const size_t at = formats::MasterRecordView::kDataVersion;
    return stamm.size() < at ? std::string() : stamm.substr(at, 1 + formats::kDataVersionRoom);
  };
  if (runtime::G.OperationOk != 1 &&
      version(sandbox.ReadFile('C', "DIVEVAVOR/ZELM/stamm.dat")) != version(frame.stamm))
    fuzz::Finding("the version was written although the conversion did not complete");
  if (runtime::G.OperationOk == 1) {
    std::string why;
    const std::string expected = ExpectedAccounts(reading, files[0], frame, why);
    if (expected.empty()) {
      fuzz::Finding("the conversion reported success although " + why);
    } else if (sandbox.ReadFile('C', "DIVEVAVOR/ZELM/kasse.dat") != expected) {
      fuzz::Finding("the conversion reported success with balances other than the literal walk's");
    }
  }
  sandbox.End();
  return 0;
}
