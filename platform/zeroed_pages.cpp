// Working memory taken from the system page by page (zeroed_pages.h).
#include "platform/zeroed_pages.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#ifdef _WIN32
// clang-format off
#include "platform/win32/win32_api.h"
// clang-format on
#else
#include <sys/mman.h>
#endif

namespace platform {

namespace {

constexpr size_t kSmallPage = size_t{4} << 10;
// The large pages of x86-64 and of most 64-bit ARM systems; regions are
// taken from the system in multiples of it (on Windows too, where they are
// given in small pages).
constexpr size_t kLargePage = size_t{2} << 20;

size_t RoundUp(size_t n, size_t unit) {
  return (n + unit - 1) / unit * unit;
}

// A region taken from the system; blocks are cut from it front to back and
// never cut again from bytes once handed out, so every block is as the
// system gave it: zero. The region goes back to the system when its last
// block does.
struct Region {
  uint8_t* base = nullptr;
  size_t length = 0;
  size_t used = 0;
  size_t blocks = 0;
};

#ifndef _WIN32
// length bytes (a multiple of kLargePage) that begin at a multiple of
// kLargePage, asked for in large pages: one mapping of length + kLargePage,
// its ends given back.
uint8_t* MapRegion(size_t length) {
  void* raw = mmap(nullptr, length + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (begin + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
  if (aligned > begin) munmap(raw, aligned - begin);
  const uintptr_t end = begin + length + kLargePage;
  if (end > aligned + length) {
    munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  }
#ifdef MADV_HUGEPAGE
  // Only advice: a system without large pages gives small ones.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(aligned);
}

void UnmapRegion(const Region& r) {
  munmap(r.base, r.length);
}
#else
uint8_t* MapRegion(size_t length) {
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void UnmapRegion(const Region& r) {
  VirtualFree(r.base, 0, MEM_RELEASE);
}
#endif

// The region blocks are cut from (nullptr: none yet, or it went back).
struct Pool {
  std::mutex mutex;
  Region* current = nullptr;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

ZeroedPages::ZeroedPages(size_t bytes) {
  if (bytes == 0) return;
  if (bytes > SIZE_MAX - 2 * kLargePage) throw std::bad_alloc();
  const size_t take = RoundUp(bytes, kSmallPage);
  Pool& pool = ThePool();
  const std::lock_guard<std::mutex> lock(pool.mutex);
  Region* r = pool.current;
  if (r == nullptr || r->length - r->used < take) {
    const size_t length = RoundUp(take, kLargePage);
    uint8_t* base = MapRegion(length);
    if (base == nullptr) throw std::bad_alloc();
    // The region before, if any, still has blocks (one without goes back
    // at once) and goes back with its last one.
    r = new Region{base, length, 0, 0};
    pool.current = r;
  }
  bytes_ = r->base + r->used;
  r->used += take;
  ++r->blocks;
  region_ = r;
  size_ = bytes;
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      region_(std::exchange(other.region_, nullptr)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    region_ = std::exchange(other.region_, nullptr);
  }
  return *this;
}

void ZeroedPages::Release() {
  if (region_ == nullptr) return;
  auto* r = static_cast<Region*>(region_);
  Pool& pool = ThePool();
  const std::lock_guard<std::mutex> lock(pool.mutex);
  if (--r->blocks == 0) {
    // Its bytes were handed out; no block is cut from them again.
    if (pool.current == r) pool.current = nullptr;
    UnmapRegion(*r);
    delete r;
  }
  bytes_ = nullptr;
  size_ = 0;
  region_ = nullptr;
}

}  // namespace platform
