// The conversion run: refusing data older than "5.0", recomputing the
// carried balances of data older than "5.1", recording "5.12"; compared byte
// for byte with an independent model of the balances, in both walk modes.
#include "convert/umsetzrout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <span>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "convert/zelmdb.h"
#include "formats/datafiles.h"
#include "formats/journal_check.h"
#include "platform/directories.h"
#include "platform/faults.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "tests/convert/convert_env.h"

namespace convert_test {
namespace {

using runtime::G;
using tools::GenBooking;
using tools::JournalPlan;

std::string DateText(int32_t d) {
  return std::to_string(d).substr(0, 8);
}

int32_t BalanceDate(const JournalPlan& s) {
  return s.current_period == 1 ? s.periods[0].first : s.periods[s.current_period - 2].second;
}

// The carried balance of account a as a person would work it out from the
// journal: bookings in date order (equal dates by record number), from the
// first date not below period 1's start (or from the last booking when there
// is none), kind 1 of this account, up to its first booking after the
// balance date.
int64_t ModelBalance(const JournalPlan& s, uint16_t a) {
  const tools::GenAccount& acc = s.accounts[a - 1];
  const int32_t bd = BalanceDate(s);
  if (!acc.active || acc.opening_date > bd) return 0;
  int64_t total = acc.opening_balance;
  if (s.bookings.empty()) return total;
  std::vector<size_t> order(s.bookings.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
    return DateText(s.bookings[x].date) < DateText(s.bookings[y].date);
  });
  const std::string start = DateText(s.periods[0].first);
  size_t i = 0;
  while (i < order.size() && DateText(s.bookings[order[i]].date) < start) ++i;
  if (i == order.size()) i = order.size() - 1;
  for (; i < order.size(); ++i) {
    const GenBooking& b = s.bookings[order[i]];
    if (b.kind != 1 || b.account != a) continue;
    if (b.date > bd) break;
    total += b.direction ? b.amount : -b.amount;
  }
  return total;
}

// The files after a recomputing run: every account of the frame (not the
// sub-levels of group 1) with its new balance, the reminder set, "5.12".
tools::DataFolderFiles Converted(JournalPlan s, bool recompute) {
  JournalPlan out = s;
  if (recompute) {
    // Of group 1 only the group's own account; every entry has its parent.
    for (const tools::GenFrameEntry& e : s.frame)
      if (e.g != 1 || e.j == 0)
        out.accounts[e.account - 1].carried_balance = ModelBalance(s, e.account);
    out.backup_reminder = true;
  }
  tools::DataFolderFiles files = tools::BuildDataFolder(out);
  // Only the length byte and four characters of the version change; a longer
  // old text leaves its remaining characters behind.
  formats::MasterRecordView m;
  const std::string old = tools::BuildDataFolder(s).stamm;
  std::copy(old.begin(), old.end(), m.bytes().begin());
  m.bytes()[formats::MasterRecordView::kDataVersion] = 4;
  std::copy_n("5.12", 4, m.bytes().begin() + formats::MasterRecordView::kDataVersion + 1);
  if (recompute) m.bytes()[formats::MasterRecordView::kBackupReminder] = 1;
  files.stamm.assign(m.bytes().begin(), m.bytes().end());
  return files;
}

// Changes the dates of bookings in zelmdb.dat behind its index, which stays
// sound: every fourth record gets one of a few dates before, within and
// after the periods; or (swap_one_pair) the first booking dated before
// period 1 and the first dated in it swap their dates. False when the
// journal has no such pair.
bool ChangeDatesBehindTheIndex(tools::DataFolderFiles& files, uint32_t seed, bool swap_one_pair) {
  using V = formats::BookingRecordView;
  constexpr int32_t kDates[] = {20190301, 20211010, 20991231, 20200815, 20220101};
  constexpr int32_t kPeriodOneStart = 20210101;
  const size_t records = files.zelmdb.size() / formats::kBookingRecordSize;
  auto record = [&](size_t r) { return files.zelmdb.data() + r * formats::kBookingRecordSize; };
  auto date_of = [&](size_t r) {
    uint32_t d = 0;
    for (size_t b = 0; b < 4; ++b)
      d |= uint32_t{static_cast<uint8_t>(record(r)[V::kBookingDate + b])} << (8 * b);
    return static_cast<int32_t>(d);
  };
  auto set_date = [&](size_t r, int32_t date) {
    for (size_t b = 0; b < 4; ++b)
      record(r)[V::kBookingDate + b] =
          static_cast<char>((static_cast<uint32_t>(date) >> (8 * b)) & 0xff);
  };
  if (!swap_one_pair) {
    for (size_t r = 1 + seed % 3; r < records; r += 4)
      set_date(r, kDates[(r + seed) % std::size(kDates)]);
    return records > 8;
  }
  size_t before = 0, after = 0;
  for (size_t r = 1; r < records; ++r) {
    if (record(r)[V::kKind] != 1) continue;
    const int32_t d = date_of(r);
    if (before == 0 && d < kPeriodOneStart) before = r;
    if (after == 0 && d >= kPeriodOneStart && d <= 20211231) after = r;
  }
  if (before == 0 || after == 0) return false;
  const int32_t d = date_of(before);
  set_date(before, date_of(after));
  set_date(after, d);
  return true;
}

JournalPlan Base() {
  JournalPlan s = tools::RandomJournal(11, 24, 160);
  s.page_fill = 3;
  return s;
}

class Conversion : public ConvertTest {
 protected:
  Outcome Convert(bool one_pass) {
    convert::Conversion.OnePass = one_pass;
    G.OperationOk = 7;
    return RunConfirming([] { convert::RunConversion(nullptr); });
  }
  bool ExpectConversionOutcome(const Outcome& o, const std::string& struck,
                               const tools::DataFolderFiles& input,
                               const tools::DataFolderFiles& want);
  // The files of the data folder left under the temporary suffix.
  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(Drive('C') / "DIVEVAVOR/ZELM"))
      if (e.path().filename().string().ends_with(".$$$")) found.push_back(e.path().string());
    return found;
  }
};

