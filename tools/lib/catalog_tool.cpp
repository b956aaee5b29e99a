/*
 * Converts a text catalog between an editable UTF-8 source form and a binary file of fixed-size
 * records, and checks it on both sides. Compiling runs ParseCatalogSource, which hands each line
 * to ParseLine, then ValidateCatalog over the whole set, then GroupCatalog to put the records in
 * group order, and BuildCatalogBytes only when no error was found. The reverse path splits the
 * bytes with ReadCatalogBytes, writes source with FormatCatalogSource and checks the result again.
 * ListCatalog also lays the records against the loader rules of formats::CatalogGrouping and
 * CheckCatalog. The only shared state is the list of required texts, which is built once on first
 * use.
 */
#include "tools/lib/catalog_tool.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "base/cp1252.h"
#include "formats/catalog_check.h"
#include "formats/catalog_format.h"
#include "formats/text_numbers.h"

namespace tools {

using formats::CatalogRecordView;
using formats::kCatalogKinds;
using formats::kCatalogMaxRecords;
using formats::kCatalogRecordSize;
using formats::kCatalogTextRoom;

namespace {

constexpr std::string_view kHeaderComment =
    "# QUARTOL text catalog, source form (UTF-8). "
    "Compile with: quartol-catalog compile SOURCE text.txt\n";

// Texts of these kinds are cut to 80 characters when the program fetches them.
constexpr std::string_view kKindsCutTo80 = "ETU";
// Going over this length only draws a warning, and only for the kinds in kKindsCutTo80.
constexpr size_t kShownLength = 80;

Diagnostic Make(Severity s, std::string where, std::string message) {
  return Diagnostic{s, std::move(where), std::move(message)};
}

std::string LineWhere(int line) {
  return line > 0 ? "line " + std::to_string(line) : "";
}
// Counts from 1, so index 0 gives "record 1". ListCatalog compares strings made here to recognise
// the reader's partial-record warning, so both must use this function.
std::string RecordWhere(size_t index) {
  return "record " + std::to_string(index + 1);
}

// The value is masked to its low byte, so the output is always two digits and fits the four-byte
// buffer.
std::string Hex2(unsigned v) {
  char buf[4];
  std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
  return buf;
}

// "E 9403" for messages; a kind byte that is no printable letter as \xHH.
std::string KindToken(char kind) {
  const auto b = static_cast<unsigned char>(kind);
  // A blank or control byte would split the blank-separated kind token, and a leading '#' would
  // make ParseCatalogSource skip the line as a comment. Such bytes, and the other excluded ones,
  // are written as \xHH, which ParseLine reads back.
  if (b > 0x20 && b < 0x7F && b != '"' && b != '#' && b != '\\') return std::string(1, kind);
  return "\\x" + Hex2(b);
}
// Gives the same "kind number" shape that starts a source line, for example 'E' and 9403 give "E
// 9403", so FormatCatalogSource can reuse it.
std::string Label(char kind, uint16_t number) {
  return KindToken(kind) + " " + std::to_string(number);
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Returns -1 for a non-hex character, and every caller tests for >= 0 before combining two digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string CodePointName(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

// Parses one non-empty, non-comment line. Returns false with a message.
bool ParseLine(std::string_view s, CatalogText& out, std::string& message) {
  // One cursor is shared by all steps and by the lambda, so the fields must be read in this order:
  // kind, number, quoted text, optional tail, optional comment.
  size_t i = 0;
  auto skip_blanks = [&] {
    while (i < s.size() && IsBlank(s[i])) ++i;
  };
  skip_blanks();
  // Kind: one character, or \xHH for a byte that is no printable letter.
  size_t start = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  const std::string_view kind_token = s.substr(start, i - start);
  // A single byte at or above 0x80 would be part of a multibyte UTF-8 character, so such a kind is
  // refused and must be written as \xHH.
  if (kind_token.size() == 1 && static_cast<unsigned char>(kind_token[0]) < 0x80) {
    out.kind = kind_token[0];
  } else if (kind_token.size() == 4 && kind_token.substr(0, 2) == "\\x" &&
             HexValue(kind_token[2]) >= 0 && HexValue(kind_token[3]) >= 0) {
    // Combines two hex digits, for example "\x7F" gives 7*16+15 = 127.
    out.kind = static_cast<char>(HexValue(kind_token[2]) * 16 + HexValue(kind_token[3]));
  } else {
    message =
        "expected a kind letter (E F H I K T U) and a blank at the start of the line, found \"" +
        std::string(kind_token) + "\"";
    return false;
  }
  // The kind token ran to the end of the line, so no blank and no number follow it.
  if (i >= s.size()) {
    message = "the line ends after the kind letter; expected a number and a quoted text";
    return false;
  }
  skip_blanks();
  start = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  const std::string_view number_token = s.substr(start, i - start);
  // Allowing at most five digits keeps std::stoul from overflowing or throwing. For example, 99999
  // passes this test and is then refused by the range test below.
  if (number_token.empty() || number_token.size() > 5 ||
      !std::all_of(number_token.begin(), number_token.end(),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    message = "expected a text number 0 to 65535 after the kind letter, found \"" +
              std::string(number_token) + "\"";
    return false;
  }
  const unsigned long number = std::stoul(std::string(number_token));
  if (number > 65535) {
    message = "text number " + std::string(number_token) + " is above 65535";
    return false;
  }
  out.number = static_cast<uint16_t>(number);
  skip_blanks();
  if (i >= s.size() || s[i] != '"') {
    message = "expected the text in double quotes after the number";
    return false;
  }
  // Skips the opening quote.
  ++i;
  std::string text;
  bool closed = false;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      closed = true;
      ++i;
      break;
    }
    if (c == '\\') {
      // A backslash as the last character leaves closed false, which gives the missing closing
      // quote message.
      if (i + 1 >= s.size()) break;
      const char e = s[i + 1];
      if (e == '"' || e == '\\') {
        text += e;
        i += 2;
      } else if (e == 'x' && i + 3 < s.size() && HexValue(s[i + 2]) >= 0 &&
                 HexValue(s[i + 3]) >= 0) {
        text += static_cast<char>(HexValue(s[i + 2]) * 16 + HexValue(s[i + 3]));
        i += 4;
      } else {
        message = "unknown escape \\" + std::string(1, e) +
                  " in the text (use \\\" \\\\ or \\xHH with two hex digits)";
        return false;
      }
      continue;
    }
    // The start is kept because DecodeUtf8 moves i past the whole sequence; the message quotes the
    // full character and its column counted from 1.
    const size_t at = i;
    const char32_t cp = base::DecodeUtf8(s, i);
    if (cp == base::kInvalidCodePoint) {
      message = "the line is not valid UTF-8 (byte " + std::to_string(at + 1) + ")";
      return false;
    }
    // The text is stored as code page 1252 bytes, not UTF-8, so each character must map to a byte
    // of that code page.
    const int b = base::cp1252_detail::ByteOf(cp);
    if (b < 0) {
      message = "character " + CodePointName(cp) + " \"" + std::string(s.substr(at, i - at)) +
                "\" (column " + std::to_string(at + 1) + ") does not exist in code page 1252";
      return false;
    }
    text += static_cast<char>(b);
  }
  if (!closed) {
    message = "the text has no closing double quote";
    return false;
  }
  out.text = std::move(text);
  // With no "tail:" after the text, the tail stays empty.
  out.tail.clear();
  skip_blanks();
  // The hex digits must follow "tail:" directly. For example, "tail:00FF" gives the two bytes 0x00
  // and 0xFF, and zeros given here are kept.
  if (s.substr(i).starts_with("tail:")) {
    i += 5;
    start = i;
    while (i < s.size() && !IsBlank(s[i])) ++i;
    const std::string_view hex = s.substr(start, i - start);
    if (hex.empty() || hex.size() % 2 != 0 ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return HexValue(c) >= 0; })) {
      message = "tail: needs an even number of hex digits";
      return false;
    }
    for (size_t k = 0; k < hex.size(); k += 2)
      out.tail += static_cast<char>(HexValue(hex[k]) * 16 + HexValue(hex[k + 1]));
    skip_blanks();
  }
  // Blanks have already been skipped, so anything left over must start a comment.
  if (i < s.size() && s[i] != '#') {
    message = "unexpected \"" + std::string(s.substr(i)) +
              "\" after the closing quote (a comment starts with #)";
    return false;
  }
  return true;
}

}  // namespace

