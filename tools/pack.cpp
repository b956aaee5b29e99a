// quartol-pack: builds, lists, checks and extracts the program package
// q_uartD.000 + q_uartD.dat of the installation medium.
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/cp1252.h"
#include "formats/installation_layout.h"
#include "formats/package_format.h"
#include "tools/lib/cli.h"
#include "tools/lib/file_io.h"
#include "tools/lib/package_tool.h"

namespace fs = std::filesystem;

namespace {

using tools::cli::FromUtf8Path;
using tools::cli::kOk;
using tools::cli::kRefused;
using tools::cli::Print;
using tools::cli::Report;

constexpr std::string_view kHelp =
    "usage: quartol-pack build --out DIR [--catalog TEXT.TXT]\n"
    "                          [--from-folder FOLDER [--prefix PREFIX]]\n"
    "                          [--list PAIRS.txt] [HOSTFILE=TARGETNAME]...\n"
    "       quartol-pack list DIR\n"
    "       quartol-pack verify DIR\n"
    "       quartol-pack extract DIR OUTFOLDER\n"
    "       quartol-pack --help\n"
    "\n"
    "build    writes DIR/q_uartD.000 and DIR/q_uartD.dat. Entries come in this order:\n"
    "         the catalog (target \\DIVEVAVOR\\TDB\\text.txt, always position 1), the\n"
    "         files under FOLDER (target PREFIX\\relative\\path, PREFIX defaults to\n"
    "         \\DIVEVAVOR), the lines HOSTFILE=TARGETNAME of PAIRS.txt (host files\n"
    "         relative to that file; # starts a comment), then the pairs given on\n"
    "         the command line. Targets are Windows paths such as\n"
    "         \\DIVEVAVOR\\QUARTOL.EXE. Refuses more than 30 entries, names longer\n"
    "         than 60 characters or outside code page 1252, names with a drive,\n"
    "         \"..\" or \"/\", a target named twice, a target inside another target\n"
    "         (one name as file and folder), and files that need more than 65535\n"
    "         blocks of 16384 bytes, and targets a package may not touch: the\n"
    "         club's data folder \\DIVEVAVOR\\ZELM, the backup folder\n"
    "         \\ZEROV-IZIRIDIV, \\DIVEVAVOR\\ss.dat, \\DIVEVAVOR\\SETUP.LOG (compared as\n"
    "         Windows resolves names), a short name such as DIVEVA~1 at the start\n"
    "         and names ending in $$$. Nothing is written on refusal.\n"
    "list     prints the entries of the package in DIR.\n"
    "verify   checks the package with the installer's own checker (entry count,\n"
    "         names, block lengths), that q_uartD.dat ends exactly after the last\n"
    "         block and that no target lies inside another; refuses what the\n"
    "         installer refuses, a target the package may not touch among it.\n"
    "extract  checks the package, then writes every entry under OUTFOLDER at its\n"
    "         target path (\\ becomes a folder, names become UTF-8). Names that\n"
    "         could lead outside OUTFOLDER, or a target that does not fit what\n"
    "         OUTFOLDER holds, make it refuse before anything is written.\n"
    "\n"
    "Inputs must be plain files; folders, FIFOs and devices are refused.\n"
    "\n"
    "Exit codes: 0 done (perhaps with warnings), 1 refused or failed, 2 wrong usage.\n";

const tools::cli::Tool kTool("quartol-pack", kHelp);

// Blanks around a name or a list line; carriage returns of lists written on
// Windows too.
constexpr std::string_view kBlanks = " \t\r";

// Splits "HOST=TARGET" at the first "="; the target is converted to CP1252.
bool ParsePair(std::string_view pair, const fs::path& base, tools::PackSource& out,
               std::string& message) {
  // Only the first '=' splits the pair, so the target may itself contain '='. For example "a=b=c"
  // gives host "a" and target "b=c".
  const size_t eq = pair.find('=');
  if (eq == std::string_view::npos) {
    message = "expected HOSTFILE=TARGETNAME, found \"" + std::string(pair) + "\"";
    return false;
  }
  const std::string host(base::Trim(pair.substr(0, eq), kBlanks));
  const std::string target(base::Trim(pair.substr(eq + 1), kBlanks));
  // Both sides are trimmed first, so " = X" and "A =" are refused as having an empty side.
  if (host.empty() || target.empty()) {
    message = "expected HOSTFILE=TARGETNAME, found \"" + std::string(pair) + "\"";
    return false;
  }
  // The target is converted to CP1252 here; nullopt means a character has no CP1252 form. The host
  // name stays UTF-8 for the file system.
  const std::optional<std::string> target_cp = base::FromUtf8(target);
  if (!target_cp) {
    message = "target \"" + target + "\" holds a character outside code page 1252";
    return false;
  }
  fs::path host_path = FromUtf8Path(host);
  // A relative host is resolved against base: the list file's folder for --list. For command-line
  // pairs base is empty, and empty / path is path, so the host stays relative to the working
  // folder.
  if (host_path.is_relative()) host_path = base / host_path;
  out = tools::PackSource{host_path, *target_cp};
  return true;
}

// Appends every good line to entries and reports each bad line with its number. It keeps going
// after an error so that all errors are shown, and returns false if any line failed or the file
// could not be read.
bool ReadPairsFile(const fs::path& list, std::vector<tools::PackSource>& entries) {
  std::string error;
  const std::optional<std::string> text = tools::ReadFile(list, &error);
  if (!text) {
    Print(stderr, "quartol-pack: " + error + "\n");
    return false;
  }
  bool ok = true;
  int line_number = 0;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t end = text->find('\n', pos);
    // The last line may lack a '\n'. pos then becomes size()+1 and the loop ends.
    if (end == std::string::npos) end = text->size();
    const std::string line(base::Trim(std::string_view(*text).substr(pos, end - pos), kBlanks));
    pos = end + 1;
    // The count includes blank and comment lines, so reported numbers match the line numbers in
    // the file.
    ++line_number;
    // '#' starts a comment only as the first character after trimming; a '#' later in a line is
    // part of the pair.
    if (line.empty() || line[0] == '#') continue;
    tools::PackSource source;
    std::string message;
    if (ParsePair(line, list.parent_path(), source, message)) {
      entries.push_back(std::move(source));
    } else {
      Print(stderr, tools::Shown(list) + ": line " + std::to_string(line_number) +
                        ": error: " + message + "\n");
      ok = false;
    }
  }
  return ok;
}

