// quartol-catalog: compiles the text catalog source to text.txt, turns a
// text.txt back into source form and lists a text.txt.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/catalog_format.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/file_io.h"

namespace fs = std::filesystem;

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// The largest text.txt worth reading: one record more than the program
// indexes (so that the listing can say it is refused) and a partial record.
constexpr uint64_t kMaxCatalogFile =
    (formats::kCatalogMaxRecords + 1) * formats::kCatalogRecordSize + formats::kCatalogRecordSize -
    1;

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

void Print(std::FILE* f, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), f);
}

int Usage(std::string_view message) {
  Print(stderr, "quartol-catalog: " + std::string(message) + "\n");
  Print(stderr, "Try 'quartol-catalog --help'.\n");
  return kUsage;
}

void Report(const std::vector<tools::Diagnostic>& diagnostics, const std::string& file) {
  for (const tools::Diagnostic& d : diagnostics)
    Print(stderr, tools::FormatDiagnostic(d, file) + "\n");
}

int Compile(const fs::path& source_path, const fs::path& out_path) {
  std::string error;
  const std::optional<std::string> source = tools::ReadFile(source_path, &error);
  if (!source) {
    Print(stderr, "quartol-catalog: " + error + "\n");
    return kRefused;
  }
  const tools::CompiledCatalog compiled = tools::CompileCatalogSource(*source);
  Report(compiled.diagnostics, tools::Shown(source_path));
  if (!compiled.ok()) {
    Print(stderr, "quartol-catalog: " + tools::Shown(out_path) + " not written\n");
    return kRefused;
  }
  if (!tools::WriteFileAtomic(out_path, compiled.bytes, &error)) {
    Print(stderr, "quartol-catalog: " + error + "\n");
    return kRefused;
  }
  return kOk;
}

int Decompile(const fs::path& in_path, const std::string& out) {
  std::string error;
  const std::optional<std::string> bytes = tools::ReadFile(in_path, &error, kMaxCatalogFile);
  if (!bytes) {
    Print(stderr, "quartol-catalog: " + error + "\n");
    return kRefused;
  }
  const tools::DecompiledCatalog result = tools::DecompileCatalog(*bytes);
  Report(result.diagnostics, tools::Shown(in_path));
  if (out.empty() || out == "-") {
    Print(stdout, result.source);
    return std::fflush(stdout) == 0 ? kOk : kRefused;
  }
  if (!tools::WriteFileAtomic(fs::path(out), result.source, &error)) {
    Print(stderr, "quartol-catalog: " + error + "\n");
    return kRefused;
  }
  return kOk;
}

int List(const fs::path& in_path) {
  std::string error;
  const std::optional<std::string> bytes = tools::ReadFile(in_path, &error, kMaxCatalogFile);
  if (!bytes) {
    Print(stderr, "quartol-catalog: " + error + "\n");
    return kRefused;
  }
  bool refused = false;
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
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("missing command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    Print(stdout, kHelp);
    return kOk;
  }
  if (command == "compile") {
    if (args.size() != 3) return Usage("compile needs SOURCE and TEXT.TXT");
    return Compile(args[1], args[2]);
  }
  if (command == "decompile") {
    if (args.size() < 2 || args.size() > 3) return Usage("decompile needs TEXT.TXT [SOURCE | -]");
    return Decompile(args[1], args.size() == 3 ? args[2] : "");
  }
  if (command == "list") {
    if (args.size() != 2) return Usage("list needs TEXT.TXT");
    return List(args[1]);
  }
  return Usage("unknown command '" + command + "'");
}
