/*
 * Indexes a catalog by the kind byte of its records and finds records through that index.
 * CheckCatalog counts the whole records and feeds each kind, up to the record limit, to
 * CatalogGrouping::Add, which starts a group whenever the kind rises. FindCatalogText then
 * searches only the range of one group, and only when the check was accepted.
 */
#include "formats/catalog_check.h"

#include "base/record.h"

namespace formats {

void CatalogGrouping::Add(uint8_t kind) {
  // Only a rise starts a group; a kind equal to or below the current one is counted into the
  // current run.
  if (kind > current_) {
    ++groups_;
    // Groups beyond kCatalogGroupCount still get a run but no slot.
    if (groups_ <= kCatalogGroupCount)
      slots_[static_cast<size_t>(groups_ - 1)].start = static_cast<uint16_t>(records_);
    runs_.push_back(Run{kind, 0});
    current_ = kind;
  }
  ++records_;
  // Records seen before the first rise belong to no run.
  if (!runs_.empty()) {
    ++runs_.back().count;
    if (groups_ <= kCatalogGroupCount)
      slots_[static_cast<size_t>(groups_ - 1)].count = static_cast<uint16_t>(runs_.back().count);
  }
}

namespace {

const uint8_t* RecordAt(std::string_view bytes, size_t i) {
  return reinterpret_cast<const uint8_t*>(bytes.data()) + i * kCatalogRecordSize;
}

}  // namespace

CatalogCheck CheckCatalog(std::string_view bytes) {
  CatalogCheck c;
  c.records = bytes.size() / kCatalogRecordSize;
  c.partial_bytes = bytes.size() % kCatalogRecordSize;
  c.too_many = c.records > static_cast<size_t>(kCatalogMaxRecords);
  // Records past the limit are not grouped.
  const size_t indexed = c.too_many ? static_cast<size_t>(kCatalogMaxRecords) : c.records;
  for (size_t i = 0; i < indexed; ++i) c.grouping.Add(RecordAt(bytes, i)[CatalogRecordView::kKind]);
  return c;
}

std::optional<size_t> FindCatalogText(std::string_view bytes, const CatalogCheck& check, char kind,
                                      uint16_t number) {
  const int slot = CatalogSlot(kind);
  if (slot == 0 || !check.accepted()) return std::nullopt;
  const CatalogGroup& g = check.grouping.Slots()[static_cast<size_t>(slot - 1)];
  for (size_t i = g.start; i < static_cast<size_t>(g.start) + g.count; ++i) {
    const uint8_t* r = RecordAt(bytes, i);
    if (base::GetLe16(r + CatalogRecordView::kNumber) != number) continue;
    // The first record with the number decides: if its kind differs, the search ends with nothing.
    if (r[CatalogRecordView::kKind] != static_cast<uint8_t>(kind)) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

}  // namespace formats
