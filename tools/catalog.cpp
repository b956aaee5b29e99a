// quartol-catalog: compiles the text catalog source to text.txt, turns a
// text.txt back into source form and lists a text.txt.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalog_format.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/cli.h"
#include "tools/lib/file_io.h"

namespace fs = std::filesystem;

namespace {

using tools::cli::kOk;
using tools::cli::kRefused;
using tools::cli::Print;
using tools::cli::Report;

// The largest text.txt worth reading: one record more than the program
// indexes (so that the listing can say it is refused) and a partial record.
constexpr uint64_t kMaxCatalogFile =
    (formats::kCatalogMaxRecords + 1) * formats::kCatalogRecordSize + formats::kCatalogRecordSize -
    1;

// Printed by kTool for --help. The limits it names for compile are enforced by
// CompileCatalogSource, not in this file.
constexpr std::string_view kHelp =
    "usage: quartol-catalog compile SOURCE TEXT.TXT\n"
    "       quartol-catalog decompile TEXT.TXT [SOURCE | -]\n"
    "       quartol-catalog list TEXT.TXT\n"
    "       quartol-catalog --help\n"
    "\n"
    "compile    reads the UTF-8 source form and writes the catalog file text.txt\n"
    "           (94-byte records, groups E F H I K T U). Refuses texts longer than\n"
    "           90 characters, characters outside code page 1252, unknown kind\n"
    "           letters, more than 5000 records and missing required numbers;\n"
    "           warns about numbers given twice. Nothing is written on refusal.\n"
    "decompile  writes the canonical source form of a text.txt (to stdout when\n"
    "           SOURCE is - or missing); warns where compiling it back would not\n"
    "           give the same bytes.\n"
    "list       prints the records and what the setup program makes of them;\n"
    "           ends with 1 when the program refuses the catalog or cannot find\n"
    "           a text it needs.\n"
    "\n"
    "Exit codes: 0 done (perhaps with warnings), 1 refused or failed, 2 wrong usage.\n"
    "The source form is described in docs/tools.md.\n";

// Shared by all three commands. The value returned by its Fail becomes the command's exit status
// whenever a file cannot be read or written.
const tools::cli::Tool kTool("quartol-catalog", kHelp);

// Diagnostics are reported against the source path before the verdict is checked, so warnings
// appear even when the catalog compiles. Nothing is written until compiled.ok() holds, so a
// refused compile leaves any existing TEXT.TXT untouched.
int Compile(const fs::path& source_path, const fs::path& out_path) {
  std::string error;
  const std::optional<std::string> source = tools::ReadFile(source_path, &error);
  if (!source) {
    return kTool.Fail(error);
  }
  const tools::CompiledCatalog compiled = tools::CompileCatalogSource(*source);
  Report(compiled.diagnostics, tools::Shown(source_path));
  if (!compiled.ok()) {
    Print(stderr, "quartol-catalog: " + tools::Shown(out_path) + " not written\n");
    return kRefused;
  }
  if (!tools::WriteFileAtomic(out_path, compiled.bytes, &error)) {
    return kTool.Fail(error);
  }
  return kOk;
}

int Decompile(const fs::path& in_path, const std::string& out) {
  std::string error;
  // kMaxCatalogFile caps the read at one record more than the program indexes plus a partial
  // record, so an oversized catalog is still read far enough to be shown as refused.
  const std::optional<std::string> bytes = tools::ReadFile(in_path, &error, kMaxCatalogFile);
  if (!bytes) {
    return kTool.Fail(error);
  }
  const tools::DecompiledCatalog result = tools::DecompileCatalog(*bytes);
  // The warnings about bytes that would not compile back are only reported; they never change the
  // exit status, which depends solely on the write or the flush.
  Report(result.diagnostics, tools::Shown(in_path));
  // An empty out, which main passes when no second argument is given, or "-" sends the source to
  // stdout. A failed flush of stdout, for example a full disk behind a redirect, yields kRefused
  // instead of kOk.
  if (out.empty() || out == "-") {
    Print(stdout, result.source);
    return std::fflush(stdout) == 0 ? kOk : kRefused;
  }
  if (!tools::WriteFileAtomic(fs::path(out), result.source, &error)) {
    return kTool.Fail(error);
  }
  return kOk;
}

int List(const fs::path& in_path) {
  std::string error;
  const std::optional<std::string> bytes = tools::ReadFile(in_path, &error, kMaxCatalogFile);
  if (!bytes) {
    return kTool.Fail(error);
  }
  bool refused = false;
  // The whole listing is printed even for a refused catalog. ListCatalog sets refused, and only
  // then is the stderr note written and kRefused returned.
  Print(stdout, tools::Shown(in_path) + ": " + tools::ListCatalog(*bytes, &refused));
  if (refused) {
    Print(stderr, "quartol-catalog: " + tools::Shown(in_path) +
                      ": the setup program refuses this catalog or misses texts it needs\n");
    return kRefused;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  using Args = std::vector<std::string>;
  return kTool.Dispatch(
      argc, argv,
      {{"compile", 2, 2, "compile needs SOURCE and TEXT.TXT",
        [](const Args& a) { return Compile(a[0], a[1]); }},
       {"decompile", 1, 2, "decompile needs TEXT.TXT [SOURCE | -]",
        [](const Args& a) { return Decompile(a[0], a.size() == 2 ? a[1] : ""); }},
       {"list", 1, 1, "list needs TEXT.TXT", [](const Args& a) { return List(a[0]); }}});
}
