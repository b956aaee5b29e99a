/*
 * Converts between CP1252 bytes and UTF-8 through the code-point table in cp1252.h, and compares
 * names under a case fold for the code page. ToUtf8 maps every byte; FromUtf8 gives up at the
 * first sequence it cannot decode or cannot map to a byte.
 */
#include "base/cp1252.h"

namespace base {

using cp1252_detail::ByteOf;
using cp1252_detail::CodePointOf;

std::string ToUtf8(std::string_view cp1252) {
  std::string out;
  // The reserve leaves some room for multi-byte sequences; the string grows past it when needed.
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char ch : cp1252) {
    char32_t cp = CodePointOf(static_cast<unsigned char>(ch));
    // CodePointOf gives 0 for a zero byte and for the unassigned bytes alike, so only a real zero
    // byte stays U+0000.
    if (cp == 0) cp = ch == 0 ? 0 : 0xFFFD;
    AppendUtf8(out, cp);
  }
  return out;
}

std::optional<std::string> FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, i);
    if (cp == kInvalidCodePoint) return std::nullopt;
    const int b = ByteOf(cp);
    if (b < 0) return std::nullopt;
    out += static_cast<char>(b);
  }
  return out;
}

char FoldCase(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= 'a' && b <= 'z') return static_cast<char>(b - 32);
  // Latin-1 small letters à..þ (except ÷) fold to À..Þ; š, œ, ž, ÿ to their capitals.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 32);
  switch (b) {
    case 0x9A:
      return static_cast<char>(0x8A);
    case 0x9C:
      return static_cast<char>(0x8C);
    case 0x9E:
      return static_cast<char>(0x8E);
    case 0xFF:
      return static_cast<char>(0x9F);
    default:
      return c;
  }
}

// Texts of different lengths never match, since FoldCase maps one byte to one byte.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

}  // namespace base
