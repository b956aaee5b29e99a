// The toolkit's own text metrics. Auto-sized labels take their size from
// here in the model, so that the headless transcript and the Win32 windows
// report the same bounds, whatever fonts a system has.
#include <algorithm>
#include <string>
#include <vector>

#include "ui/ui.h"

namespace ui {

namespace {

// Advance widths in thousandths of the font height of a common proportional
// sans-serif face, for the characters 0x20 to 0x7E.
constexpr int kAsciiWidths[95] = {
    278, 278, 355, 556, 556, 889, 667,  191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' to '/'
    556, 556, 556, 556, 556, 556, 556,  556, 556, 556,                                // digits
    278, 278, 584, 584, 584, 556, 1015,                                               // ':' to '@'
    667, 667, 722, 722, 667, 611, 778,  722, 278, 500, 667, 556, 833,                 // 'A' to 'M'
    722, 778, 667, 778, 722, 667, 611,  722, 667, 944, 667, 667, 611,                 // 'N' to 'Z'
    278, 278, 278, 469, 556, 333,                                                     // '[' to '`'
    556, 556, 500, 556, 556, 278, 556,  556, 222, 222, 500, 222, 833,                 // 'a' to 'm'
    556, 556, 556, 556, 333, 500, 278,  556, 500, 722, 500, 500, 500,                 // 'n' to 'z'
    334, 260, 334, 584,                                                               // '{' to '~'
};

// Characters above 0x7F: the letters with diacritics take the width of
// their base letter; the rest an average width.
int UpperWidth(uint8_t c) {
  if (c == 0xDF) return 611;                              // sharp s
  if (c >= 0xC0 && c <= 0xC5) return 667;                 // A with marks
  if (c == 0xC6) return 1000;                             // AE
  if (c == 0xC7) return 722;                              // C cedilla
  if (c >= 0xC8 && c <= 0xCB) return 667;                 // E with marks
  if (c >= 0xCC && c <= 0xCF) return 278;                 // I with marks
  if (c == 0xD1 || (c >= 0xD9 && c <= 0xDC)) return 722;  // N, U with marks
  if ((c >= 0xD2 && c <= 0xD6) || c == 0xD8) return 778;  // O with marks
  if (c >= 0xEC && c <= 0xEF) return 278;                 // i with marks
  if (c == 0xE7) return 500;                              // c cedilla
  if (c == 0xE6) return 889;                              // ae
  return 556;  // small letters with marks and everything else
}

bool FixedPitch(const Font& f) {
  return f.name.find("Console") != std::string::npos ||
         f.name.find("Courier") != std::string::npos || f.name.find("Mono") != std::string::npos;
}

int LineHeight(const Font& f) {
  return (f.height * 23 + 19) / 20;
}

// The text as it is drawn: the access-key marks taken out.
std::string Drawn(std::string_view text, bool accel_marks) {
  if (!accel_marks) return std::string(text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

int Width(const Font& f, std::string_view line) {
  if (FixedPitch(f)) return static_cast<int>(line.size()) * ((f.height * 3 + 2) / 5);
  long long units = 0;
  for (char ch : line) {
    const auto c = static_cast<uint8_t>(ch);
    units += c == '\t' ? 8 * 278 : c >= 0x20 && c < 0x7F ? kAsciiWidths[c - 0x20] : UpperWidth(c);
  }
  if (f.bold) units = units * 11 / 10;
  // The classic dialog face runs a little narrower than the proportional
  // face the table describes.
  if (f.name == "MS Sans Serif") units = units * 12 / 13;
  // Rounded up: a text never gets less room than it needs.
  return static_cast<int>((units * f.height + 999) / 1000);
}

}  // namespace

Size MeasureText(const Font& font, std::string_view cp1252, bool accel_marks) {
  const std::vector<std::string> lines = Lines(Drawn(cp1252, accel_marks));
  int width = 0;
  for (const std::string& line : lines) width = std::max(width, Width(font, line));
  return Size{width, static_cast<int>(lines.size()) * LineHeight(font)};
}

Size MeasureWrappedText(const Font& font, std::string_view cp1252, bool accel_marks, int width) {
  int count = 0;
  for (const std::string& line : Lines(Drawn(cp1252, accel_marks))) {
    // Greedy: as many words on a line as fit.
    std::string current;
    size_t i = 0;
    int here = 1;
    while (i < line.size()) {
      const size_t blank = line.find(' ', i);
      const size_t end = blank == std::string::npos ? line.size() : blank;
      const std::string word = line.substr(i, end - i);
      const std::string joined = current.empty() ? word : current + " " + word;
      if (!current.empty() && Width(font, joined) > width) {
        ++here;
        current = word;
      } else {
        current = joined;
      }
      i = end + 1;
    }
    count += here;
  }
  return Size{width, count * LineHeight(font)};
}

std::optional<Size> Label::ContentSize(int width) const {
  if (!auto_size) return std::nullopt;
  if (word_wrap && width > 0) return MeasureWrappedText(GetFont(), Text(), true, width);
  return MeasureText(GetFont(), Text(), true);
}

std::optional<Size> StaticText::ContentSize(int /*width*/) const {
  if (!auto_size) return std::nullopt;
  return MeasureText(GetFont(), Text(), false);
}

}  // namespace ui