// Notes and warnings never count, so a catalog with only warnings still compiles and is not
// refused.
bool HasErrors(const std::vector<Diagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& d) { return d.severity == Severity::kError; });
}

std::string FormatDiagnostic(const Diagnostic& d, std::string_view file) {
  std::string out(file);
  if (!out.empty()) out += ": ";
  if (!d.where.empty()) out += d.where + ": ";
  switch (d.severity) {
    case Severity::kNote:
      out += "note: ";
      break;
    case Severity::kWarning:
      out += "warning: ";
      break;
    case Severity::kError:
      out += "error: ";
      break;
  }
  return out + d.message;
}

const std::vector<RequiredText>& RequiredTexts() {
  // Built once on first call and then shared. Each help page expands into kHelpLines H records
  // numbered page.number*kHelpLines + k, none of them with an insertion.
  static const std::vector<RequiredText> kTexts = [] {
    std::vector<RequiredText> t;
    for (const texts::RequiredText& r : texts::kRequiredTexts)
      t.push_back({r.kind, r.number, r.insertion, r.use});
    for (const texts::RequiredText& page : texts::kRequiredHelpPages)
      for (uint16_t k = 0; k < texts::kHelpLines; ++k)
        t.push_back(
            {'H', static_cast<uint16_t>(page.number * texts::kHelpLines + k), false, page.use});
    return t;
  }();
  return kTexts;
}

