/*
 * Checks a whole index file held in memory as a tree of fixed-size pages, and for the date index
 * also checks it against the journal's bookings. Each public function builds a Checker for one
 * call and runs it. Run first checks the sizes and the header record. Walk then descends
 * recursively from the root page, carrying the bounds that each subtree's keys must lie between
 * and marking every page it visits in seen_. The first problem is written into result_ by Fail and
 * stops the walk, while the counts of pages and keys and the deepest level build up in result_ as
 * pages are visited.
 */
#include "formats/journal_check.h"

#include <optional>
#include <vector>

#include "base/short_string.h"
#include "formats/datafiles.h"

namespace formats {
namespace {

// A key as it is compared during the walk: its text together with the data reference of its item.
struct Key {
  base::ShortString<kMaxJournalKeyLength> text;
  int32_t ref = 0;
};

// Order of two keys of an index: by text, then (with duplicates) by reference.
int Compare(const Key& a, const Key& b, bool allow_duplicates) {
  const auto c = a.text <=> b.text;
  if (c < 0) return -1;
  if (c > 0) return 1;
  // Without duplicates, equal texts compare as 0, and the callers treat 0 as out of order. With
  // duplicates the reference decides, so ("A",3) against ("A",5) gives -1.
  if (!allow_duplicates) return 0;
  return a.ref < b.ref ? -1 : (a.ref > b.ref ? 1 : 0);
}

// Holds the input and progress of a single check. It is built, run once through Run, and dropped,
// because the counts in result_ are only ever added to.
class Checker {
 public:
  Checker(std::span<const uint8_t> file, size_t key_length, bool dups,
          std::optional<std::span<const uint8_t>> journal = std::nullopt)
      : file_(file),
        l_(key_length),
        dups_(dups),
        page_size_(IndexPageSize(key_length)),
        journal_(journal) {}

  IndexCheck Run() {
    if (l_ < 1 || l_ > kMaxJournalKeyLength) return Fail("key length outside 1..14");
    // The sizes are checked before any page is read. The file must hold at least the header record
    // and consist of whole pages, so every page number below records_ addresses a full page.
    if (file_.size() < page_size_) return Fail("shorter than its header record");
    if (file_.size() % page_size_ != 0) return Fail("size is not a whole number of pages");
    if (journal_ && journal_->size() % kBookingRecordSize != 0)
      return Fail("the journal's size is not a whole number of records");
    FileHeaderView header;
    // The header lies in the first page's bytes and is copied into a header view before its fields
    // are read.
    std::copy(file_.begin(), file_.begin() + kFileHeaderSize, header.bytes().begin());
    if (header.RecordSize() != page_size_) return Fail("header record size is not the page size");
    // Record 0 is the header, so a file of 5 pages has records_ 5 and pages 1..4 available to the
    // tree. seen_ holds one flag per record.
    records_ = static_cast<int64_t>(file_.size() / page_size_);
    seen_.assign(static_cast<size_t>(records_), false);
    // A root of 0 is an empty tree, and nothing is walked. When Walk fails, Fail has already
    // filled result_, so it is returned as it stands.
    if (header.RootPage() != 0 && !Walk(header.RootPage(), 1, std::nullopt, std::nullopt))
      return result_;
    // With records_ 5, the free count must lie in 0..4.
    if (header.FreeCount() < 0 || header.FreeCount() > records_ - 1)
      return Fail("free count outside the file");
    result_.ok = true;
    return result_;
  }

 private:
  // Records the problem in result_ and returns a copy. Walk calls it inside a comma expression and
  // returns false itself.
  IndexCheck Fail(std::string problem) {
    result_.ok = false;
    result_.problem = std::move(problem);
    return result_;
  }

