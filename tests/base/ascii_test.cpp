/*
 * Checks the ASCII helpers: trimming, drive letters as indexes, case mapping of a to z only, and
 * quoting that keeps any value on one line.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>

namespace {

// The default set trims spaces and tabs but keeps '\r'; a second argument gives another set.
TEST(Ascii, Trim) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"", ""}, {" \t ", ""}, {"a", "a"}, {"  a b\t", "a b"}, {"\ta\r", "a\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(base::Trim(c.in), c.out) << c.in;
  EXPECT_EQ(base::Trim(" a\r\n", " \t\r\n"), "a");
}

TEST(Ascii, DriveIndex) {
  EXPECT_EQ(base::DriveIndex('A'), 0);
  EXPECT_EQ(base::DriveIndex('c'), 2);
  EXPECT_EQ(base::DriveIndex('Z'), 25);
  EXPECT_EQ(base::DriveIndex('z'), 25);
  // Neighbours of both letter ranges, digits and Latin-1 letters give -1.
  for (char c : {'@', '[', '`', '{', '1', ':', '\xC4', '\xE4'}) EXPECT_EQ(base::DriveIndex(c), -1);
}

TEST(Ascii, CaseOfLettersAToZOnly) {
  EXPECT_EQ(base::UpperAscii("divevavor\xE4@[`{"), "DIVEVAVOR\xE4@[`{");
  EXPECT_EQ(base::LowerAscii("DIVEVAVOR\xC4@[`{"), "divevavor\xC4@[`{");
}

TEST(Ascii, QuotedValuesStayOnOneLine) {
  struct Case {
    std::string_view in, out;
  };
  // Control bytes become \n, \r, \t or \x with two upper-case hex digits, while bytes from 0x80 up
  // pass unchanged.
  const Case cases[] = {
      {"", "\"\""},
      {"R:\\MEDIUM", "\"R:\\MEDIUM\""},
      {"C=/a\nD=/b", "\"C=/a\\nD=/b\""},
      {"a\r\tb", "\"a\\r\\tb\""},
      {std::string_view("\0\x1B\x7F", 3), "\"\\x00\\x1B\\x7F\""},
      {"f\xC3\xBCr", "\"f\xC3\xBCr\""},  // UTF-8 stays as it is
  };
  for (const Case& c : cases) EXPECT_EQ(base::Quoted(c.in), c.out);
}

}  // namespace