// ---- Source form ----

ParsedSource ParseCatalogSource(std::string_view utf8) {
  ParsedSource out;
  // A UTF-8 byte order mark is dropped, so it is not read as part of the first kind token.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  int line_number = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    // A last line without a newline runs to the end of the input; pos then passes the size and the
    // loop stops.
    size_t end = utf8.find('\n', pos);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines are counted too, so each location matches the line an editor shows.
    ++line_number;
    // Accepts CRLF line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    size_t first = 0;
    while (first < line.size() && IsBlank(line[first])) ++first;
    // Lines that are blank or hold only a comment give no record and no message.
    if (first == line.size() || line[first] == '#') continue;
    CatalogText t;
    t.line = line_number;
    std::string message;
    // A bad line gives one error and is dropped, and parsing goes on, so one pass reports every
    // syntax error.
    if (ParseLine(line, t, message))
      out.texts.push_back(std::move(t));
    else
      out.diagnostics.push_back(Make(Severity::kError, LineWhere(line_number), message));
  }
  return out;
}

// Follows ParseLine's rules for quoted text: quote and backslash get a backslash, the listed bytes
// become \xHH, and each other byte becomes its UTF-8 character.
std::string EscapeCatalogText(std::string_view cp1252) {
  std::string out;
  for (char c : cp1252) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 ||
               b == 0x9D || b == 0xA0 || b == 0xAD) {
      // Control bytes, the five bytes without a character, and the two
      // characters that look like (or are) nothing on screen.
      out += "\\x" + Hex2(b);
    } else {
      out += base::ToUtf8(std::string_view(&c, 1));
    }
  }
  return out;
}

std::string FormatCatalogSource(const std::vector<CatalogText>& texts) {
  std::string out(kHeaderComment);
  for (size_t i = 0; i < texts.size(); ++i) {
    const CatalogText& t = texts[i];
    if (i == 0 || texts[i - 1].kind != t.kind) out += '\n';
    out += Label(t.kind, t.number) + " \"" + EscapeCatalogText(t.text) + "\"";
    if (!t.tail.empty()) {
      out += " tail:";
      // Uppercase hex pairs, the form ParseLine reads after "tail:".
      for (char c : t.tail) out += Hex2(static_cast<unsigned char>(c));
    }
    out += '\n';
  }
  return out;
}

// ---- Checks ----

