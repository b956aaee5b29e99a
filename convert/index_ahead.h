// What the journal's index access (zelmdb.cpp), the runs of an index read
// ahead (index_ahead.cpp) and the conversion's walk of the whole date index
// (umsetzrout.cpp) share: the order of key bytes, a page from the runs,
// keeping the runs up to date when a page is written back, and the walk
// straight from the runs (WalkSoundIndex). Used by those three files only.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/record.h"
#include "convert/state.h"
#include "formats/datafiles.h"

namespace convert::internal {

// Eight bytes as one number, the first the highest.
inline uint64_t FirstEightBytes(const char* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Three-way comparison of two keys byte by byte (unsigned), a proper prefix
// the smaller: the order of IndexKey, without building the keys.
[[gnu::always_inline]] inline int CompareKeyBytes(std::string_view a, std::string_view b) {
  if (a.size() >= 8 && b.size() >= 8) {
    // The first eight bytes at once (most keys are dates of eight digits),
    // as one number whose order is theirs.
    const uint64_t x = FirstEightBytes(a.data());
    const uint64_t y = FirstEightBytes(b.data());
    if (x != y) return x < y ? -1 : 1;
    // Keys of eight bytes each, equal (the bookings of one day).
    if (a.size() == 8 && b.size() == 8) return 0;
    a.remove_prefix(8);
    b.remove_prefix(8);
  }
  const size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The bytes of page page_ref from the runs read ahead, reading its run when
// needed; nullptr when the file is not read ahead (any more).
const uint8_t* PageReadAhead(IndexFile& x, int64_t page_ref);

// A page written back (packed, as in the file) into its run read ahead, so
// that a run never shows an older page than the file holds.
void KeepImage(IndexFile& x, const CacheSlot& slot);

// The checks GetPage makes of a page read from the file, on its disk form
// (key length l): at most 20 items, not none, no key length byte above l,
// and the shape PageIsSound asks for. Whether the items ascend within the
// page is left to the walk: a walk that reaches its end gives every item of
// every page it enters, each after the one before it in key order, and the
// order of (key, data reference) is transitive, so the items of each page
// ascend when every step of the walk does.
bool DiskPageIsSound(const uint8_t* page, uint8_t l);

// What DiskPageIsSound checks of each item p of a page (inner: the page has
// children): a child exactly where the page has them, and no key length
// byte above l.
inline bool ItemIsSound(const uint8_t* p, uint8_t l, bool inner) {
  return (base::GetLe32(p + formats::IndexPageView::kRightChild) != 0) == inner &&
         p[formats::IndexPageView::kKey] <= l;
}

}  // namespace convert::internal

namespace convert {

// Walks the whole index in key order straight from the pages read ahead
// (PreloadIndex), without the page cache, and hands every key and data
// reference to visitor.Visit(key, ref), which returns false to end the walk
// (and, where the visitor has it, visitor.Ahead(ref) for every item of a
// leaf before the first of them is visited). Makes
// every check the walk by NextKey from no position makes (pages in range,
// sound and no deeper than 7, keys ascending, no more steps than the index
// can hold keys), but reports nothing: true when the walk reached the end
// and every check held (then NextKey would have given the same keys in the
// same order); false as soon as one does not hold, a page cannot be had from
// the runs read ahead or visit returns false. The position of x is given up
// either way. A template, so that the visit of each of the hundreds of
// thousands of keys is compiled into the walk.
template <class Visitor>
bool WalkSoundIndex(IndexFile& x, Visitor& visitor) {
  using formats::IndexPageView;
  x.PathDepth = 0;
  x.HasLast = false;
  const uint8_t l = x.KeyLength;
  const size_t page_size = x.Base.File.RecordSize();
  if (x.Image.empty() || l > formats::kMaxJournalKeyLength || page_size > formats::kMemoryPageSize)
    return false;
  const size_t item = l + 9u;
  const int64_t max_steps = std::max<int64_t>(x.Base.RecordTotal - 1, 0) * formats::kPageItems + 1;
  // The pages on the path from the root and the item last given of each.
  // An inner page is copied, since a run may be replaced while the walk is
  // below it; a leaf is walked where it lies in its run, since the walk
  // enters no other page before it leaves the leaf.
  struct Level {
    IndexPage copy;
    const uint8_t* page;
    int item;
  };
  std::array<Level, kMaxPathDepth + 1> path;
  int depth = 0;
  auto enter = [&](int32_t page_ref) {
    if (depth >= kMaxPathDepth) return false;
    if (page_ref < 1 || page_ref > formats::kMaxIndexPage || page_ref >= x.Base.RecordTotal)
      return false;
    const uint8_t* p = internal::PageReadAhead(x, page_ref);
    if (p == nullptr) return false;
    const bool leaf = base::GetLe32(p + IndexPageView::kLeftChild) == 0;
    if (leaf) {
      // The items of a leaf are checked as the walk gives them (below).
      const int n = p[IndexPageView::kItemCount];
      if (n == 0 || n > formats::kPageItems) return false;
    } else if (!internal::DiskPageIsSound(p, l)) {
      return false;
    }
    ++depth;
    Level& at = path[depth];
    if (leaf) {
      at.page = p;
    } else {
      std::memcpy(at.copy.data(), p, page_size);
      at.page = at.copy.data();
    }
    at.item = 0;
    return true;
  };
  auto descend = [&](int32_t page_ref) {
    while (page_ref != 0) {
      if (!enter(page_ref)) return false;
      page_ref = static_cast<int32_t>(base::GetLe32(path[depth].page + IndexPageView::kLeftChild));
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
  // A key of eight bytes (a date, as the date index's keys are) as one
  // number whose order is theirs, kept for the comparison with the next.
  uint64_t last_eight = 0;
  // Gives the key and data reference of item p: false when the keys do not
  // ascend or visit says so.
  auto give = [&](const uint8_t* p) {
    const std::string_view key(reinterpret_cast<const char*>(p + IndexPageView::kKey + 1),
                               p[IndexPageView::kKey]);
    const auto ref = static_cast<int32_t>(base::GetLe32(p + IndexPageView::kDataRef));
    const uint64_t eight = key.size() == 8 ? internal::FirstEightBytes(key.data()) : 0;
    if (given) {
      int c = 0;
      if (key.size() == 8 && last.size() == 8) {
        c = eight < last_eight ? -1 : (eight > last_eight ? 1 : 0);
      } else {
        c = internal::CompareKeyBytes(key, last);
      }
      if (c == 0 && x.AllowDuplicates) c = ref > last_ref ? 1 : (ref < last_ref ? -1 : 0);
      if (c <= 0) return false;
    }
    if (!visitor.Visit(key, ref)) return false;
    given = true;
    last = key;
    last_ref = ref;
    last_eight = eight;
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
    const uint8_t* items = at.page + IndexPageView::kItems;
    if (base::GetLe32(at.page + IndexPageView::kLeftChild) == 0) {
      // A leaf (a sound page has children at every item or at none): its
      // items one after the other. The walk by NextKey counts a step for
      // every key and one past the end; a leaf that would take more steps
      // than the index can hold ends this walk, at its first item or a
      // later one alike, since the walk reports nothing.
      keys += count - at.item;
      if (keys + 1 > max_steps) return false;
      // What the visit will look at for each item, asked for at once, so
      // that the memory brings it in for all of them together.
      if constexpr (requires { visitor.Ahead(int32_t{0}); }) {
        for (int i = at.item; i < count; ++i) {
          const uint8_t* p = items + static_cast<size_t>(i) * item;
          visitor.Ahead(static_cast<int32_t>(base::GetLe32(p + IndexPageView::kDataRef)));
        }
      }
      for (int i = at.item; i < count; ++i) {
        const uint8_t* p = items + static_cast<size_t>(i) * item;
        if (!internal::ItemIsSound(p, l, false)) return false;
        if (!give(p)) return false;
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