TEST_F(Conversion, EachVersionTextGetsItsTreatment) {
  struct Case {
    const char* version;
    enum { kRefused, kRecomputed, kVersionOnly } what;
  } cases[] = {
      {"", Case::kRefused},        {"4.9", Case::kRefused},      {"5", Case::kRefused},
      {"10.0", Case::kRefused},    {"5.0", Case::kRecomputed},   {"5.05", Case::kRecomputed},
      {"5.1", Case::kVersionOnly}, {"5.11", Case::kVersionOnly}, {"5.09999", Case::kRecomputed}};
  for (const Case& c : cases) {
    for (bool one_pass : {true, false}) {
      SCOPED_TRACE(std::string("version '") + c.version + "' one pass " + (one_pass ? "y" : "n"));
      convert::ResetState();
      JournalPlan s = Base();
      s.version = c.version;
      const tools::DataFolderFiles before = tools::BuildDataFolder(s);
      WriteData(before);
      const Outcome o = Convert(one_pass);
      EXPECT_FALSE(o.exited);
      const tools::DataFolderFiles now = ReadAll();
      EXPECT_EQ(o.Saw("UPDATE auf Version 5.0 fehlt, bitte zuerst einspielen"),
                c.what == Case::kRefused);
      if (c.what == Case::kRefused) {
        EXPECT_EQ(G.OperationOk, 0);
        EXPECT_EQ(now.stamm, before.stamm);
        EXPECT_EQ(now.kasse, before.kasse);
      } else {
        EXPECT_EQ(G.OperationOk, 1);
        const tools::DataFolderFiles want = Converted(s, c.what == Case::kRecomputed);
        EXPECT_EQ(now.stamm, want.stamm);
        EXPECT_EQ(now.kasse, want.kasse);
      }
      // The journal is read, never changed.
      EXPECT_EQ(now.zelmdb, before.zelmdb);
      EXPECT_EQ(now.ix1, before.ix1);
      EXPECT_EQ(now.ix3, before.ix3);
      EXPECT_EQ(now.rahmen, before.rahmen);
    }
  }
}

TEST_F(Conversion, BalancesFollowTheJournalInEveryEdgeCase) {
  struct Case {
    const char* what;
    std::function<void(JournalPlan&)> change;
  } cases[] = {
      {"current period 3", [](JournalPlan&) {}},
      {"current period 1: only bookings up to the first day count",
       [](JournalPlan& s) { s.current_period = 1; }},
      {"inactive account",
       [](JournalPlan& s) {
         s.accounts[0].active = false;
         s.accounts[5].active = false;
       }},
      {"opened after the balance date",
       [](JournalPlan& s) { s.accounts[3].opening_date = 20230101; }},
      {"opened on the balance date", [](JournalPlan& s) { s.accounts[3].opening_date = 20221231; }},
      {"accounts below group 1 keep their balance",
       [](JournalPlan& s) {
         s.frame.push_back({1, 15, 15, 15, 2});
       }},
      {"an account twice in the frame",
       [](JournalPlan& s) {
         s.frame.push_back({8, 15, 15, 15, 2});
       }},
      {"no bookings in use", [](JournalPlan& s) { s.bookings.clear(); }},
      {"records not in use behind the bookings", [](JournalPlan& s) { s.free_records = 5; }},
      {"no date at or after the start: the walk begins at the last booking",
       [](JournalPlan& s) {
         for (auto& b : s.bookings) b.date = 20200000 + b.date % 10000;
         s.bookings.push_back({1, 2, 20201231, 5000, true});
       }},
      {"bookings on the balance date count",
       [](JournalPlan& s) {
         s.bookings.push_back({1, 3, 20221231, 1234567, true});
         s.bookings.push_back({1, 3, 20221231, 1000, false});
       }},
      {"a booking of another kind after the balance date does not end the walk",
       [](JournalPlan& s) {
         s.bookings.push_back({2, 4, 20230101, 99, true});
         s.bookings.push_back({1, 4, 20221230, 31, true});
       }},
  };
  for (const Case& c : cases) {
    for (bool one_pass : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (one_pass ? " (one pass)" : " (per account)"));
      convert::ResetState();
      JournalPlan s = Base();
      c.change(s);
      WriteData(tools::BuildDataFolder(s));
      const Outcome o = Convert(one_pass);
      EXPECT_FALSE(o.exited);
      EXPECT_EQ(G.OperationOk, 1);
      const tools::DataFolderFiles want = Converted(s, true);
      const tools::DataFolderFiles now = ReadAll();
      EXPECT_EQ(now.stamm, want.stamm);
      EXPECT_EQ(now.kasse, want.kasse);
      // Account 9 stands only below group 1: its record is left as it was.
      const size_t rec = formats::kAccountRecordSize;
      EXPECT_EQ(now.kasse.substr(8 * rec, rec),
                tools::BuildDataFolder(s).kasse.substr(8 * rec, rec));
    }
  }
}

