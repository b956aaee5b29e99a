/*
 * Builds, in memory, the bytes of the seven files of a bookkeeping data folder from a JournalPlan,
 * and writes them to disk together. BuildDataFolder fills the fixed-size record views for the
 * master record, the accounts, the frame and the bookings, and collects one key per booking for
 * each of the three indexes. BuildIndexFile sorts the keys and hands them to TreeBuilder, which
 * lays out B-tree pages behind a header record. RandomJournal uses a seeded generator to make a
 * plan, so the same seed and sizes always give the same bytes.
 */
#include "tools/lib/journal_gen.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>

#include "base/short_string.h"
#include "formats/datafiles.h"
#include "tools/lib/file_io.h"

namespace tools {
namespace {

// Bytes this program does not interpret carry a pattern, so that a test sees
// when one of them changes.
template <class View>
void FillPattern(View& v, uint8_t seed) {
  // Byte i becomes seed + 7 * i, wrapping at 256; seed 11 gives 11, 18, 25, and so on.
  for (size_t i = 0; i < v.bytes().size(); ++i) v.bytes()[i] = static_cast<uint8_t>(seed + i * 7);
}

template <class View>
std::string Bytes(const View& v) {
  return std::string(v.bytes().begin(), v.bytes().end());
}

// Returns a whole record of record_size bytes: the header fields at its start and zeros after
// them, so page 1 begins right after it.
std::string Header(int32_t free_count, int32_t root, size_t record_size) {
  std::string rec(record_size, '\0');
  formats::FileHeaderView h;
  h.SetFreeLink(0);
  h.SetFreeCount(free_count);
  h.SetRootPage(root);
  h.SetRecordSize(static_cast<uint16_t>(record_size));
  std::copy(h.bytes().begin(), h.bytes().end(), rec.begin());
  return rec;
}

class TreeBuilder {
 public:
  // The fill is clamped to 2..kPageItems at once; Build may raise it further.
  TreeBuilder(const std::vector<std::pair<std::string, int32_t>>& items, size_t key_length,
              int fill)
      : items_(items), l_(key_length), m_(std::clamp(fill, 2, formats::kPageItems)) {}

  std::string Build() {
    int32_t root = 0;
    // A reader follows paths of at most seven pages: a fill too small for
    // that many keys is raised until the tree fits.
    m_ = std::max(m_, MinimumPageFill(items_.size()));
    if (!items_.empty()) {
      int depth = 1;
      while (Capacity(depth) < static_cast<int64_t>(items_.size())) ++depth;
      // Pages are stored children first, so the root gets the highest page number.
      root = Page(0, items_.size(), depth);
    }
    // An empty item list leaves root 0 and no pages, so the file holds only the header.
    std::string file = Header(0, root, formats::IndexPageSize(l_));
    for (const auto& p : pages_) file += std::string(p.begin(), p.end());
    return file;
  }

 private:
  int64_t Capacity(int depth) const {
    int64_t c = 1;
    // Capacity is (m+1)^depth - 1, the keys in a full tree with m keys per page. With m = 2: depth
    // 1 holds 2, depth 2 holds 8, depth 3 holds 26.
    for (int i = 0; i < depth; ++i) c *= (m_ + 1);
    return c - 1;
  }

