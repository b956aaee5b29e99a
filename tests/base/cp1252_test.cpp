/*
 * Checks the conversion between code page 1252 and UTF-8: the _cp literal, round trips, refusals,
 * and comparing names without regard to case.
 */
#include "base/cp1252.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace {

TEST(Cp1252, LiteralsAreConvertedAtCompileTime) {
  constexpr auto text = "Ungültige Laufwerkbezeichnung"_cp;
  // 29 bytes, because the two-byte UTF-8 'ü' of the source becomes the single byte 0xFC.
  static_assert(text.size() == 29);
  EXPECT_EQ(std::string_view(text).substr(0, 4), "Ung\xFC");
  constexpr auto euro = "€ ß Ä"_cp;
  EXPECT_EQ(std::string_view(euro), "\x80 \xDF \xC4");
}

TEST(Cp1252, RoundTripThroughUtf8) {
  const std::string cp = "Ratgeber f\xFCr Vereinsbuchf\xFChrung \x80\x9F";
  const std::string utf8 = base::ToUtf8(cp);
  EXPECT_EQ(utf8, "Ratgeber für Vereinsbuchführung €Ÿ");
  EXPECT_EQ(base::FromUtf8(utf8), cp);
}

// FromUtf8 returns no value for broken UTF-8 or characters outside the code page, while ToUtf8
// turns a byte with no character into U+FFFD.
TEST(Cp1252, RefusesWhatTheCodePageCannotHold) {
  EXPECT_FALSE(base::FromUtf8("\xE2\x82").has_value());  // cut sequence
  EXPECT_FALSE(base::FromUtf8("Ω").has_value());         // Greek omega
  EXPECT_FALSE(base::FromUtf8("\xC3\x28").has_value());  // bad continuation
  EXPECT_EQ(base::ToUtf8("\x81"), "\xEF\xBF\xBD");       // unassigned byte
}

TEST(Cp1252, CaseFoldingForNames) {
  EXPECT_TRUE(base::EqualsNoCase("stamm.dat", "STAMM.DAT"));
  EXPECT_TRUE(base::EqualsNoCase("f\xFCr", "F\xDCR"));  // für / FÜR
  EXPECT_FALSE(base::EqualsNoCase("stamm.da", "STAMM.DAT"));
  // EqualsNoCase folds accented letters too, while UpperAscii leaves them.
  EXPECT_EQ(base::UpperAscii("divevavor\xE4"), "DIVEVAVOR\xE4");  // only a-z
}

}  // namespace
