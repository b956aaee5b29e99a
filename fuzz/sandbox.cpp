/*
 * Implements the helpers that fuzz/sandbox.h declares: cutting one fuzz input into files, drive
 * folders under a temporary root of this process mapped into the POSIX backend, and headless runs
 * that catch the program's end. Begin wipes the drive folders and installs a fresh backend, so a
 * target writes its files and runs the program only after Begin, then calls End, which resets
 * everything and checks the root. The German catalog and the standard medium are built once per
 * process in function statics and written anew for each input.
 */
#include "fuzz/sandbox.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/record.h"
#include "formats/backup_set_check.h"
#include "formats/backup_set_format.h"
#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/posix/posix_backend.h"
#include "platform/test_hooks.h"
#include "runtime/global.h"
#include "runtime/rout.h"
#include "setup/program.h"
#include "setup/state.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/package_tool.h"
#include "ui/headless/headless.h"
#include "ui/state.h"

namespace fuzz {

// Example with count 2: for the input 03 00 00 00 A B C D E, the length is 3, so the first file is
// "ABC" and the second "DE". A count of 0 or 1 still gives one file holding the whole input.
std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t count) {
  std::vector<std::string> files;
  size_t at = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    size_t length = 0;
    // at never exceeds size, so size - at cannot wrap. With fewer than 4 bytes left, at jumps to
    // the end, which makes this file and every later one empty.
    if (size - at >= 4) {
      length = static_cast<size_t>(data[at]) | static_cast<size_t>(data[at + 1]) << 8 |
               static_cast<size_t>(data[at + 2]) << 16 | static_cast<size_t>(data[at + 3]) << 24;
      at += 4;
    } else {
      at = size;
    }
    // A length beyond the input takes only what is left, e.g. 1000 with 5 bytes remaining gives 5.
    length = std::min(length, size - at);
    files.emplace_back(reinterpret_cast<const char*>(data) + at, length);
    at += length;
  }
  files.emplace_back(reinterpret_cast<const char*>(data) + at, size - at);
  return files;
}

bool TakeInput(const uint8_t* data, size_t size, size_t limit, std::string& out) {
  if (size > limit) return false;
  out.assign(reinterpret_cast<const char*>(data), size);
  return true;
}

void Finding(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::fflush(stderr);
  // Aborting lets the fuzzer record the input as a crash. In the replay build it stops the
  // process.
  std::abort();
}

namespace {

// QUARTOL_FUZZ_TRANSCRIPT=1 shows what a run did, to look into an input.
bool Verbose() {
  const char* show = std::getenv("QUARTOL_FUZZ_TRANSCRIPT");
  return show != nullptr && *show != 0;
}

fs::path MakeRoot() {
  // The process id keeps parallel fuzz processes apart. remove_all clears what an earlier process
  // of the same id left.
  fs::path p = fs::temp_directory_path() / ("quartol-fuzz-" + std::to_string(getpid()));
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p / "drives");
  fs::create_directories(p / "mutex");
  return p;
}

// Expects an upper-case letter: 'C' gives "c", so drive C is the folder drives/c.
std::string Lower(char letter) {
  return std::string(1, static_cast<char>(letter - 'A' + 'a'));
}

}  // namespace

Sandbox::Sandbox(std::initializer_list<char> drives, std::string start_dir)
    : root_(MakeRoot()), letters_(drives), start_dir_(std::move(start_dir)) {}

Sandbox::~Sandbox() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

fs::path Sandbox::Drive(char letter) const {
  return root_ / "drives" / Lower(letter);
}

