#include "base/record.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Record, FieldsAreLittleOrBigEndianAtTheirOffsets) {
  base::Record<16> r;
  r.set_le16(0, 0x1234);
  r.set_le32s(2, -2);
  r.set_le64s(6, 0x0102030405060708LL);
  r.set_be16(14, 0xABCD);
  const auto& b = r.bytes();
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(b[2], 0xFE);
  EXPECT_EQ(b[5], 0xFF);
  EXPECT_EQ(b[6], 0x08);
  EXPECT_EQ(b[13], 0x01);
  EXPECT_EQ(b[14], 0xAB);
  EXPECT_EQ(b[15], 0xCD);
  EXPECT_EQ(r.le32s(2), -2);
  EXPECT_EQ(r.le64s(6), 0x0102030405060708LL);
  EXPECT_EQ(r.be16(14), 0xABCD);
}

TEST(Record, ShortStringWriteLeavesTheBytesBehindTheNewLength) {
  base::Record<10> r;
  r.set_str<8>(0, "5.1.2000");
  r.set_str<8>(0, "5.12");
  EXPECT_EQ(r.u8(0), 4);
  EXPECT_EQ((r.str<8>(0).view()), "5.12");
  EXPECT_EQ(r.u8(5), '2');  // "5.1.2000": the fifth character stays
  EXPECT_EQ(r.u8(8), '0');
}

TEST(Record, FieldOutsideTheRecordIsRefused) {
  base::Record<4> r;
  EXPECT_THROW(r.le32(1), std::out_of_range);
  // Offsets whose sum with the width wraps around to a small number: an
  // index of 0 or -1 turned into an offset, say.
  const size_t wrapping[] = {SIZE_MAX, SIZE_MAX - 1, static_cast<size_t>(-2) * 2, 5};
  for (size_t off : wrapping) {
    EXPECT_THROW(r.le16(off), std::out_of_range) << off;
    EXPECT_THROW(r.set_le16(off, 1), std::out_of_range) << off;
    EXPECT_THROW(r.set_le64s(off, 1), std::out_of_range) << off;
    EXPECT_THROW((r.set_str<2>(off, "ab")), std::out_of_range) << off;
  }
  EXPECT_EQ(r.le32(0), 0u);  // the whole record is still a field
}

}  // namespace
