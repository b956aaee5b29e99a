#include "runtime/setup_log.h"

#include <ctime>
#include <string>

#include "base/cp1252.h"
#include "platform/faults.h"
#include "platform/host_files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/version.h"
#include "ui/ui.h"

namespace runtime {

namespace {

// Lines that find no file are kept up to this size; later ones are dropped.
constexpr size_t kMaxPending = 256 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

void LogExit(uint32_t code);

// The end of the process, as the platform announces it (a crash is not
// announced: a killed process writes nothing more).
struct ExitWatcher final : platform::Observer {
  void OnExit(uint32_t code) override { LogExit(code); }
};

struct LogState {
  bool on = false;
  SetupLogOptions options;
  char drive = 0;
  std::string pending;  // UTF-8 lines not yet in a file
  ExitWatcher watcher;
};

LogState& L() {
  static LogState state;
  return state;
}

std::string Stamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm* t = std::localtime(&now);
  if (t == nullptr) return "0000-00-00 00:00:00";
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", t);
  return buf;
}

// The file this run writes to now: the named one, else the chosen drive's
// log once its folder exists.
bool Target(std::string& host) {
  if (!L().options.file.empty()) {
    host = L().options.file;
    return true;
  }
  if (L().drive == 0) return false;
  return platform::HostFileName(std::string(1, L().drive) + ":" + std::string(kSetupLogPath), host);
}

void WritePending() {
  if (L().pending.empty()) return;
  std::string host;
  if (!Target(host)) return;
  if (platform::AppendToHostFile(host, kByteOrderMark, L().pending)) L().pending.clear();
}

void OnMessageBox(std::string_view /*caption*/, std::string_view text) {
  LogMessage("Meldungsfenster", 0, text, "OK");
}

void LogExit(uint32_t code) {
  Log("Ende, Exit-Code " + std::to_string(code));
  // A run without a drive whose folder could take the lines leaves them in
  // the temporary folder.
  if (!L().pending.empty() && !L().options.temp_folder.empty() && !platform::CrashFired()) {
    const std::string host = platform::HostFileIn(L().options.temp_folder, kSetupLogName);
    (void)platform::AppendToHostFile(host, kByteOrderMark, L().pending);
  }
  ResetSetupLog();
}

}  // namespace

void StartSetupLog(const SetupLogOptions& options) {
  if (L().on) return;
  L().on = true;
  L().options = options;
  L().drive = 0;
  L().pending.clear();
  platform::AddObserver(&L().watcher);
  ui::WatchMessageBoxes(OnMessageBox);
  Log("Start: QUARTOL-Setup " QUARTOL_SETUP_VERSION_TEXT ", " + platform::HostSystemText());
  Log("Gestartet im Ordner " + platform::GetCurrentDirectory());
}

bool SetupLogOn() {
  return L().on;
}

void Log(std::string_view text) {
  if (!L().on) return;
  // A process ended by a crash writes nothing more.
  if (platform::CrashFired()) return;
  std::string line = Stamp();
  line += "  ";
  line += base::ToUtf8(text);
  line += "\r\n";
  if (L().pending.size() + line.size() <= kMaxPending) L().pending += line;
  WritePending();
}

void LogDrive(char letter, std::string_view how) {
  if (!L().on) return;
  L().drive = letter;
  Log("Laufwerk " + std::string(1, letter) + std::string(": gewählt ("_cp) + std::string(how) +
      ")");
}

void LogMessage(std::string_view kind, uint32_t number, std::string_view text,
                std::string_view answer) {
  if (!L().on) return;
  std::string line = "Meldung ";
  line += kind;
  if (number != 0) line += " " + std::to_string(number);
  line += ": \"";
  // The lines of a message become one line of the log.
  for (const char c : text) line += c == '\r' || c == '\n' ? ' ' : c;
  line += "\" -> ";
  line += answer;
  Log(line);
}

void ResetSetupLog() {
  if (L().on) {
    platform::RemoveObserver(&L().watcher);
    ui::WatchMessageBoxes(nullptr);
  }
  L().on = false;
  L().options = SetupLogOptions{};
  L().drive = 0;
  L().pending.clear();
}

}  // namespace runtime
