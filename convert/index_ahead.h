// What the journal's index access (zelmdb.cpp) and the runs of an index read
// ahead with the walk straight from them (index_ahead.cpp) share: the order
// of key bytes, a page from the runs, and keeping the runs up to date when
// a page is written back. Used by those two files only.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "convert/state.h"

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

}  // namespace convert::internal
