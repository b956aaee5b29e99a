// Texts of the program are bytes of Windows code page 1252.
//
// German literals are written in UTF-8 source and turned into CP1252 bytes at
// compile time with the _cp suffix:  "Ungültige Laufwerkbezeichnung"_cp.
// A literal holding a character outside code page 1252 does not compile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace base {

namespace cp1252_detail {

// Code points of bytes 0x80..0x9F; 0 marks the five unassigned bytes.
inline constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The CP1252 byte of a code point, or -1 when the code page has none.
constexpr int ByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp) return 0x80 + i;
  return -1;
}

constexpr char32_t CodePointOf(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

template <size_t N>
struct Utf8Literal {
  char chars[N]{};
  constexpr Utf8Literal(const char (&s)[N]) {  // NOLINT: literal operator template argument
    for (size_t k = 0; k < N; ++k) chars[k] = s[k];
  }
  // Number of CP1252 bytes (without the terminating zero); -1 when a
  // character cannot be written in the code page.
  constexpr long Cp1252Length() const {
    long len = 0;
    size_t i = 0;
    while (i < N - 1) {
      const char32_t cp = DecodeUtf8(std::string_view(chars, N - 1), i);
      if (cp == kInvalidCodePoint || ByteOf(cp) < 0) return -1;
      ++len;
    }
    return len;
  }
};

template <size_t Len>
struct Cp1252Literal {
  std::array<char, Len + 1> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), Len}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT
  operator std::string() const { return std::string(view()); }    // NOLINT
  constexpr size_t size() const { return Len; }
};

}  // namespace cp1252_detail

}  // namespace base

namespace base::cp1252_detail {

template <Utf8Literal S>
consteval auto Convert() {
  constexpr long kLen = S.Cp1252Length();
  static_assert(kLen >= 0, "literal holds a character outside code page 1252");
  Cp1252Literal<static_cast<size_t>(kLen)> out{};
  size_t i = 0;
  size_t o = 0;
  while (i < sizeof(S.chars) - 1) {
    const char32_t cp = DecodeUtf8(std::string_view(S.chars, sizeof(S.chars) - 1), i);
    out.bytes[o++] = static_cast<char>(ByteOf(cp));
  }
  return out;
}

// One static object per literal, so that views of it never dangle.
template <Utf8Literal S>
struct Cp1252Storage {
  static constexpr auto value = Convert<S>();
};

}  // namespace base::cp1252_detail

// "Text mit Umlauten"_cp : the CP1252 bytes of a UTF-8 literal, made at
// compile time and stored statically (a string_view of it stays valid).
template <base::cp1252_detail::Utf8Literal S>
consteval const auto& operator""_cp() {
  return base::cp1252_detail::Cp1252Storage<S>::value;
}

namespace base {

// CP1252 bytes to UTF-8 (for the transcript, the terminal and host file names).
// The five unassigned bytes become U+FFFD.
std::string ToUtf8(std::string_view cp1252);

// UTF-8 to CP1252; nullopt when the text is not valid UTF-8 (DecodeUtf8's
// strict rules) or holds a character outside the code page.
std::optional<std::string> FromUtf8(std::string_view utf8);

// Case folding for file-name comparison as Windows does it for CP1252 names:
// a-z and the accented letters of the code page fold to their capitals.
char FoldCase(char c);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace base
