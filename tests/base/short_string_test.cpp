/*
 * Checks ShortString, a string of fixed capacity: assignment and appending cut at the capacity,
 * comparison goes by bytes, and the stored form is a length byte followed by the characters.
 */
#include "base/short_string.h"

#include <gtest/gtest.h>

namespace {

using base::ShortString;

TEST(ShortString, AssignmentKeepsTheFirstCharactersUpToTheCapacity) {
  ShortString<5> s = "Laufwerk";
  EXPECT_EQ(s.view(), "Laufw");
  s = "C";
  EXPECT_EQ(s.size(), 1u);
  ShortString<1> letter = ShortString<255>("DE");
  EXPECT_EQ(letter.view(), "D");
  ShortString<3> appended = "ab";
  appended += "cdef";
  EXPECT_EQ(appended.view(), "abc");
}

TEST(ShortString, ComparesBytewiseWithAProperPrefixTheSmaller) {
  struct Case {
    const char* a;
    const char* b;
    int expected;  // sign of a <=> b
  } cases[] = {
      {"", "C", -1},        {"C", "C", 0},       {"B", "C", -1},      {"[", "Z", 1},
      {"5", "5.0", -1},     {"5.0", "5.05", -1}, {"5.05", "5.1", -1}, {"5.1", "5.11", -1},
      {"5.11", "5.12", -1}, {"5.12", "5.2", -1}, {"6.0", "5.12", 1},  {"10.0", "5.12", -1},
      {"\xE4", "z", 1},  // code 0xE4 (ä) is above every ASCII letter
  };
  // This is byte order, not version order: "10.0" sorts below "5.12" because '1' is below '5', and
  // a proper prefix is the smaller.
  for (const Case& c : cases) {
    const ShortString<24> a = c.a;
    const ShortString<24> b = c.b;
    const auto order = a <=> b;
    const int sign = order < 0 ? -1 : (order > 0 ? 1 : 0);
    EXPECT_EQ(sign, c.expected) << c.a << " vs " << c.b;
  }
}

TEST(ShortString, StoredFormIsLengthByteThenCharacters) {
  ShortString<4> s = "5.12";
  uint8_t bytes[5] = {};
  s.store(bytes);
  EXPECT_EQ(bytes[0], 4);
  EXPECT_EQ(bytes[4], '2');
  // load takes the length from byte 0 and cuts 200 to the capacity of 4, so only the four
  // characters are read.
  uint8_t damaged[5] = {200, 'a', 'b', 'c', 'd'};
  s.load(damaged);  // a length above the capacity is cut to it
  EXPECT_EQ(s.view(), "abcd");
}

}  // namespace
