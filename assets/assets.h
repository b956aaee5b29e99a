// Files embedded into the program at build time (pictures of the forms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace assets {

struct Blob {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit operator bool() const { return data != nullptr; }
};

// The embedded file of that name (e.g. "setup.jpg"), or an empty blob.
Blob Find(std::string_view name);

}  // namespace assets
