// Working memory taken from the system page by page (zeroed_pages.h).
#include "platform/zeroed_pages.h"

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

#ifndef _WIN32
// The large pages of x86-64 and of most 64-bit ARM systems; elsewhere the
// alignment costs some address space and nothing else.
constexpr size_t kLargePage = size_t{2} << 20;
// From here on one large page costs less than the small pages it replaces.
constexpr size_t kLargeEnough = size_t{64} << 10;

// A region of len bytes (a multiple of kLargePage) that begins at a multiple
// of kLargePage: one of len + kLargePage, its ends given back.
void* MapAligned(size_t len) {
  void* raw =
      mmap(nullptr, len + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (begin + kLargePage - 1) & ~(uintptr_t{kLargePage} - 1);
  if (aligned > begin) munmap(raw, aligned - begin);
  const uintptr_t end = begin + len + kLargePage;
  if (end > aligned + len) munmap(reinterpret_cast<void*>(aligned + len), end - (aligned + len));
  return reinterpret_cast<void*>(aligned);
}
#endif

}  // namespace

ZeroedPages::ZeroedPages(size_t bytes) {
  if (bytes == 0) return;
#ifdef _WIN32
  void* p = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) throw std::bad_alloc();
  mapped_ = bytes;
#else
  void* p = nullptr;
  if (bytes >= kLargeEnough && bytes <= SIZE_MAX - 2 * kLargePage) {
    const size_t len = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    p = MapAligned(len);
    if (p != nullptr) {
      mapped_ = len;
#ifdef MADV_HUGEPAGE
      // Only advice: a system without large pages gives small ones.
      madvise(p, len, MADV_HUGEPAGE);
#endif
    }
  }
  if (p == nullptr) {
    p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapped_ = bytes;
  }
#endif
  bytes_ = static_cast<uint8_t*>(p);
  size_ = bytes;
}

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void ZeroedPages::Release() {
  if (bytes_ == nullptr) return;
#ifdef _WIN32
  VirtualFree(bytes_, 0, MEM_RELEASE);
#else
  munmap(bytes_, mapped_);
#endif
  bytes_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

}  // namespace platform
