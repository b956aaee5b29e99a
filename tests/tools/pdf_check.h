// An independent check of the PDF files the build writes: header, a
// cross-reference table whose offsets point at their objects, startxref
// pointing at the table, the trailer size, and stream lengths.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace tools_test {

// Empty when the file is sound, else what is wrong.
inline std::string CheckPdf(std::string_view pdf) {
  if (!pdf.starts_with("%PDF-1.")) return "no %PDF-1.x header";
  if (!pdf.ends_with("%%EOF\n") && !pdf.ends_with("%%EOF")) return "no %%EOF at the end";
  const size_t sx = pdf.rfind("startxref");
  if (sx == std::string_view::npos) return "no startxref";
  const size_t xref = std::strtoull(std::string(pdf.substr(sx + 9, 20)).c_str(), nullptr, 10);
  if (pdf.substr(xref, 5) != "xref\n") return "startxref does not point at the xref table";
  size_t pos = xref + 5;
  const size_t first = std::strtoul(std::string(pdf.substr(pos, 10)).c_str(), nullptr, 10);
  pos = pdf.find('\n', pos) + 1;
  const size_t count_at = pdf.rfind(' ', pos - 2) + 1;
  const size_t count =
      std::strtoul(std::string(pdf.substr(count_at, pos - count_at)).c_str(), nullptr, 10);
  if (first != 0 || count < 2) return "unexpected xref subsection";
  for (size_t i = 0; i < count; ++i) {
    const std::string_view entry = pdf.substr(pos + 20 * i, 20);
    if (entry.size() != 20 || entry[10] != ' ' || entry[16] != ' ' || entry.substr(18) != " \n")
      return "xref entry " + std::to_string(i) + " is not 20 bytes in the standard form";
    const size_t off = std::strtoull(std::string(entry.substr(0, 10)).c_str(), nullptr, 10);
    if (i == 0) {
      if (entry.substr(0, 18) != "0000000000 65535 f") return "bad free entry 0";
      continue;
    }
    if (entry[17] != 'n') return "xref entry " + std::to_string(i) + " not in use";
    const std::string head = std::to_string(i) + " 0 obj";
    if (pdf.substr(off, head.size()) != head)
      return "xref entry " + std::to_string(i) + " does not point at its object";
  }
  const size_t trailer = pos + 20 * count;
  if (pdf.substr(trailer, 7) != "trailer") return "no trailer after the xref table";
  if (pdf.find("/Size " + std::to_string(count), trailer) == std::string_view::npos)
    return "trailer /Size does not match";
  if (pdf.find("/Root ", trailer) == std::string_view::npos) return "no /Root";
  // Every stream is exactly as long as its /Length says.
  for (size_t s = pdf.find("stream\n"); s != std::string_view::npos;
       s = pdf.find("stream\n", s + 1)) {
    if (s >= 3 && pdf.substr(s - 3, 3) == "end") continue;
    const size_t len_at = pdf.rfind("/Length ", s);
    const size_t len = std::strtoull(std::string(pdf.substr(len_at + 8, 12)).c_str(), nullptr, 10);
    const size_t end = s + 7 + len;
    if (pdf.substr(end, 10) != "\nendstream") return "stream length does not match /Length";
  }
  return "";
}

}  // namespace tools_test
