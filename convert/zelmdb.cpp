/*
 * Reads and writes the journal's record file and its three index files, which are trees of
 * fixed-size pages reached by page number. Every operation leaves its outcome in
 * Journal.JournalStatus and Journal.JournalOk, and a nonzero status with a nonzero check point is
 * reported through JournalFailure. Index pages pass through a 28-slot least-recently-used cache
 * shared by all index files: GetPage reads a page, widens it to the memory layout and checks it,
 * and dirty pages are narrowed back and written when evicted or flushed. FindKey, NextKey and
 * PrevKey keep a root-to-item path in the IndexFile and bound each walk by depth, step count and
 * key order. InitJournal must obtain the cache before OpenJournal can open anything.
 */
#include "convert/zelmdb.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <span>

#include "convert/index_ahead.h"
#include "formats/text_numbers.h"
#include "platform/errors.h"
#include "runtime/global.h"
#include "runtime/rout.h"

namespace convert {

using formats::IndexPageView;
using internal::CompareKeyBytes;
using internal::KeepImage;
using internal::PageReadAhead;
using runtime::G;

namespace {

// Room for a key in each item of a page in memory; every in-memory offset uses it, while pages on
// disk are spaced by their file's own key length.
constexpr size_t kMemKey = formats::kMaxJournalKeyLength;

IndexPageView View(IndexPage& page) {
  return IndexPageView(std::span<uint8_t>(page), kMemKey);
}

// Reads the pending result of the last file operation into JournalStatus.
void TakeIoResult() {
  Journal.JournalStatus = static_cast<int32_t>(platform::IoResult());
}

// Only the status counts: JournalOk can be false with status 0, as at the end of a walk.
bool Failed() {
  return Journal.JournalStatus != 0;
}

// A failure found by this unit itself (not by a file operation).
void Fail(int32_t status, int32_t check_point) {
  // The status is set before JournalCheck so the report carries this code; with check point 0 the
  // status is set without a report.
  Journal.JournalStatus = status;
  Journal.JournalOk = false;
  JournalCheck(check_point);
}

// Gives up the current position after a failure.
void LosePosition(IndexFile& x) {
  // With PathDepth 0 the next NextKey starts over at the first key and PrevKey at the last;
  // HasLast is cleared so that walk is not compared against the lost one.
  x.PathDepth = 0;
  x.HasLast = false;
  Journal.JournalOk = false;
}

// The key of item i (1..20) of a page in memory, straight from its bytes.
IndexKey ItemKey(const IndexPage& page, int i) {
  // The item holds a length byte followed by the characters; the length is capped at kMemKey, so a
  // length byte of 200 still reads only the room there is for the key.
  const uint8_t* p = page.data() + IndexPageView::ItemOffset(kMemKey, i) + IndexPageView::kKey;
  const size_t n = std::min<size_t>(p[0], kMemKey);
  return IndexKey(std::string_view(reinterpret_cast<const char*>(p + 1), n));
}

// The key bytes of item i (1..20) of a page in memory: its length cut to
// the room there is, as ItemKey does.
std::string_view ItemKeyBytes(const IndexPage& page, int i) {
  // The same bytes as ItemKey without building an IndexKey; PageIsSound compares every
  // neighbouring pair this way.
  const uint8_t* p = page.data() + IndexPageView::ItemOffset(kMemKey, i) + IndexPageView::kKey;
  const size_t n = std::min<size_t>(p[0], kMemKey);
  return std::string_view(reinterpret_cast<const char*>(p + 1), n);
}

// CompareKeys of items i and j of one page.
int CompareItems(const IndexPage& page, int i, int j, bool allow_duplicates) {
  const int c = CompareKeyBytes(ItemKeyBytes(page, i), ItemKeyBytes(page, j));
  if (c != 0 || !allow_duplicates) return c;
  const IndexPageView view(std::span<uint8_t>(const_cast<IndexPage&>(page)), kMemKey);
  // Taken in 64 bits because two 32-bit references, such as INT32_MIN and INT32_MAX, can differ by
  // more than a 32-bit value holds.
  const int64_t d = static_cast<int64_t>(view.DataRef(i)) - view.DataRef(j);
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Whether a page read from the file is shaped as an index page must be:
// items there, ascending within the page (equal keys by data reference where
// duplicates are allowed), and either a leaf (no child at all) or an inner
// page with a child left of every item and right of it.
bool PageIsSound(const IndexFile& x, IndexPage& page) {
  const IndexPageView view = View(page);
  const int n = view.ItemCount();
  // A page read from the file with no items is refused; an index without keys has root 0, where
  // the walks stop before reading any page.
  if (n == 0) return false;
  // The left child decides whether the page is inner; every item's right child must then agree, so
  // a page mixing zero and nonzero children is refused.
  const bool inner = view.LeftChild() != 0;
  for (int i = 1; i <= n; ++i) {
    if ((view.RightChild(i) != 0) != inner) return false;
    // Strictly ascending: an item equal to its neighbour (same key, and same reference where
    // duplicates are allowed) is refused as well as a smaller one.
    if (i > 1 && CompareItems(page, i, i - 1, x.AllowDuplicates) <= 0) return false;
  }
  return true;
}

// A step gave key and data_ref: in the direction of the walk they must lie
// beyond what the step before gave. False (after the report) when not.
bool StepsOn(IndexFile& x, int8_t direction, const IndexKey& key, int32_t data_ref,
             int32_t check_point) {
  if (x.HasLast) {
    const int c = CompareKeys(key, x.LastKey, data_ref, x.AllowDuplicates, x.LastRef);
    // c == 0 means the same item came twice; otherwise the sign must match the direction. Going
    // forward from key B, a step that gives A has c < 0 and fails as kKeysBackwards.
    if (c == 0 || (c > 0) != (direction > 0)) {
      Fail(kKeysBackwards, check_point);
      LosePosition(x);
      return false;
    }
  }
  x.HasLast = true;
  x.LastKey = key;
  x.LastRef = data_ref;
  return true;
}

// Every walk of an index steps at most once per key it can hold, plus once
// past the end; more steps mean a page is reached twice.
bool CountStep(IndexFile& x, int8_t direction, int32_t check_point) {
  // The count starts over when a walk begins from an end (PathDepth 0) or turns around, so it
  // bounds each run of steps in one direction.
  if (x.PathDepth == 0 || x.StepDirection != direction) x.Steps = 0;
  if (x.PathDepth == 0) x.HasLast = false;  // a walk from one end starts afresh
  x.StepDirection = direction;
  // RecordTotal includes the header record, so a file of 11 records has 10 pages and a walk may
  // take 10 * kPageItems + 1 steps, the extra one being the step past the last key.
  const int64_t pages = std::max<int64_t>(x.Base.RecordTotal - 1, 0);
  if (++x.Steps > pages * formats::kPageItems + 1) {
    Fail(kWalkTooLong, check_point);
    LosePosition(x);
    return false;
  }
  return true;
}

// Goes one level deeper to page next; false after a failure.
bool Descend(IndexFile& x, int32_t check_point) {
  // Path has kMaxPathDepth + 1 entries with entry 0 unused, so a deeper level would have no entry;
  // child references that lead round in a circle end here instead of descending forever.
  if (x.PathDepth >= kMaxPathDepth) {
    Fail(kPathTooDeep, check_point);
    LosePosition(x);
    return false;
  }
  ++x.PathDepth;
  return true;
}

// The item number of a step, kept inside the page it names.
int32_t ClampItem(int32_t item, int count) {
  // Keeps an index within 0..count, so RightChild and ItemKey are asked only for items on the
  // page: PrevKey's 0 - 1 becomes 0, and 25 on a page of 20 items becomes 20.
  return std::clamp(item, 0, count);
}

}  // namespace

// ---- Reporting -------------------------------------------------------------------

void JournalFailure(int32_t check_point) {
  // FailureReported lets callers such as OpenJournal tell whether a report was already made, so
  // one failure is not reported twice.
  Journal.FailureReported = true;
  runtime::FatalFileError(check_point, texts::kLabelJournalFile, 1, Journal.JournalStatus);
}

// Check point 0 means silent: the status stays for the caller, and CloseJournal closes this way.
void JournalCheck(int32_t check_point) {
  if (Journal.JournalStatus != 0 && check_point != 0) JournalFailure(check_point);
}

// ---- Record files -------------------------------------------------------------------

void GetRecord(DataFile& f, int32_t record, uint8_t* buffer, int32_t check_point) {
  // Record numbers count from 0, the header; the seek is checked on its own so a bad record number
  // fails before any read.
  f.File.Seek(record);
  TakeIoResult();
  JournalCheck(check_point);
  if (Failed()) return;
  // Read into a buffer of its own, so that a failed read leaves the caller's
  // buffer as it was.
  std::array<uint8_t, formats::kMemoryPageSize> in;
  const uint32_t size = f.File.RecordSize();
  // The file's record size must fit the page-sized buffer; a larger one fails here instead of
  // being read into it.
  if (size > in.size()) {
    Fail(kRecordSizeTooLarge, check_point);
    return;
  }
  uint32_t done = 0;
  f.File.BlockRead(in.data(), 1, &done);
  TakeIoResult();
  // A read that gives no record yet no I/O error still fails, as kReadNothing.
  if (Journal.JournalStatus == 0 && done != 1) Journal.JournalStatus = kReadNothing;
  JournalCheck(check_point);
  if (Failed()) return;
  // Only after the whole record arrived is the caller's buffer changed, and only by the file's
  // record size.
  std::memcpy(buffer, in.data(), size);
}

void PutRecord(DataFile& f, int32_t record, const uint8_t* buffer, int32_t check_point) {
  f.File.Seek(record);
  TakeIoResult();
  JournalCheck(check_point);
  if (!Failed()) {
    uint32_t done = 0;
    f.File.BlockWrite(buffer, 1, &done);
    TakeIoResult();
    // As on reading, a write that stores no record without an error fails, as kWriteNothing.
    if (Journal.JournalStatus == 0 && done != 1) Journal.JournalStatus = kWriteNothing;
    JournalCheck(check_point);
  }
  // The data are marked modified after every attempt, whether or not the write succeeded.
  runtime::MarkDataModified();
}

void ReadHeader(DataFile& f, int32_t check_point) {
  // The header sits in record 0 and is read into HeaderBuffer, which exists only after
  // InitPageCache; only the first kFileHeaderSize bytes are decoded.
  GetRecord(f, 0, Journal.HeaderBuffer->data(), check_point);
  if (Failed()) return;
  formats::FileHeaderView h;
  std::memcpy(h.data(), Journal.HeaderBuffer->data(), formats::kFileHeaderSize);
  f.FreeLink = h.FreeLink();
  f.FreeCount = h.FreeCount();
  f.RootPage = h.RootPage();
  f.RecordSize = h.RecordSize();
  // The size in records, header included, capped at INT32_MAX so a huge file does not wrap to a
  // negative count.
  f.RecordTotal = static_cast<int32_t>(std::min<int64_t>(f.File.FileSize(), INT32_MAX));
  // The result of FileSize is dropped so that it does not appear as the status of the next
  // operation that TakeIoResult reads.
  platform::DiscardIoResult();
}

void WriteHeader(DataFile& f, int32_t check_point) {
  // The whole record is zeroed first, so the bytes after the header fields are written as zeros
  // whatever the buffer held before.
  Journal.HeaderBuffer->fill(0);
  formats::FileHeaderView h;
  h.SetFreeLink(f.FreeLink);
  h.SetFreeCount(f.FreeCount);
  h.SetRootPage(f.RootPage);
  h.SetRecordSize(f.RecordSize);
  std::memcpy(Journal.HeaderBuffer->data(), h.data(), formats::kFileHeaderSize);
  PutRecord(f, 0, Journal.HeaderBuffer->data(), check_point);
}

namespace {

// Opens name with the record size: status and JournalOk from the open.
bool OpenFile(DataFile& f, std::string_view name, uint32_t record_size) {
  // The handle is cleared first, so no header value from an earlier open of the same handle
  // survives a failed open.
  f = DataFile{};
  f.File.Assign(name);
  f.File.Reset(record_size);
  TakeIoResult();
  Journal.JournalOk = Journal.JournalStatus == 0;
  return Journal.JournalOk;
}

// After a failure found once the file was open: the file is closed again
// without writing, and the open counts as failed.
void AbandonOpen(DataFile& f) {
  runtime::CloseQuietly(f.File);
  Journal.JournalOk = false;
}

}  // namespace

void OpenDataFile(DataFile& f, std::string_view name, uint16_t record_size, int32_t check_point) {
  // The name is cut to 80 characters; a failed open sets status and JournalOk but reports nothing.
  if (!OpenFile(f, name.substr(0, 80), record_size)) return;
  // The size checks come after the open so that AbandonOpen closes the file again when they fail.
  if (record_size > formats::kMaxDataRecordSize) Journal.JournalStatus = kRecordSizeTooLarge;
  if (record_size < formats::kMinDataRecordSize) Journal.JournalStatus = kRecordSizeTooSmall;
  JournalCheck(check_point);
  if (!Failed()) ReadHeader(f, check_point);
  // The header must agree with the size the caller opens with; a file written with another record
  // size fails as kDataHeaderSize.
  if (!Failed() && f.RecordSize != record_size) {
    Journal.JournalStatus = kDataHeaderSize;
    JournalCheck(check_point);
  }
  if (Failed()) AbandonOpen(f);
}

void CloseDataFile(DataFile& f, int32_t check_point) {
  // A handle never opened or already closed is left alone, which lets CloseJournal close a partly
  // opened journal.
  if (!f.File.IsOpen()) return;
  // BackupPending is saved around the header write and DataModified cleared after it, so closing
  // leaves the backup flag as it was and the data counted unmodified.
  const uint8_t pending = G.BackupPending;
  WriteHeader(f, check_point);
  f.File.Close();
  TakeIoResult();
  JournalCheck(check_point);
  G.BackupPending = pending;
  G.DataModified = 0;
}

// ---- Index files --------------------------------------------------------------------

void OpenIndexFile(IndexFile& x, std::string_view name, uint8_t key_length, int32_t check_point,
                   bool allow_duplicates) {
  // A page on disk holds 20 items of key_length + 9 bytes plus 5 bytes; key length 8 gives 17 * 20
  // + 5 = 345, the record size the file is opened with.
  const uint32_t page_size = (key_length + 9u) * 20u + 5u;
  x = IndexFile{};
  if (!OpenFile(x.Base, name.substr(0, 80), page_size)) return;
  // A key longer than kMaxJournalKeyLength would not fit the memory layout of the pages.
  if (key_length > formats::kMaxJournalKeyLength) {
    Journal.JournalStatus = kKeyTooLong;
    JournalCheck(check_point);
  }
  if (!Failed()) ReadHeader(x.Base, check_point);
  // A header with another record size fails as kIndexHeaderSize: its pages would not match the
  // item spacing of key_length.
  if (!Failed() && x.Base.RecordSize != page_size) {
    Journal.JournalStatus = kIndexHeaderSize;
    JournalCheck(check_point);
  }
  if (Failed()) {
    AbandonOpen(x.Base);
    return;
  }
  x.AllowDuplicates = allow_duplicates;
  x.KeyLength = key_length;
  x.Root = x.Base.RootPage;
  x.PathDepth = 0;
}

void FlushIndex(IndexFile& x, int32_t check_point) {
  // Every slot of this index is released, not only the dirty ones: slots are matched only by the
  // IndexFile's address and page number, so none may outlive the open file.
  if (Journal.PageCache) {
    for (int s = 1; s <= kCacheSlots; ++s) {
      CacheSlot& slot = (*Journal.PageCache)[s];
      if (slot.Owner != &x) continue;
      slot.Owner = nullptr;
      if (slot.Dirty) {
        // Narrowed to the file's layout before writing; the slot no longer has an owner, so the
        // packed bytes are never taken for a memory page.
        PackPage(slot.Page, x.KeyLength);
        PutRecord(x.Base, slot.PageRef, slot.Page.data(), check_point);
        slot.Dirty = false;
        if (!Failed()) KeepImage(x, slot);
      }
    }
  }
  // Copied into the header fields, which CloseDataFile then writes.
  x.Base.RootPage = x.Root;
}

void CloseIndexFile(IndexFile& x, int32_t check_point) {
  if (!x.Base.File.IsOpen()) return;
  // Flush first: the root reaches the header only through FlushIndex, and the header is written by
  // CloseDataFile.
  FlushIndex(x, check_point);
  CloseDataFile(x.Base, check_point);
  x.PathDepth = 0;
  // The read-ahead memory and its run table go with the file, so a later open starts with no run
  // read.
  x.Image.Release();
  x.Runs = {};
}

void PackPage(IndexPage& page, uint8_t key_length) {
  const size_t item = key_length + 9u;
  // Items move from the memory spacing to the file's shorter one, item 1 first: each lands at or
  // before where it stood, so none is overwritten before it moved; memmove handles the overlap.
  for (int i = 1; i <= formats::kPageItems; ++i) {
    std::memmove(page.data() + IndexPageView::ItemOffset(key_length, i),
                 page.data() + IndexPageView::ItemOffset(kMemKey, i), item);
  }
}

void UnpackPage(IndexPage& page, uint8_t key_length) {
  const size_t item = key_length + 9u;
  // The reverse of PackPage, last item first, since each item moves to a place at or after where
  // it stood.
  for (int i = formats::kPageItems; i >= 1; --i) {
    std::memmove(page.data() + IndexPageView::ItemOffset(kMemKey, i),
                 page.data() + IndexPageView::ItemOffset(key_length, i), item);
  }
}

// ---- Page cache ------------------------------------------------------------------------

void InitPageCache(int32_t check_point) {
  Journal.PageCache.reset();
  Journal.UseOrder.reset();
  Journal.HeaderBuffer.reset();
  if (!Journal.RefuseCacheMemory) {
    Journal.PageCache.reset(new (std::nothrow) std::array<CacheSlot, kCacheSlots + 1>());
    Journal.UseOrder.reset(new (std::nothrow) std::array<uint16_t, kCacheSlots + 1>());
    Journal.HeaderBuffer.reset(new (std::nothrow) IndexPage());
  }
  // All three or none: if any allocation failed, the others are freed too and kNoMemory is
  // reported, which OpenJournal sees as a missing cache.
  if (!Journal.PageCache || !Journal.UseOrder || !Journal.HeaderBuffer) {
    Journal.PageCache.reset();
    Journal.UseOrder.reset();
    Journal.HeaderBuffer.reset();
    Fail(kNoMemory, check_point);
    return;
  }
  // The use order starts as 1..28, so slot 1 is the first to be taken for a new page.
  for (int s = 1; s <= kCacheSlots; ++s) (*Journal.UseOrder)[s] = static_cast<uint16_t>(s);
}

void TouchSlot(uint16_t slot) {
  auto& order = *Journal.UseOrder;
  // Each later entry shifts one place toward the front and the slot goes last; with order 4, 9, 2,
  // … touching 9 gives 4, 2, …, 9.
  if (order[kCacheSlots] == slot) return;  // already the most recently used
  int p = 1;
  while (p < kCacheSlots && order[p] != slot) ++p;
  for (int i = p; i < kCacheSlots; ++i) order[i] = order[i + 1];
  order[kCacheSlots] = slot;
}

IndexPage* GetPage(IndexFile& x, int32_t page_ref, int32_t check_point) {
  ++Journal.PageVisits;
  // Record 0 is the header, so valid pages run from 1 to below RecordTotal; with RecordTotal 11
  // they are 1..10, also capped at kMaxIndexPage.
  if (page_ref < 1 || page_ref > formats::kMaxIndexPage || page_ref >= x.Base.RecordTotal) {
    Fail(kPageOutOfRange, check_point);
    return nullptr;
  }
  auto& cache = *Journal.PageCache;
  // A walk asks for the page it used last many times in a row: that slot
  // first (a page is in at most one slot, so the answer is the same).
  uint16_t s = (*Journal.UseOrder)[kCacheSlots];
  if (cache[s].Owner == &x && cache[s].PageRef == page_ref) {
    TouchSlot(s);
    return &cache[s].Page;
  }
  s = 0;
  for (int i = 1; i <= kCacheSlots; ++i) {
    if (cache[i].Owner == &x && cache[i].PageRef == page_ref) {
      s = static_cast<uint16_t>(i);
      break;
    }
  }
  if (s == 0) {
    // A miss takes the least recently used slot, the first entry of the use order.
    s = (*Journal.UseOrder)[1];
    CacheSlot& slot = cache[s];
    // A dirty page of any index is narrowed and written before its slot is reused; when the write
    // fails the slot is emptied and the request fails.
    if (slot.Dirty && slot.Owner != nullptr) {
      IndexFile& owner = *slot.Owner;
      PackPage(slot.Page, owner.KeyLength);
      PutRecord(owner.Base, slot.PageRef, slot.Page.data(), check_point);
      slot.Dirty = false;
      if (Failed()) {
        slot.Owner = nullptr;
        return nullptr;
      }
      KeepImage(owner, slot);
    }
    // Until the read has succeeded and the page is sound, the slot holds no page.
    slot.Owner = nullptr;
    slot.Dirty = false;
    ++Journal.PageReads;
    // A page found in the read-ahead runs is copied in the file's layout without a file operation,
    // so the status is set to 0 by hand.
    if (const uint8_t* ahead = PageReadAhead(x, page_ref)) {
      std::memcpy(slot.Page.data(), ahead, x.Base.File.RecordSize());
      Journal.JournalStatus = 0;
    } else {
      GetRecord(x.Base, page_ref, slot.Page.data(), check_point);
      if (Failed()) return nullptr;
    }
    // Widened before any check, since every check below reads items at kMemKey spacing.
    UnpackPage(slot.Page, x.KeyLength);
    const IndexPageView view = View(slot.Page);
    // The count is checked before the loop below, which would otherwise read items beyond the
    // page.
    if (view.ItemCount() > formats::kPageItems) {
      Fail(kTooManyItems, check_point);
      return nullptr;
    }
    for (int i = 1; i <= view.ItemCount(); ++i) {
      const size_t off = IndexPageView::ItemOffset(kMemKey, i) + IndexPageView::kKey;
      // A length byte above the file's key length marks a damaged page; 9 in an index of key
      // length 8 fails as kKeyLengthByte.
      if (slot.Page[off] > x.KeyLength) {
        Fail(kKeyLengthByte, check_point);
        return nullptr;
      }
    }
    if (!PageIsSound(x, slot.Page)) {
      Fail(kDamagedPage, check_point);
      return nullptr;
    }
    // Only a page that passed every check gets an owner and can be found by later calls.
    slot.Owner = &x;
    slot.PageRef = page_ref;
  }
  TouchSlot(s);
  return &cache[s].Page;
}

void MarkPageDirty(IndexFile& x, int32_t page_ref) {
  // Changes made to a page from GetPage reach the file only when its slot is marked; a page not in
  // the cache is not marked, and nothing is written.
  if (!Journal.PageCache) return;
  for (int i = 1; i <= kCacheSlots; ++i) {
    CacheSlot& slot = (*Journal.PageCache)[i];
    if (slot.Owner == &x && slot.PageRef == page_ref) slot.Dirty = true;
  }
}

// ---- Keys -----------------------------------------------------------------------------

int CompareKeys(const IndexKey& k1, const IndexKey& k2, int32_t r1, bool allow_duplicates,
                int32_t r2) {
  // Bytes first; the data reference breaks ties only in an index that allows duplicates, compared
  // in 64 bits like CompareItems.
  const int c = CompareKeyBytes(k1.view(), k2.view());
  if (c != 0 || !allow_duplicates) return c;
  const int64_t d = static_cast<int64_t>(r1) - r2;
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

void FindKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point) {
  // A search key longer than the index's keys is cut to KeyLength, so it compares as its prefix.
  key = key.view().substr(0, std::min<size_t>(key.size(), x.KeyLength));
  // The position is cleared before the search, so even a failed search leaves no earlier path or
  // bound behind.
  Journal.JournalStatus = 0;
  Journal.JournalOk = false;
  x.PathDepth = 0;
  x.Steps = 0;
  x.StepDirection = 0;
  x.HasLast = false;
  int32_t next = x.Root;
  while (next != 0 && !Journal.JournalOk) {
    if (!Descend(x, check_point)) return;
    x.Path[x.PathDepth].PageRef = next;
    IndexPage* page = GetPage(x, next, check_point);
    if (page == nullptr) return LosePosition(x);
    const IndexPageView view = View(*page);
    int lo = 1;
    int hi = view.ItemCount();
    int mid = 0;
    while (hi >= lo) {
      mid = (lo + hi) / 2;
      // The search key carries data reference 0, so in an index with duplicates it sorts before
      // every equal key with a positive reference: the search ends just before the first of them
      // and SearchKey's step gives it.
      const int c = CompareKeys(key, ItemKey(*page, mid), 0, x.AllowDuplicates, view.DataRef(mid));
      // On equality both bounds move, so a match leaves lo - hi == 2; with items A, C, E,
      // searching C ends with hi 1, lo 3, while searching B ends with hi 1, lo 2, hi naming A, the
      // greatest item below B.
      if (c <= 0) hi = mid - 1;
      if (c >= 0) lo = mid + 1;
    }
    if (lo - hi > 1) {
      data_ref = view.DataRef(mid);
      hi = mid;
      Journal.JournalOk = true;
      // A match sets the walk's bound, so the next step must give an item beyond the one found.
      x.HasLast = true;
      x.LastKey = ItemKey(*page, mid);
      x.LastRef = data_ref;
    }
    // Without a match the search goes on in the child right of item hi; hi 0 means the left child.
    next = hi == 0 ? view.LeftChild() : view.RightChild(hi);
    x.Path[x.PathDepth].ItemIndex = hi;
  }
  // Levels standing before their first item are dropped, so the path ends at the greatest item
  // below the key; if every level is at 0 the key lies below all keys and PathDepth 0 makes
  // NextKey start at the first one.
  if (!Journal.JournalOk && x.PathDepth > 0) {
    while (x.Path[x.PathDepth].ItemIndex == 0 && x.PathDepth > 1) --x.PathDepth;
    if (x.Path[x.PathDepth].ItemIndex == 0) x.PathDepth = 0;
  }
}

void SearchKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point) {
  FindKey(x, data_ref, key, check_point);
  // No exact match: one step forward gives the first key above the search key, or ends with
  // JournalOk false when none is left.
  if (!Journal.JournalOk && !Failed()) NextKey(x, data_ref, key, check_point);
}

void NextKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point) {
  Journal.JournalStatus = 0;
  // The step is counted before the move, and the key passed in is only an output: the position
  // comes from Path.
  if (!CountStep(x, 1, check_point)) return;
  IndexPage* page = nullptr;
  int32_t next = x.Root;
  // From the current item the next one is the leftmost item of its right subtree; from PathDepth 0
  // the walk starts at the root, giving the first key.
  if (x.PathDepth != 0) {
    PathStep& step = x.Path[x.PathDepth];
    page = GetPage(x, step.PageRef, check_point);
    if (page == nullptr) return LosePosition(x);
    const IndexPageView view = View(*page);
    step.ItemIndex = ClampItem(step.ItemIndex, view.ItemCount());
    next = step.ItemIndex == 0 ? view.LeftChild() : view.RightChild(step.ItemIndex);
  }
  while (next != 0) {
    if (!Descend(x, check_point)) return;
    x.Path[x.PathDepth] = PathStep{next, 0};
    page = GetPage(x, next, check_point);
    if (page == nullptr) return LosePosition(x);
    next = View(*page).LeftChild();
  }
  if (x.PathDepth != 0) {
    // Climbs past levels whose items are all used up; the item after the position at the level
    // reached is the next key.
    while (x.Path[x.PathDepth].ItemIndex >= View(*page).ItemCount() && x.PathDepth > 1) {
      --x.PathDepth;
      page = GetPage(x, x.Path[x.PathDepth].PageRef, check_point);
      if (page == nullptr) return LosePosition(x);
    }
    PathStep& step = x.Path[x.PathDepth];
    const IndexPageView view = View(*page);
    if (step.ItemIndex < view.ItemCount()) {
      ++step.ItemIndex;
      key = ItemKey(*page, step.ItemIndex);
      data_ref = view.DataRef(step.ItemIndex);
      if (!StepsOn(x, 1, key, data_ref, check_point)) return;
    } else {
      // Past the last key: PathDepth 0 with JournalOk false, and a further NextKey would start
      // again at the first key.
      x.PathDepth = 0;
    }
  }
  if (x.PathDepth == 0) x.HasLast = false;
  Journal.JournalOk = x.PathDepth != 0;
}

