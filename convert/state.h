// The process-wide state of the convert layer: the journal handles with the
// page cache and the status of the last journal operation (unit zelmdb), and
// the variables of the conversion run (unit umsetzrout). It lives in one
// place so that ResetState can put all of it back to its start values.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/datafiles.h"
#include "platform/typed_file.h"
#include "platform/zeroed_pages.h"

namespace convert {

// Handle of an open record file: the file, a copy of its header and its size
// in records (header included) when it was opened.
struct DataFile {
  platform::TypedFile File;
  int32_t FreeLink = 0;
  int32_t FreeCount = 0;
  int32_t RootPage = 0;
  uint16_t RecordSize = 0;
  int32_t RecordTotal = 0;
};

struct PathStep {
  int32_t PageRef = 0;
  int32_t ItemIndex = 0;  // 0: before the first item
};

inline constexpr int kMaxPathDepth = formats::kMaxIndexDepth;

// Handle of an open index file with its current position.
struct IndexFile {
  DataFile Base;
  bool AllowDuplicates = false;
  uint8_t KeyLength = 0;
  int32_t Root = 0;
  int32_t PathDepth = 0;
  std::array<PathStep, kMaxPathDepth + 1> Path{};  // [1..7]; entry 0 unused
  // Steps taken in one direction since the position was set; a walk
  // cannot take more steps than the index holds keys.
  int64_t Steps = 0;
  int8_t StepDirection = 0;
  // The item the last step gave (key and data reference): the next step in
  // the same direction must give a greater one (a smaller one going back).
  bool HasLast = false;
  base::ShortString<formats::kMaxJournalKeyLength> LastKey;
  int32_t LastRef = 0;
  // Runs of pages read ahead from the file (PreloadIndex): a page is taken
  // from its run instead of being read by itself. Image holds
  // kReadAheadRuns runs of up to kReadAheadPages pages each, Runs says
  // which; the memory does not depend on the size of the file. Empty:
  // pages are read from the file one at a time.
  struct ReadAheadRun {
    int64_t First = -1;  // first page of the run; -1: nothing read here
    uint32_t Pages = 0;
    uint64_t LastUse = 0;
  };
  static constexpr uint32_t kReadAheadPages = 128;
  static constexpr int kReadAheadRuns = 4;
  // The pages of memory come from the system as the runs are first read
  // into them.
  platform::ZeroedPages Image;
  std::array<ReadAheadRun, kReadAheadRuns> Runs{};
  uint64_t RunClock = 0;
};

// A page in memory: the disk layout with room for 14 key characters in every
// item, whatever the key length of its file.
using IndexPage = std::array<uint8_t, formats::kMemoryPageSize>;

struct CacheSlot {
  IndexPage Page{};
  IndexFile* Owner = nullptr;
  int32_t PageRef = 0;
  bool Dirty = false;
};

inline constexpr int kCacheSlots = 28;

struct JournalState {
  int32_t JournalStatus = 0;
  bool JournalOk = false;
  bool JournalOpen = false;
  // A journal failure was reported since InitJournal.
  bool FailureReported = false;

  // Slots 1..28 (entry 0 unused) and the use order (first entry least
  // recently used); obtained by InitPageCache.
  std::unique_ptr<std::array<CacheSlot, kCacheSlots + 1>> PageCache;
  std::unique_ptr<std::array<uint16_t, kCacheSlots + 1>> UseOrder;
  std::unique_ptr<IndexPage> HeaderBuffer;
  // Set by tests to make InitPageCache find its memory refused.
  bool RefuseCacheMemory = false;

  DataFile JournalData;
  IndexFile DateIndex;
  IndexFile SecondIndex;
  IndexFile ThirdIndex;
  formats::BookingRecordView BookingBuffer;
  int32_t BookingRef = 0;

  // Counters for tests and benchmarks: pages asked for, pages read from disk.
  int64_t PageVisits = 0;
  int64_t PageReads = 0;
};

// What the one walk through the journal found for every account (defined
// by the conversion run).
struct SharedWalk;

// Variables of the conversion run.
struct ConversionState {
  int32_t BalanceDate = 0;
  uint16_t CurrentAccount = 0;
  platform::TypedFile AccountFile;
  formats::AccountRecordView AccountBuffer;
  platform::TypedFile FrameFile;
  std::unique_ptr<formats::FrameRecordView> FrameBuffer =
      std::make_unique<formats::FrameRecordView>();
  // Computes all balances in one walk through the journal (true) or walks
  // the journal once per account (false); both give the same outcome.
  bool OnePass = true;
  std::shared_ptr<SharedWalk> Walk;  // during a run, once walked
};

extern JournalState Journal;
extern ConversionState Conversion;

// Puts every process-wide variable of the convert layer back to its start
// value (open files are closed without writing).
void ResetState();

}  // namespace convert