TEST_F(Conversion, TheWindowHasItsDesignAndRunsOnceAfterASecond) {
  JournalPlan s = Base();
  s.version = "5.11";
  WriteData(tools::BuildDataFolder(s));
  ui::Form* owner = nullptr;
  const Outcome o = RunConfirming([&] {
    ui::Form main("Towner", "owner", nullptr);
    owner = &main;
    convert::ShowConversionWindow(main);
  });
  (void)owner;
  EXPECT_TRUE(o.Saw("Tumsetzroutfrm")) << runtime_test::Dump(o.lines);
  EXPECT_TRUE(o.Saw("QUARTOL wird auf die aktuelle Version umgesetzt, bitte haben Sie Geduld."));
  EXPECT_EQ(G.OperationOk, 1);
  EXPECT_EQ(ReadAll().stamm, Converted(s, false).stamm);
  convert::Tumsetzroutfrm form(nullptr);
  EXPECT_EQ(form.ClientWidth(), 536);
  EXPECT_EQ(form.ClientHeight(), 348);
  EXPECT_EQ(form.Timer1.Interval(), 1000u);
  EXPECT_TRUE(form.Timer1.Enabled());
  EXPECT_EQ(form.Label1.GetFont().height, 21);
  EXPECT_EQ(form.Label1.GetFont().name, "Arial");
  EXPECT_EQ(form.Label1.GetFont().color, ui::clYellow);
}

// The outcome is the run's alone. The installation has set OperationOk
// before it shows the window; a window that ends before its timer fires
// (closed by anything but its run) converted nothing and must not leave that
// 1 behind. The frame has no close box and no system menu.
TEST_F(Conversion, AWindowThatEndsBeforeItsRunLeavesNoSuccess) {
  const tools::DataFolderFiles input = tools::BuildDataFolder(Base());
  WriteData(input);
  G.OperationOk = 1;
  bool closed_early = false;
  bool had_system_menu = true;
  RunConfirming([&] {
    ui::Form main("Towner", "owner", nullptr);
    ui::Timer early(&main, "early");
    early.SetInterval(10);
    early.OnTimer = [&](ui::Timer& t) {
      t.SetEnabled(false);
      ui::Form* top = ui::Screen().ActiveForm();
      if (top == nullptr || top->ClassName() != "Tumsetzroutfrm") return;
      had_system_menu = top->border_icons.system_menu;
      top->SystemClose();  // Alt+F4 or the close box: nothing happens
      if (top->ModalResult() == ui::mrNone) {
        top->Close();
        closed_early = true;
      }
    };
    early.SetEnabled(true);
    convert::ShowConversionWindow(main);
  });
  EXPECT_FALSE(had_system_menu);
  ASSERT_TRUE(closed_early);
  EXPECT_EQ(G.OperationOk, 0);
  const tools::DataFolderFiles now = ReadAll();
  EXPECT_TRUE(now.stamm == input.stamm);
  EXPECT_TRUE(now.kasse == input.kasse);
}

// What a run leaves for comparison: the files, the outcome and the stop
// message shown.
struct RunTrace {
  tools::DataFolderFiles files;
  int ok = 0;
  bool exited = false;
  std::vector<std::string> stops;
  int32_t stop_point = 0;
  int stop_code = 0;
  bool operator==(const RunTrace& o) const = default;
};

class Differential : public Conversion {
 protected:
  RunTrace Trace(const tools::DataFolderFiles& input, bool one_pass) {
    convert::ResetState();
    runtime::G.MasterRecord.clear();
    WriteData(input);
    const Outcome o = Convert(one_pass);
    RunTrace t;
    t.files = ReadAll();
    t.ok = G.OperationOk;
    t.exited = o.exited;
    for (const auto& l : o.lines)
      if (l.find("E9604") != std::string::npos || l.find("E9603") != std::string::npos)
        t.stops.push_back(l);
    t.stop_point = G.MasterRecord.StopPoint();
    t.stop_code = G.MasterRecord.StopCode();
    return t;
  }
};

TEST_F(Differential, OneWalkForAllAccountsGivesWhatEachAccountsOwnWalkGives) {
  int failures_seen = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    JournalPlan s = tools::RandomJournal(seed, 30, 40 + static_cast<int>(seed) * 13);
    s.page_fill = 2 + static_cast<int>(seed % 4);
    s.current_period = static_cast<uint8_t>(1 + seed % 4);
    if (seed % 5 == 0) s.frame.push_back(s.frame[3]);  // an account twice
    if (seed % 7 == 0) {                               // totals beyond 64 bits
      s.bookings.push_back({1, 2, 20210105, INT64_MAX / 2 + 10, true});
      s.bookings.push_back({1, 2, 20210106, INT64_MAX / 2 + 10, true});
      s.bookings.push_back({1, 2, 20210107, INT64_MAX / 2 + 10, false});
    }
    if (seed % 12 == 6) {
      // Account 2 active from 2020 on, so that its walk sums these: a running
      // total beyond 64 bits while the end lies within, below zero by a
      // negative amount added and one subtracted (seed 6), above by two added
      // (seed 18).
      s.accounts[1].active = true;
      s.accounts[1].opening_date = 20200101;
      constexpr int64_t kHalf = INT64_MAX / 2 + (int64_t{1} << 40);
      const bool below = seed == 6;
      s.bookings.push_back({1, 2, 20210105, below ? -kHalf : kHalf, true});
      s.bookings.push_back({1, 2, 20210106, kHalf, !below});
      s.bookings.push_back({1, 2, 20210107, kHalf, below});
    }
    tools::DataFolderFiles input = tools::BuildDataFolder(s);
    // Every third journal is damaged somewhere: a page, a key, a reference.
    const size_t page = formats::IndexPageSize(8);
    const size_t pages = input.ix1.size() / page - 1;
    const size_t at = page * (1 + seed % pages);
    switch (seed % 6) {
      case 1:
        input.ix1[at] = 25;
        break;  // item count
      case 3:
        input.ix1[at + 1] = static_cast<char>(0x7f);
        break;  // child out of range
      case 5:
        input.ix1[at + 5 + 8] = 12;
        break;  // key length byte
      case 4:
        input.ix1[at + 5] = static_cast<char>(0x7e);
        break;  // booking beyond the file
      case 2:   // a booking that the index names twice
        input.ix1.replace(at + 5, 4, std::string("\x01\0\0\0", 4));
        break;
      default:
        break;
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    const RunTrace per_account = Trace(input, false);
    const RunTrace one_walk = Trace(input, true);

    EXPECT_TRUE(per_account == one_walk);
    EXPECT_EQ(per_account.stops, one_walk.stops);
    EXPECT_EQ(per_account.files.kasse, one_walk.files.kasse);
    EXPECT_EQ(per_account.files.stamm, one_walk.files.stamm);
    if (!per_account.stops.empty()) ++failures_seen;
    // A failed run records no version.
    if (per_account.ok == 0) {
      EXPECT_EQ(per_account.files.stamm, input.stamm);
    }
  }
  EXPECT_GE(failures_seen, 4);  // the damage was met, not walked around
}

