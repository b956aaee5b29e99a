// quartol-mkdata: writes a consistent bookkeeping data folder (master record,
// accounts, frame, journal with its three indexes) for demonstrations, tests
// and benchmarks.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "formats/installation_layout.h"
#include "tools/lib/cli.h"
#include "tools/lib/journal_gen.h"

namespace {

constexpr std::string_view kHelp =
    "usage: quartol-mkdata --out FOLDER [options]\n"
    "\n"
    "Writes stamm.dat, kasse.dat, rahmen.dat, zelmdb.dat and zelmdb.ix1..ix3 into\n"
    "FOLDER (created when missing): a data folder whose journal and indexes agree.\n"
    "\n"
    "  --version TEXT      version text of the data (default 5.0)\n"
    "  --accounts N        number of accounts, 1..65535 (default 40)\n"
    "  --bookings N        number of bookings, 0..600000 (default 2000)\n"
    "  --seed N            seed of the generated values (default 1)\n"
    "  --page-fill N       items per index page, 2..20 (default 20)\n"
    "  --current-period N  current period, 1..5 (default 3)\n"
    "\n"
    "Exit codes: 0 written, 1 failed, 2 wrong usage.\n";

const tools::cli::Tool kTool("quartol-mkdata", kHelp);

// 64-bit, so that every seed (0..4294967295) is a number also where long
// has 32 bits.
bool Number(std::string_view text, int64_t lo, int64_t hi, int64_t* out) {
  // Parses a whole decimal number within lo..hi: from_chars takes no leading blanks or '+', so "
  // 5" or "+5" are refused. Text after the digits is refused too, so "12x" fails. An out-of-range
  // value such as "--accounts 0" fails against lo=1, and a value too large for int64_t fails
  // through ec. *out is left alone on any failure.
  int64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string version{formats::kOldestConvertibleDataVersion};
  int64_t accounts = 40, bookings = 2000, seed = 1, fill = 20, period = 3;
  // Table of the numeric options: each one is found by name and parsed within its own lo..hi into
  // the variable it points to. The same ranges appear in kHelp, so a change must be made in both
  // places. Giving an option twice keeps the last value.
  struct NumOpt {
    std::string_view name;
    int64_t lo, hi;
    int64_t* value;
  } nums[] = {{"--accounts", 1, 65535, &accounts},
              {"--bookings", 0, 600000, &bookings},
              {"--seed", 0, 4294967295, &seed},
              {"--page-fill", 2, 20, &fill},
              {"--current-period", 1, 5, &period}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return kTool.Help();
    // Every argument other than --help or -h is read as an option followed by its value. A stray
    // word therefore takes the next argument as its value and is then refused as an unknown
    // option. An option given last with no value after it is a usage error.
    if (i + 1 >= args.size()) return kTool.Usage("option '" + a + "' needs a value");
    const std::string& value = args[++i];
    if (a == "--out") {
      out = value;
      continue;
    }
    if (a == "--version") {
      // The limit counts bytes of the UTF-8 argument, not characters.
      if (value.size() > 24) return kTool.Usage("--version: at most 24 characters");
      version = value;
      continue;
    }
    bool known = false;
    for (const NumOpt& n : nums) {
      if (a != n.name) continue;
      known = true;
      if (!Number(value, n.lo, n.hi, n.value)) {
        return kTool.Usage(std::string(n.name) + ": a number from " + std::to_string(n.lo) +
                           " to " + std::to_string(n.hi) + " expected, not '" + value + "'");
      }
    }
    if (!known) return kTool.Usage("unknown option '" + a + "'");
  }
  if (out.empty()) return kTool.Usage("missing --out");
  // An index is at most seven levels deep: a small fill holds only so many keys.
  if (const int least = tools::MinimumPageFill(static_cast<size_t>(bookings)); fill < least) {
    return kTool.Usage("--page-fill " + std::to_string(fill) +
                       " gives an index deeper than 7 levels for " + std::to_string(bookings) +
                       " bookings; use at least " + std::to_string(least));
  }
  // These narrowing casts cannot lose anything: the ranges above keep seed within uint32_t and
  // accounts and bookings within int.
  tools::JournalPlan plan = tools::RandomJournal(
      static_cast<uint32_t>(seed), static_cast<int>(accounts), static_cast<int>(bookings));
  // RandomJournal fills the plan, and these three fields are then overwritten with the
  // command-line values before the folder is built.
  plan.version = version;
  plan.page_fill = static_cast<int>(fill);
  plan.current_period = static_cast<uint8_t>(period);
  std::string error;
  // The whole folder is built in memory first, then written. Any write error comes back in error
  // and gives exit code 1 through Fail.
  if (!tools::WriteDataFolder(out, tools::BuildDataFolder(plan), &error)) {
    return kTool.Fail(error);
  }
  return 0;
}