int Build(const std::vector<std::string>& args) {
  std::string out;
  std::optional<std::string> catalog;
  std::optional<std::string> folder;
  std::string prefix(formats::kProgramFolder);
  bool prefix_given = false;
  std::vector<std::string> lists;
  std::vector<std::string> pairs;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool is_option = a.starts_with("--");
    // Arguments starting with "--" must have a value after them; all other words are collected as
    // HOSTFILE=TARGETNAME pairs.
    if (is_option && i + 1 >= args.size()) return kTool.Usage("option '" + a + "' needs a value");
    if (a == "--out") {
      out = args[++i];
    } else if (a == "--catalog") {
      catalog = args[++i];
    } else if (a == "--from-folder") {
      // Only --from-folder is limited to one use. Repeated --out, --catalog or --prefix keep the
      // last value, and --list may be given many times.
      if (folder) return kTool.Usage("--from-folder may be given once");
      folder = args[++i];
    } else if (a == "--prefix") {
      prefix = args[++i];
      prefix_given = true;
    } else if (a == "--list") {
      lists.push_back(args[++i]);
    } else if (is_option) {
      return kTool.Usage("unknown option '" + a + "'");
    } else {
      pairs.push_back(a);
    }
  }
  if (out.empty()) return kTool.Usage("build needs --out DIR");
  // --prefix only applies to the folder scan, so giving it without --from-folder is a usage error
  // rather than being ignored.
  if (prefix_given && !folder) return kTool.Usage("--prefix belongs to --from-folder");
  if (!catalog && !folder && lists.empty() && pairs.empty())
    return kTool.Usage("build needs something to pack (--catalog, --from-folder, --list or pairs)");

  std::vector<tools::PackSource> entries;
  std::vector<tools::Diagnostic> diagnostics;
  bool ok = true;
  // The catalog is added before anything else, which the help text describes as position 1.
  if (catalog)
    entries.push_back(
        tools::PackSource{FromUtf8Path(*catalog), std::string(tools::kCatalogTarget)});
  if (folder) {
    // The prefix becomes part of every collected target, so it must convert to CP1252. Failure
    // stops the build right away.
    const std::optional<std::string> prefix_cp = base::FromUtf8(prefix);
    if (!prefix_cp) {
      return kTool.Fail("the prefix holds a character outside code page 1252");
    }
    std::vector<tools::PackSource> found =
        tools::CollectFolder(FromUtf8Path(*folder), *prefix_cp, diagnostics);
    entries.insert(entries.end(), found.begin(), found.end());
  }
  // ok is placed after the call so that every list is still read, and its errors reported, after
  // an earlier list has failed. Writing "ok && Read..." would skip the later lists.
  for (const std::string& list : lists) ok = ReadPairsFile(FromUtf8Path(list), entries) && ok;
  for (const std::string& pair : pairs) {
    tools::PackSource source;
    std::string message;
    if (ParsePair(pair, fs::path(), source, message)) {
      entries.push_back(std::move(source));
    } else {
      Print(stderr, "quartol-pack: error: " + message + "\n");
      ok = false;
    }
  }
  // Diagnostics from the folder scan and from arranging the list are reported together before
  // deciding. Any error, or any bad pair or list line, stops the build before anything is written.
  std::vector<tools::Diagnostic> arranged = tools::ArrangePackList(entries);
  diagnostics.insert(diagnostics.end(), arranged.begin(), arranged.end());
  Report(diagnostics, "quartol-pack");
  if (!ok || tools::HasErrors(diagnostics)) {
    return kTool.Fail("package not written");
  }
  // Building can still fail here, when reading the host files. That failure prints its own message
  // and returns kRefused without calling Fail.
  const tools::PackageBytes package = tools::BuildPackageFromFiles(entries);
  if (!package.ok()) {
    Print(stderr,
          "quartol-pack: error: " + package.error + "\nquartol-pack: package not written\n");
    return kRefused;
  }
  const fs::path out_dir = FromUtf8Path(out);
  std::error_code ec;
  // A failure to create the folder is not checked here; it shows up when WritePackageFiles cannot
  // write into out_dir.
  fs::create_directories(out_dir, ec);
  std::string error;
  if (!tools::WritePackageFiles(out_dir, package, &error)) {
    return kTool.Fail(error);
  }
  return kOk;
}

