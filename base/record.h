// Record buffers with typed fields at fixed offsets.
//
// Every on-disk record of the program is an array of bytes; fields are read
// and written through accessors at fixed offsets, little-endian unless a
// format says otherwise. No packed structs and no pointer casts: the byte
// layout is exactly what the offsets say, on every compiler and host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/short_string.h"

namespace base {

inline uint16_t GetLe16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) {
  return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}
inline uint16_t GetBe16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// A fixed-size record: the bytes plus typed accessors at offsets.
template <size_t Size>
class Record {
 public:
  static constexpr size_t kSize = Size;

  std::array<uint8_t, Size>& bytes() { return bytes_; }
  const std::array<uint8_t, Size>& bytes() const { return bytes_; }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* data() const { return bytes_.data(); }
  void clear() { bytes_.fill(0); }

  uint8_t u8(size_t off) const { return bytes_.at(off); }
  void set_u8(size_t off, uint8_t v) { bytes_.at(off) = v; }
  uint16_t le16(size_t off) const { return GetLe16(at(off, 2)); }
  void set_le16(size_t off, uint16_t v) { PutLe16(at(off, 2), v); }
  int32_t le32s(size_t off) const { return static_cast<int32_t>(GetLe32(at(off, 4))); }
  uint32_t le32(size_t off) const { return GetLe32(at(off, 4)); }
  void set_le32(size_t off, uint32_t v) { PutLe32(at(off, 4), v); }
  void set_le32s(size_t off, int32_t v) { PutLe32(at(off, 4), static_cast<uint32_t>(v)); }
  int64_t le64s(size_t off) const { return static_cast<int64_t>(GetLe64(at(off, 8))); }
  void set_le64s(size_t off, int64_t v) { PutLe64(at(off, 8), static_cast<uint64_t>(v)); }
  uint16_t be16(size_t off) const { return GetBe16(at(off, 2)); }
  void set_be16(size_t off, uint16_t v) { PutBe16(at(off, 2), v); }

  // A short string of capacity N stored at off (N + 1 bytes).
  template <size_t N>
  ShortString<N> str(size_t off) const {
    ShortString<N> s;
    s.load(at(off, N + 1));
    return s;
  }
  // Writes only the length byte and the characters in use; the bytes behind
  // the new length keep what they held.
  template <size_t N>
  void set_str(size_t off, std::string_view v) {
    uint8_t* p = at(off, N + 1);
    const size_t n = v.size() < N ? v.size() : N;
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, v.data(), n);
  }

 private:
  // The field [off, off + n) must lie inside the record. Written so that no
  // sum can wrap: a huge offset (say from a negative index turned unsigned)
  // is refused, never taken for a small one.
  static void CheckField(size_t off, size_t n) {
    if (off > Size || n > Size - off) throw std::out_of_range("record field out of range");
  }
  uint8_t* at(size_t off, size_t n) {
    CheckField(off, n);
    return bytes_.data() + off;
  }
  const uint8_t* at(size_t off, size_t n) const {
    CheckField(off, n);
    return bytes_.data() + off;
  }
  std::array<uint8_t, Size> bytes_{};
};

}  // namespace base
