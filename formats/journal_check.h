// Whole-file checker of a journal index (zelmdb.ix1..ix3): header, page
// numbers, item counts, key lengths, depth, key order and that no page is
// reached twice; for the date index also that each key is the date key of
// the booking its item names. Layouts: formats/datafiles.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace formats {

struct IndexCheck {
  bool ok = false;
  std::string problem;  // what is wrong, empty when ok
  int64_t pages = 0;    // pages reached from the root
  int64_t keys = 0;     // keys in the tree
  int depth = 0;        // depth of the deepest page
};

// Checks the bytes of a whole index file of key length L (1..14). With
// duplicates, equal keys must be ordered by their data reference; without,
// keys must be strictly ascending.
IndexCheck CheckIndexFile(std::span<const uint8_t> file, size_t key_length, bool allow_duplicates);

// Checks the bytes of a whole date index (zelmdb.ix1: key length 8, equal
// keys ordered by data reference) as CheckIndexFile does, and against the
// bytes of the journal (zelmdb.dat) it indexes: every item names a record
// of the journal (1 up to its last), and its key is the date key of that
// booking (as many characters as the booking's length byte gives, at most 8).
IndexCheck CheckDateIndex(std::span<const uint8_t> index, std::span<const uint8_t> journal);

}  // namespace formats
