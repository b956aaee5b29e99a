/*
 * Checks the UTF-8 decoder and encoder against boundary sequences of every length and against the
 * malformed forms a lenient decoder accepts, and checks that the code page conversion refuses the
 * same inputs. A valid sequence decodes to its code point, moves the index past all its bytes and
 * encodes back to the same bytes. An invalid one yields kInvalidCodePoint and leaves the index at
 * 0, and IsValidUtf8 agrees with the decoder in both cases.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include "base/cp1252.h"

namespace {

// One case: a single encoded sequence and the code point it must decode to.
struct Sequence {
  const char* what;
  std::string_view bytes;
  char32_t code_point;  // kInvalidCodePoint: refused
};

// Each text is one sequence: boundaries of every length, and the forms a
// lenient decoder lets through.
const Sequence kSequences[] = {
    {"ASCII", "A", U'A'},
    {"NUL", std::string_view("\0", 1), 0},
    {"two bytes, smallest", "\xC2\x80", 0x80},
    {"two bytes, largest", "\xDF\xBF", 0x7FF},
    {"three bytes, smallest", "\xE0\xA0\x80", 0x800},
    {"last before surrogates", "\xED\x9F\xBF", 0xD7FF},
    {"first after surrogates", "\xEE\x80\x80", 0xE000},
    {"three bytes, largest", "\xEF\xBF\xBF", 0xFFFF},
    {"four bytes, smallest", "\xF0\x90\x80\x80", 0x10000},
    {"largest code point", "\xF4\x8F\xBF\xBF", 0x10FFFF},
    {"overlong A in two bytes", "\xC1\x81", base::kInvalidCodePoint},
    {"overlong NUL in two bytes", "\xC0\x80", base::kInvalidCodePoint},
    {"overlong in three bytes", "\xE0\x9F\xBF", base::kInvalidCodePoint},
    {"overlong in four bytes", "\xF0\x8F\xBF\xBF", base::kInvalidCodePoint},
    {"high surrogate", "\xED\xA0\x80", base::kInvalidCodePoint},
    {"low surrogate", "\xED\xBF\xBF", base::kInvalidCodePoint},
    {"above U+10FFFF", "\xF4\x90\x80\x80", base::kInvalidCodePoint},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", base::kInvalidCodePoint},
    {"lone continuation byte", "\x80", base::kInvalidCodePoint},
    {"cut sequence", "\xE2\x82", base::kInvalidCodePoint},
    {"bad continuation", "\xC3\x28", base::kInvalidCodePoint},
};

TEST(Utf8, DecodesOnlyTheShortestFormOfAValidCodePoint) {
  for (const Sequence& c : kSequences) {
    SCOPED_TRACE(c.what);
    size_t i = 0;
    EXPECT_EQ(base::DecodeUtf8(c.bytes, i), c.code_point);
    const bool valid = c.code_point != base::kInvalidCodePoint;
    EXPECT_EQ(i, valid ? c.bytes.size() : 0u);  // a refusal does not move on
    EXPECT_EQ(base::IsValidUtf8(c.bytes), valid);
    if (valid) {
      std::string again;
      base::AppendUtf8(again, c.code_point);
      EXPECT_EQ(again, c.bytes);
    }
  }
}

TEST(Utf8, TheCodePageConversionRefusesWhatTheDecoderRefuses) {
  // Overlong forms and surrogates are refused even inside other text, while a valid 'ä' becomes
  // the single byte 0xE4.
  EXPECT_FALSE(base::FromUtf8("\xC1\x81").has_value());  // not another spelling of "A"
  EXPECT_FALSE(base::FromUtf8("x\xC0\xBCy").has_value());
  EXPECT_FALSE(base::FromUtf8("\xED\xA0\x80").has_value());
  EXPECT_EQ(base::FromUtf8("A\xC3\xA4"), "A\xE4");
}

// Surrogates and values above U+10FFFF have no UTF-8 form, so AppendUtf8 writes U+FFFD (EF BF BD)
// for each.
TEST(Utf8, UnencodableCodePointsBecomeTheReplacementCharacter) {
  std::string out;
  base::AppendUtf8(out, 0xD800);
  base::AppendUtf8(out, 0x110000);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
