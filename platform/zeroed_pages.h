// Working memory taken from the system page by page, for the large tables
// and buffers of the conversion. The system hands it over zeroed and gives a
// page to the process only when it is first touched. Each first touch of a
// small page costs a trap into the system, several microseconds on a
// virtual machine, far more than the bytes' worth of work. So blocks are cut
// from regions of 2 MiB (or a multiple) that on Linux are aligned to and
// asked for in the system's large pages (transparent huge pages, when the
// system offers them): the first touch brings in 2 MiB at once, and the
// blocks of one run (the marks of the records, the runs of the index) share
// one large page. A block is never cut from bytes handed out before, so it
// is zero; a region goes back to the system with its last block. These
// calls go to the host directly, past the typed-file layer: the fault
// simulation does not count them. Safe to use from several threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class ZeroedPages {
 public:
  ZeroedPages() = default;
  // At least bytes of zeroed memory; throws std::bad_alloc when the system
  // has none to give.
  explicit ZeroedPages(size_t bytes);
  ~ZeroedPages() { Release(); }
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  // The bytes asked for (the region may be larger).
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Gives the memory back; empty afterwards.
  void Release();

 private:
  uint8_t* bytes_ = nullptr;
  size_t size_ = 0;
  void* region_ = nullptr;  // the region it was cut from
};

}  // namespace platform