// A sound index whose keys are not the dates of the bookings they name (the
// bookings' dates changed behind the index): the one walk marks bookings the
// pass did not expect (dated before period 1 under a key after its start)
// and leaves out some it expected (under a key before the start, or after
// a booking of their account dated late under an early key), so the sums
// are mended in a second pass. Swapping the dates of one booking under a key
// before period 1 and one under a key after its start makes as many marked
// as expected, but not the same ones.
TEST_F(Differential, KeysThatAreNotTheBookingsDatesGiveWhatEachAccountsOwnWalkGives) {
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    const bool swap_one_pair = seed % 2 == 0;
    JournalPlan s = tools::RandomJournal(seed, 20, 150 + static_cast<int>(seed) * 7);
    s.current_period = static_cast<uint8_t>(2 + seed % 3);
    tools::DataFolderFiles input = tools::BuildDataFolder(s);
    ASSERT_TRUE(ChangeDatesBehindTheIndex(input, seed, swap_one_pair));
    SCOPED_TRACE("seed " + std::to_string(seed) + (swap_one_pair ? ", one pair swapped" : ""));
    const RunTrace per_account = Trace(input, false);
    const RunTrace one_walk = Trace(input, true);
    EXPECT_TRUE(per_account.stops.empty());
    EXPECT_TRUE(per_account == one_walk);
    EXPECT_EQ(per_account.files.kasse, one_walk.files.kasse);
  }
}

// ---- Bad input ----------------------------------------------------------------------

TEST_F(Conversion, BadDataFilesEndInAClearStopWithTheVersionUnchanged) {
  struct Case {
    const char* what;
    std::function<void(tools::DataFolderFiles&)> damage;
    const char* message;  // transcript text, empty: none
    bool exits;           // a fatal stop ends the process
  } cases[] = {
      {"stamm.dat shorter than one record", [](auto& f) { f.stamm.resize(1000); }, "", false},
      {"kasse.dat missing", [](auto& f) { f.kasse.clear(); }, "E9603    3:  2", true},
      {"rahmen.dat too short", [](auto& f) { f.rahmen.resize(57855); }, "E9603    4:100", true},
      {"account 0 in the frame is empty", [](auto& f) { f.rahmen[2] = 0, f.rahmen[3] = 0; }, "",
       false},
      {"account beyond kasse.dat", [](auto& f) { f.rahmen[2] = 90; }, "E9603 30002:100", true},
      {"current period 0", [](auto& f) { f.stamm[314] = 0; }, "", false},
      {"journal header record size", [](auto& f) { f.zelmdb[12] = 70; }, "E9604T55 2609:1003",
       false},
      {"index header record size", [](auto& f) { f.ix1[12] = 0; }, "E9604T55 2611:1004", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convert::ResetState();
    tools::DataFolderFiles files = tools::BuildDataFolder(Base());
    c.damage(files);
    WriteData(files);
    if (files.kasse.empty()) std::filesystem::remove(Drive('C') / "DIVEVAVOR/ZELM/kasse.dat");
    const Outcome o = Convert(true);
    EXPECT_EQ(o.exited, c.exits) << runtime_test::Dump(o.lines);
    if (*c.message) {
      EXPECT_TRUE(o.Saw(c.message)) << runtime_test::Dump(o.lines);
    }
    const bool account_zero = std::string(c.what).starts_with("account 0");
    EXPECT_EQ(G.OperationOk, account_zero ? 1 : 0);
    if (!account_zero) {
      EXPECT_EQ(ReadData("stamm.dat"), files.stamm);
    }
  }
}

// ---- Indexes that do not reach exactly the bookings in use ------------------------

formats::ConstIndexPageView PageOf(const std::string& ix, int32_t page) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(ix.data());
  return formats::ConstIndexPageView(
      std::span(bytes + PageOffset(8, page), formats::IndexPageSize(8)), 8);
}

int32_t RootOf(const std::string& file) {
  formats::FileHeaderView h;
  std::copy_n(file.begin(), formats::kFileHeaderSize, h.bytes().begin());
  return h.RootPage();
}

void SetHeader(std::string& file, const std::function<void(formats::FileHeaderView&)>& change) {
  formats::FileHeaderView h;
  std::copy_n(file.begin(), formats::kFileHeaderSize, h.bytes().begin());
  change(h);
  std::copy(h.bytes().begin(), h.bytes().end(), file.begin());
}

// The leaf holding the smallest keys (first) or the greatest (last).
int32_t OuterLeaf(const std::string& ix, bool last) {
  int32_t page = RootOf(ix);
  for (;;) {
    const formats::ConstIndexPageView v = PageOf(ix, page);
    const int32_t next = last ? v.RightChild(v.ItemCount()) : v.LeftChild();
    if (next == 0) return page;
    page = next;
  }
}

