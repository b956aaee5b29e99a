// What the command-line tools share: their exit codes, printing, the usage
// message, the report of diagnostics, and the dispatch of a subcommand from a
// table that names each command with the arguments it takes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lib/catalog_tool.h"

namespace tools::cli {

inline constexpr int kOk = 0;
inline constexpr int kRefused = 1;  // refused, failed or damaged
inline constexpr int kUsage = 2;

inline void Print(std::FILE* f, std::string_view s) {
  std::fwrite(s.data(), 1, s.size(), f);
}

// Every diagnostic on its own line of stderr, prefixed with where.
inline void Report(const std::vector<Diagnostic>& diagnostics, const std::string& where) {
  for (const Diagnostic& d : diagnostics) Print(stderr, FormatDiagnostic(d, where) + "\n");
}

// A path given on the command line in UTF-8.
inline std::filesystem::path FromUtf8Path(const std::string& s) {
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// One subcommand: its name, how many arguments it takes after its name, the
// usage message when it gets another number, and what it does with them.
struct Command {
  std::string_view name;
  size_t min_args = 0;
  size_t max_args = std::numeric_limits<size_t>::max();
  std::string_view needs;  // "extract needs SET and FOLDER"
  std::function<int(const std::vector<std::string>& args)> run;
};

class Tool {
 public:
  Tool(std::string_view name, std::string_view help) : name_(name), help_(help) {}

  // "quartol-pack: MESSAGE" and the hint to the help on stderr; kUsage.
  int Usage(std::string_view message) const {
    Print(stderr, std::string(name_) + ": " + std::string(message) + "\nTry '" +
                      std::string(name_) + " --help'.\n");
    return kUsage;
  }
  // "quartol-pack: MESSAGE" on stderr; kRefused.
  int Fail(std::string_view message) const {
    Print(stderr, std::string(name_) + ": " + std::string(message) + "\n");
    return kRefused;
  }
  // The help text on stdout; kOk.
  int Help() const {
    Print(stdout, help_);
    return kOk;
  }
  static bool IsHelp(std::string_view argument) {
    return argument == "--help" || argument == "-h" || argument == "help";
  }

  // Runs the command named by the first argument with the arguments after
  // it; --help (-h, help) prints the help, anything else is wrong usage.
  int Dispatch(int argc, char** argv, std::initializer_list<Command> commands) const {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("missing command");
    const std::string command = args[0];
    args.erase(args.begin());
    if (IsHelp(command)) return Help();
    for (const Command& c : commands) {
      if (command != c.name) continue;
      if (args.size() < c.min_args || args.size() > c.max_args) return Usage(c.needs);
      return c.run(args);
    }
    return Usage("unknown command '" + command + "'");
  }

 private:
  std::string_view name_;
  std::string_view help_;
};

}  // namespace tools::cli
