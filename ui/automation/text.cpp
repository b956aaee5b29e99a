/*
 * Turns the program's CP1252 texts, colours and forms into the UTF-8 strings that the transcript
 * and messages use. Each helper depends only on its argument, and FormLabel builds on Utf8.
 */
#include "ui/automation/text.h"

#include <cstdio>

#include "base/cp1252.h"

namespace ui::automation {

std::string Utf8(std::string_view cp1252) {
  return base::ToUtf8(cp1252);
}

std::string StripAccel(std::string_view cp1252) {
  std::string out;
  for (size_t i = 0; i < cp1252.size(); ++i) {
    // A lone '&' is dropped, even as the last character. A doubled "&&" keeps one '&' and skips
    // the second, so "a&&b" gives "a&b".
    if (cp1252[i] == '&') {
      if (i + 1 < cp1252.size() && cp1252[i + 1] == '&') {
        out += '&';
        ++i;
      }
      continue;
    }
    out += cp1252[i];
  }
  return out;
}

std::string HexColor(Color c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

std::string WithArticle(std::string_view word) {
  const bool vowel =
      !word.empty() && std::string_view("aeiou").find(word[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + std::string(word);
}

std::string FormLabel(const Form& f) {
  return f.ClassName() + " \"" + Utf8(f.Caption()) + "\"";
}

}  // namespace ui::automation
