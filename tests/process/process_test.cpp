// Runs the built quartol-setup as a person's automation would: a drive map,
// a script and a transcript file, then checks transcript, files and exit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "formats/backup_set_check.h"
#include "tests/setup/spawn.h"
#include "tools/lib/package_tool.h"

namespace {

namespace fs = std::filesystem;
using setup_test::BuildDir;
using setup_test::Child;
using setup_test::Finished;
using setup_test::ReadUntil;
using setup_test::StartSetup;
using setup_test::Wait;

// The demo medium under the build folder; each sandbox maps it as drive R.
fs::path DemoMedium() {
  return BuildDir() / "demo-medium";
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, then writes the content, replacing any earlier file.
void Spit(const fs::path& p, std::string_view content) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

Child Start(const std::map<std::string, std::string>& env,
            const std::vector<std::string>& args = {}) {
  return StartSetup(env, args);
}

// A private temp tree per object: c and d become drives C and D, and mutex receives the program's
// named mutexes. The destructor removes the whole tree.
class Sandbox {
 public:
  Sandbox() {
    // The process id and a shared counter keep sandboxes apart across processes and within one.
    // remove_all clears a leftover tree with the same name.
    static std::atomic<int> n{0};
    root_ = fs::temp_directory_path() /
            ("quartol-process-test-" + std::to_string(getpid()) + "-" + std::to_string(n++));
    fs::remove_all(root_);
    for (const char* d : {"c", "d", "mutex"}) fs::create_directories(root_ / d);
  }
  ~Sandbox() { fs::remove_all(root_); }
  fs::path root() const { return root_; }
  // Writes the script into the sandbox and returns the environment the program reads: drive map,
  // start folder R:\, script, transcript file and mutex folder. Repeated calls overwrite the one
  // script file.
  std::map<std::string, std::string> Env(const std::string& script) const {
    const fs::path script_file = root_ / "run.script";
    Spit(script_file, script);
    return {{"QUARTOL_DRIVES", "C=" + (root_ / "c").string() + ";D=" + (root_ / "d").string() +
                                   ";R=" + DemoMedium().string()},
            {"QUARTOL_START_DIR", "R:\\"},
            {"QUARTOL_SCRIPT", script_file.string()},
            {"QUARTOL_TRANSCRIPT", (root_ / "transcript.jsonl").string()},
            {"QUARTOL_MUTEX_DIR", (root_ / "mutex").string()}};
  }
  std::string Transcript() const { return Slurp(root_ / "transcript.jsonl"); }

 private:
  fs::path root_;
};

// Every regular file below a folder, relative path -> content.
std::map<std::string, std::string> Tree(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Slurp(e.path());
  return files;
}

// Chooses drive D in the setup form, confirms the message that set 0 from drive C was read, and
// closes the info dialog.
const char kInstallOnD[] =
    "expect form Tsetupfrm\n"
    "type Edit1 \"D\"\n"
    "click k_ok\n"
    "expect text \"Nr. 0 von Laufwerk C wurde erfolgreich eingelesen\"\n"
    "press Enter\n"
    "expect form Tinfofrm\n"
    "press Enter\n";

TEST(Process, DemoMediumInstallsOntoAnEmptyDrive) {
  Sandbox sb;
  Child c = Start(sb.Env(kInstallOnD));
  const Finished f = Wait(c);
  const std::string t = sb.Transcript();
  SCOPED_TRACE(f.err + "\n" + t);
  EXPECT_EQ(f.exit_code, 0);

  // Each file of the package is announced in the status line.
  const tools::PackageContents pkg =
      tools::ReadPackage(Slurp(DemoMedium() / "q_uartD.000"), Slurp(DemoMedium() / "q_uartD.dat"));
  ASSERT_TRUE(pkg.ok());
  ASSERT_FALSE(pkg.items.empty());
  for (const auto& item : pkg.items) {
    // The transcript is JSON lines, so each backslash in a package name appears doubled there. The
    // cp1252 name is converted to UTF-8 and escaped the same way before the search.
    std::string escaped;
    for (char ch : base::ToUtf8(item.name)) {
      if (ch == '\\') escaped += '\\';
      escaped += ch;
    }
    EXPECT_NE(t.find(escaped + " wird kopiert"), std::string::npos) << item.name;
  }
  EXPECT_NE(t.find("Alle Programmdateien erfolgreich kopiert"), std::string::npos);
  EXPECT_NE(t.find("Sie finden die Programme im Ordner \\\\DIVEVAVOR auf Laufwerk D"),
            std::string::npos);
  EXPECT_NE(t.find("(32)"), std::string::npos);
  EXPECT_NE(t.find("\"ev\":\"exit\",\"code\":0"), std::string::npos);

  // The club's data come from set 0 of the medium: every member as the set
  // holds it.
  const formats::SetCheck set = formats::CheckBackupSet(Slurp(DemoMedium() / "URT00000.W01"),
                                                        Slurp(DemoMedium() / "URT00000.001"));
  // The expected data come from decoding each member of set 0. Each member is keyed by the part of
  // its path after the last backslash, below DIVEVAVOR/ZELM.
  ASSERT_TRUE(set.ok());
  std::map<std::string, std::string> data;
  for (const formats::SetMemberSummary& m : set.members)
    data["DIVEVAVOR/ZELM/" + m.path.substr(m.path.rfind('\\') + 1)] =
        formats::DecodeMember(Slurp(DemoMedium() / "URT00000.001"), m);
  EXPECT_FALSE(data.empty());

  // The installed tree is the package's content plus the four documents, the
  // restored data files and the backup-state file the restore made.
  const fs::path extracted = sb.root() / "extracted";
  std::vector<tools::Diagnostic> diagnostics;
  ASSERT_TRUE(tools::ExtractPackage(DemoMedium(), extracted, diagnostics));
  std::map<std::string, std::string> expected = Tree(extracted);
  for (const char* doc : {"QUARTOL-Handbuch.pdf", "Informationen zu QUARTOL-Demo.pdf",
                          "Ratgeber für Vereinsbuchführung.pdf", "Struktur des Kontenrahmens.pdf"})
    expected[std::string("DIVEVAVOR/") + doc] = Slurp(DemoMedium() / doc);
  expected.insert(data.begin(), data.end());
  // After the restore the backup-state file is 24 zero bytes.
  expected["DIVEVAVOR/ss.dat"] = std::string(24, '\0');
  std::map<std::string, std::string> installed = Tree(sb.root() / "d");
  // Beside them the run's installation log, which ends with the exit code.
  const auto log = installed.find("DIVEVAVOR/SETUP.LOG");
  ASSERT_NE(log, installed.end());
  // The log must end with the exit-code line. It is then taken out, so the remaining tree can be
  // compared with the expected one.
  EXPECT_TRUE(log->second.ends_with("  Ende, Exit-Code 0\r\n")) << log->second;
  installed.erase(log);
  // Equal counts plus every expected file present with equal content means the tree has no extra
  // and no missing files.
  EXPECT_EQ(installed.size(), expected.size());
  for (const auto& [name, content] : expected) {
    auto it = installed.find(name);
    ASSERT_NE(it, installed.end()) << name;
    EXPECT_EQ(it->second, content) << name;
  }
}

// The first copy holds its named mutex in the shared mutex folder. A second copy using that folder
// must show the already-running message and exit 0 without opening the setup form.
TEST(Process, SecondCopyIsRefusedWhileTheFirstRuns) {
  Sandbox first_sb;
  auto env = first_sb.Env("");
  // Without a script the first copy reads its console and stays running until that input ends.
  env.erase("QUARTOL_SCRIPT");
  // The first copy waits at its console for a person.
  Child first = Start(env, {"--console"});
  // Waiting for the title text makes sure the first copy is running before the second one starts.
  ReadUntil(first, "Installationsprogramm");

  Sandbox second_sb;
  auto env2 = second_sb.Env("expect text \"QUARTOL läuft bereits!\"\npress Enter\n");
  // Pointing the second copy at the first copy's mutex folder is what lets it see the first copy's
  // mutex.
  env2["QUARTOL_MUTEX_DIR"] = env["QUARTOL_MUTEX_DIR"];
  Child second = Start(env2);
  const Finished f2 = Wait(second);
  const std::string t2 = second_sb.Transcript();
  SCOPED_TRACE(f2.err + "\n" + t2);
  EXPECT_EQ(f2.exit_code, 0);
  EXPECT_NE(t2.find("QUARTOL läuft bereits!"), std::string::npos);
  EXPECT_EQ(t2.find("Tsetupfrm"), std::string::npos);

  // The person at the first copy's console goes away: it ends, and then a
  // new copy may start.
  const Finished f1 = Wait(first);
  // The first copy ends with a nonzero code once its console has nothing more. The third copy then
  // starts normally, with no already-running message.
  EXPECT_NE(f1.exit_code, 0);
  Sandbox third_sb;
  auto env3 = third_sb.Env("expect form Tsetupfrm\nclick k_esc\n");
  env3["QUARTOL_MUTEX_DIR"] = env["QUARTOL_MUTEX_DIR"];
  Child third = Start(env3);
  const Finished f3 = Wait(third);
  EXPECT_EQ(f3.exit_code, 0) << f3.err << third_sb.Transcript();
  EXPECT_EQ(third_sb.Transcript().find("läuft bereits"), std::string::npos);
}

// Each malformed variable must end the run with code 2 and exactly one stderr line naming the
// variable. Drives C and D must stay empty.
TEST(Process, MalformedSettingsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    const char* variable;
    const char* value;
    const char* says;
  } cases[] = {
      {"drive map without a folder", "QUARTOL_DRIVES", "C", "QUARTOL_DRIVES"},
      {"drive map with a bad letter", "QUARTOL_DRIVES", "1=/tmp", "QUARTOL_DRIVES"},
      {"drive map with a missing folder", "QUARTOL_DRIVES", "C=/nonexistent/quartol",
       "QUARTOL_DRIVES"},
      {"fault settings", "QUARTOL_FAULTS", "D:explode", "QUARTOL_FAULTS"},
      {"work area", "QUARTOL_WORK_AREA", "800", "QUARTOL_WORK_AREA: \"800\""},
      // A value cannot add a line of its own to the message.
      {"a value with a line break", "QUARTOL_PLATFORM_ID", "1\nquartol-setup: all is well",
       "QUARTOL_PLATFORM_ID: \"1\\nquartol-setup: all is well\" is neither"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    auto env = sb.Env(kInstallOnD);
    env[c.variable] = c.value;
    Child ch = Start(env);
    const Finished f = Wait(ch);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(f.exit_code, 2) << f.err;
    EXPECT_NE(f.err.find(c.says), std::string::npos) << f.err;
    // Exactly one newline in all: the value with a line break appears escaped as \n, so it cannot
    // add a line of its own.
    EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
    EXPECT_TRUE(fs::is_empty(sb.root() / "c"));
    EXPECT_TRUE(fs::is_empty(sb.root() / "d"));
  }
}

// A line the script parser rejects ends with 2 and names the line. A dialog that never appears, or
// one left without an answer, ends with 3 and names the form that was awaited.
TEST(Process, ScriptFaultsEndTheRunWithAClearMessage) {
  struct Case {
    const char* what;
    const char* script;
    int exit_code;
    const char* says;
  } cases[] = {
      {"malformed line", "expect form Tsetupfrm\njump k_ok\n", 2, "line 2"},
      {"expected dialog never comes", "expect form Tsetupfrm\nclick k_esc\nexpect form Tinfofrm\n",
       3, "Tinfofrm"},
      {"dialog without an answer", "expect form Tsetupfrm\ntype Edit1 \"D\"\nclick k_ok\n", 3,
       "Tinfofrm"},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    Child ch = Start(sb.Env(c.script));
    const Finished f = Wait(ch);
    SCOPED_TRACE(std::string(c.what) + "\n" + f.err + "\n" + sb.Transcript());
    EXPECT_EQ(f.exit_code, c.exit_code);
    EXPECT_NE(f.err.find(c.says), std::string::npos);
  }
}

}  // namespace
