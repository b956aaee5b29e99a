// Small text helpers over single bytes: trimming, drive letters, ASCII case
// and quoting a value in a message.
#pragma once

#include <string>
#include <string_view>

namespace base {

// s without the given characters (blanks and tabs unless told) at either end.
constexpr std::string_view Trim(std::string_view s, std::string_view blanks = " \t") {
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  const size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

// 0 for drive A (or a), ..., 25 for Z; -1 for anything else.
constexpr int DriveIndex(char letter) {
  if (letter >= 'a' && letter <= 'z') return letter - 'a';
  if (letter >= 'A' && letter <= 'Z') return letter - 'A';
  return -1;
}

// Letters a to z (A to Z) only; other bytes, umlauts too, stay as they are.
constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string UpperAscii(std::string_view s);
std::string LowerAscii(std::string_view s);

// A value in double quotes for a one-line message. Control characters are
// written as escapes (\n, \r, \t, else \xHH), so that a value cannot break
// the line or hide what follows; all other bytes stay as they are.
std::string Quoted(std::string_view text);

}  // namespace base