  // Writes the subtree of items [lo, hi) with the given depth; its page number.
  int32_t Page(size_t lo, size_t hi, int depth) {
    std::vector<uint8_t> bytes(formats::IndexPageSize(l_), 0);
    formats::IndexPageView view(bytes, l_);
    const size_t n = hi - lo;
    if (depth == 1) {
      for (size_t i = 0; i < n; ++i) {
        // Items go into slots 1..n; slot 0 is not used for keys.
        view.SetDataRef(static_cast<int>(i + 1), items_[lo + i].second);
        view.SetKey(static_cast<int>(i + 1), items_[lo + i].first);
      }
      view.SetItemCount(static_cast<uint8_t>(n));
      return Store(std::move(bytes));
    }
    const int64_t child_cap = Capacity(depth - 1);
    // The fewest children whose subtrees, plus the separators between them, can hold n keys:
    // ceil((n+1)/(child_cap+1)). With m = 2, n = 8, depth 2: child_cap 2 and 3 children, 6 keys in
    // the children and 2 separators.
    const size_t children = std::max<size_t>(
        2, static_cast<size_t>((static_cast<int64_t>(n) + 1 + child_cap) / (child_cap + 1)));
    const size_t in_children = n - (children - 1);
    size_t at = lo;
    for (size_t c = 0; c < children; ++c) {
      // The keys are spread evenly, the first in_children % children children getting one extra.
      // In the example each child gets 2, and items 2 and 5 become the separators.
      const size_t size = in_children / children + (c < in_children % children ? 1 : 0);
      const int32_t child = Page(at, at + size, depth - 1);
      at += size;
      formats::IndexPageView v(bytes, l_);
      if (c == 0) {
        v.SetLeftChild(child);
      } else {
        v.SetRightChild(static_cast<int>(c), child);
      }
      if (c + 1 < children) {
        // The item after child c's range is the separator in slot c+1. Child c+1 becomes its right
        // child on the next pass.
        v.SetDataRef(static_cast<int>(c + 1), items_[at].second);
        v.SetKey(static_cast<int>(c + 1), items_[at].first);
        ++at;
      }
    }
    formats::IndexPageView(bytes, l_).SetItemCount(static_cast<uint8_t>(children - 1));
    return Store(std::move(bytes));
  }

  int32_t Store(std::vector<uint8_t> bytes) {
    pages_.push_back(std::move(bytes));
    // Page numbers start at 1 because the header record takes the place of page 0.
    return static_cast<int32_t>(pages_.size());
  }

  const std::vector<std::pair<std::string, int32_t>>& items_;
  size_t l_;
  int m_;
  std::vector<std::vector<uint8_t>> pages_;
};

std::string DateText(int32_t date) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", date);
  // An 8-digit date such as 20221231 stays as it is; longer text is cut to 8 characters.
  return std::string(buf).substr(0, 8);
}

// A small deterministic generator (the same numbers on every system).
struct Rng {
  uint64_t s;
  uint32_t Next() {
    // A 64-bit linear congruential step. The top 31 bits are returned because the low bits of such
    // a generator repeat with short periods.
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
  // n must be positive; the result lies in 0..n-1.
  int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
};

int32_t Date(int year, int month, int day) {
  // Date(2022, 12, 31) is 20221231.
  return year * 10000 + month * 100 + day;
}

}  // namespace

int MinimumPageFill(size_t keys) {
  for (int m = 2; m < formats::kPageItems; ++m) {
    int64_t capacity = 1;
    for (int i = 0; i < formats::kMaxIndexDepth; ++i) capacity *= m + 1;
    // Returns the smallest m whose (m+1)^kMaxIndexDepth - 1 keys reach keys; if none below
    // kPageItems does, kPageItems.
    if (capacity - 1 >= static_cast<int64_t>(keys)) return m;
  }
  return formats::kPageItems;
}

std::string ThirdIndexKey(const GenBooking& b) {
  char buf[24];
  // Account 42 of kind 1 gives "K00042-1".
  std::snprintf(buf, sizeof buf, "K%05u-%d", static_cast<unsigned>(b.account), b.kind);
  return buf;
}

std::string SecondIndexKey(int32_t record) {
  char buf[16];
  // Record 15 gives "0000015"; records of 10^7 and above wrap around through the modulo.
  std::snprintf(buf, sizeof buf, "%07d", record % 10000000);
  return buf;
}

std::string BuildIndexFile(std::vector<std::pair<std::string, int32_t>> items, size_t key_length,
                           int page_fill) {
  // Keys are cut before the sort, so items that become equal after cutting are ordered by data
  // reference. This makes the output the same on every run.
  for (auto& [key, ref] : items) key = key.substr(0, key_length);
  std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto c = base::CompareBytes(a.first, b.first);
    return c != 0 ? c < 0 : a.second < b.second;
  });
  return TreeBuilder(items, key_length, page_fill).Build();
}

