// The text catalog for medium makers: a human-editable UTF-8 source form,
// its compiler to the 94-byte records of text.txt, the way back, checks with
// clear messages, and fixture builders for tests.
//
// Source form (one text per line, groups in any order):
//
//   # comment
//   E 9403 "Auf dem Sicherungsmedium ist nicht genug Platz frei."
//   I 9601 "Auf dem Laufwerk sind weniger als $$$ MB frei."   # comment
//   T 9802 "Stand"
//
// Inside the quotes \" is a quote, \\ a backslash and \xHH any byte of code
// page 1252; every other character stands for itself and must exist in the
// code page. A record whose bytes after the text are not zero carries them as
// "tail:HEX" after the closing quote. docs/tools.md describes the form in full.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

enum class Severity { kNote, kWarning, kError };

struct Diagnostic {
  Severity severity = Severity::kError;
  std::string where;  // "line 12", "record 7" or empty
  std::string message;
};

bool HasErrors(const std::vector<Diagnostic>& diagnostics);
// "FILE: line 12: error: message" (UTF-8, one line, no newline).
std::string FormatDiagnostic(const Diagnostic& d, std::string_view file);

// One record of a catalog. Texts are CP1252 bytes.
struct CatalogText {
  char kind = 'E';
  uint16_t number = 0;
  std::string text;  // the characters behind the length byte
  std::string tail;  // bytes after the text in the record, trailing zeros left out
  int line = 0;      // source line, 0 when the record does not come from a source
};

// A text number that the setup program asks for.
struct RequiredText {
  char kind;
  uint16_t number;
  bool insertion;  // the caller fills the insertion, so the text wants a "$$$"
  std::string_view use;
};
const std::vector<RequiredText>& RequiredTexts();

// ---- Source form ----

struct ParsedSource {
  std::vector<CatalogText> texts;  // in source order
  std::vector<Diagnostic> diagnostics;
};
// Reads the source form: syntax, escapes, code page. Does not check the
// catalog as a whole (see ValidateCatalog).
ParsedSource ParseCatalogSource(std::string_view utf8);

// The canonical source form of the texts, in the order given: a header
// comment, a blank line before each change of kind, one line per text.
std::string FormatCatalogSource(const std::vector<CatalogText>& texts);

// The text between the quotes of a source line for these CP1252 bytes.
std::string EscapeCatalogText(std::string_view cp1252);

// ---- Checks ----

// Refuses (errors): a kind letter without a group, a text that does not fit
// its record, more than 5000 records, a required number that is missing, no
// "K" record. Warns: a number twice in one kind, a required insertion text
// without "$$$", a text of kind E, T or U longer than the 80 characters shown.
std::vector<Diagnostic> ValidateCatalog(const std::vector<CatalogText>& texts);

// ---- Binary form (text.txt) ----

// The records in group order E, F, H, I, K, T, U; within a group (and for
// any other kind, put last) the order given is kept.
std::vector<CatalogText> GroupCatalog(std::vector<CatalogText> texts);

// The bytes of text.txt with one record per text, in the order given, without
// any check: a text is cut to 90 characters, a tail to the room left behind
// the text, and the kind byte is stored as it is. Bytes not given are zero.
// Tests build broken catalogs with it.
std::string BuildCatalogBytes(const std::vector<CatalogText>& records);

struct CompiledCatalog {
  std::string bytes;  // empty when diagnostics hold an error
  std::vector<Diagnostic> diagnostics;
  bool ok() const { return !HasErrors(diagnostics); }
};
// Parse, check, group, build.
CompiledCatalog CompileCatalogSource(std::string_view utf8);

struct ReadCatalog {
  std::vector<CatalogText> texts;  // records in file order
  std::vector<Diagnostic> diagnostics;
};
// Splits text.txt into its records. Warns about what a record cannot carry
// into the source form: a length byte above 90 (read as 90) and a last
// partial record (left out).
ReadCatalog ReadCatalogBytes(std::string_view bytes);

struct DecompiledCatalog {
  std::string source;  // canonical source form, records in file order
  std::vector<Diagnostic> diagnostics;
};
// text.txt back to the source form. Warns when compiling the result would
// not give the same bytes back (and why).
DecompiledCatalog DecompileCatalog(std::string_view bytes);

// A readable listing (UTF-8) of text.txt: a summary of the groups as the
// program's loader sees them (formats/catalog_check.h), one line per record,
// then the findings. *refused (when given) is set when a finding is an
// error: the program refuses the catalog, or a text it needs is missing or
// lies where its lookup cannot find it.
std::string ListCatalog(std::string_view bytes, bool* refused = nullptr);

// ---- Fixtures ----

// Every required text with a short recognisable text: kind letter, number
// and, where an insertion is made, " $$$" (for example "I9601 $$$"), plus one
// "K" record; grouped and ready for BuildCatalogBytes.
std::vector<CatalogText> PlaceholderCatalog();

// The German catalog source of the product (assets/catalog/text_de.txt), built in.
std::string_view GermanCatalogSource();

}  // namespace tools