void Sandbox::WriteFile(char drive, std::string_view relative, std::string_view bytes) const {
  const fs::path p = Drive(drive) / std::string(relative);
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Sandbox::ReadFile(char drive, std::string_view relative) const {
  std::ifstream in(Drive(drive) / std::string(relative), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Sandbox::Begin() {
  std::error_code ec;
  // Everything the previous input left on any drive is removed here, not in End.
  fs::remove_all(root_ / "drives", ec);
  platform::posix::Options options;
  for (char letter : letters_) {
    fs::create_directories(Drive(letter));
    options.drives[letter] = Drive(letter);
  }
  options.mutex_dir = root_ / "mutex";
  options.write_through = false;  // the folder is thrown away; power cuts are simulated
  platform::SetBackend(platform::posix::MakeBackend(options));
  setup::ResetAllLayers();
  ui::ResetState();
  // The start directory must lie on a mapped drive, or the target stops at once.
  if (platform::SetCurrentDirectory(start_dir_) != 0) Finding("cannot start in " + start_dir_);
  // With exits intercepted, the program's end arrives in RunSession as a platform::ProcessExit.
  platform::InterceptExit(true);
}

void Sandbox::End() {
  if (Verbose()) std::fprintf(stderr, "OperationOk %d\n", runtime::G.OperationOk);
  platform::InterceptExit(false);
  setup::ResetAllLayers();
  ui::ResetState();
  // The backend is removed before the check, so nothing of the run is still open while the root is
  // listed.
  platform::SetBackend(nullptr);
  CheckNothingOutside();
}

// Checks only two levels: the root may hold only drives and mutex, and drives may hold only the
// mapped letters' folders. What lies inside a drive folder is not checked.
void Sandbox::CheckNothingOutside() const {
  for (const auto& entry : fs::directory_iterator(root_)) {
    const std::string name = entry.path().filename().string();
    if (name != "drives" && name != "mutex") Finding("written outside the drives: " + name);
  }
  for (const auto& entry : fs::directory_iterator(root_ / "drives")) {
    bool mapped = false;
    for (char letter : letters_) mapped = mapped || entry.path() == Drive(letter);
    if (!mapped) Finding("written outside the drives: " + entry.path().string());
  }
}

namespace {

Outcome RunSession(ui::headless::Options o, const std::function<void()>& fn) {
  std::ostringstream transcript;
  std::ostringstream console_out;
  o.transcript = &transcript;
  o.console_out = &console_out;
  Outcome out;
  {
    // Lines, failure and remaining steps are read while the session still exists. The transcript
    // string is taken only after the session is gone.
    ui::headless::Session session(std::move(o));
    try {
      fn();
    } catch (const platform::ProcessExit& e) {
      out.exited = true;
      out.exit_code = e.code;
    }
    out.transcript_lines = session.Lines().size();
    out.failure = session.Failure();
    out.remaining_steps = session.RemainingSteps();
  }
  out.transcript = transcript.str();
  if (Verbose()) std::fprintf(stderr, "%s", transcript.str().c_str());
  return out;
}

}  // namespace

Outcome Sandbox::RunAnswering(std::string_view answers, const std::function<void()>& fn) const {
  // Each line of answers is one thing typed at the console; an empty line is Enter.
  std::istringstream in{std::string(answers)};
  ui::headless::Options o;
  o.console = true;
  o.console_in = &in;
  return RunSession(std::move(o), fn);
}

Outcome Sandbox::RunScripted(const ui::automation::Script& script,
                             const std::function<void()>& fn) const {
  ui::headless::Options o;
  o.script = script;
  return RunSession(std::move(o), fn);
}

platform::ParsedSettings ReadSettings(const std::map<std::string, std::string>& environment) {
  platform::ParsedSettings parsed =
      platform::ReadSettings([&](const char* name) -> std::optional<std::string> {
        const auto it = environment.find(name);
        if (it == environment.end()) return std::nullopt;
        return it->second;
      });
  if (parsed.error.find('\n') != std::string::npos) Finding("a refusal of two lines");
  return parsed;
}

std::map<std::string, std::string> FilesOf(const Sandbox& sandbox, char drive) {
  std::map<std::string, std::string> files;
  const fs::path root = sandbox.Drive(drive);
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    // Links are skipped, so only regular files count. Keys are "/" separated paths relative to the
    // drive root.
    if (!e.is_regular_file() || e.is_symlink()) continue;
    const std::string relative = fs::relative(e.path(), root).generic_string();
    files[relative] = sandbox.ReadFile(drive, relative);
  }
  return files;
}

void RunInstallation() {
  setup::RunProgram();
}

namespace {

const std::string& GermanCatalog() {
  // Compiled once per process; a catalog that fails to compile stops the first target that needs
  // it.
  static const std::string bytes = [] {
    const tools::CompiledCatalog catalog =
        tools::CompileCatalogSource(tools::GermanCatalogSource());
    if (!catalog.ok()) Finding("the German catalog does not compile");
    return catalog.bytes;
  }();
  return bytes;
}

}  // namespace

void LoadGermanCatalog(const Sandbox& sandbox, char drive) {
  sandbox.WriteFile(drive, "DIVEVAVOR/TDB/text.txt", GermanCatalog());
  runtime::LoadTextCatalog(std::string(1, drive) + ":\\DIVEVAVOR\\TDB");
  // TextFound of 0 after loading means the catalog was not taken up.
  if (runtime::R.TextFound == 0) Finding("the German catalog does not load");
}

void WriteStandardMedium(const Sandbox& sandbox, char medium) {
  struct Medium {
    tools::PackageBytes package;
    formats::EncodedSet set;
  };
  // Built once and kept; the four files are still written on every call because Begin wipes the
  // drives.
  static const Medium m = [] {
    Medium made;
    made.package = tools::BuildPackageBytes({
        {std::string(tools::kCatalogTarget), GermanCatalog(), std::nullopt},
        {"\\DIVEVAVOR\\QUARTOL.EXE", "program file\r\n", std::nullopt},
        {"\\DIVEVAVOR\\BILDER\\logo.txt", std::string(3000, 'x'), std::nullopt},
    });
    std::vector<formats::SetMemberInput> members;
    const std::vector<tools::DataFile> files = tools::SampleDataFiles(2004);
    // Every standard member is listed. Its content stays empty unless a sample file has the
    // layout's name, and the last such file wins.
    for (const formats::BackupMemberLayout& layout : formats::kStandardBackupMembers) {
      formats::SetMemberInput in{std::string(formats::kMemberFolder) + std::string(layout.name),
                                 layout.record_size, layout.header_record, ""};
      for (const tools::DataFile& f : files)
        if (f.name == layout.name) in.content = f.content;
      members.push_back(std::move(in));
    }
    // Encoded as set 0, the same number SetName(0) gives the written file names below.
    made.set = formats::EncodeSet(members, 0);
    if (!made.package.ok() || !made.set.ok()) Finding("the standard medium cannot be built");
    return made;
  }();
  sandbox.WriteFile(medium, "q_uartD.000", m.package.directory);
  sandbox.WriteFile(medium, "q_uartD.dat", m.package.data);
  sandbox.WriteFile(medium, formats::SetName(0) + ".001", m.set.archive);
  sandbox.WriteFile(medium, formats::SetName(0) + ".W01", m.set.header);
}

}  // namespace fuzz
