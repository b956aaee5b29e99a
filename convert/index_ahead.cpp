// An index file read ahead in runs of pages (PreloadIndex) and the checks
// of a page the walk straight from those runs makes (index_ahead.h).
#include "convert/index_ahead.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "convert/zelmdb.h"
#include "platform/errors.h"

namespace convert {

using formats::IndexPageView;
using internal::CompareKeyBytes;
using internal::PageReadAhead;

namespace {

// Where the bytes of page page_ref lie among the runs read ahead, nullptr
// when they lie in none.
uint8_t* PageInRuns(IndexFile& x, int64_t page_ref) {
  const size_t page_size = x.Base.File.RecordSize();
  for (int r = 0; r < IndexFile::kReadAheadRuns; ++r) {
    const IndexFile::ReadAheadRun& run = x.Runs[r];
    if (run.First >= 0 && page_ref >= run.First && page_ref < run.First + run.Pages) {
      x.Runs[r].LastUse = ++x.RunClock;
      const size_t at = (static_cast<size_t>(r) * IndexFile::kReadAheadPages +
                         static_cast<size_t>(page_ref - run.First)) *
                        page_size;
      return x.Image.data() + at;
    }
  }
  return nullptr;
}

// Reads the run of pages that holds page_ref into the run used longest ago.
// False when the read failed: the file is then no longer read ahead, and
// its pages are read one at a time (which reports a failure where it lies).
bool ReadRun(IndexFile& x, int64_t page_ref) {
  const uint32_t page_size = x.Base.File.RecordSize();
  const int64_t first = page_ref - page_ref % IndexFile::kReadAheadPages;
  const int64_t total = x.Base.RecordTotal;
  if (first >= total) return false;
  int r = 0;
  for (int i = 1; i < IndexFile::kReadAheadRuns; ++i) {
    if (x.Runs[i].LastUse < x.Runs[r].LastUse) r = i;
  }
  IndexFile::ReadAheadRun& run = x.Runs[r];
  run = IndexFile::ReadAheadRun{};
  const auto want =
      static_cast<uint32_t>(std::min<int64_t>(IndexFile::kReadAheadPages, total - first));
  uint32_t done = 0;
  x.Base.File.Seek(first);
  if (platform::IoResult() == 0) {
    x.Base.File.BlockRead(
        x.Image.data() + static_cast<size_t>(r) * IndexFile::kReadAheadPages * page_size, want,
        &done);
  }
  if (platform::IoResult() != 0 || done != want) {
    x.Image.Release();
    x.Runs = {};
    return false;
  }
  run = IndexFile::ReadAheadRun{first, want, ++x.RunClock};
  return true;
}

}  // namespace

// ---- The runs read ahead ---------------------------------------------------------------

namespace internal {

const uint8_t* PageReadAhead(IndexFile& x, int64_t page_ref) {
  if (x.Image.empty()) return nullptr;
  if (const uint8_t* p = PageInRuns(x, page_ref)) return p;
  if (!ReadRun(x, page_ref)) return nullptr;
  return PageInRuns(x, page_ref);
}

void KeepImage(IndexFile& x, const CacheSlot& slot) {
  if (x.Image.empty()) return;
  if (uint8_t* p = PageInRuns(x, slot.PageRef))
    std::memcpy(p, slot.Page.data(), x.Base.File.RecordSize());
}

}  // namespace internal

void ReserveIndexReadAhead(IndexFile& x) {
  const uint32_t page_size = x.Base.File.RecordSize();
  x.Image.Release();
  x.Runs = {};
  if (!x.Base.File.IsOpen() || x.Base.RecordTotal <= 0 || page_size > formats::kMemoryPageSize)
    return;
  x.Image = platform::ZeroedPages(size_t{IndexFile::kReadAheadPages} * IndexFile::kReadAheadRuns *
                                  page_size);
}

void PreloadIndex(IndexFile& x) {
  if (x.Image.empty()) ReserveIndexReadAhead(x);
  x.Runs = {};
  // The run of the file's start at once: the root often lies there.
  if (!x.Image.empty()) ReadRun(x, 0);
}

// ---- A walk of a sound index ------------------------------------------------------------

namespace internal {

bool DiskPageIsSound(const uint8_t* page, uint8_t l) {
  const int n = page[IndexPageView::kItemCount];
  if (n == 0 || n > formats::kPageItems) return false;
  const size_t item = l + 9u;
  const bool inner = base::GetLe32(page + IndexPageView::kLeftChild) != 0;
  for (int i = 1; i <= n; ++i) {
    if (!ItemIsSound(page + IndexPageView::kItems + static_cast<size_t>(i - 1) * item, l, inner))
      return false;
  }
  return true;
}

}  // namespace internal

}  // namespace convert