// The date index of s with the data reference of booking `booking` (record
// booking + 1) changed to ref; the keys stay as they are, so the index is
// well formed and in order.
std::string DateIndexWithReference(const JournalPlan& s, size_t booking, int32_t ref) {
  std::vector<std::pair<std::string, int32_t>> items;
  for (size_t i = 0; i < s.bookings.size(); ++i)
    items.emplace_back(DateText(s.bookings[i].date),
                       i == booking ? ref : static_cast<int32_t>(i + 1));
  return tools::BuildIndexFile(std::move(items), 8, s.page_fill);
}

// A booking of kind 1 of a frame account dated inside period 1: one that
// counts towards a balance when the walk reaches it.
size_t CountingBooking(const JournalPlan& s) {
  for (size_t i = 0; i < s.bookings.size(); ++i) {
    const GenBooking& b = s.bookings[i];
    if (b.kind == 1 && b.account >= 2 && b.account <= 8 && b.date >= s.periods[0].first &&
        b.date <= BalanceDate(s))
      return i;
  }
  return 0;
}

// Every balance is summed from the bookings the walk of zelmdb.ix1 reaches.
// An index that reaches fewer or other bookings than the journal holds in
// use gives balances that look right and are not: the run stops before the
// first balance is written, in both walk modes, with the version unchanged.
TEST_F(Conversion, AnIndexThatDoesNotReachExactlyTheBookingsInUseStopsBeforeAnyBalance) {
  struct Case {
    const char* what;
    std::function<void(const JournalPlan&, tools::DataFolderFiles&)> damage;
    const char* stop;  // the stop message's check point and code
  } cases[] = {
      {"the header's root naming a leaf",
       [](const JournalPlan&, tools::DataFolderFiles& f) {
         const int32_t leaf = OuterLeaf(f.ix1, false);
         SetHeader(f.ix1, [leaf](formats::FileHeaderView& h) { h.SetRootPage(leaf); });
       },
       "T55 30003:1014"},
      {"a data reference reached twice (and a booking never)",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = CountingBooking(s);
         const size_t other = k == 0 ? 1 : 0;
         ASSERT_NE(DateText(s.bookings[k].date), DateText(s.bookings[other].date));
         f.ix1 = DateIndexWithReference(s, k, static_cast<int32_t>(other + 1));
       },
       "T55 30003:1014"},
      {"a data reference beyond the file",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         f.ix1 = DateIndexWithReference(
             s, CountingBooking(s), static_cast<int32_t>(s.bookings.size()) + s.free_records + 1);
       },
       "T55 30003:1014"},
      {"a data reference naming the journal's header",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         f.ix1 = DateIndexWithReference(s, CountingBooking(s), 0);
       },
       "T55 30003:1014"},
      {"the journal's header counting more bookings than the index reaches",
       [](const JournalPlan&, tools::DataFolderFiles& f) {
         SetHeader(f.zelmdb, [](formats::FileHeaderView& h) { h.SetFreeCount(h.FreeCount() - 2); });
       },
       "T55 30003:1014"},
      {"the journal's header counting no bookings in use under a full index",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const auto records = static_cast<int32_t>(f.zelmdb.size() / formats::kBookingRecordSize);
         (void)s;
         SetHeader(f.zelmdb,
                   [records](formats::FileHeaderView& h) { h.SetFreeCount(records - 1); });
       },
       "T55 30003:1014"},
      {"an empty date index beside bookings in use",
       [](const JournalPlan&, tools::DataFolderFiles& f) {
         f.ix1 = tools::BuildIndexFile({}, 8, 3);
       },
       "T55 30001:1014"},
      {"two keys swapped in the leaf of the greatest dates",
       [](const JournalPlan&, tools::DataFolderFiles& f) {
         // Behind the end of most accounts' walks: a walk per account
         // would have written their balances before it met the damage.
         const size_t page = PageOffset(8, OuterLeaf(f.ix1, true));
         const size_t a = page + formats::IndexPageView::ItemOffset(8, 1);
         const size_t b = page + formats::IndexPageView::ItemOffset(8, 2);
         std::swap_ranges(f.ix1.begin() + static_cast<std::ptrdiff_t>(a),
                          f.ix1.begin() + static_cast<std::ptrdiff_t>(a + 17),
                          f.ix1.begin() + static_cast<std::ptrdiff_t>(b));
       },
       "T55 30003:1012"},
  };
  JournalPlan s = Base();
  s.free_records = 3;
  const tools::DataFolderFiles sound = tools::BuildDataFolder(s);
  for (const Case& c : cases) {
    for (bool one_pass : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (one_pass ? " (one pass)" : " (per account)"));
      convert::ResetState();
      runtime::G.MasterRecord.clear();
      tools::DataFolderFiles input = sound;
      c.damage(s, input);
      ASSERT_NE(input, sound);
      WriteData(input);
      const Outcome o = Convert(one_pass);
      EXPECT_FALSE(o.exited);
      EXPECT_TRUE(o.Saw(std::string("E9604") + c.stop)) << runtime_test::Dump(o.lines);
      EXPECT_EQ(G.OperationOk, 0);
      const tools::DataFolderFiles now = ReadAll();
      EXPECT_TRUE(now.kasse == input.kasse) << "a balance was written";
      EXPECT_TRUE(now.stamm == input.stamm) << "the master record was written";
      EXPECT_TRUE(now.zelmdb == input.zelmdb && now.ix1 == input.ix1);
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
  }
  // The same journal, sound, converts in both modes.
  for (bool one_pass : {true, false}) {
    convert::ResetState();
    WriteData(sound);
    Convert(one_pass);
    EXPECT_EQ(G.OperationOk, 1);
    EXPECT_EQ(ReadAll().kasse, Converted(s, true).kasse);
    // In one pass a sound index is walked straight from the pages read
    // ahead, the page cache never asked; each damage above went on to the
    // walk through the cache, which reported it.
    if (one_pass) {
      EXPECT_EQ(convert::Journal.PageVisits, 0);
    }
  }
}

