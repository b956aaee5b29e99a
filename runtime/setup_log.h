// The installation log: what one run did, in plain text for the person who
// helps a club on the telephone. Each run appends its lines to
// \DIVEVAVOR\SETUP.LOG of the drive chosen for the installation, or to the
// file the person named (--log, /LOG=, QUARTOL_LOG). Until a drive is chosen
// the lines wait in memory; a run that never gets a drive (cancelled, wrong
// letter, a second copy, too little space) writes them to SETUP.LOG in the
// host's temporary folder when it ends.
//
// The log never changes the program's course: it is written past the
// typed-file layer (platform/host_files.h), so the fault simulation neither
// counts nor fails its writes, no I/O result is touched, and a log that
// cannot be written is left out without a word. A crash or power cut loses
// only the lines not yet written.
//
// The file is UTF-8 (with a byte order mark when it is begun), one line a
// step, each line "YYYY-MM-DD HH:MM:SS  text" in local time, lines ending in
// CR LF so that every editor on Windows shows them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace runtime {

inline constexpr std::string_view kSetupLogName = "SETUP.LOG";
inline constexpr std::string_view kSetupLogPath = "\\DIVEVAVOR\\SETUP.LOG";

struct SetupLogOptions {
  // Host file (UTF-8) for every line; empty: the chosen drive's log.
  std::string file;
  // Host folder (UTF-8) for runs without a drive; empty: such runs keep no log.
  std::string temp_folder;
};

// Begins the log of this run (the first line: program, version, system,
// the folder it was started in) and follows the run to its end: the plain
// message boxes and the exit code. Does nothing when a log is on already.
void StartSetupLog(const SetupLogOptions& options);
bool SetupLogOn();

// One line of text (CP1252). Nothing happens while no log is on.
void Log(std::string_view text);
// The drive the installation runs on, and how it was chosen ("eingegeben",
// ...); from here on the lines go to that drive's \DIVEVAVOR\SETUP.LOG as
// soon as its folder exists.
void LogDrive(char letter, std::string_view how);
// A message shown to the person: its kind ("Information", "Fehler",
// "Frage", ...), the catalog number (0: none), the text and the answer.
void LogMessage(std::string_view kind, uint32_t number, std::string_view text,
                std::string_view answer);

// Ends the log of this run without an end line (the test harness after a
// run whose exit it intercepted). Lines not yet written are dropped.
void ResetSetupLog();

}  // namespace runtime
