// UTF-8 as the program meets it at its edges: the environment, host file
// names, the transcript, scripts and the tools' text files.
//
// Decoding is strict: a sequence must be the shortest form of its code point,
// and surrogates (U+D800 to U+DFFF) and values above U+10FFFF are refused, so
// that one text has one spelling ("\xC1\x81" is not another way to write "A").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kInvalidCodePoint = 0xFFFFFFFF;

// Decodes the sequence at s[i]: returns its code point and moves i past it,
// or returns kInvalidCodePoint and leaves i where it was.
constexpr char32_t DecodeUtf8(std::string_view s, size_t& i) {
  if (i >= s.size()) return kInvalidCodePoint;
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  size_t extra = 0;
  char32_t cp = 0;
  char32_t least = 0;  // the smallest code point that needs this many bytes
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1;
    cp = b0 & 0x1F;
    least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2;
    cp = b0 & 0x0F;
    least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3;
    cp = b0 & 0x07;
    least = 0x10000;
  } else {
    return kInvalidCodePoint;
  }
  if (s.size() - i <= extra) return kInvalidCodePoint;
  for (size_t k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return kInvalidCodePoint;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kInvalidCodePoint;
  i += extra + 1;
  return cp;
}

// Is the whole text well-formed UTF-8?
constexpr bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size())
    if (DecodeUtf8(s, i) == kInvalidCodePoint) return false;
  return true;
}

// Appends the UTF-8 form of a code point (surrogates and values above
// U+10FFFF become U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace base