std::vector<Diagnostic> ValidateCatalog(const std::vector<CatalogText>& texts) {
  std::vector<Diagnostic> d;
  // Keyed by (kind, number) and holding the first record for each key. This one map serves both
  // the duplicate check and the search for required texts, so both see the first occurrence.
  std::map<std::pair<char, uint16_t>, const CatalogText*> first;
  bool has_k = false;
  for (const CatalogText& t : texts) {
    const std::string where = LineWhere(t.line);
    // A record whose kind has no slot is skipped entirely: it is neither counted as a duplicate
    // nor matched against a required text.
    if (formats::CatalogSlot(t.kind) == 0) {
      d.push_back(
          Make(Severity::kError, where,
               "kind letter '" + KindToken(t.kind) + "' has no group (only E F H I K T U)"));
      continue;
    }
    if (t.kind == 'K') has_k = true;
    // Text and tail share one record's room. Only one size message is given per record. For
    // example, text 85 plus tail 6 makes 91, which is an error, while text 85 of kind E with no
    // tail only draws a warning.
    const size_t stored = t.text.size() + t.tail.size();
    if (t.text.size() > formats::kCatalogTextRoom) {
      d.push_back(Make(Severity::kError, where,
                       Label(t.kind, t.number) + ": the text has " + std::to_string(t.text.size()) +
                           " characters; a record holds at most 90"));
    } else if (stored > formats::kCatalogTextRoom) {
      d.push_back(Make(Severity::kError, where,
                       Label(t.kind, t.number) + ": text and tail take " + std::to_string(stored) +
                           " bytes; a record holds at most 90"));
    } else if (kKindsCutTo80.find(t.kind) != std::string_view::npos &&
               t.text.size() > kShownLength) {
      d.push_back(Make(Severity::kWarning, where,
                       Label(t.kind, t.number) + ": the text has " + std::to_string(t.text.size()) +
                           " characters; the program shows only the first 80"));
    }
    // Pointers into texts stay valid because the vector is not changed during the call.
    auto [it, inserted] = first.emplace(std::make_pair(t.kind, t.number), &t);
    if (!inserted) {
      std::string at =
          it->second->line > 0 ? " (first at line " + std::to_string(it->second->line) + ")" : "";
      d.push_back(
          Make(Severity::kWarning, where,
               Label(t.kind, t.number) + " appears again" + at + "; the program uses the first"));
    }
  }
  if (texts.size() > static_cast<size_t>(formats::kCatalogMaxRecords)) {
    d.push_back(Make(Severity::kError, "",
                     std::to_string(texts.size()) + " records; the program indexes at most 5000"));
  }
  for (const RequiredText& r : RequiredTexts()) {
    auto it = first.find({r.kind, r.number});
    if (it == first.end()) {
      d.push_back(Make(
          Severity::kError, "",
          "required text " + Label(r.kind, r.number) + " is missing (" + std::string(r.use) + ")"));
    } else if (r.insertion && it->second->text.find("$$$") == std::string::npos) {
      d.push_back(
          Make(Severity::kWarning, LineWhere(it->second->line),
               Label(r.kind, r.number) + " receives an insertion but holds no $$$ marker for it"));
    }
  }
  if (!has_k) {
    d.push_back(Make(Severity::kError, "",
                     "no K record: the program needs all seven groups E F H I K T U "
                     "(add at least one K text)"));
  }
  return d;
}

// ---- Binary form ----

std::vector<CatalogText> GroupCatalog(std::vector<CatalogText> texts) {
  // A kind without a slot gets rank 8, after every group slot.
  auto rank = [](char kind) {
    const int slot = formats::CatalogSlot(kind);
    return slot == 0 ? 8 : slot;
  };
  // A stable sort keeps the given order within each kind, so the first of two equal numbers stays
  // first, as the duplicate warning assumes.
  std::stable_sort(texts.begin(), texts.end(), [&](const CatalogText& a, const CatalogText& b) {
    return rank(a.kind) < rank(b.kind);
  });
  return texts;
}