  // Checks the subtree at page whose keys must lie above low and below high.
  bool Walk(int32_t page, int depth, std::optional<Key> low, std::optional<Key> high) {
    const std::string where = "page " + std::to_string(page) + ": ";
    if (depth > kMaxIndexDepth) return Fail(where + "deeper than 7 levels"), false;
    if (page < 1 || page > kMaxIndexPage || page >= records_)
      return Fail(where + "page number outside the file"), false;
    // A page reached twice means a cycle or a shared subtree. Refusing it also keeps the recursion
    // finite, together with the depth limit.
    if (seen_[static_cast<size_t>(page)]) return Fail(where + "reached twice"), false;
    seen_[static_cast<size_t>(page)] = true;
    ++result_.pages;
    if (depth > result_.depth) result_.depth = depth;
    const ConstIndexPageView view(file_.subspan(static_cast<size_t>(page) * page_size_, page_size_),
                                  l_);
    const int count = view.ItemCount();
    if (count > kPageItems) return Fail(where + "more than 20 items"), false;
    // Only the root may be empty, and an empty root must also have no left child.
    if (count == 0 && depth > 1) return Fail(where + "empty page below the root"), false;
    if (count == 0 && view.LeftChild() != 0)
      return Fail(where + "a child below an empty page"), false;
    // The left child decides whether the page is a leaf, and the children of every item must then
    // agree with that.
    const bool leaf = view.LeftChild() == 0;
    // before starts at the lower bound, so the first key on the page is checked against the
    // parent's key that precedes this subtree.
    std::optional<Key> before = low;
    int32_t child = view.LeftChild();
    for (int i = 1; i <= count; ++i) {
      const size_t off = ConstIndexPageView::ItemOffset(l_, i) + ConstIndexPageView::kKey;
      // The stored length byte of the key is read straight from the file bytes at the item's key
      // offset, not through the view.
      if (file_[static_cast<size_t>(page) * page_size_ + off] > l_)
        return Fail(where + "key length byte above the key length"), false;
      Key key{view.Key(i), view.DataRef(i)};
      if (key.ref < 1) return Fail(where + "data reference below 1"), false;
      if (journal_ && !KeyIsItsBookings(key, i, where)) return false;
      if ((child == 0) != leaf || (view.RightChild(i) == 0) != leaf)
        return Fail(where + "mixes leaf and inner items"), false;
      // The subtree to the left of item i is walked first, with bounds (before, key). For example,
      // root keys "B" and "D" give the middle child the bounds "B" and "D".
      if (child != 0 && !Walk(child, depth + 1, before, key)) return false;
      // A result of 0 is refused too, so without duplicates two equal texts fail here.
      if (before && Compare(*before, key, dups_) >= 0)
        return Fail(where + "keys out of order at item " + std::to_string(i)), false;
      ++result_.keys;
      before = key;
      child = view.RightChild(i);
    }
    // The rightmost child inherits this page's upper bound.
    if (child != 0 && !Walk(child, depth + 1, before, high)) return false;
    // The last key must still lie below high. In the example above, a key "E" in the child between
    // "B" and "D" fails here.
    if (high && before && Compare(*before, *high, dups_) >= 0)
      return Fail(where + "keys out of order at its end"), false;
    return true;
  }

  // The date index: item i's key must be the date key of the booking it
  // names.
  bool KeyIsItsBookings(const Key& key, int i, const std::string& where) {
    const std::string item = "item " + std::to_string(i);
    const auto records = static_cast<int64_t>(journal_->size() / kBookingRecordSize);
    // The reference must be below the number of whole journal records: with 10 records, references
    // 1..9 pass.
    if (key.ref >= records) return Fail(where + item + " names a record beyond the journal"), false;
    BookingRecordView booking;
    // The booking is copied out of the journal bytes at ref times the record size before its date
    // key is read.
    std::copy_n(journal_->begin() +
                    static_cast<std::ptrdiff_t>(static_cast<size_t>(key.ref) * kBookingRecordSize),
                kBookingRecordSize, booking.bytes().begin());
    if (booking.DateKey().view() != key.text.view())
      return Fail(where + item + " has the key \"" + key.text.str() + "\", booking " +
                  std::to_string(key.ref) + " the date key \"" + booking.DateKey().str() + "\""),
             false;
    return true;
  }

  std::span<const uint8_t> file_;
  size_t l_;
  bool dups_;
  size_t page_size_;
  std::optional<std::span<const uint8_t>> journal_;
  int64_t records_ = 0;
  std::vector<bool> seen_;
  IndexCheck result_;
};

}  // namespace

IndexCheck CheckIndexFile(std::span<const uint8_t> file, size_t key_length, bool allow_duplicates) {
  return Checker(file, key_length, allow_duplicates).Run();
}

IndexCheck CheckDateIndex(std::span<const uint8_t> index, std::span<const uint8_t> journal) {
  // The date index always allows duplicates, always uses its fixed key length, and is always
  // checked against the journal.
  return Checker(index, kIx1KeyLength, true, journal).Run();
}

}  // namespace formats
