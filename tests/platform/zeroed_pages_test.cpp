// Working memory from the system: zeroed and writable over the whole size
// asked for, small and large alike, blocks alive at once apart and each
// zeroed even where an earlier block was written and given back, and handed
// on whole by a move.
#include "platform/zeroed_pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform_test {
namespace {

using platform::ZeroedPages;

// The byte at each page's start and the last byte are 0; each is then
// written and reads back what was written.
void ExpectZeroedAndWritable(ZeroedPages& pages, size_t size) {
  ASSERT_EQ(pages.size(), size);
  ASSERT_NE(pages.data(), nullptr);
  uint8_t* bytes = pages.data();
  for (size_t at = 0; at < size; at += 4096) ASSERT_EQ(bytes[at], 0) << at;
  ASSERT_EQ(bytes[size - 1], 0);
  for (size_t at = 0; at < size; at += 4096) bytes[at] = static_cast<uint8_t>(at / 4096 % 200 + 1);
  bytes[size - 1] = 0xFF;
  for (size_t at = 0; at + 1 < size; at += 4096) {
    ASSERT_EQ(bytes[at], static_cast<uint8_t>(at / 4096 % 200 + 1)) << at;
  }
  EXPECT_EQ(bytes[size - 1], 0xFF);
}

TEST(ZeroedPagesTest, SmallAndLargeRegionsAreZeroedAndWritableToTheirLastByte) {
  for (const size_t size : {size_t{1}, size_t{4095}, size_t{4096}, size_t{65535}, size_t{65536},
                            size_t{300} << 10, (size_t{2} << 20) + 1}) {
    SCOPED_TRACE(size);
    ZeroedPages pages(size);
    ExpectZeroedAndWritable(pages, size);
  }
}

TEST(ZeroedPagesTest, BlocksAliveAtOnceAreApartAndEachIsZeroedWhateverWasGivenBack) {
  ZeroedPages first(100 << 10);
  std::memset(first.data(), 0x5A, first.size());
  ZeroedPages second(300 << 10);
  ExpectZeroedAndWritable(second, 300 << 10);
  ZeroedPages third(10 << 10);
  const auto apart = [](const ZeroedPages& a, const ZeroedPages& b) {
    return a.data() + a.size() <= b.data() || b.data() + b.size() <= a.data();
  };
  EXPECT_TRUE(apart(first, second));
  EXPECT_TRUE(apart(first, third));
  EXPECT_TRUE(apart(second, third));
  // A block given back while others of its region live: what is asked for
  // next is zero, not the bytes written there.
  first.Release();
  for (const size_t size : {size_t{100} << 10, size_t{3} << 20}) {
    SCOPED_TRACE(size);
    ZeroedPages again(size);
    ExpectZeroedAndWritable(again, size);
  }
  for (size_t at = 0; at < third.size(); ++at) ASSERT_EQ(third.data()[at], 0) << at;
  EXPECT_EQ(second.data()[4096], 2);  // as ExpectZeroedAndWritable left it
}

TEST(ZeroedPagesTest, NothingAskedGivesAnEmptyRegion) {
  ZeroedPages none(0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  none.Release();
  EXPECT_TRUE(none.empty());
}

TEST(ZeroedPagesTest, AMoveHandsOnTheBytesAndLeavesTheSourceEmpty) {
  ZeroedPages a(size_t{256} << 10);
  a.data()[1000] = 7;
  ZeroedPages b(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  ASSERT_EQ(b.size(), size_t{256} << 10);
  EXPECT_EQ(b.data()[1000], 7);
  ZeroedPages c(100);
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(c.data()[1000], 7);
  c.Release();
  EXPECT_TRUE(c.empty());
}

}  // namespace
}  // namespace platform_test