std::string BuildCatalogBytes(const std::vector<CatalogText>& records) {
  std::string out;
  out.reserve(records.size() * formats::kCatalogRecordSize);
  for (const CatalogText& t : records) {
    formats::CatalogRecordView r;
    r.SetKind(t.kind);
    r.SetNumber(t.number);
    // The tail gets only the room the text leaves; for example, a text of 88 leaves room for 2
    // tail bytes.
    const std::string_view text = base::Cut(t.text, formats::kCatalogTextRoom);
    r.SetText(text);
    const std::string_view tail = base::Cut(t.tail, formats::kCatalogTextRoom - text.size());
    // The byte at kText is the length byte, where ReadCatalogBytes reads it, so the text starts
    // one byte later and the tail starts directly behind the text.
    for (size_t k = 0; k < tail.size(); ++k)
      r.set_u8(formats::CatalogRecordView::kText + 1 + text.size() + k,
               static_cast<uint8_t>(tail[k]));
    out.append(reinterpret_cast<const char*>(r.data()), formats::kCatalogRecordSize);
  }
  return out;
}

CompiledCatalog CompileCatalogSource(std::string_view utf8) {
  CompiledCatalog out;
  ParsedSource parsed = ParseCatalogSource(utf8);
  out.diagnostics = std::move(parsed.diagnostics);
  // Checks run even after syntax errors, on the lines that did parse, so one run reports both
  // kinds of problem; a dropped line may also show up as a missing required text.
  std::vector<Diagnostic> checks = ValidateCatalog(parsed.texts);
  out.diagnostics.insert(out.diagnostics.end(), checks.begin(), checks.end());
  // Bytes are built only when there is no error; warnings do not stop it.
  if (out.ok()) out.bytes = BuildCatalogBytes(GroupCatalog(std::move(parsed.texts)));
  return out;
}

ReadCatalog ReadCatalogBytes(std::string_view bytes) {
  ReadCatalog out;
  // Whole records only: for example, 190 bytes give 2 records of 94 bytes and 2 bytes left over.
  const size_t count = bytes.size() / formats::kCatalogRecordSize;
  for (size_t i = 0; i < count; ++i) {
    formats::CatalogRecordView r;
    std::copy_n(bytes.data() + i * formats::kCatalogRecordSize, formats::kCatalogRecordSize,
                reinterpret_cast<char*>(r.data()));
    CatalogText t;
    t.kind = r.Kind();
    t.number = r.Number();
    const uint8_t length = r.u8(formats::CatalogRecordView::kText);
    t.text = r.Text().str();
    // With an oversized length byte no tail is read, so it stays empty.
    if (length > formats::kCatalogTextRoom) {
      out.diagnostics.push_back(
          Make(Severity::kWarning, RecordWhere(i),
               Label(t.kind, t.number) + ": length byte " + std::to_string(length) +
                   " is above 90; read as 90 characters, so the record cannot be rebuilt exactly"));
    } else {
      // The tail is whatever lies between the end of the text and the end of the room, with
      // trailing zeros dropped. An all-zero remainder gives an empty tail, and BuildCatalogBytes
      // writes it back as zeros.
      std::string tail(
          reinterpret_cast<const char*>(r.data()) + formats::CatalogRecordView::kText + 1 + length,
          formats::kCatalogTextRoom - length);
      while (!tail.empty() && tail.back() == '\0') tail.pop_back();
      t.tail = std::move(tail);
    }
    out.texts.push_back(std::move(t));
  }
  // The location is the record after the last whole one, for example "record 3" after two records.
  if (const size_t rest = bytes.size() % formats::kCatalogRecordSize; rest != 0) {
    out.diagnostics.push_back(
        Make(Severity::kWarning, RecordWhere(count),
             "the file ends with " + std::to_string(rest) +
                 " bytes that do not make a whole 94-byte record; they are left out"));
  }
  return out;
}