DataFolderFiles BuildDataFolder(const JournalPlan& plan) {
  DataFolderFiles out;

  formats::MasterRecordView master;
  FillPattern(master, 11);
  master.SetBackupReminder(plan.backup_reminder);
  master.SetStopPoint(0);
  master.SetStopKind(0);
  master.SetStopCode(0);
  master.SetSoundOn(false);
  master.SetDataVersion(plan.version);
  master.SetCurrentPeriod(plan.current_period);
  // Periods past the end of plan.periods are zeroed; plan periods past kPeriodCount are left out.
  for (int k = 1; k <= formats::MasterRecordView::kPeriodCount; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    if (i < plan.periods.size()) {
      master.SetPeriod(k, plan.periods[i].first, plan.periods[i].second);
    } else {
      master.SetPeriod(k, 0, 0);
    }
  }
  out.stamm = Bytes(master);

  for (size_t a = 0; a < plan.accounts.size(); ++a) {
    const GenAccount& g = plan.accounts[a];
    formats::AccountRecordView acc;
    // Account a sits at record a-1 of kasse.dat, each with its own pattern seed (a*13+5, cut to 8
    // bits).
    FillPattern(acc, static_cast<uint8_t>(a * 13 + 5));
    acc.SetActive(g.active);
    acc.SetOpeningBalance(g.opening_balance);
    acc.SetOpeningDate(g.opening_date);
    acc.SetCarriedBalance(g.carried_balance);
    out.kasse += Bytes(acc);
  }

  auto frame = std::make_unique<formats::FrameRecordView>();
  for (const GenFrameEntry& e : plan.frame) {
    // The first zero among j, k and l sets the level: {3,0,0,0} is a group and {3,2,1,0} is a
    // level-3 entry.
    if (e.j == 0) {
      frame->SetGroup(e.g, e.account);
    } else if (e.k == 0) {
      frame->SetLevel2(e.g, e.j, e.account);
    } else if (e.l == 0) {
      frame->SetLevel3(e.g, e.j, e.k, e.account);
    } else {
      frame->SetLevel4(e.g, e.j, e.k, e.l, e.account);
    }
  }
  out.rahmen = Bytes(*frame);

  // The journal header records the free-record count. Root 0 is passed because zelmdb.dat is a
  // record file, not a tree.
  out.zelmdb = Header(plan.free_records, 0, formats::kBookingRecordSize);
  std::vector<std::pair<std::string, int32_t>> ix1, ix2, ix3;
  for (size_t i = 0; i < plan.bookings.size(); ++i) {
    const GenBooking& b = plan.bookings[i];
    // Data references are 1-based, matching the record position after the header.
    const int32_t ref = static_cast<int32_t>(i + 1);
    formats::BookingRecordView rec;
    FillPattern(rec, static_cast<uint8_t>(i * 3 + 1));
    rec.SetKind(b.kind);
    rec.SetAccount(b.account);
    rec.SetDateKey(DateText(b.date));
    rec.SetBookingDate(b.date);
    rec.SetAmount(b.amount);
    rec.SetDirection(b.direction);
    out.zelmdb += Bytes(rec);
    ix1.emplace_back(DateText(b.date), ref);
    ix2.emplace_back(SecondIndexKey(ref), ref);
    ix3.emplace_back(ThirdIndexKey(b), ref);
  }
  // Free records are all-zero and come after the bookings, as the header's free count says.
  out.zelmdb +=
      std::string(formats::kBookingRecordSize * static_cast<size_t>(plan.free_records), '\0');
  out.ix1 = BuildIndexFile(std::move(ix1), formats::kIx1KeyLength, plan.page_fill);
  out.ix2 = BuildIndexFile(std::move(ix2), formats::kIx2KeyLength, plan.page_fill);
  out.ix3 = BuildIndexFile(std::move(ix3), formats::kIx3KeyLength, plan.page_fill);
  return out;
}

