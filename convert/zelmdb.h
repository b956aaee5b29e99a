// Access to the journal of bookings (zelmdb.dat) and its three B-tree
// indexes (zelmdb.ix1..ix3): opening and closing the files, records by
// number, a page cache of 28 slots shared by all indexes, and walks of an
// index in key order. Layouts: formats/datafiles.h. State: convert/state.h.
//
// Every operation that touches a file takes a check point; a failure is
// reported with it through FatalFileError (label text 55, kind 1), and the
// check point 0 reports nothing. Results pass through JournalStatus,
// JournalOk and the handles.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/short_string.h"
#include "convert/state.h"
#include "formats/installation_layout.h"

namespace convert {

// Status codes of this unit besides the input/output result codes.
enum JournalCode : int32_t {
  kReadNothing = 100,          // a record read transferred nothing
  kWriteNothing = 101,         // a record write transferred nothing
  kRecordSizeTooLarge = 1000,  // data file record size above 76
  kRecordSizeTooSmall = 1001,  // data file record size below 14
  kKeyTooLong = 1002,          // index key length above 14
  kDataHeaderSize = 1003,      // data file header gives another record size
  kIndexHeaderSize = 1004,     // index file header gives another record size
  kNoMemory = 1005,            // memory for the cache refused
  // A damaged index: each stops the operation where it is found.
  kPageOutOfRange = 1006,      // page number outside the file or 1..32767
  kTooManyItems = 1007,        // a page says it holds more than 20 items
  kPathTooDeep = 1008,         // a path deeper than 7 pages (also a cycle)
  kWalkTooLong = 1009,         // more steps than the index can hold keys
  kKeyLengthByte = 1010,       // a key's length byte above the key length
  kTotalOverflow = 1011,       // a balance beyond the 64-bit range
  kDamagedPage = 1012,         // a page without items, keys not ascending in it, or a child
                               // missing below an inner page (or one below a leaf)
  kKeysBackwards = 1013,       // a step gave a key not after the one before it
  kWalkMissesBookings = 1014,  // the walk does not reach exactly the bookings in use
  kKeyNotItsBookings = 1015,   // a date index key other than the date key of the booking
                               // its item names (the walk reaches the bookings in use)
};

using IndexKey = base::ShortString<formats::kMaxJournalKeyLength>;

// ---- Reporting -------------------------------------------------------------------
void JournalFailure(int32_t check_point);
void JournalCheck(int32_t check_point);

// ---- Journal ---------------------------------------------------------------------
void InitJournal();
void InitPageCache(int32_t check_point);
// Opens zelmdb.dat and the three indexes; a failed open is reported with the
// file's second check point, the files opened so far are closed again and
// JournalOpen stays false.
void OpenJournal();
void CloseJournal();
int32_t UsedRecords();
void ReadBooking(int32_t check_point);
void NextBookingByDate(int32_t check_point);
void PrevBookingByDate(int32_t check_point);
void SeekBookingByDate(int32_t check_point);

// ---- Record files -------------------------------------------------------------------
void OpenDataFile(DataFile& f, std::string_view name, uint16_t record_size, int32_t check_point);
void CloseDataFile(DataFile& f, int32_t check_point);
void GetRecord(DataFile& f, int32_t record, uint8_t* buffer, int32_t check_point);
void PutRecord(DataFile& f, int32_t record, const uint8_t* buffer, int32_t check_point);
void ReadHeader(DataFile& f, int32_t check_point);
void WriteHeader(DataFile& f, int32_t check_point);

// ---- Index files --------------------------------------------------------------------
void OpenIndexFile(IndexFile& x, std::string_view name, uint8_t key_length, int32_t check_point,
                   bool allow_duplicates);
void CloseIndexFile(IndexFile& x, int32_t check_point);
void FlushIndex(IndexFile& x, int32_t check_point);
// Reads the index file ahead in runs of pages, for a walk over all of it
// (a few runs kept, so memory does not grow with the file); when a read of a
// run fails the pages are read one at a time as before.
void PreloadIndex(IndexFile& x);
// Sets the memory of the runs aside without reading anything into it (when
// the file can be read ahead at all); PreloadIndex then reads the first run.
// Until then the memory holds no run and may serve as scratch space: the
// conversion's pass over the journal reads its blocks there, so that the
// pages the process touches for the first time serve twice.
void ReserveIndexReadAhead(IndexFile& x);

// The walk of the whole index straight from the pages read ahead:
// WalkSoundIndex in convert/index_ahead.h.

// Memory form <-> disk form of a page of key length L (no change for 14).
void PackPage(IndexPage& page, uint8_t key_length);
void UnpackPage(IndexPage& page, uint8_t key_length);

void TouchSlot(uint16_t slot);
// The page from the cache or the file; nullptr after a failure (reported
// with the check point). Valid until the next GetPage.
IndexPage* GetPage(IndexFile& x, int32_t page_ref, int32_t check_point);
// Marks the cached page of x as changed, so that it is written back.
void MarkPageDirty(IndexFile& x, int32_t page_ref);

int CompareKeys(const IndexKey& k1, const IndexKey& k2, int32_t r1, bool allow_duplicates,
                int32_t r2);
void FindKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point);
void SearchKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point);
void NextKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point);
void PrevKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point);

// File names and check points of the journal.
inline const std::string kJournalDataName = formats::DataFilePath(formats::kJournalFileName);
inline const std::string kDateIndexName = formats::DataFilePath(formats::kDateIndexFileName);
inline const std::string kSecondIndexName = formats::DataFilePath(formats::kSecondIndexFileName);
inline const std::string kThirdIndexName = formats::DataFilePath(formats::kThirdIndexFileName);

}  // namespace convert
