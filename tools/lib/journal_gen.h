// Builds a consistent bookkeeping data folder: the master record with its
// periods, the accounts, the chart-of-accounts frame, and the journal of
// bookings with its three B-tree indexes. Shared by the quartol-mkdata tool,
// the tests and the benchmark. Layouts: formats/datafiles.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/installation_layout.h"

namespace tools {

struct GenAccount {
  bool active = true;
  int64_t opening_balance = 0;
  int32_t opening_date = 0;
  int64_t carried_balance = 0;  // the old value the conversion replaces
};

struct GenBooking {
  uint8_t kind = 1;
  uint16_t account = 1;
  int32_t date = 0;  // 8 decimal digits, also its key text in zelmdb.ix1
  int64_t amount = 0;
  bool direction = true;  // true adds, false subtracts
};

// One entry of the frame: group g (1..8), then j, k, l (1..15, or 0 for an
// entry of a higher level).
struct GenFrameEntry {
  int g = 1, j = 0, k = 0, l = 0;
  uint16_t account = 0;
};

struct JournalPlan {
  std::string version{formats::kOldestConvertibleDataVersion};
  uint8_t current_period = 1;
  std::vector<std::pair<int32_t, int32_t>> periods;  // start and end of periods 1..
  bool backup_reminder = false;
  std::vector<GenAccount> accounts;  // account a is accounts[a - 1]
  std::vector<GenFrameEntry> frame;
  std::vector<GenBooking> bookings;  // booking i is record i of zelmdb.dat
  int32_t free_records = 0;          // records not in use at the end of zelmdb.dat
  int page_fill = 20;  // items per index page, 2..20 (fewer: deeper trees, at most 7 levels)
};

// The seven files, as bytes.
struct DataFolderFiles {
  std::string stamm, kasse, rahmen, zelmdb, ix1, ix2, ix3;
  friend bool operator==(const DataFolderFiles&, const DataFolderFiles&) = default;
};

DataFolderFiles BuildDataFolder(const JournalPlan& plan);

// Writes stamm.dat, kasse.dat, rahmen.dat, zelmdb.dat and zelmdb.ix1..ix3
// into folder (created when missing). False with a message in *error.
bool WriteDataFolder(const std::filesystem::path& folder, const DataFolderFiles& files,
                     std::string* error);

// A journal with accounts and bookings drawn from seed: periods of one year
// from 2021, accounts in every group and level of the frame, bookings of
// kinds 1 to 3 on every account including dates before period 1, on the
// balance date and after it, with many equal dates.
JournalPlan RandomJournal(uint32_t seed, int accounts, int bookings);

// The smallest number of items per page (2..20) with which an index of this
// many keys fits in seven levels, the deepest path a reader follows.
// BuildIndexFile raises a smaller fill to it.
int MinimumPageFill(size_t keys);

// The key of zelmdb.ix3 for a booking (equal for many bookings) and of
// zelmdb.ix2 (unique per record).
std::string ThirdIndexKey(const GenBooking& b);
std::string SecondIndexKey(int32_t record);

// Builds the bytes of an index file of key length L from (key, data
// reference) items, sorted here; page_fill items per page at most.
std::string BuildIndexFile(std::vector<std::pair<std::string, int32_t>> items, size_t key_length,
                           int page_fill);

}  // namespace tools
