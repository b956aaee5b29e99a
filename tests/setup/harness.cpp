/*
 * Runs the installer inside a disposable sandbox and reads back what a person would have seen.
 * Each Sandbox owns a temporary root folder, and each mapped drive letter is a sub-folder of it;
 * the medium files, packages and fixture files are written there before a run. Run either drives
 * the program in this process under a headless session with a scripted user, or starts the built
 * program and hands it the drives, faults, script and work area through environment variables.
 * Both paths collect a transcript of JSON lines, which the RunResult queries search. Every run
 * installs the backend before before_run, and resets all layers and clears the backend afterwards.
 */
#include "tests/setup/harness.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "backup/backup_program.h"
#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/posix/posix_backend.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "runtime/setup_log.h"
#include "setup/program.h"
#include "setup/setupunit.h"
#include "setup/state.h"
#include "tests/setup/data_sets.h"
#include "tests/setup/spawn.h"
#include "tools/lib/backup_tool.h"

namespace setup_test {

namespace {

// Only the quote and the backslash are escaped, so a plain text can be found inside a JSON string;
// every other character is searched as it stands.
std::string JsonEscaped(std::string_view utf8) {
  std::string out;
  for (char c : utf8) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The process id and a per-process counter keep roots apart, both between parallel test processes
// and between several sandboxes in one process, e.g. quartol-setup-test-4711-0, then -1.
fs::path MakeTempRoot() {
  static std::atomic<int> counter{0};
  fs::path p = fs::temp_directory_path() /
               ("quartol-setup-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  // A folder left over from an earlier process with the same id is cleared, so each sandbox starts
  // empty.
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

void WriteHostFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  // Binary mode with truncation writes the bytes unchanged, keeping CRLF endings, and replaces any
  // earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace

bool RunResult::Saw(std::string_view utf8) const {
  // The text is escaped the way the transcript stores it, and it may match anywhere in any line,
  // in keys and other fields as well.
  const std::string needle = JsonEscaped(utf8);
  for (const auto& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// The fragment is used raw, so the caller must write it already escaped, as it appears in the
// transcript.
bool RunResult::SawJson(std::string_view fragment) const {
  for (const auto& l : lines)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

bool RunResult::SawMessageBox(std::string_view utf8) const {
  // The needle holds the whole quoted value of "text", so only a message box with exactly this
  // text matches, not one that merely contains it.
  const std::string needle = "\"text\":\"" + JsonEscaped(utf8) + "\"";
  for (const auto& l : lines)
    if (l.find("\"ev\":\"message\"") != std::string::npos && l.find(needle) != std::string::npos)
      return true;
  return false;
}

int RunResult::CountMessageBoxes() const {
  int n = 0;
  for (const auto& l : lines)
    if (l.find("\"ev\":\"message\"") != std::string::npos) ++n;
  return n;
}

bool RunResult::SawForm(std::string_view class_name) const {
  // The class name is not escaped, and only show events count, so a form that was created but
  // never shown does not match.
  const std::string needle = "\"form\":\"" + std::string(class_name) + "\"";
  for (const auto& l : lines)
    if (l.find("\"ev\":\"show\"") != std::string::npos && l.find(needle) != std::string::npos)
      return true;
  return false;
}

std::string RunResult::Dump() const {
  std::string s =
      "exit " + std::to_string(exit_code) + (failure.empty() ? "" : " failure: " + failure) + "\n";
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Drive R is mapped first and becomes the medium, and C is mapped as well, so every sandbox has
// these two drives before a test adds more.
Sandbox::Sandbox() : root_(MakeTempRoot()) {
  medium_ = MapDrive('R');
  MapDrive('C');
}

Sandbox::~Sandbox() {
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing out of the destructor.
  fs::remove_all(root_, ec);
}

fs::path Sandbox::MapDrive(char letter) {
  // Expects an upper-case letter and names the folder with its lower-case form, so 'D' becomes
  // root/d; mapping a letter again reuses the same folder and map entry.
  fs::path p = root_ / std::string(1, static_cast<char>(letter - 'A' + 'a'));
  fs::create_directories(p);
  drives_[letter] = p;
  return p;
}

fs::path Sandbox::Drive(char letter) const {
  // at throws std::out_of_range for a letter that was never mapped.
  return drives_.at(letter);
}

// The host folder uses the UTF-8 form of the name, while the start directory keeps the cp1252
// bytes the program sees: "Setup" gives medium R-folder/Setup and start dir "R:\Setup". Because
// the medium moves, call this before writing packages.
void Sandbox::SetStartFolder(std::string_view cp1252_relative) {
  const std::string utf8 = base::ToUtf8(cp1252_relative);
  medium_ = drives_.at(medium_drive_) / utf8;
  fs::create_directories(medium_);
  start_dir_ = std::string(1, medium_drive_) + ":\\" + std::string(cp1252_relative);
}

// The program then starts at the root of the data drive, e.g. "D:\"; a non-zero backup_drive_
// turns both run modes into a backup run.
void Sandbox::RunBackupFrom(char data_drive, char backup_drive) {
  start_dir_ = std::string(1, data_drive) + ":\\";
  backup_drive_ = backup_drive;
}

void Sandbox::WritePackage(const std::vector<tools::PackageFile>& entries) {
  // A build or write failure throws, so a test stops during setup instead of running against a
  // partial medium.
  const tools::PackageBytes bytes = tools::BuildPackageBytes(entries);
  if (!bytes.ok()) throw std::runtime_error("fixture package: " + bytes.error);
  std::string error;
  if (!tools::WritePackageFiles(medium_, bytes, &error))
    throw std::runtime_error("fixture package: " + error);
}

void Sandbox::WriteStandardPackage() {
  // The catalog is compiled from source and listed first; set 0 is written after the package.
  const tools::CompiledCatalog catalog = tools::CompileCatalogSource(tools::GermanCatalogSource());
  if (!catalog.ok()) throw std::runtime_error("German catalog does not compile");
  WritePackage({
      {std::string(tools::kCatalogTarget), catalog.bytes, std::nullopt},
      {"\\DIVEVAVOR\\QUARTOL.EXE", "demo program file\r\n", std::nullopt},
      {"\\DIVEVAVOR\\BILDER\\logo.txt", std::string(20000, 'x'), std::nullopt},
  });
  WriteMediumSet(StandardSet());
}

void Sandbox::WriteMediumSet(const formats::EncodedSet& set) {
  // Set 0 on the medium is an archive file and a header file with these fixed names.
  WriteMediumFile("URT00000.001", set.archive);
  WriteMediumFile("URT00000.W01", set.header);
}

const formats::EncodedSet& StandardSet() {
  // A function-local static is built once per process (its initialisation is thread-safe) and then
  // shared by every test.
  static const formats::EncodedSet set = SetOfFiles(tools::SampleDataFiles(2004));
  return set;
}

ui::automation::Script& ConfirmRestoreOfSetZero(ui::automation::Script& s) {
  // Returns s so the call can sit inside a chain of steps.
  return s.ExpectText("Nr. 0 von Laufwerk C wurde erfolgreich eingelesen").Press(ui::VK_RETURN);
}

void Sandbox::WriteMediumFile(std::string_view utf8_name, std::string_view content) {
  WriteHostFile(medium_ / std::string(utf8_name), content);
}

void Sandbox::WriteDocuments() {
  for (const char* name : {"QUARTOL-Handbuch.pdf", "Informationen zu QUARTOL-Demo.pdf",
                           "Ratgeber für Vereinsbuchführung.pdf", "Struktur des Kontenrahmens.pdf"})
    WriteMediumFile(name, std::string("%PDF-1.4 ") + name);
}

void Sandbox::WriteFile(char drive, std::string_view utf8_relative, std::string_view content) {
  WriteHostFile(drives_.at(drive) / std::string(utf8_relative), content);
}

std::optional<std::string> Sandbox::ReadFile(char drive, std::string_view utf8_relative) const {
  std::ifstream in(drives_.at(drive) / std::string(utf8_relative), std::ios::binary);
  // A file that cannot be opened, for example a missing one, gives nullopt rather than an empty
  // string.
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Sandbox::Exists(char drive, std::string_view utf8_relative) const {
  return fs::exists(drives_.at(drive) / std::string(utf8_relative));
}

platform::DriveFaults& Sandbox::Faults(char letter) {
  // operator[] creates default faults for the letter on first use; they are armed only when a run
  // starts.
  return faults_[letter];
}

bool ProcessMode() {
  const char* mode = std::getenv("QUARTOL_TEST_MODE");
  // An unset variable or any other value means in-process runs.
  return mode != nullptr && std::string_view(mode) == "process";
}

namespace {

std::string Quoted(std::string_view utf8) {
  std::string q = "\"";
  for (char c : utf8) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

}  // namespace

// Writes one line per step in script order: Pick("RadioGroup1", 9) gives pick RadioGroup1 9, and
// Pick("RadioGroup1", "F") gives pick RadioGroup1 "F".
std::string ScriptText(const ui::automation::Script& script) {
  using Op = ui::automation::Step::Op;
  std::string text;
  for (const ui::automation::Step& st : script.Steps()) {
    switch (st.op) {
      case Op::Expect:
        text += "expect " + st.target + " " + Quoted(st.arg);
        break;
      case Op::Type:
        text += "type " + st.target + " " + Quoted(st.arg);
        break;
      case Op::Click:
        text += "click " + Quoted(st.target);
        break;
      case Op::Press:
        // The modifiers go with the key code ("Alt+115" is Alt+F4).
        text += std::string("press ") + (st.shift.shift ? "Shift+" : "") +
                (st.shift.alt ? "Alt+" : "") + std::to_string(st.key);
        break;
      case Op::Pick:
        // A non-negative index picks by position; otherwise the quoted text picks the item.
        text +=
            "pick " + st.target + " " + (st.index >= 0 ? std::to_string(st.index) : Quoted(st.arg));
        break;
      case Op::SelectRow:
        text += "select " + st.target + " " + std::to_string(st.index);
        break;
      case Op::DoubleClick:
        text += "dblclick " + st.target + (st.index >= 0 ? " " + std::to_string(st.index) : "");
        break;
      case Op::WheelDown:
        text += "wheel down " + st.target;
        break;
      case Op::WheelUp:
        text += "wheel up " + st.target;
        break;
      case Op::Wait:
        text += "wait " + std::to_string(st.index);
        break;
    }
    text += "\n";
  }
  return text;
}

// Entries are joined by ";" and each is prefixed by its letter, in ascending letter order from the
// map: D not ready and E with 100 free give "D:notready;E:free=100".
std::string FaultsText(const std::map<char, platform::DriveFaults>& faults) {
  std::string text;
  auto add = [&text](char letter, const std::string& fault) {
    if (!text.empty()) text += ";";
    text += std::string(1, letter) + ":" + fault;
  };
  for (const auto& [letter, f] : faults) {
    if (f.not_ready) add(letter, "notready");
    if (f.write_protected) add(letter, "writeprotect");
    if (f.free_space) add(letter, "free=" + std::to_string(*f.free_space));
    if (f.full_after) add(letter, "fullafter=" + std::to_string(*f.full_after));
    for (const auto& p : f.in_use) add(letter, "inuse=" + base::ToUtf8(p));
    for (const auto& p : f.read_error) add(letter, "readerror=" + base::ToUtf8(p));
  }
  return text;
}

void Sandbox::InstallBackend() {
  platform::posix::Options options;
  // Every mapped drive is handed to the backend; the mutex folder under the root is the same one
  // RunBuilt passes to the built program.
  for (const auto& [letter, folder] : drives_) options.drives[letter] = folder;
  options.mutex_dir = root_ / "mutex";
  options.write_through = false;  // the folder is thrown away; power cuts are simulated
  fs::create_directories(options.mutex_dir);
  platform::SetBackend(platform::posix::MakeBackend(options));
  setup::ResetAllLayers();
  // Throws when the start directory cannot be entered, so a run never starts in the wrong place.
  if (platform::SetCurrentDirectory(start_dir_) != 0)
    throw std::runtime_error("cannot start in " + start_dir_);
}

RunResult Sandbox::Run(const ui::automation::Script& script, ui::Rect work_area) {
  return ProcessMode() ? RunAsProcess(script, work_area) : RunInProcess(script, work_area);
}

RunResult Sandbox::RunAsProcess(const ui::automation::Script& script, ui::Rect work_area) {
  return RunBuilt(&script, work_area, "", "");
}

RunResult Sandbox::RunBuiltConfirmingEverything(char drive_letter, std::string_view faults) {
  // The console answer types the drive letter into Edit1, then 200 empty lines confirm dialogs
  // with Enter; answers beyond what the program reads are ignored.
  return RunBuilt(nullptr, ui::Rect{0, 0, 1024, 738},
                  "type Edit1 \"" + std::string(1, drive_letter) + "\"\n" + std::string(200, '\n'),
                  faults);
}

RunResult Sandbox::RunBuilt(const ui::automation::Script* script, ui::Rect work_area,
                            std::string_view console_answers, std::string_view extra_faults) {
  // The test's own hook (a mutex held by another program, say) runs here,
  // with a backend on the same drives and mutex folder as the program's.
  InstallBackend();
  // Drive faults are not armed in this process here; they reach the child through QUARTOL_FAULTS.
  if (before_run) before_run();

  const fs::path script_file = root_ / "run.script";
  const fs::path transcript_file = root_ / "transcript.jsonl";
  std::error_code ec;
  // The old transcript is removed so the lines read below come only from this run, and an empty
  // read is reported as a failure.
  fs::remove(transcript_file, ec);
  if (script != nullptr) WriteHostFile(script_file, ScriptText(*script));
  std::string drives;
  // Gives e.g. "C=<root>/c;D=<root>/d;R=<root>/r", in ascending letter order.
  for (const auto& [letter, folder] : drives_) {
    if (!drives.empty()) drives += ";";
    drives += std::string(1, letter) + "=" + folder.string();
  }
  std::map<std::string, std::string> env = {
      {"QUARTOL_DRIVES", drives},
      {"QUARTOL_START_DIR", base::ToUtf8(start_dir_)},
      {"QUARTOL_TRANSCRIPT", transcript_file.string()},
      {"QUARTOL_MUTEX_DIR", (root_ / "mutex").string()},
      {"QUARTOL_WORK_AREA",
       std::to_string(work_area.Width()) + "x" + std::to_string(work_area.Height())},
  };
  if (script != nullptr) env["QUARTOL_SCRIPT"] = script_file.string();
  std::string faults = FaultsText(faults_);
  // The extra faults are appended after the drives' own faults, with a ";" only when both are
  // present.
  if (!extra_faults.empty()) faults += (faults.empty() ? "" : ";") + std::string(extra_faults);
  if (!faults.empty()) env["QUARTOL_FAULTS"] = faults;
  // Runs without a drive leave their log in the sandbox's temporary folder.
  fs::create_directories(TempFolder());
  env["TMPDIR"] = TempFolder().string();
  std::vector<std::string> args;
  if (backup_drive_ != 0) args = {"--backup", std::string(1, backup_drive_)};
  if (!log_file.empty()) {
    args.push_back("--log");
    args.push_back(log_file.string());
  }
  if (script == nullptr) args.push_back("--console");
  // A program that has ended before it read its answers must not end this
  // process with the write into its closed input.
  static const bool ignore_broken_pipe = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ignore_broken_pipe;
  Child child = StartSetup(env, args);
  // The program reads what it needs and may be gone before the rest.
  if (!console_answers.empty())
    (void)!::write(child.stdin_fd, console_answers.data(), console_answers.size());
  const Finished finished = Wait(child);

  RunResult result;
  result.exited = true;
  // exited is always true here because the child was waited for.
  result.exit_code = static_cast<uint32_t>(finished.exit_code);
  std::ifstream in(transcript_file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // If several failure lines appear, the last one is kept.
    if (line.find("\"ev\":\"failure\"") != std::string::npos) result.failure = line;
    result.lines.push_back(line);
  }
  if (result.lines.empty()) result.failure = "no transcript; standard error: " + finished.err;
  // Resetting here keeps the next test from inheriting this run's layers or backend.
  setup::ResetAllLayers();
  platform::SetBackend(nullptr);
  return result;
}

RunResult Sandbox::RunConfirmingEverything(char drive_letter) {
  // Uses the same answers as RunBuiltConfirmingEverything, fed as the console input of an
  // in-process run with an empty script.
  std::istringstream answers("type Edit1 \"" + std::string(1, drive_letter) + "\"\n" +
                             std::string(200, '\n'));
  return RunInProcess(ui::automation::Script{}, ui::Rect{0, 0, 1024, 738}, &answers);
}

RunResult Sandbox::RunInProcess(const ui::automation::Script& script, ui::Rect work_area,
                                std::istream* console) {
  InstallBackend();
  // Faults are armed only after InstallBackend, on the backend just installed.
  for (const auto& [letter, f] : faults_) platform::SetDriveFaults(letter, f);
  // With exit intercepted, the program's end arrives as platform::ProcessExit, caught below; a run
  // that returns without it leaves exited false and exit_code 0.
  platform::InterceptExit(true);
  if (before_run) before_run();

  std::ostringstream transcript;
  RunResult result;
  {
    ui::headless::Options o;
    std::ostringstream console_out;
    o.script = script;
    o.transcript = &transcript;
    o.work_area = work_area;
    // The screen around the work area, as the built program makes it.
    o.screen_width = work_area.Width();
    // The screen is 30 pixels taller than the work area, the task bar: a work area 738 high gives
    // a screen 768 high.
    o.screen_height = work_area.Height() + 30;
    if (console != nullptr) {
      o.console = true;
      o.console_in = console;
      o.console_out = &console_out;
    }
    ui::headless::Session session(std::move(o));
    // The log as the built program starts it.
    fs::create_directories(TempFolder());
    runtime::StartSetupLog({log_file.string(), TempFolder().string()});
    try {
      if (backup_drive_ != 0) {
        // The data drive is the first character of the current directory, e.g. 'D' from "D:\".
        runtime::LogDrive(platform::GetCurrentDirectory()[0], "Datensicherung dieser Installation");
        backup::RunBackupProgram(backup_drive_);
      }
      setup::RunProgram();
    } catch (const platform::ProcessExit& e) {
      result.exit_code = e.code;
      result.exited = true;
      result.crashed = e.crashed;
    }
    // Lines and failure are copied while the session is still alive, before the block ends.
    result.lines = session.Lines();
    result.failure = session.Failure();
  }
  result.nth_operation_fired = platform::NthOperationFired();
  result.nth_struck = platform::NthOperationStruck();
  // after_run comes before ResetAllLayers so it can still look at the program's state.
  if (after_run) after_run();
  platform::InterceptExit(false);
  setup::ResetAllLayers();
  platform::SetBackend(nullptr);
  return result;
}

ui::automation::Script InstallOn(char drive) {
  ui::automation::Script s;
  // Only the setup form is answered, by typing the letter into Edit1 and clicking k_ok; callers
  // append the later dialogs themselves.
  s.ExpectForm("Tsetupfrm").Type("Edit1", std::string(1, drive)).Click("k_ok");
  return s;
}

}  // namespace setup_test
