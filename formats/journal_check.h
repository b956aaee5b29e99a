// Whole-file checker of a journal index (zelmdb.ix1..ix3): header, page
// numbers, item counts, key lengths, depth, key order and that no page is
// reached twice. Layouts: formats/datafiles.h.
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

}  // namespace formats