namespace {

// What the program's loader makes of the records: groups are counted at each
// rise of the kind byte; a record whose kind is lower than the group it
// follows (or not above "A") can never be found.
struct LoaderView {
  // Number of groups the loader counts.
  int groups = 0;
  // One (kind, record count) pair per group, in file order.
  std::vector<std::pair<char, int>> group_sizes;
  // Indexes of records the loader can never reach.
  std::vector<size_t> unreachable;
};

LoaderView ViewAsLoader(const std::vector<CatalogText>& texts) {
  // The program's own grouping rules (formats/catalog_check.h), over every
  // record of the file.
  LoaderView v;
  formats::CatalogGrouping grouping;
  for (size_t i = 0; i < texts.size(); ++i) {
    grouping.Add(static_cast<uint8_t>(texts[i].kind));
    // A record counts as unreachable when, after it is added, the grouping's current kind is not
    // its own kind, or when its kind has no slot.
    if (static_cast<uint8_t>(texts[i].kind) != grouping.CurrentKind() ||
        formats::CatalogSlot(texts[i].kind) == 0)
      v.unreachable.push_back(i);
  }
  v.groups = grouping.Groups();
  for (const auto& run : grouping.Runs())
    v.group_sizes.emplace_back(static_cast<char>(run.kind), run.count);
  return v;
}

}  // namespace

DecompiledCatalog DecompileCatalog(std::string_view bytes) {
  DecompiledCatalog out;
  ReadCatalog read = ReadCatalogBytes(bytes);
  out.diagnostics = std::move(read.diagnostics);
  for (size_t i = 0; i < read.texts.size(); ++i) {
    if (!read.texts[i].tail.empty()) {
      out.diagnostics.push_back(Make(Severity::kNote, RecordWhere(i),
                                     Label(read.texts[i].kind, read.texts[i].number) +
                                         ": bytes after the text are kept as tail:"));
    }
  }
  // Compares file order with group order and reports only the first difference, since one
  // reordering changes all the bytes anyway.
  const std::vector<CatalogText> grouped = GroupCatalog(read.texts);
  for (size_t i = 0; i < grouped.size(); ++i) {
    if (grouped[i].kind != read.texts[i].kind) {
      out.diagnostics.push_back(
          Make(Severity::kWarning, RecordWhere(i),
               "the records are not grouped in the order E F H I K T U; compiling the source "
               "puts them in that order, so the bytes will differ"));
      break;
    }
  }
  // Give the decompiled records their future line numbers, so that the checks
  // point into the source that is written.
  std::string source = FormatCatalogSource(read.texts);
  {
    int line = 1;  // header comment
    for (size_t i = 0; i < read.texts.size(); ++i) {
      if (i == 0 || read.texts[i - 1].kind != read.texts[i].kind) ++line;
      read.texts[i].line = ++line;
    }
  }
  // Errors become warnings because the source is still produced; the added message says that
  // compiling it will fail.
  for (Diagnostic& d : ValidateCatalog(read.texts)) {
    if (d.severity == Severity::kError) {
      d.severity = Severity::kWarning;
      d.message = "compiling the source will fail: " + d.message;
    }
    out.diagnostics.push_back(std::move(d));
  }
  out.source = std::move(source);
  return out;
}