void PrevKey(IndexFile& x, int32_t& data_ref, IndexKey& key, int32_t check_point) {
  Journal.JournalStatus = 0;
  if (!CountStep(x, -1, check_point)) return;
  IndexPage* page = nullptr;
  int32_t next = x.Root;
  if (x.PathDepth != 0) {
    // The child between the previous item and the current one is searched first; its rightmost
    // item precedes the current one.
    PathStep& step = x.Path[x.PathDepth];
    page = GetPage(x, step.PageRef, check_point);
    if (page == nullptr) return LosePosition(x);
    const IndexPageView view = View(*page);
    step.ItemIndex = ClampItem(step.ItemIndex - 1, view.ItemCount());
    next = step.ItemIndex == 0 ? view.LeftChild() : view.RightChild(step.ItemIndex);
  }
  // Descends along right children, each level positioned at its last item.
  while (next != 0) {
    page = GetPage(x, next, check_point);
    if (page == nullptr) return LosePosition(x);
    if (!Descend(x, check_point)) return;
    const IndexPageView view = View(*page);
    x.Path[x.PathDepth] = PathStep{next, view.ItemCount()};
    next = view.ItemCount() == 0 ? view.LeftChild() : view.RightChild(view.ItemCount());
  }
  if (x.PathDepth != 0) {
    // Climbs past levels standing before their first item; the item at the position reached is the
    // previous key.
    while (x.Path[x.PathDepth].ItemIndex == 0 && x.PathDepth > 1) {
      --x.PathDepth;
      page = GetPage(x, x.Path[x.PathDepth].PageRef, check_point);
      if (page == nullptr) return LosePosition(x);
    }
    PathStep& step = x.Path[x.PathDepth];
    const IndexPageView view = View(*page);
    step.ItemIndex = ClampItem(step.ItemIndex, view.ItemCount());
    if (step.ItemIndex > 0) {
      key = ItemKey(*page, step.ItemIndex);
      data_ref = view.DataRef(step.ItemIndex);
      if (!StepsOn(x, -1, key, data_ref, check_point)) return;
    } else {
      // Before the first key: PathDepth 0 with JournalOk false, and a further PrevKey would start
      // at the last key.
      x.PathDepth = 0;
    }
  }
  if (x.PathDepth == 0) x.HasLast = false;
  Journal.JournalOk = x.PathDepth != 0;
}