bool WriteDataFolder(const std::filesystem::path& folder, const DataFolderFiles& files,
                     std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    if (error) *error = Shown(folder) + ": " + ec.message();
    return false;
  }
  // All seven files are replaced together or not at all, so a failed write never mixes old and new
  // files.
  return WriteFilesAtomic({{folder / "stamm.dat", files.stamm},
                           {folder / "kasse.dat", files.kasse},
                           {folder / "rahmen.dat", files.rahmen},
                           {folder / "zelmdb.dat", files.zelmdb},
                           {folder / "zelmdb.ix1", files.ix1},
                           {folder / "zelmdb.ix2", files.ix2},
                           {folder / "zelmdb.ix3", files.ix3}},
                          error);
}

JournalPlan RandomJournal(uint32_t seed, int accounts, int bookings) {
  Rng rng{seed * 2654435761ull + 1};
  JournalPlan plan;
  // Periods 1..5 are the calendar years 2021 to 2025.
  for (int y = 0; y < 5; ++y)
    plan.periods.emplace_back(Date(2021 + y, 1, 1), Date(2021 + y, 12, 31));
  plan.current_period = 3;
  // Keeps the count in 1..65535 so every account number fits the 16-bit account field.
  accounts = std::clamp(accounts, 1, 65535);
  for (int a = 1; a <= accounts; ++a) {
    GenAccount g;
    g.active = rng.Below(10) != 0;
    g.opening_balance = static_cast<int64_t>(rng.Below(2000000)) - 500000;
    g.opening_date = rng.Below(8) == 0 ? Date(2023, 6, 1) : Date(2020, 1 + rng.Below(12), 1);
    g.carried_balance = 777;
    plan.accounts.push_back(g);
  }
  // Each group's positions in walk order (parents before children; up to 3
  // entries at level 3 and 2 at level 4 under each parent); accounts are
  // dealt to the groups in turn, so every group and level gets some.
  std::vector<std::vector<GenFrameEntry>> positions(8);
  // Each group has 1 + 15 * (1 + 3 * (1 + 2)) = 151 positions, 1208 over all eight groups.
  for (int g = 1; g <= 8; ++g) {
    positions[g - 1].push_back({g, 0, 0, 0, 0});
    for (int j = 1; j <= 15; ++j) {
      positions[g - 1].push_back({g, j, 0, 0, 0});
      for (int k = 1; k <= 3; ++k) {
        positions[g - 1].push_back({g, j, k, 0, 0});
        for (int l = 1; l <= 2; ++l) positions[g - 1].push_back({g, j, k, l, 0});
      }
    }
  }
  for (int a = 1; a <= accounts; ++a) {
    // Account a goes to group (a-1) % 8 at position (a-1) / 8; account 9 takes group 1's second
    // position, {1,1,0,0}.
    const size_t g = static_cast<size_t>((a - 1) % 8);
    const size_t at = static_cast<size_t>((a - 1) / 8);
    if (at >= positions[g].size()) break;  // the frame is full
    GenFrameEntry e = positions[g][at];
    e.account = static_cast<uint16_t>(a);
    plan.frame.push_back(e);
  }
  // Dates from 2020 (before period 1) to 2025, some days much more often.
  for (int i = 0; i < bookings; ++i) {
    GenBooking b;
    const int r = rng.Below(10);
    // Kind 1 in 7 of 10 draws, kind 2 in 2 and kind 3 in 1.
    b.kind = static_cast<uint8_t>(r < 7 ? 1 : (r < 9 ? 2 : 3));
    b.account = static_cast<uint16_t>(1 + rng.Below(accounts));
    if (rng.Below(5) == 0) {
      // One booking in five falls on 20221231 or 20210101, which yields many equal dates and equal
      // ix1 keys.
      b.date = rng.Below(2) == 0 ? Date(2022, 12, 31) : Date(2021, 1, 1);
    } else {
      // Days stop at 28 so every generated date exists in every month.
      b.date = Date(2020 + rng.Below(6), 1 + rng.Below(12), 1 + rng.Below(28));
    }
    b.amount = 1 + rng.Below(100000);
    b.direction = rng.Below(3) != 0;
    plan.bookings.push_back(b);
  }
  return plan;
}

}  // namespace tools