// ---- Date index keys that are not their bookings' ------------------------------------

// The date index of s built from (date key, record number) of every booking
// after change has had its way with them (item i is booking i's); built
// sorted, so the index is well formed and in order whatever the change.
std::string DateIndexOf(
    const JournalPlan& s,
    const std::function<void(std::vector<std::pair<std::string, int32_t>>&)>& change) {
  std::vector<std::pair<std::string, int32_t>> items;
  for (size_t i = 0; i < s.bookings.size(); ++i)
    items.emplace_back(DateText(s.bookings[i].date), static_cast<int32_t>(i + 1));
  change(items);
  return tools::BuildIndexFile(std::move(items), 8, s.page_fill);
}

// Writes key as the date key of booking i (record i + 1) of zelmdb.dat.
void SetBookingDateKey(std::string& zelmdb, size_t booking, std::string_view key) {
  const size_t at =
      (booking + 1) * formats::kBookingRecordSize + formats::BookingRecordView::kDateKey;
  zelmdb[at] = static_cast<char>(key.size());
  std::copy(key.begin(), key.end(), zelmdb.begin() + static_cast<std::ptrdiff_t>(at + 1));
}

// The first booking for which pick is true.
size_t FirstBooking(const JournalPlan& s, const std::function<bool(const GenBooking&)>& pick) {
  for (size_t i = 0; i < s.bookings.size(); ++i)
    if (pick(s.bookings[i])) return i;
  ADD_FAILURE() << "no such booking";
  return 0;
}

// An index item whose key is not the date key of the booking it names
// places that booking elsewhere among the dates: the walks sum other
// bookings than the journal's dates say, and balances that look right are
// not. The walk of the whole index before the first balance compares every
// item's key with the booking's date key and stops the run (journal status
// 1015), in both walk modes, with nothing written; an index that does not
// reach exactly the bookings in use is reported as that first (1014). Keys
// not of eight digits are compared as they stand.
TEST_F(Conversion, DateIndexKeysThatAreNotTheirBookingsStopBeforeAnyBalance) {
  using Items = std::vector<std::pair<std::string, int32_t>>;
  struct Case {
    const char* what;
    std::function<void(const JournalPlan&, tools::DataFolderFiles&)> damage;
    const char* stop;  // the stop message's check point and code; nullptr: converts
  } cases[] = {
      {"a key at period 1's start changed to the day before (order still valid)",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k =
             FirstBooking(s, [&](const GenBooking& b) { return b.date == s.periods[0].first; });
         f.ix1 = DateIndexOf(s, [k](Items& items) { items[k].first = "20201231"; });
       },
       "T55 30003:1015"},
      {"the key of a booking after the balance date changed to a day of period 1",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = FirstBooking(s, [&](const GenBooking& b) {
           return b.kind == 1 && b.account >= 2 && b.account <= 8 && b.date > BalanceDate(s);
         });
         f.ix1 = DateIndexOf(s, [k](Items& items) { items[k].first = "20210615"; });
       },
       "T55 30003:1015"},
      {"the data references of a booking in period 1 and of one before it exchanged",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = CountingBooking(s);
         const size_t e =
             FirstBooking(s, [&](const GenBooking& b) { return b.date < s.periods[0].first; });
         f.ix1 =
             DateIndexOf(s, [k, e](Items& items) { std::swap(items[k].second, items[e].second); });
       },
       "T55 30003:1015"},
      {"keys of seven characters, the same in the booking and the index",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = CountingBooking(s);
         SetBookingDateKey(f.zelmdb, k, "2021061");
         f.ix1 = DateIndexOf(s, [k](Items& items) { items[k].first = "2021061"; });
       },
       nullptr},
      {"keys not of digits, other in the index than in the booking",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = CountingBooking(s);
         SetBookingDateKey(f.zelmdb, k, "2021-6-1");
         f.ix1 = DateIndexOf(s, [k](Items& items) { items[k].first = "2021-6-2"; });
       },
       "T55 30003:1015"},
      {"a key changed and a data reference reached twice",
       [](const JournalPlan& s, tools::DataFolderFiles& f) {
         const size_t k = CountingBooking(s);
         const size_t e =
             FirstBooking(s, [&](const GenBooking& b) { return b.date < s.periods[0].first; });
         f.ix1 = DateIndexOf(s, [k, e](Items& items) {
           items[k].first = "20201231";
           items[e].second = items[k].second;
         });
       },
       "T55 30003:1014"},
  };
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    JournalPlan s = tools::RandomJournal(seed, 24, 120 + static_cast<int>(seed) * 20);
    s.page_fill = 2 + static_cast<int>(seed % 4);
    ASSERT_EQ(s.periods[0].first, 20210101);
    // A counting booking on period 1's first day.
    s.bookings.push_back(
        {1, s.bookings[CountingBooking(s)].account, s.periods[0].first, 7001, true});
    const tools::DataFolderFiles sound = tools::BuildDataFolder(s);
    for (const Case& c : cases) {
      tools::DataFolderFiles input = sound;
      c.damage(s, input);
      ASSERT_NE(input, sound);
      const auto bytes = [](const std::string& f) {
        return std::span(reinterpret_cast<const uint8_t*>(f.data()), f.size());
      };
      // Well formed and in order; only against the journal does it show.
      EXPECT_TRUE(formats::CheckIndexFile(bytes(input.ix1), 8, true).ok);
      const formats::IndexCheck against =
          formats::CheckDateIndex(bytes(input.ix1), bytes(input.zelmdb));
      EXPECT_EQ(against.ok, c.stop == nullptr) << c.what << ": " << against.problem;
      std::string converted;
      for (bool one_pass : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + c.what +
                     (one_pass ? " (one pass)" : " (per account)"));
        convert::ResetState();
        runtime::G.MasterRecord.clear();
        WriteData(input);
        const Outcome o = Convert(one_pass);
        EXPECT_FALSE(o.exited);
        const tools::DataFolderFiles now = ReadAll();
        if (c.stop == nullptr) {
          EXPECT_EQ(G.OperationOk, 1) << runtime_test::Dump(o.lines);
          // The same balances both ways; in one pass without the page cache.
          if (one_pass) {
            converted = now.kasse;
            EXPECT_EQ(convert::Journal.PageVisits, 0);
          } else {
            EXPECT_TRUE(now.kasse == converted);
          }
          continue;
        }
        EXPECT_TRUE(o.Saw(std::string("E9604") + c.stop)) << runtime_test::Dump(o.lines);
        EXPECT_EQ(G.OperationOk, 0);
        EXPECT_TRUE(now.kasse == input.kasse) << "a balance was written";
        EXPECT_TRUE(now.stamm == input.stamm) << "the master record was written";
        EXPECT_EQ(Temporaries(), std::vector<std::string>{});
      }
    }
  }
}