// ---- Journal ---------------------------------------------------------------------

void InitJournal() {
  // Status and the reported flag are reset before the cache is obtained, so a failing
  // InitPageCache leaves JournalOk false after reporting at check point 2710.
  Journal.JournalOk = true;
  Journal.JournalStatus = 0;
  Journal.FailureReported = false;
  InitPageCache(2710);
  Journal.JournalOpen = false;
}

void OpenJournal() {
  if (!Journal.PageCache) return;  // the cache could not be obtained (reported)
  struct Open {
    IndexFile* index;
    std::string_view name;
    uint8_t key_length;
    bool duplicates;
    int32_t open_point;
    int32_t report_point;
  };
  // Opened in this order, data file first; each entry pairs the check point used inside the open
  // with the one for a failure the open itself does not report.
  const Open opens[] = {
      {nullptr, kJournalDataName, 0, false, 2609, 2610},
      {&Journal.DateIndex, kDateIndexName, formats::kIx1KeyLength, true, 2611, 2612},
      {&Journal.SecondIndex, kSecondIndexName, formats::kIx2KeyLength, false, 2613, 2614},
      {&Journal.ThirdIndex, kThirdIndexName, formats::kIx3KeyLength, true, 2615, 2616},
  };
  for (const Open& o : opens) {
    const bool reported_before = Journal.FailureReported;
    if (o.index == nullptr) {
      OpenDataFile(Journal.JournalData, o.name, formats::kBookingRecordSize, o.open_point);
    } else {
      OpenIndexFile(*o.index, o.name, o.key_length, o.open_point, o.duplicates);
    }
    if (!Journal.JournalOk) {
      // A failing Reset only sets the status, so it is reported at report_point; a failure already
      // reported at open_point is not reported again.
      if (Journal.FailureReported == reported_before) JournalFailure(o.report_point);
      // Put back what was opened; nothing to report from here.
      const int32_t status = Journal.JournalStatus;
      // JournalOpen is set for a moment because CloseJournal does nothing otherwise; files not
      // open are skipped by their close functions, and the saved status replaces whatever the
      // close left.
      Journal.JournalOpen = true;
      CloseJournal();
      Journal.JournalStatus = status;
      Journal.JournalOk = false;
      return;
    }
  }
  Journal.JournalOpen = true;
}