// Reads and checks the package in dir; nullopt when a file cannot be read.
using Loaded = tools::LoadedPackage;

// Prints the reason on stderr when the package cannot be read, so callers only need to return
// kRefused.
std::optional<Loaded> Load(const fs::path& dir) {
  std::string error;
  std::optional<Loaded> l = tools::LoadPackage(dir, &error);
  if (!l) Print(stderr, "quartol-pack: " + error + "\n");
  return l;
}

int List(const fs::path& dir) {
  const std::optional<Loaded> l = Load(dir);
  if (!l) return kRefused;
  std::string out = tools::Shown(dir) + ": " + std::to_string(l->contents.count) +
                    " positions in use\n\n  pos  blocks       bytes  name\n";
  for (const tools::PackageItem& item : l->contents.items) {
    char head[64];
    // The fixed-width columns fill well under 64 bytes, and snprintf would cut off anything longer
    // rather than overflow.
    std::snprintf(head, sizeof head, "%5d  %6u  %10llu  ", item.position,
                  static_cast<unsigned>(item.blocks), static_cast<unsigned long long>(item.size));
    // Names are stored as CP1252 and converted to UTF-8 only for display.
    out += head + base::ToUtf8(item.name) + "\n";
  }
  Print(stdout, out);
  Report(l->contents.diagnostics, tools::Shown(dir));
  // The entries are printed even when the checker found problems; only the exit code and the
  // reported diagnostics show the damage.
  return l->contents.ok() ? kOk : kRefused;
}

int Verify(const fs::path& dir) {
  const std::optional<Loaded> l = Load(dir);
  if (!l) return kRefused;
  Report(l->contents.diagnostics, tools::Shown(dir));
  if (!l->contents.ok()) {
    Print(stderr, "quartol-pack: " + tools::Shown(dir) + ": the package is damaged\n");
    return kRefused;
  }
  unsigned long long bytes = 0;
  // The sum is kept in unsigned long long so that many large items cannot overflow a narrower
  // type.
  for (const tools::PackageItem& item : l->contents.items) bytes += item.size;
  Print(stdout, tools::Shown(dir) + ": ok, " + std::to_string(l->contents.items.size()) +
                    " files, " + std::to_string(bytes) + " bytes of content, q_uartD.dat " +
                    std::to_string(l->data.size()) + " bytes\n");
  return kOk;
}

int Extract(const fs::path& dir, const fs::path& out) {
  std::vector<tools::Diagnostic> diagnostics;
  // ExtractPackage does both the checking and the writing. Its diagnostics are reported whether it
  // succeeded or not.
  const bool ok = tools::ExtractPackage(dir, out, diagnostics);
  Report(diagnostics, tools::Shown(dir));
  if (!ok) {
    return kTool.Fail("extraction refused or failed");
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  using Args = std::vector<std::string>;
  // Each Dispatch entry gives the subcommand, the smallest and largest number of arguments, the
  // message shown when the count is wrong, and the handler. kAny leaves build's count open, since
  // build parses its own options.
  constexpr size_t kAny = std::numeric_limits<size_t>::max();
  return kTool.Dispatch(
      argc, argv,
      {{"build", 0, kAny, "", [](const Args& a) { return Build(a); }},
       {"list", 1, 1, "list needs DIR", [](const Args& a) { return List(FromUtf8Path(a[0])); }},
       {"verify", 1, 1, "verify needs DIR",
        [](const Args& a) { return Verify(FromUtf8Path(a[0])); }},
       {"extract", 2, 2, "extract needs DIR and OUTFOLDER",
        [](const Args& a) { return Extract(FromUtf8Path(a[0]), FromUtf8Path(a[1])); }}});
}