// ---- Faults ---------------------------------------------------------------------------

// What a conversion of input (to want) promises whatever operation failed
// (struck, "" for none). A run that succeeds has written every balance and
// the version "5.12". A run that fails (OperationOk 0; the I/O stop when it
// ends the program) has left the master record as it was, every account
// holding its old or its new balance. A failure to write, flush or close
// kasse.dat or the new master file, or to give that its name, never ends in
// success. The journal, its index and the frame are never written, and no
// temporary file is left. Gives whether the run succeeded.
bool Conversion::ExpectConversionOutcome(const Outcome& o, const std::string& struck,
                                         const tools::DataFolderFiles& input,
                                         const tools::DataFolderFiles& want) {
  const size_t rec = formats::kAccountRecordSize;
  const tools::DataFolderFiles now = ReadAll();
  const bool ok = G.OperationOk == 1;
  const std::string upper = base::UpperAscii(struck);
  if ((upper.starts_with("WRITE ") || upper.starts_with("FLUSH ") || upper.starts_with("CLOSE ") ||
       upper.starts_with("RENAME ")) &&
      (upper.ends_with("\\KASSE.DAT") || upper.ends_with("\\STAMM.DAT.$$$"))) {
    EXPECT_FALSE(ok) << "a failure writing the converted data reported as success";
  }
  if (ok) {
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(now.stamm, want.stamm);
    EXPECT_EQ(now.kasse, want.kasse);
  } else {
    // A failure of the master file or of writing is only recorded (the
    // installation then says that it was aborted); one that ends the
    // program does so through the I/O stop.
    if (o.exited) {
      EXPECT_TRUE(o.Saw("E9603")) << runtime_test::Dump(o.lines);
    }
    EXPECT_EQ(now.stamm, input.stamm);
    // Each account record holds either its old or its new balance.
    EXPECT_EQ(now.kasse.size(), input.kasse.size());
    for (size_t a = 0; a < now.kasse.size() / rec && a < input.kasse.size() / rec; ++a) {
      const std::string r = now.kasse.substr(a * rec, rec);
      EXPECT_TRUE(r == input.kasse.substr(a * rec, rec) || r == want.kasse.substr(a * rec, rec))
          << "account " << a + 1;
    }
  }
  EXPECT_EQ(now.zelmdb, input.zelmdb);
  EXPECT_EQ(now.ix1, input.ix1);
  EXPECT_EQ(now.rahmen, input.rahmen);
  EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  return ok;
}

// Every file operation of a conversion failing in turn (both ways of walking
// the journal, the codes a real PC gives); each run keeps
// ExpectConversionOutcome's promise.
TEST_F(Conversion, AFailingFileOperationAnywhereLeavesNoHalfConvertedData) {
  JournalPlan s = Base();
  // Also a journal whose bookings' dates are not the keys of its index, so
  // that the walk is made again with the accounts after one more pass over
  // the journal; what it must give is what the walk per account gives.
  tools::DataFolderFiles changed = tools::BuildDataFolder(s);
  ASSERT_TRUE(ChangeDatesBehindTheIndex(changed, 3, false));
  convert::ResetState();
  WriteData(changed);
  ASSERT_FALSE(Convert(false).exited);
  ASSERT_EQ(G.OperationOk, 1);
  const tools::DataFolderFiles changed_want = ReadAll();
  const struct {
    const char* what;
    tools::DataFolderFiles input, want;
  } journals[] = {
      {"keys are the bookings' dates", tools::BuildDataFolder(s), Converted(s, true)},
      {"keys are not the bookings' dates", changed, changed_want},
  };
  constexpr uint32_t kCodes[] = {5, 21, 23, 32, 112, 1117};
  for (const auto& j : journals) {
    SCOPED_TRACE(j.what);
    int successes = 0, failures = 0;
    uint64_t n = 1;
    for (; n < 4000; ++n) {
      const uint32_t code = kCodes[(n / 2) % std::size(kCodes)];
      SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code));
      convert::ResetState();
      WriteData(j.input);
      platform::FailNthOperation(n, code);
      const Outcome o = Convert(n % 2 == 0);
      const bool fired = platform::NthOperationFired();
      const std::string struck = platform::NthOperationStruck();
      SCOPED_TRACE("struck: " + struck);
      platform::ApplyFaults({});  // no simulated faults from here on
      ++(ExpectConversionOutcome(o, struck, j.input, j.want) ? successes : failures);
      if (!fired) break;
    }
    EXPECT_LT(n, 4000u);
    EXPECT_GT(failures, 10);
    EXPECT_GE(successes, 1);
  }
}

