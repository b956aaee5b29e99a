// The text catalog \DIVEVAVOR\TDB\text.txt: fixed 94-byte records, no header.
//
//   off  width  field
//     0  1      kind    "E" error, "F" question, "H" help line, "I" information,
//                       "K" (kept, not read here), "T" label or caption, "U" title
//     1  2      number  text number within its kind, little-endian
//     3  1+90   text    short string: length 0..90, then CP1252 characters
//
// The records are grouped by kind, the groups in the order E, F, H, I, K, T,
// U; a catalog with another number of groups is refused at load. Within a
// group numbers may come in any order; of two records with one number the
// first wins. At most 5000 records are indexed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record.h"

namespace formats {

inline constexpr size_t kCatalogRecordSize = 94;
inline constexpr size_t kCatalogTextRoom = 90;
inline constexpr int kCatalogMaxRecords = 5000;
inline constexpr std::string_view kCatalogKinds = "EFHIKTU";  // group order = slot order

class CatalogRecordView : public base::Record<kCatalogRecordSize> {
 public:
  static constexpr size_t kKind = 0;
  static constexpr size_t kNumber = 1;
  static constexpr size_t kText = 3;
  char Kind() const { return static_cast<char>(u8(kKind)); }
  void SetKind(char k) { set_u8(kKind, static_cast<uint8_t>(k)); }
  uint16_t Number() const { return le16(kNumber); }
  void SetNumber(uint16_t n) { set_le16(kNumber, n); }
  base::ShortString<kCatalogTextRoom> Text() const { return str<kCatalogTextRoom>(kText); }
  void SetText(std::string_view t) { set_str<kCatalogTextRoom>(kText, t); }
};
static_assert(CatalogRecordView::kText + 1 + kCatalogTextRoom == kCatalogRecordSize);

// Slot (1..7) of a kind letter, 0 for a letter without a slot.
constexpr int CatalogSlot(char kind) {
  for (size_t i = 0; i < kCatalogKinds.size(); ++i)
    if (kCatalogKinds[i] == kind) return static_cast<int>(i) + 1;
  return 0;
}

}  // namespace formats
