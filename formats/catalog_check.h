// The checker of the text catalog (layout in formats/catalog_format.h):
// the rules by which the program's loader groups the records and finds a
// text, shared by the loader and the catalog tool, so that the tool says
// exactly what the program makes of a file.
//
// Loading: the records are read in file order, at most 5000 of them (a
// longer file is refused like a missing one). A group begins at every record
// whose kind byte is greater (unsigned) than the kind of the running group,
// which starts as "A"; the groups are numbered in the order they appear and
// take the slots 1..7 in that order. A file is accepted only with exactly
// seven groups. Bytes after the last whole 94-byte record are ignored.
//
// Finding kind K, number n: in the slot of K (E 1, F 2, ... U 7), the first
// record whose number is n; it is the text when its kind is K, otherwise the
// text is not found. So a record lying in another kind's group, or behind an
// earlier record of the same number in its group, is never found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/catalog_format.h"

namespace formats {

inline constexpr int kCatalogGroupCount = static_cast<int>(kCatalogKinds.size());

// One slot: records before the group's first record, and its record count.
struct CatalogGroup {
  uint16_t start = 0;
  uint16_t count = 0;
};

// The loader's grouping, fed the kind byte of each record in file order.
class CatalogGrouping {
 public:
  void Add(uint8_t kind);
  int Groups() const { return groups_; }
  int Records() const { return records_; }
  bool Accepted() const { return groups_ == kCatalogGroupCount; }
  // Kind of the running group ("A" before the first); a record whose kind
  // differs from it when added lies outside any group of its own kind.
  uint8_t CurrentKind() const { return current_; }
  // The slots 1..7 as the loader stores them (index 0 = slot 1). Groups
  // beyond the seventh have no slot.
  const std::array<CatalogGroup, kCatalogGroupCount>& Slots() const { return slots_; }
  // Kind byte and record count of every group in file order (also beyond seven).
  struct Run {
    uint8_t kind;
    int count;
  };
  const std::vector<Run>& Runs() const { return runs_; }

 private:
  int groups_ = 0;
  int records_ = 0;
  uint8_t current_ = 'A';
  std::array<CatalogGroup, kCatalogGroupCount> slots_{};
  std::vector<Run> runs_;
};

// A whole text.txt as the loader sees it.
struct CatalogCheck {
  size_t records = 0;        // whole records in the file
  size_t partial_bytes = 0;  // bytes after the last whole record; ignored
  bool too_many = false;     // more than 5000 records: refused
  CatalogGrouping grouping;  // of the first 5000 records
  bool accepted() const { return !too_many && grouping.Accepted(); }
};
CatalogCheck CheckCatalog(std::string_view bytes);

// The record (0-based) the program reads for kind and number, or nullopt
// when it does not find the text. A catalog the loader refuses finds nothing.
std::optional<size_t> FindCatalogText(std::string_view bytes, const CatalogCheck& check, char kind,
                                      uint16_t number);

}  // namespace formats
