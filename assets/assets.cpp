/*
 * Looks up an embedded file by exact name in a table whose end is marked by an entry with null
 * data.
 */
#include "assets/assets.h"

namespace assets {

struct EmbeddedFile {
  std::string_view name;
  const uint8_t* data;
  size_t size;
};
extern const EmbeddedFile kEmbeddedFiles[];

Blob Find(std::string_view name) {
  for (const EmbeddedFile* f = kEmbeddedFiles; f->data != nullptr; ++f)
    if (f->name == name) return Blob{f->data, f->size};
  return Blob{};
}

}  // namespace assets
