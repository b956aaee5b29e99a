// A table of field writes against a record view: each setter, written into a
// zeroed record, leaves exactly the expected bytes at its offset.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace formats_test {

// The bytes of a record written by one setter into a zeroed record: exactly
// `expected` at `offset`, zero everywhere else.
template <class View>
struct FieldCase {
  const char* field;
  std::function<void(View&)> write;
  size_t offset;
  std::vector<uint8_t> expected;
};

template <class View>
void RunCases(const std::vector<FieldCase<View>>& cases) {
  for (const auto& c : cases) {
    View r;
    c.write(r);
    const auto& bytes = r.bytes();
    for (size_t i = 0; i < bytes.size(); ++i) {
      const bool inside = i >= c.offset && i < c.offset + c.expected.size();
      const uint8_t want = inside ? c.expected[i - c.offset] : 0;
      ASSERT_EQ(bytes[i], want) << c.field << ": byte " << i;
    }
  }
}

}  // namespace formats_test
