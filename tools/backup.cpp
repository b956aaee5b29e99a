// quartol-backup: makes, lists, checks and unpacks backup sets
// (URTnnnnn.001 + URTnnnnn.W01).
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cp1252.h"
#include "formats/backup_set_check.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/cli.h"
#include "tools/lib/file_io.h"

namespace fs = std::filesystem;

namespace {

using tools::cli::FromUtf8Path;
using tools::cli::kOk;
using tools::cli::kRefused;
using tools::cli::Print;
using tools::cli::Report;

// The help text states the limits the parsers below enforce: ParseNumber's four-digit cap gives
// the "0..9999" of create and the upper bound of --year, so a change to either must be made in
// both places.
constexpr std::string_view kHelp =
    "usage: quartol-backup create DATAFOLDER BACKUPFOLDER [--number N]\n"
    "       quartol-backup list BACKUPFOLDER\n"
    "       quartol-backup verify SET\n"
    "       quartol-backup extract SET FOLDER\n"
    "       quartol-backup sample DATAFOLDER [--year YYYY]\n"
    "       quartol-backup --help\n"
    "\n"
    "create   writes set N (0..9999) into BACKUPFOLDER from the data files in\n"
    "         DATAFOLDER, byte for byte as the program's backup writes it. The\n"
    "         members are STAMM.DAT, PP.DAT, RAHMEN.DAT, KASSE.DAT, EIN.DAT,\n"
    "         AUS.DAT, ZELMDB.DAT, ZELMDB.IX1..IX3 (all required) and ERRTEXT.DAT\n"
    "         (empty when missing); names are matched without case. Without\n"
    "         --number the set gets the number after the highest set in\n"
    "         BACKUPFOLDER (1 when there is none). A set of that number is\n"
    "         replaced; both files are written under temporary names first.\n"
    "list     prints number, date (the archive's modification time), members,\n"
    "         records and blocks of every set in BACKUPFOLDER.\n"
    "verify   checks a set as the program's restore does and reports every\n"
    "         fault: member count, paths, member names (one file of\n"
    "         \\DIVEVAVOR\\ZELM each, no name twice, STAMM.DAT among them), record\n"
    "         sizes, stored lengths (3 up to the record size), record counts\n"
    "         beyond a block, block counts against the archive size. A set\n"
    "         passes exactly when the program restores it; sets of any size\n"
    "         are read block by block.\n"
    "extract  verifies the set, then writes its members into FOLDER (created\n"
    "         when missing) under their names in the data folder, block by\n"
    "         block. A set that verify refuses writes nothing.\n"
    "\n"
    "sample   writes the data files of a club that has just started into\n"
    "         DATAFOLDER (created when missing): STAMM.DAT with the current data\n"
    "         version and the first period of YYYY (default 2026), the other\n"
    "         members empty. The demo medium's set 0 is made from it.\n"
    "\n"
    "SET is BACKUPFOLDER/URTnnnnn or one of its two files.\n"
    "Exit codes: 0 done, 1 refused, failed or damaged, 2 wrong usage.\n";

// Every subcommand uses this one tool object for its usage and failure messages, and main uses it
// to dispatch.
const tools::cli::Tool kTool("quartol-backup", kHelp);

// Accepts one to four ASCII digits, so the result always lies in 0..9999 and the arithmetic cannot
// overflow; "0042" gives 42, while "", "-1", "+5" and "12345" give nullopt.
std::optional<int> ParseNumber(const std::string& s) {
  if (s.empty() || s.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Options and positionals may come in any order; "--number" takes the argument after it, and if it
// is given twice the last value wins.
int Create(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<int> number;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--number") {
      // A trailing "--number" with nothing after it is a usage error; without this check,
      // args[++i] would read past the end.
      if (i + 1 >= args.size()) return kTool.Usage("--number needs a value");
      number = ParseNumber(args[++i]);
      if (!number) return kTool.Usage("--number takes a set number from 0 to 9999");
    } else if (args[i].starts_with("--")) {
      return kTool.Usage("unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  // Exactly two positionals are required, so a stray extra path is a usage error and is never
  // silently ignored.
  if (positional.size() != 2) return kTool.Usage("create needs DATAFOLDER and BACKUPFOLDER");
  const fs::path data = FromUtf8Path(positional[0]);
  const fs::path backup = FromUtf8Path(positional[1]);
  std::vector<tools::Diagnostic> diagnostics;
  const std::vector<tools::MemberSource> members = tools::CollectDataFolder(data, diagnostics);
  // The folder's diagnostics are reported before the error check, so warnings are shown even when
  // the set is then written.
  Report(diagnostics, tools::Shown(data));
  if (tools::HasErrors(diagnostics)) {
    return kTool.Fail("set not written");
  }
  // Only when --number is absent: a folder with no set passes 0 to SetNumberToWrite, and an
  // explicit "--number 0" is kept as is.
  if (!number) number = formats::SetNumberToWrite(tools::HighestSetNumber(backup).value_or(0));
  std::string error;
  tools::WrittenSet written;
  if (!tools::WriteSetFromFiles(backup, *number, members, &written, &error)) {
    Print(stderr, "quartol-backup: error: " + error + "\nquartol-backup: set not written\n");
    // A write failure returns kRefused directly after its own two-line message, which names both
    // the cause and that no set was written.
    return kRefused;
  }
  Print(stdout, tools::Shown(backup / formats::SetName(*number)) + ": " +
                    std::to_string(written.members) + " members, " +
                    std::to_string(written.blocks) + " blocks written\n");
  return kOk;
}

// Returns kRefused when the folder is missing or any listed set has faults; an empty folder prints
// "0 sets" and the header and returns kOk.
int List(const fs::path& folder) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path report false instead of throwing.
  if (!fs::is_directory(folder, ec)) {
    Print(stderr, "quartol-backup: " + tools::Shown(folder) + ": no such folder\n");
    return kRefused;
  }
  const std::vector<tools::SetListing> sets = tools::ListSets(folder);
  // Picks the singular "set" only for exactly one set, so the output reads "1 set" but "0 sets"
  // and "2 sets".
  std::string out = tools::Shown(folder) + ": " + std::to_string(sets.size()) +
                    (sets.size() == 1 ? " set" : " sets") +
                    "\n\n  number  date                 members    records  blocks\n";
  bool damaged = false;
  for (const tools::SetListing& l : sets) {
    char line[128];
    // Each row goes through a fixed 128-byte buffer, which snprintf truncates instead of
    // overrunning; an empty date prints as "-".
    std::snprintf(line, sizeof line, "  %6d  %-19s  %7d  %9llu  %6llu%s\n", l.number,
                  l.date.empty() ? "-" : l.date.c_str(), l.members,
                  static_cast<unsigned long long>(l.records),
                  static_cast<unsigned long long>(l.blocks), l.faults.empty() ? "" : "  damaged");
    out += line;
    // Faults go to stderr as they are found, while the table is collected and written to stdout in
    // one piece after the loop.
    for (const std::string& f : l.faults)
      Print(stderr, tools::Shown(folder / l.name) + ": error: " + f + "\n");
    damaged = damaged || !l.faults.empty();
  }
  Print(stdout, out);
  return damaged ? kRefused : kOk;
}

// A set that cannot be read at all fails with VerifySet's message; a set that is read but has
// faults prints each fault and a count, then returns kRefused.
int Verify(const fs::path& given) {
  const tools::SetPaths paths = tools::SetPathsFor(given);
  std::string error;
  const std::optional<tools::VerifiedSet> set = tools::VerifySet(paths, &error);
  if (!set) {
    return kTool.Fail(error);
  }
  // The set is named by its header path without its extension, so messages name the set and not
  // whichever of its two files was given.
  const std::string where = tools::Shown(paths.header.parent_path() / paths.header.stem());
  // Notes are printed whether or not the set passes, so they show on success too.
  for (const std::string& n : set->notes) Print(stderr, where + ": note: " + n + "\n");
  for (const std::string& f : set->check.faults) Print(stderr, where + ": error: " + f + "\n");
  if (!set->ok()) {
    Print(stderr, "quartol-backup: " + where + ": the set is damaged (" +
                      std::to_string(set->check.faults.size()) + " faults)\n");
    return kRefused;
  }
  // Records are summed in 64 bits across all members for the summary line; each member's own line
  // follows it.
  uint64_t records = 0;
  for (const formats::SetMemberSummary& m : set->check.members) records += m.records;
  std::string out = where + ": ok, " + std::to_string(set->check.members.size()) + " members, " +
                    std::to_string(records) + " records, " + std::to_string(set->blocks) +
                    " blocks\n";
  for (const formats::SetMemberSummary& m : set->check.members)
    out += "  " + base::ToUtf8(m.path) + "  record size " + std::to_string(m.record_size) + ", " +
           std::to_string(m.records) + " records, " + std::to_string(m.blocks) + " blocks\n";
  Print(stdout, out);
  return kOk;
}

// The diagnostics are reported before the result is checked, so the reasons for a refused or
// failed extraction still reach stderr.
int Extract(const fs::path& given, const fs::path& out) {
  const tools::SetPaths paths = tools::SetPathsFor(given);
  std::vector<tools::Diagnostic> diagnostics;
  const bool ok = tools::ExtractSet(paths, out, diagnostics);
  Report(diagnostics, tools::Shown(paths.header.parent_path() / paths.header.stem()));
  if (!ok) {
    return kTool.Fail("extraction refused or failed");
  }
  return kOk;
}

// --year defaults to 2026; ParseNumber already caps it at 9999, so only the lower bound of 1900 is
// checked here.
int Sample(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  int year = 2026;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--year") {
      // A trailing "--year" yields nullopt and therefore the same usage error as a bad value.
      const std::optional<int> y = i + 1 < args.size() ? ParseNumber(args[++i]) : std::nullopt;
      if (!y || *y < 1900) return kTool.Usage("--year takes a year from 1900 to 9999");
      year = *y;
    } else if (args[i].starts_with("--")) {
      return kTool.Usage("unknown option '" + args[i] + "'");
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 1) return kTool.Usage("sample needs DATAFOLDER");
  const fs::path folder = FromUtf8Path(positional[0]);
  std::error_code ec;
  // A failure here is ignored on purpose; the is_directory test below catches it, and because of
  // short-circuiting no file is written into a missing folder.
  fs::create_directories(folder, ec);
  std::vector<tools::FileToWrite> files;
  for (const tools::DataFile& f : tools::SampleDataFiles(year))
    files.push_back({folder / f.name, f.content});
  std::string error;
  if (!fs::is_directory(folder, ec) || !tools::WriteFilesAtomic(files, &error)) {
    // An empty error means WriteFilesAtomic never ran, so the folder is what failed.
    Print(stderr,
          "quartol-backup: " +
              (error.empty() ? tools::Shown(folder) + ": cannot create the folder" : error) + "\n");
    return kRefused;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  using Args = std::vector<std::string>;
  // create and sample accept any number of arguments and count them themselves, since their
  // options may stand among the positionals; list, verify and extract have fixed counts and a
  // message for a wrong count.
  constexpr size_t kAny = std::numeric_limits<size_t>::max();
  return kTool.Dispatch(argc, argv,
                        {{"create", 0, kAny, "", [](const Args& a) { return Create(a); }},
                         {"sample", 0, kAny, "", [](const Args& a) { return Sample(a); }},
                         {"list", 1, 1, "list needs BACKUPFOLDER",
                          [](const Args& a) { return List(FromUtf8Path(a[0])); }},
                         {"verify", 1, 1, "verify needs SET",
                          [](const Args& a) { return Verify(FromUtf8Path(a[0])); }},
                         {"extract", 2, 2, "extract needs SET and FOLDER", [](const Args& a) {
                            // Both paths are converted from UTF-8 before Extract receives them, as
                            // every path argument in this tool is.
                            return Extract(FromUtf8Path(a[0]), FromUtf8Path(a[1]));
                          }}});
}