std::string ListCatalog(std::string_view bytes, bool* refused) {
  ReadCatalog read = ReadCatalogBytes(bytes);
  // CheckCatalog looks at the raw bytes the way the program does, apart from ReadCatalogBytes; its
  // result decides the partial-record note and whether the lookup test below runs.
  const formats::CatalogCheck check = formats::CheckCatalog(bytes);
  const LoaderView view = ViewAsLoader(read.texts);
  // For example, "3 records, 2 groups: E 2 F 1".
  std::string out =
      std::to_string(read.texts.size()) + " records, " + std::to_string(view.groups) + " groups:";
  for (const auto& [kind, size] : view.group_sizes)
    out += " " + KindToken(kind) + " " + std::to_string(size);
  out += "\n\n  record  kind  number  length  text\n";
  for (size_t i = 0; i < read.texts.size(); ++i) {
    const CatalogText& t = read.texts[i];
    char head[64];
    std::snprintf(head, sizeof head, "%8zu  %-4s  %6u  %6zu  ", i + 1, KindToken(t.kind).c_str(),
                  static_cast<unsigned>(t.number), t.text.size());
    out += head;
    out += "\"" + EscapeCatalogText(t.text) + "\"";
    if (!t.tail.empty()) {
      out += " tail:";
      for (char c : t.tail) out += Hex2(static_cast<unsigned char>(c));
    }
    out += '\n';
  }
  std::vector<Diagnostic> findings;
  // The reader's warning about a last partial record concerns the source
  // form; the program reads whole records only and ignores the rest.
  for (Diagnostic& d : read.diagnostics)
    if (d.where != RecordWhere(read.texts.size()) || check.partial_bytes == 0)
      findings.push_back(std::move(d));
  if (check.partial_bytes != 0) {
    findings.push_back(Make(Severity::kNote, RecordWhere(read.texts.size()),
                            "the file ends with " + std::to_string(check.partial_bytes) +
                                " bytes that do not make a whole 94-byte record; the program "
                                "ignores them"));
  }
  // With a group count other than seven, the groups do not line up with kCatalogKinds, so the
  // check of each position is skipped.
  if (view.groups != 7) {
    findings.push_back(Make(Severity::kError, "",
                            "the program finds " + std::to_string(view.groups) +
                                " groups and refuses the catalog; it needs seven, in the order "
                                "E F H I K T U"));
  } else {
    for (size_t k = 0; k < view.group_sizes.size(); ++k) {
      if (view.group_sizes[k].first != formats::kCatalogKinds[k]) {
        findings.push_back(Make(
            Severity::kError, "",
            "group " + std::to_string(k + 1) + " has kind " + KindToken(view.group_sizes[k].first) +
                ", the program looks for " + std::string(1, formats::kCatalogKinds[k]) + " there"));
      }
    }
  }
  for (size_t i : view.unreachable) {
    findings.push_back(Make(Severity::kWarning, RecordWhere(i),
                            Label(read.texts[i].kind, read.texts[i].number) +
                                " lies outside its group; the program can never find it"));
  }
  // Source-level checks such as size, duplicates and missing required texts are added too.
  for (Diagnostic& d : ValidateCatalog(read.texts)) findings.push_back(std::move(d));
  // A required text that is stored but lies where the lookup never reaches
  // it (in another kind's group, or behind a record of another kind with its
  // number) is as missing to the program as one that is not there at all.
  if (check.accepted()) {
    // FindCatalogText, the program's own lookup, runs only on a catalog that CheckCatalog accepts.
    // A required text that is stored but not found by it becomes an error at the index of its
    // first matching record.
    for (const RequiredText& r : RequiredTexts()) {
      auto stored = std::find_if(read.texts.begin(), read.texts.end(), [&](const CatalogText& t) {
        return t.kind == r.kind && t.number == r.number;
      });
      if (stored == read.texts.end()) continue;  // reported as missing above
      if (formats::FindCatalogText(bytes, check, r.kind, r.number)) continue;
      findings.push_back(
          Make(Severity::kError, RecordWhere(static_cast<size_t>(stored - read.texts.begin())),
               "required text " + Label(r.kind, r.number) + " (" + std::string(r.use) +
                   ") lies where the program cannot find it, so it is missing"));
    }
  }
  // Set from all findings, including ValidateCatalog errors such as an oversized text.
  if (refused) *refused = HasErrors(findings);
  out += "\n";
  if (findings.empty()) {
    out += "No findings.\n";
  } else {
    out += "Findings:\n";
    for (const Diagnostic& d : findings) out += "  " + FormatDiagnostic(d, "") + "\n";
  }
  return out;
}

// ---- Fixtures ----

std::vector<CatalogText> PlaceholderCatalog() {
  std::vector<CatalogText> out;
  for (const RequiredText& r : RequiredTexts()) {
    CatalogText t;
    t.kind = r.kind;
    t.number = r.number;
    // For example, a required I 9601 that takes an insertion gets the text "I9601 $$$".
    t.text = std::string(1, r.kind) + std::to_string(r.number) + (r.insertion ? " $$$" : "");
    out.push_back(std::move(t));
  }
  // ValidateCatalog needs at least one K record, so one is added.
  out.push_back(CatalogText{'K', 1, "K1", "", 0});
  // Grouped so the records come out in the order the compiler would write them.
  return GroupCatalog(std::move(out));
}

}  // namespace tools
