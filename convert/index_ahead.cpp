// An index file read ahead in runs of pages (PreloadIndex) and the walk of
// a sound index straight from those runs (WalkSoundIndex).
#include "convert/index_ahead.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include "convert/zelmdb.h"
#include "platform/errors.h"

namespace convert {

using formats::IndexPageView;
using internal::CompareKeyBytes;
using internal::PageReadAhead;

namespace {

constexpr size_t kMemKey = formats::kMaxJournalKeyLength;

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
    x.Image.clear();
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

void PreloadIndex(IndexFile& x) {
  const uint32_t page_size = x.Base.File.RecordSize();
  x.Image.clear();
  x.Runs = {};
  if (!x.Base.File.IsOpen() || x.Base.RecordTotal <= 0 || page_size > formats::kMemoryPageSize)
    return;
  x.Image.resize(size_t{IndexFile::kReadAheadPages} * IndexFile::kReadAheadRuns * page_size);
  // The run of the file's start at once: the root often lies there.
  ReadRun(x, 0);
}

// ---- A walk of a sound index ------------------------------------------------------------

namespace {

// The checks GetPage makes of a page read from the file, on its disk form
// (key length l): at most 20 items, not none, no key length byte above l,
// and the shape PageIsSound asks for. Whether the items ascend within the
// page is left to the walk: a walk that reaches its end gives every item of
// every page it enters, each after the one before it in key order, and the
// order of (key, data reference) is transitive, so the items of each page
// ascend when every step of the walk does.
bool DiskPageIsSound(const uint8_t* page, uint8_t l) {
  const int n = page[IndexPageView::kItemCount];
  if (n == 0 || n > formats::kPageItems) return false;
  const size_t item = l + 9u;
  const bool inner = base::GetLe32(page + IndexPageView::kLeftChild) != 0;
  for (int i = 1; i <= n; ++i) {
    const uint8_t* p = page + IndexPageView::kItems + static_cast<size_t>(i - 1) * item;
    if ((base::GetLe32(p + IndexPageView::kRightChild) != 0) != inner) return false;
    if (p[IndexPageView::kKey] > l) return false;
  }
  return true;
}

}  // namespace

bool WalkSoundIndex(IndexFile& x, bool (*visit)(void* context, std::string_view key, int32_t ref),
                    void* context, std::span<const uint8_t> ahead) {
  x.PathDepth = 0;
  x.HasLast = false;
  const uint8_t l = x.KeyLength;
  const size_t page_size = x.Base.File.RecordSize();
  if (x.Image.empty() || l > kMemKey || page_size > formats::kMemoryPageSize) return false;
  const size_t item = l + 9u;
  const int64_t max_steps = std::max<int64_t>(x.Base.RecordTotal - 1, 0) * formats::kPageItems + 1;
  // The pages on the path from the root, copied (a run may be replaced while
  // the walk is below them), and the item last given of each.
  struct Level {
    IndexPage page;
    int item;
  };
  std::array<Level, kMaxPathDepth + 1> path;
  int depth = 0;
  auto enter = [&](int32_t page_ref) {
    if (depth >= kMaxPathDepth) return false;
    if (page_ref < 1 || page_ref > formats::kMaxIndexPage || page_ref >= x.Base.RecordTotal)
      return false;
    const uint8_t* p = PageReadAhead(x, page_ref);
    if (p == nullptr || !DiskPageIsSound(p, l)) return false;
    ++depth;
    std::memcpy(path[depth].page.data(), p, page_size);
    path[depth].item = 0;
    for (int i = 0; !ahead.empty() && i < p[IndexPageView::kItemCount]; ++i) {
      const uint32_t ref =
          base::GetLe32(p + IndexPageView::kItems + i * item + IndexPageView::kDataRef);
      if (ref < ahead.size()) __builtin_prefetch(ahead.data() + ref, 1);
    }
    return true;
  };
  auto descend = [&](int32_t page_ref) {
    while (page_ref != 0) {
      if (!enter(page_ref)) return false;
      page_ref =
          static_cast<int32_t>(base::GetLe32(path[depth].page.data() + IndexPageView::kLeftChild));
    }
    return true;
  };
  int64_t keys = 0;
  // The key given last lies in a page of the path, which stays there as it
  // is until the next key has been compared with it: a page is replaced only
  // when the walk enters another page at its depth, and it enters pages only
  // below the key it has just given.
  bool given = false;
  std::string_view last;
  int32_t last_ref = 0;
  // Gives the key and data reference of item p: false when the keys do not
  // ascend or visit says so.
  auto give = [&](const uint8_t* p) {
    const std::string_view key(reinterpret_cast<const char*>(p + IndexPageView::kKey + 1),
                               p[IndexPageView::kKey]);
    const auto ref = static_cast<int32_t>(base::GetLe32(p + IndexPageView::kDataRef));
    if (given) {
      int c = CompareKeyBytes(key, last);
      if (c == 0 && x.AllowDuplicates) c = ref > last_ref ? 1 : (ref < last_ref ? -1 : 0);
      if (c <= 0) return false;
    }
    if (!visit(context, key, ref)) return false;
    given = true;
    last = key;
    last_ref = ref;
    return true;
  };
  if (!descend(x.Root)) return false;
  while (depth > 0) {
    Level& at = path[depth];
    const int count = at.page[IndexPageView::kItemCount];
    if (at.item >= count) {
      --depth;
      continue;
    }
    const uint8_t* items = at.page.data() + IndexPageView::kItems;
    if (base::GetLe32(at.page.data() + IndexPageView::kLeftChild) == 0) {
      // A leaf (a sound page has children at every item or at none): its
      // items one after the other. The walk by NextKey counts a step for
      // every key and one past the end; a leaf that would take more steps
      // than the index can hold ends this walk, at its first item or a
      // later one alike, since the walk reports nothing.
      keys += count - at.item;
      if (keys + 1 > max_steps) return false;
      for (int i = at.item; i < count; ++i) {
        if (!give(items + static_cast<size_t>(i) * item)) return false;
      }
      --depth;
      continue;
    }
    ++at.item;
    if (++keys + 1 > max_steps) return false;
    const uint8_t* p = items + static_cast<size_t>(at.item - 1) * item;
    if (!give(p)) return false;
    const auto right = static_cast<int32_t>(base::GetLe32(p + IndexPageView::kRightChild));
    if (right != 0 && !descend(right)) return false;
  }
  return true;
}

}  // namespace convert
