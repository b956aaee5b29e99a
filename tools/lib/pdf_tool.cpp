/*
 * Turns a title and text lines into a complete single-page PDF 1.4 file held in a string. All text
 * is converted from UTF-8 to CP1252 so that the standard Helvetica fonts with WinAnsiEncoding can
 * show it, and a single character that cannot be converted fails the whole call. MakePdf writes
 * the page's content stream and wraps it with six other numbered objects. It records each object's
 * byte offset and ends with the cross-reference table and trailer that point back to them.
 */
#include "tools/lib/pdf_tool.h"

#include <cstdio>

#include "base/cp1252.h"

namespace tools {

namespace {

// A PDF literal string of CP1252 bytes: parentheses and backslashes escaped,
// everything outside printable ASCII as an octal escape.
std::string PdfLiteral(std::string_view cp1252) {
  std::string out = "(";
  for (char c : cp1252) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", b);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + ")";
}

// A PDF text string for the document information: UTF-16BE with a byte
// order mark, written in hex.
std::string PdfTextString(std::string_view cp1252) {
  const std::string utf8 = base::ToUtf8(cp1252);
  std::string out = "<FEFF";
  size_t i = 0;
  while (i < utf8.size()) {
    const char32_t cp = base::DecodeUtf8(utf8, i);
    char buf[8];
    // Each character becomes four hex digits: é as 00E9, and the euro sign (CP1252 0x80) as 20AC.
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(cp) & 0xFFFFu);
    out += buf;  // every CP1252 character lies in the basic plane
  }
  return out + ">";
}

}  // namespace

std::optional<std::string> MakePdf(std::string_view title, const std::vector<std::string>& lines,
                                   std::string* error) {
  const std::optional<std::string> title_cp = base::FromUtf8(title);
  if (!title_cp) {
    if (error) *error = "the title holds a character outside code page 1252";
    return std::nullopt;
  }
  // The title is set in 20-point bold at x 72, y 770, measured in points from the bottom-left of
  // the page.
  std::string content = "BT\n/F1 20 Tf\n72 770 Td\n" + PdfLiteral(*title_cp) + " Tj\nET\n";
  // Body text is 12 point with a 16-point leading, so each T* below moves down 16 points from y
  // 730.
  content += "BT\n/F2 12 Tf\n16 TL\n72 730 Td\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::optional<std::string> line = base::FromUtf8(lines[i]);
    if (!line) {
      if (error)
        *error = "line " + std::to_string(i + 1) + " holds a character outside code page 1252";
      return std::nullopt;
    }
    if (i > 0) content += "T*\n";
    content += PdfLiteral(*line) + " Tj\n";
  }
  content += "ET\n";

  // Object numbers follow this order (1 to 7), and the references 2 0 R to 6 0 R and the trailer's
  // 1 0 R and 7 0 R depend on it. The media box 595 × 842 is A4 in points.
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R "
      "/F2 5 0 R >> >> /Contents 6 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Title " + PdfTextString(*title_cp) + " /Producer (quartol-mkpdf) >>",
  };
  // The binary comment on line 2 tells transfer programs that the file is binary.
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // The offset is taken before the "n 0 obj" header, which is where the xref entry must point.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  // Object 0 is the standard free entry with generation 65535; /Size counts it, giving 8 for seven
  // objects.
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char entry[24];
    // Every xref entry must be exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation,
    // a space, n, a space and a newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R /Info 7 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace tools
