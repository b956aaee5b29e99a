// The program package on the installation medium: a directory file
// q_uartD.000 and a data file q_uartD.dat. All numbers little-endian.
//
// q_uartD.000, one record of 1891 bytes (a longer file is read only that far):
//   off           width  field
//     0           1      entry count N, 0..30
//     1 + 63(i-1) 63     entry i, i = 1..30; positions after N are ignored
// entry (63 bytes):
//     0           1      name length L, 0..60; 0 = empty position, owns no data
//     1           60     target path, first L characters used (CP1252)
//    61           2      block count, 0..65535
//
// q_uartD.dat: for each non-empty position in order, that entry's blocks:
//     0           2      block length B, 0..16384
//     2           B      file content
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/record.h"

namespace formats {

inline constexpr size_t kPackageDirectorySize = 1891;
inline constexpr size_t kPackageEntrySize = 63;
inline constexpr int kPackageMaxEntries = 30;
inline constexpr size_t kPackageNameRoom = 60;
inline constexpr size_t kPackageBlockMax = 16384;
inline constexpr std::string_view kPackageDirectoryName = "q_uartD.000";
inline constexpr std::string_view kPackageDataName = "q_uartD.dat";

class PackageDirectoryView : public base::Record<kPackageDirectorySize> {
 public:
  static constexpr size_t EntryOffset(int i) {
    return 1 + kPackageEntrySize * static_cast<size_t>(i - 1);
  }
  uint8_t EntryCount() const { return u8(0); }
  void SetEntryCount(uint8_t n) { set_u8(0, n); }
  // Entry i = 1..30. The stored length may exceed 60 in a damaged file.
  uint8_t NameLength(int i) const { return u8(EntryOffset(i)); }
  // The first L characters of the name (at most 60).
  std::string Name(int i) const {
    const size_t len = NameLength(i) < kPackageNameRoom ? NameLength(i) : kPackageNameRoom;
    const uint8_t* p = data() + EntryOffset(i) + 1;
    return std::string(p, p + len);
  }
  uint16_t BlockCount(int i) const { return le16(EntryOffset(i) + 61); }
  void SetEntry(int i, std::string_view name, uint16_t blocks) {
    set_str<kPackageNameRoom>(EntryOffset(i), name);
    set_le16(EntryOffset(i) + 61, blocks);
  }
};
static_assert(PackageDirectoryView::EntryOffset(30) + kPackageEntrySize == kPackageDirectorySize);

}  // namespace formats