// The process ends at the nth file operation of a conversion (killed, or the
// power goes and the disk keeps only what was written through to it), for
// n = 1, 2, ... until the run no longer reaches it. stamm.dat must then hold
// the old record or the new one, never a torn record, and the new one only
// with every balance on the disk beside it. The next installation converts
// again when the old version is left, and the data end up byte for byte as
// one uninterrupted run leaves them, with no temporary file.
TEST_F(Conversion, ACrashOrPowerCutAnywhereIsMadeGoodByTheNextInstallation) {
  const struct {
    const char* what;
    bool power_loss;
    uint64_t seed;
    bool one_pass;  // the way of walking the journal
  } modes[] = {{"crash, one walk", false, 0, true},
               {"power cut, seed 1, one walk", true, 1, true},
               {"power cut, seed 2, a walk per account", true, 2, false},
               {"power cut, seed 3, one walk", true, 3, true}};
  for (const auto& mode : modes) {
    // A walk per account reads the journal once for every account: a
    // smaller journal keeps the sweep short.
    JournalPlan s = mode.one_pass ? Base() : tools::RandomJournal(11, 9, 30);
    s.page_fill = 3;
    ASSERT_EQ(s.version, "5.0");
    const tools::DataFolderFiles input = tools::BuildDataFolder(s);
    const bool one_pass = mode.one_pass;
    convert::ResetState();
    WriteData(input);
    Convert(one_pass);
    ASSERT_EQ(G.OperationOk, 1);
    const tools::DataFolderFiles want = ReadAll();
    ASSERT_NE(want.kasse, input.kasse);

    uint64_t n = 1;
    int old_left = 0, new_left = 0;
    for (bool fired = true; fired && n < 3000; ++n) {
      SCOPED_TRACE(std::string(mode.what) + " at operation " + std::to_string(n));
      convert::ResetState();
      WriteData(input);
      platform::CrashAtOperation(n, mode.power_loss, mode.seed);
      // The run, then the next file operation of the installation (the
      // program end removes a work file): the power may also go right
      // after the conversion has finished.
      convert::Conversion.OnePass = one_pass;
      const Outcome o = RunConfirming([] {
        convert::RunConversion(nullptr);
        (void)platform::DeleteFile("\\DIVEVAVOR\\ddd");
      });
      fired = platform::CrashFired();
      platform::ApplyFaults({});  // the machine starts again
      // What the ended process held open is gone with it.
      convert::ResetState();
      runtime::CloseQuietly(G.MasterFile);
      if (fired) {
        EXPECT_TRUE(o.exited);
        const std::string stamm = ReadData("stamm.dat");
        ASSERT_TRUE(stamm == input.stamm || stamm == want.stamm) << stamm.size() << " bytes";
        if (stamm == want.stamm) {
          ++new_left;
          EXPECT_EQ(ReadData("kasse.dat"), want.kasse) << "the version is ahead of the balances";
        } else {
          ++old_left;
          // The next installation sees the old version and converts again.
          Convert(!one_pass);
          EXPECT_EQ(G.OperationOk, 1);
        }
      } else {
        EXPECT_EQ(G.OperationOk, 1);
      }
      const tools::DataFolderFiles now = ReadAll();
      EXPECT_EQ(now.stamm, want.stamm);
      EXPECT_EQ(now.kasse, want.kasse);
      EXPECT_EQ(now.zelmdb, input.zelmdb);
      EXPECT_EQ(now.ix1, input.ix1);
      EXPECT_EQ(now.rahmen, input.rahmen);
      EXPECT_EQ(Temporaries(), std::vector<std::string>{});
    }
    SCOPED_TRACE(mode.what);
    EXPECT_LT(n, 3000u) << "the sweep did not reach the end of the run";
    EXPECT_GT(old_left, 10);
    EXPECT_GE(new_left, 1);
  }
}

// stamm.dat is replaced by a new file: a temporary file that an interrupted
// run left is removed first, whatever the run then does, and every byte of
// the old file but the record's version (and reminder) is carried over.
TEST_F(Conversion, TheMasterFileIsReplacedWholeAndLeftoversAreRemoved) {
  const std::string tail = std::string(3000, 't') + "end";
  struct Case {
    const char* what;
    const char* version;
    std::string behind;  // bytes behind the record
    bool converted;
  } cases[] = {
      {"recomputed", "5.0", "", true},
      {"version only", "5.11", "", true},
      {"refused", "4.9", "", false},
      {"bytes behind the record", "5.11", tail, true},
      {"bytes behind the record, recomputed", "5.0", tail, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    convert::ResetState();
    JournalPlan s = Base();
    s.version = c.version;
    tools::DataFolderFiles input = tools::BuildDataFolder(s);
    input.stamm += c.behind;
    WriteData(input);
    WriteDataFile("stamm.dat.$$$", std::string(500, 'x'));  // a torn new file
    const Outcome o = Convert(true);
    EXPECT_FALSE(o.exited);
    EXPECT_EQ(G.OperationOk, c.converted ? 1 : 0);
    const std::string want =
        c.converted ? Converted(s, std::string_view(c.version) < "5.1").stamm + c.behind
                    : input.stamm;
    EXPECT_EQ(ReadData("stamm.dat"), want);
    EXPECT_EQ(Temporaries(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace convert_test