void CloseJournal() {
  if (!Journal.JournalOpen) return;
  // Check point 0: failures while closing are not reported. Each index is flushed, so its dirty
  // cached pages reach the file before its header.
  CloseDataFile(Journal.JournalData, 0);
  CloseIndexFile(Journal.DateIndex, 0);
  CloseIndexFile(Journal.SecondIndex, 0);
  CloseIndexFile(Journal.ThirdIndex, 0);
  Journal.JournalOpen = false;
}

int32_t UsedRecords() {
  const int64_t used =
      formats::RecordsInUse(Journal.JournalData.RecordTotal, Journal.JournalData.FreeCount);
  // Clamped into the 32-bit range so a count from RecordsInUse outside it does not wrap.
  return static_cast<int32_t>(std::clamp<int64_t>(used, INT32_MIN, INT32_MAX));
}

void ReadBooking(int32_t check_point) {
  // Reads the record BookingRef names, which the date-index search and steps set.
  GetRecord(Journal.JournalData, Journal.BookingRef, Journal.BookingBuffer.data(), check_point);
}

namespace {
void StepByDate(bool forward, int32_t check_point) {
  IndexKey key(Journal.BookingBuffer.DateKey().view());
  if (forward) {
    NextKey(Journal.DateIndex, Journal.BookingRef, key, check_point);
  } else {
    PrevKey(Journal.DateIndex, Journal.BookingRef, key, check_point);
  }
  // The buffer's date key changes only when the step succeeded.
  if (Journal.JournalOk) Journal.BookingBuffer.SetDateKey(key.view());
}
}  // namespace

void NextBookingByDate(int32_t check_point) {
  StepByDate(true, check_point);
}
void PrevBookingByDate(int32_t check_point) {
  StepByDate(false, check_point);
}

void SeekBookingByDate(int32_t check_point) {
  IndexKey key(Journal.BookingBuffer.DateKey().view());
  SearchKey(Journal.DateIndex, Journal.BookingRef, key, check_point);
  // The buffer takes the key as SearchKey left it: the key found, or the search key cut to the
  // index's key length.
  Journal.BookingBuffer.SetDateKey(key.view());
  if (Failed()) return;
  if (!Journal.JournalOk) {
    // No key at or above the search key: PathDepth 0 makes PrevKey give the last key of the index
    // instead.
    Journal.DateIndex.PathDepth = 0;
    PrevBookingByDate(check_point);
    if (Failed()) return;
    // A date index without any key cannot give the walk its start.
    if (!Journal.JournalOk && check_point != 0) JournalFailure(check_point);
  }
}

}  // namespace convert
