// What only the POSIX backend has: the drive map and its parser, the start
// directory, the settings from the environment, the simulated speaker ports,
// host folders the program cannot see as Windows would, and the mutex files.
#include "platform/posix/posix_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "base/cp1252.h"
#include "platform/backend.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/state.h"
#include "platform/test_hooks.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;
namespace posix = platform::posix;

// A temporary host folder for the tests that do not want a sandbox.
class HostFolder {
 public:
  // mkdtemp replaces the six X's and creates the folder. If it fails, path_ stays empty and the
  // destructor removes nothing.
  HostFolder() {
    std::string tmpl = fs::temp_directory_path().string() + "/quartol-posix-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  // The error_code overload keeps remove_all from throwing inside a destructor.
  ~HostFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Creates nested folders and returns the canonical path, with links and dot parts resolved; that
  // is the form the tests compare with.
  fs::path Make(const std::string& relative) const {
    fs::create_directories(path_ / relative);
    return fs::canonical(path_ / relative);
  }

 private:
  fs::path path_;
};

// An environment of the test's own: the variables of a map.
class FakeEnvironment {
 public:
  void Set(const char* name, const std::string& value) { vars_[name] = value; }
  void Unset(const char* name) { vars_.erase(name); }
  // The returned function captures this, so the FakeEnvironment must outlive every use of it. A
  // missing name gives nullopt, while a name set to "" gives an empty string that the settings
  // reader then treats as unset.
  platform::Environment Lookup() const {
    return [this](const char* name) -> std::optional<std::string> {
      const auto it = vars_.find(name);
      if (it == vars_.end()) return std::nullopt;
      return it->second;
    };
  }

 private:
  std::map<std::string, std::string> vars_;
};

// Blanks around letters, '=' and ';' are dropped, a lower-case letter is taken, and the empty
// entry between ";;" is skipped. A folder may hold a blank, as "d drive" does.
TEST(DriveMapTest, ParsesLettersAndFolders) {
  HostFolder host;
  const fs::path c = host.Make("c"), d = host.Make("d drive");
  platform::ParsedDriveMap parsed =
      platform::ParseDriveMap(" C=" + c.string() + " ; d = " + d.string() + ";;");
  ASSERT_TRUE(parsed.drives) << parsed.error;
  EXPECT_EQ((*parsed.drives)['C'], c);
  EXPECT_EQ((*parsed.drives)['d'], d);
  // A letter without a mapping gives an empty value that tests false.
  EXPECT_FALSE((*parsed.drives)['E']);
  // An empty setting is a valid map with every folder empty, not an error.
  parsed = platform::ParseDriveMap("");
  ASSERT_TRUE(parsed.drives);
  for (const auto& f : parsed.drives->folders) EXPECT_FALSE(f);
  // A relative folder is stored absolute.
  const fs::path old = fs::current_path();
  fs::current_path(host.path());
  parsed = platform::ParseDriveMap("R=d drive");
  fs::current_path(old);
  ASSERT_TRUE(parsed.drives) << parsed.error;
  EXPECT_EQ((*parsed.drives)['R'], d);
}

TEST(DriveMapTest, RefusesMalformedMaps) {
  HostFolder host;
  const std::string c = host.Make("c").string();
  std::ofstream(host.path() / "file") << "x";
  const std::string file = (host.path() / "file").string();
  struct Case {
    std::string setting;
    std::string message;
  };
  const Case cases[] = {
      {"C", "\"C\" is not of the form LETTER=FOLDER"},
      {"C:" + c, "is not of the form LETTER=FOLDER"},
      {"X", "\"X\" is not of the form LETTER=FOLDER"},
      {"1=" + c, "\"1\" is not a drive letter"},
      {"CD=" + c, "\"CD\" is not a drive letter"},
      {"=" + c, "\"\" is not a drive letter"},
      {"Ä=" + c, "is not a drive letter"},
      {"C=" + c + ";c=" + c, "drive C is mapped twice"},
      {"C=", "drive C has no folder"},
      {"C=" + c + "/missing", "does not exist"},
      {"C=" + file, "is not a folder"},
      // Control characters are shown escaped: the message stays one line.
      {"C\n=" + c, "\"C\\n\" is not a drive letter"},
      {"C=" + c + "\x1B[2J", "\\x1B[2J\" of drive C does not exist"},
  };
  // Each malformed setting must be refused with its message somewhere in the error. The last check
  // keeps newline, carriage return and escape bytes out of it, so the message stays one line.
  for (const Case& k : cases) {
    const platform::ParsedDriveMap parsed = platform::ParseDriveMap(k.setting);
    EXPECT_FALSE(parsed.drives) << k.setting;
    EXPECT_NE(parsed.error.find(k.message), std::string::npos)
        << k.setting << " -> " << parsed.error;
    EXPECT_EQ(parsed.error.find_first_of("\n\r\x1B"), std::string::npos) << parsed.error;
  }
}

// A host working directory becomes a drive path. The deepest drive folder holding it gives the
// letter, and the remaining parts follow in CP1252 up to the first part that cannot be converted:
// "medium/Sub/日本/deeper" yields "R:\Sub".
TEST(StartDirectoryTest, FollowsTheHostsWorkingDirectory) {
  HostFolder host;
  posix::DriveMap map;
  map['C'] = host.Make("c");
  map['R'] = host.Make("medium");
  map['S'] = host.Make("medium/inner");  // a drive inside another drive's folder
  host.Make("medium/Sub/Ünter");
  host.Make("medium/Sub/日本/deeper");
  struct Case {
    std::string cwd;  // relative to the host folder
    std::string start;
  };
  const Case cases[] = {
      {"medium", "R:\\"},
      {"medium/Sub/Ünter", "R:\\Sub\\Ünter"_cp},
      {"medium/Sub/日本/deeper", "R:\\Sub"},  // cut where the code page fails
      {"medium/inner", "S:\\"},               // the deepest mapping wins
      {"c", "C:\\"},
      {".", "C:\\"},  // outside every drive: C
  };
  for (const Case& k : cases)
    EXPECT_EQ(posix::DefaultStartDirectory(map, host.path() / k.cwd), k.start) << k.cwd;
  posix::DriveMap without_c;
  without_c['R'] = map['R'];
  without_c['E'] = map['S'];
  EXPECT_EQ(posix::DefaultStartDirectory(without_c, host.path()), "E:\\");
  EXPECT_EQ(posix::DefaultStartDirectory(posix::DriveMap{}, host.path()), "C:\\");
}

// Each test starts from fresh platform state. TearDown drops the backend and state, so no later
// test inherits drives, faults or the current directory.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ResetState();
    c_ = host_.Make("c");
    r_ = host_.Make("r");
    host_.Make("r/MEDIUM");
    // Each test gets a mutex folder inside its host folder, so none touches the shared default
    // folder under /tmp.
    env_.Set("QUARTOL_MUTEX_DIR", (host_.path() / "mutex").string());
  }
  void TearDown() override {
    platform::SetBackend(nullptr);
    platform::ResetState();
  }
  // Reads the settings and installs the backend as the program entry does.
  bool Install(std::string& error) {
    const platform::ParsedSettings parsed = platform::ReadSettings(env_.Lookup());
    error = parsed.error;
    return parsed.Ok() && platform::InstallBackend(parsed.settings, error);
  }
  HostFolder host_;
  FakeEnvironment env_;
  fs::path c_, r_;
};

TEST_F(EnvironmentTest, InstallsDrivesStartFolderFaultsAndPlatform) {
  env_.Set("QUARTOL_DRIVES", "C=" + c_.string() + ";R=" + r_.string());
  env_.Set("QUARTOL_START_DIR", "r:\\medium");
  // "R:notready" arms drive R as not ready, and "C:free=123" makes C report 123 bytes free.
  env_.Set("QUARTOL_FAULTS", "R:notready;C:free=123");
  env_.Set("QUARTOL_PLATFORM_ID", "1");
  std::string error;
  ASSERT_TRUE(Install(error)) << error;
  // The start folder was entered before the faults struck.
  EXPECT_EQ(platform::GetCurrentDirectory(), "R:\\medium");
  EXPECT_TRUE(platform::DriveFaultsOf('R').not_ready);
  EXPECT_EQ(platform::GetDiskFreeSpace("C"), std::optional<uint64_t>(123));
  EXPECT_EQ(platform::PlatformId(), 1u);
  // Only C and R are mapped, so D does not exist.
  EXPECT_FALSE(platform::CurrentBackend().DriveExists('D'));
  uint32_t e = 0;
  // The mutex folder does not exist yet; the first CreateMutex makes it.
  platform::CloseHandle(platform::CreateMutex("QUARTOL.EXE", e));
  EXPECT_EQ(e, 0u);
  EXPECT_TRUE(fs::is_directory(host_.path() / "mutex"));
}

TEST_F(EnvironmentTest, DefaultsWithoutSettings) {
  std::string error;
  ASSERT_TRUE(Install(error)) << error;
  EXPECT_EQ(platform::PlatformId(), 2u);
  EXPECT_FALSE(platform::CurrentBackend().DriveExists('C'));
  env_.Set("QUARTOL_DRIVES", "C=" + c_.string());
  ASSERT_TRUE(Install(error)) << error;
  EXPECT_EQ(platform::GetCurrentDirectory(), "C:\\");
}

// Each message begins with the variable name and quotes the value with control characters escaped.
// Each round resets the backend and unsets the varied variables, so every case fails for its own
// value only.
TEST_F(EnvironmentTest, RefusesMalformedSettingsNamingTheVariable) {
  struct Case {
    const char* variable;
    std::string value;
    std::string message;
  };
  const Case cases[] = {
      {"QUARTOL_DRIVES", "X", "QUARTOL_DRIVES: \"X\" is not of the form LETTER=FOLDER"},
      {"QUARTOL_DRIVES", "1=/", "QUARTOL_DRIVES: \"1\" is not a drive letter"},
      {"QUARTOL_START_DIR", "R:\\NOTHERE", "QUARTOL_START_DIR: \"R:\\NOTHERE\" cannot be entered"},
      {"QUARTOL_START_DIR", "Q:\\", "QUARTOL_START_DIR: \"Q:\\\" cannot be entered"},
      {"QUARTOL_START_DIR", "MEDIUM", "QUARTOL_START_DIR: \"MEDIUM\" does not begin with a drive"},
      {"QUARTOL_START_DIR", "R:\\日本",
       "QUARTOL_START_DIR: \"R:\\日本\" holds a character outside code page 1252"},
      {"QUARTOL_FAULTS", "R:broken", "QUARTOL_FAULTS: unknown fault \"broken\""},
      {"QUARTOL_PLATFORM_ID", "3", "QUARTOL_PLATFORM_ID: \"3\" is neither 1"},
      {"QUARTOL_MUTEX_DIR", "/dev/null", "QUARTOL_MUTEX_DIR: \"/dev/null\" is not a folder"},
      {"QUARTOL_WORK_AREA", "800", "QUARTOL_WORK_AREA: \"800\" is not WIDTHxHEIGHT"},
      {"QUARTOL_WORK_AREA", "319x200", "QUARTOL_WORK_AREA: \"319x200\" is not WIDTHxHEIGHT"},
      {"QUARTOL_WORK_AREA", "800x600x", "QUARTOL_WORK_AREA: \"800x600x\" is not WIDTHxHEIGHT"},
      {"QUARTOL_WORK_AREA", "99999999999x600", "QUARTOL_WORK_AREA: \"99999999999x600\" is not"},
      // A refused value with control characters stays on one line.
      {"QUARTOL_START_DIR", "R:\\A\nB", "QUARTOL_START_DIR: \"R:\\A\\nB\" cannot be entered"},
      {"QUARTOL_PLATFORM_ID", "1\r\n", "QUARTOL_PLATFORM_ID: \"1\\r\\n\" is neither 1"},
      {"QUARTOL_FAULTS", "D:x\ty", "QUARTOL_FAULTS: unknown fault \"x\\ty\" in \"D:x\\ty\""},
      {"QUARTOL_WORK_AREA", "800x600\n", "QUARTOL_WORK_AREA: \"800x600\\n\" is not"},
  };
  for (const Case& k : cases) {
    // Set again each round, because the drive cases overwrite it.
    env_.Set("QUARTOL_DRIVES", "C=" + c_.string() + ";R=" + r_.string());
    env_.Set(k.variable, k.value);
    platform::SetBackend(nullptr);
    std::string error;
    EXPECT_FALSE(Install(error)) << k.variable << "=" << k.value;
    // rfind(message, 0) == 0 holds only when the error begins with the message.
    EXPECT_EQ(error.rfind(k.message, 0), 0u) << error;
    EXPECT_EQ(error.find_first_of("\n\r\t"), std::string::npos) << error;
    for (const char* v :
         {"QUARTOL_START_DIR", "QUARTOL_FAULTS", "QUARTOL_PLATFORM_ID", "QUARTOL_WORK_AREA"})
      env_.Unset(v);
    // Restored after the case that set it to /dev/null.
    env_.Set("QUARTOL_MUTEX_DIR", (host_.path() / "mutex").string());
    // A refused install arms no faults, so R is never left not ready.
    EXPECT_FALSE(platform::DriveFaultsOf('R').not_ready);
  }
}

// ReadSettings only parses into plain values; nothing is installed.
TEST_F(EnvironmentTest, ReadsEveryVariableIntoPlainValues) {
  env_.Set("QUARTOL_DRIVES", "C=" + c_.string());
  env_.Set("QUARTOL_START_DIR", "C:\\F\xC3\xBCr");
  env_.Set("QUARTOL_PLATFORM_ID", "1");
  env_.Set("QUARTOL_FAULTS", "op=3:5; C:writeprotect");
  env_.Set("QUARTOL_WORK_AREA", "640x450");
  env_.Set("QUARTOL_SCRIPT", "/tmp/run.script");
  env_.Set("QUARTOL_TRANSCRIPT", "/tmp/t.jsonl");
  const platform::ParsedSettings parsed = platform::ReadSettings(env_.Lookup());
  ASSERT_TRUE(parsed.Ok()) << parsed.error;
  const platform::Settings& s = parsed.settings;
  EXPECT_EQ(s.drives['C'], c_);
  EXPECT_FALSE(s.drives['D']);
  // The two UTF-8 bytes of the start directory become one CP1252 byte.
  EXPECT_EQ(s.start_dir, "C:\\F\xFCr");  // CP1252
  EXPECT_EQ(s.mutex_dir, host_.path() / "mutex");
  EXPECT_EQ(s.platform_id, 1u);
  ASSERT_TRUE(s.faults);
  // "op=3:5" fills nth_operation with 3 and nth_code with 5.
  EXPECT_EQ(s.faults->nth_operation, 3u);
  EXPECT_EQ(s.faults->nth_code, 5u);
  // The fault array is indexed by letter minus 'A', so drive C is 2.
  EXPECT_TRUE(s.faults->drives[2].write_protected);
  ASSERT_TRUE(s.work_area);
  EXPECT_EQ(s.work_area->width, 640);
  EXPECT_EQ(s.work_area->height, 450);
  EXPECT_EQ(s.script, "/tmp/run.script");
  EXPECT_EQ(s.transcript, "/tmp/t.jsonl");
  // Reading changes nothing: the faults are armed only by InstallBackend.
  EXPECT_FALSE(platform::DriveFaultsOf('C').write_protected);
}

// Every variable is set to "", and each gives the same defaults as leaving it unset: no drive, no
// mutex folder, platform id 2, no faults, work area or script.
TEST_F(EnvironmentTest, EmptyVariablesCountAsUnset) {
  for (const char* v :
       {"QUARTOL_DRIVES", "QUARTOL_START_DIR", "QUARTOL_MUTEX_DIR", "QUARTOL_PLATFORM_ID",
        "QUARTOL_FAULTS", "QUARTOL_WORK_AREA", "QUARTOL_SCRIPT", "QUARTOL_TRANSCRIPT"})
    env_.Set(v, "");
  const platform::ParsedSettings parsed = platform::ReadSettings(env_.Lookup());
  ASSERT_TRUE(parsed.Ok()) << parsed.error;
  EXPECT_FALSE(parsed.settings.drives['C']);
  EXPECT_TRUE(parsed.settings.mutex_dir.empty());
  EXPECT_EQ(parsed.settings.platform_id, 2u);
  EXPECT_FALSE(parsed.settings.faults);
  EXPECT_FALSE(parsed.settings.work_area);
  EXPECT_TRUE(parsed.settings.script.empty());
}

TEST_F(EnvironmentTest, TheWindowsBuildReadsOnlyFaultsScriptAndTranscript) {
  // Settings of the drive map and the headless screen mean nothing there and
  // are not checked.
  env_.Set("QUARTOL_DRIVES", "not a map");
  env_.Set("QUARTOL_WORK_AREA", "huge");
  env_.Set("QUARTOL_PLATFORM_ID", "9");
  env_.Set("QUARTOL_SCRIPT", "run.script");
  env_.Set("QUARTOL_FAULTS", "D:notready");
  // For Host::Windows the drive map, work area and platform id are neither read nor checked, so
  // even malformed values leave their defaults.
  platform::ParsedSettings parsed = platform::ReadSettings(env_.Lookup(), platform::Host::Windows);
  ASSERT_TRUE(parsed.Ok()) << parsed.error;
  EXPECT_FALSE(parsed.settings.drives['C']);
  EXPECT_FALSE(parsed.settings.work_area);
  EXPECT_EQ(parsed.settings.platform_id, 2u);
  EXPECT_EQ(parsed.settings.script, "run.script");
  ASSERT_TRUE(parsed.settings.faults);
  // Index 3 is drive D, as letter minus 'A'.
  EXPECT_TRUE(parsed.settings.faults->drives[3].not_ready);
  // A misspelled fault is still refused on this host.
  env_.Set("QUARTOL_FAULTS", "D:nready");
  parsed = platform::ReadSettings(env_.Lookup(), platform::Host::Windows);
  EXPECT_EQ(parsed.error.rfind("QUARTOL_FAULTS: unknown fault", 0), 0u) << parsed.error;
  // The script is known even after a refusal (the program then shows no box).
  EXPECT_EQ(parsed.settings.script, "run.script");
}

// The backend keeps simulated ports. Port 0x61 reads back its last write, starting from 0x30. Port
// 0x42 reads 0xFF and its writes pile up in order. ResetState restores the start values and
// empties the list.
TEST(SpeakerPortTest, RecordsWritesAndReadsPort61Back) {
  posix::Options options;
  // Default Options give a backend without drives; the ports need none.
  platform::SetBackend(posix::MakeBackend(options));
  EXPECT_EQ(platform::PortIn(0x61), 0x30);
  EXPECT_EQ(platform::PortIn(0x42), 0xFF);
  platform::PortOut(0x61, 0x33);
  platform::PortOut(0x43, 0xB6);
  platform::PortOut(0x42, 0xA9);
  platform::PortOut(0x42, 0x04);
  EXPECT_EQ(platform::PortIn(0x61), 0x33);
  EXPECT_EQ(posix::Ports().port61, 0x33);
  EXPECT_EQ(posix::Ports().control43, 0xB6);
  EXPECT_EQ(posix::Ports().writes42, (std::vector<uint8_t>{0xA9, 0x04}));
  platform::ResetState();
  EXPECT_EQ(platform::PortIn(0x61), 0x30);
  EXPECT_TRUE(posix::Ports().writes42.empty());
  platform::SetBackend(nullptr);
}

class PosixHostTest : public PlatformTest {};

// Two host files differ only in case. The listing shows one, here "STAMM.DAT". An exact spelling
// reaches its own file, and any other spelling reaches the one listed.
TEST_F(PosixHostTest, NamesDifferingOnlyInCaseShowAsOne) {
  ASSERT_TRUE(sb_.CreateHostFile('C', "stamm.dat", "lower"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "STAMM.DAT", "upper"));
  std::vector<std::string> names;
  platform::SearchRec rec;
  // The loop ends at the first non-zero code. FindClose runs even if nothing was found.
  for (uint32_t e = platform::FindFirst("C:\\*.*", 0, rec); e == 0; e = platform::FindNext(rec))
    names.push_back(rec.name);
  platform::FindClose(rec);
  EXPECT_EQ(names, std::vector<std::string>{"STAMM.DAT"});
  // An exact spelling reaches its own file; another spelling the one listed.
  EXPECT_EQ(ReadFile("C:\\stamm.dat"), std::optional<std::string>("lower"));
  EXPECT_EQ(ReadFile("C:\\STAMM.DAT"), std::optional<std::string>("upper"));
  EXPECT_EQ(ReadFile("C:\\Stamm.Dat"), std::optional<std::string>("upper"));
}

TEST_F(PosixHostTest, NamesWindowsCannotHaveAreInvisible) {
  ASSERT_TRUE(sb_.CreateHostFile('C', "a:b", "x"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "trailing.", "x"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "bad\xff.txt", "x"));  // not UTF-8
  ASSERT_TRUE(sb_.CreateHostFile('C', "ok.txt", "x"));
  platform::SearchRec rec;
  // kAttrHidden is asked for, so the names are skipped for their spelling and not for an
  // attribute.
  ASSERT_EQ(platform::FindFirst("C:\\*", platform::kAttrHidden, rec), 0u);
  EXPECT_EQ(rec.name, "ok.txt");
  EXPECT_EQ(platform::FindNext(rec), platform::kErrNoMoreFiles);
  platform::FindClose(rec);
  // Names with bytes code page 1252 leaves unassigned cannot be created.
  EXPECT_NE(WriteFile("C:\\x\x81y", "z"), 0u);
}

// Symbolic links in a drive folder: reading follows them wherever they lead;
// a change is made only when it stays inside the drive's folder.
// Creates (or empties) a file and writes bytes; the code of the first step
// that fails.
uint32_t CreateWith(std::string_view path, std::string_view bytes) {
  // Discards a code pending from earlier steps, so it cannot be returned as this call's result.
  platform::DiscardIoResult();
  platform::TypedFile f;
  f.Assign(path);
  f.Rewrite(1);
  // Stops when the file cannot be made. Writing to an unopened file would replace the real code
  // with the code for a closed file.
  if (uint32_t e = platform::IoResult()) return e;
  f.BlockWrite(bytes.data(), static_cast<uint32_t>(bytes.size()));
  f.Close();
  return platform::IoResult();
}

// The cases run in order and build on each other. The first replaces the bbb1 link with a file,
// and the last deletes that file. IN leads back into the drive, OUT out of it.
TEST_F(PosixHostTest, ChangesNeverGoThroughALinkOutOfTheDrive) {
  HostFolder outside;
  const fs::path secret = outside.path() / "secret.txt";
  std::ofstream(secret) << "host file";
  const fs::path outside_dir = outside.Make("dir");
  ASSERT_TRUE(sb_.CreateHostFolder('D', "DIVEVAVOR"));
  ASSERT_TRUE(sb_.CreateHostFile('D', "DIVEVAVOR/inside.dat", "inside"));
  const auto link = [&](const char* name, const fs::path& target) {
    // HostPath gives the host path of a name below the drive's folder; the link is made there.
    fs::create_symlink(target, sb_.HostPath('D', name));
  };
  link("DIVEVAVOR/bbb1", secret);                                     // a file outside
  link("DIVEVAVOR/near", sb_.HostPath('D', "DIVEVAVOR/inside.dat"));  // a file inside
  link("DIVEVAVOR/dangling", outside.path() / "nothing");             // a file not there
  link("OUT", outside_dir);                                           // a folder outside
  link("IN", sb_.HostPath('D', "DIVEVAVOR"));                         // a folder inside

  struct Case {
    const char* what;
    std::function<uint32_t()> change;
    uint32_t code;
  };
  const Case cases[] = {
      // A file made afresh replaces a link of its name: nothing is written
      // where the link led.
      {"rewrite a link to a host file", [] { return CreateWith("D:\\DIVEVAVOR\\bbb1", "x"); }, 0},
      {"rewrite a link that leads nowhere",
       [] { return CreateWith("D:\\DIVEVAVOR\\dangling", "x"); }, 0},
      {"create in a linked folder outside", [] { return CreateWith("D:\\OUT\\new.dat", "x"); },
       platform::kErrAccessDenied},
      {"folder in a linked folder outside", [] { return platform::CreateDirectory("D:\\OUT\\X"); },
       platform::kErrAccessDenied},
      {"rename into a linked folder outside",
       [] { return platform::RenameFile("D:\\DIVEVAVOR\\inside.dat", "D:\\OUT\\moved.dat"); },
       platform::kErrAccessDenied},
      {"rewrite a link inside the drive", [] { return CreateWith("D:\\DIVEVAVOR\\near", "y"); },
       0},
      {"create in a linked folder inside", [] { return CreateWith("D:\\IN\\new.dat", "z"); }, 0},
      {"delete a link (the link goes, not its file)",
       [] { return platform::DeleteFile("D:\\DIVEVAVOR\\bbb1"); }, 0},
  };
  // A change that would reach outside through OUT must give access denied; the others must
  // succeed.
  for (const Case& c : cases) EXPECT_EQ(c.change(), c.code) << c.what;
  // The links were replaced by files of their own.
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\inside.dat"), std::optional<std::string>("inside"));
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\near"), std::optional<std::string>("y"));
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\dangling"), std::optional<std::string>("x"));
  EXPECT_FALSE(fs::is_symlink(sb_.HostPath('D', "DIVEVAVOR/near")));
  // IN links to DIVEVAVOR, so the file made through it lies there.
  EXPECT_EQ(ReadFile("D:\\DIVEVAVOR\\new.dat"), std::optional<std::string>("z"));
  // Nothing outside the drive changed.
  std::ifstream in(secret);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "host file");
  // The folder OUT leads to stays empty: no file, folder or rename reached it.
  EXPECT_TRUE(fs::is_empty(outside_dir));
  EXPECT_FALSE(fs::exists(outside.path() / "nothing"));
  // bbb1 is gone after the last case, and the secret file is still there.
  EXPECT_FALSE(fs::exists(sb_.HostPath('D', "DIVEVAVOR/bbb1")));
}

// Once D's host folder is removed, D is not ready, and neither a folder nor free space can be had
// from it. An unmapped letter gives invalid drive instead.
TEST_F(PosixHostTest, ADriveWhoseFolderIsGoneIsNotReady) {
  ASSERT_TRUE(sb_.RemoveDriveFolder('D'));
  EXPECT_EQ(platform::CurrentBackend().DriveReady('D'), platform::kErrNotReady);
  EXPECT_EQ(platform::CreateDirectory("D:\\X"), platform::kErrNotReady);
  EXPECT_FALSE(platform::GetDiskFreeSpace("D"));
  EXPECT_EQ(platform::CurrentBackend().DriveReady('Q'), platform::kErrInvalidDrive);
}

// Positions and sizes beyond 2 and 4 GiB, in a sparse host file that takes
// no room on the disk: every byte lands where its position says.
TEST_F(PosixHostTest, FilesBeyondFourGigabytes) {
  constexpr int64_t kGiB = int64_t{1} << 30;
  // The positions straddle 2 GiB and 4 GiB, where a signed or unsigned 32-bit offset would
  // overflow. The last, 9 GiB, makes the size 9 GiB + 1.
  const int64_t positions[] = {2 * kGiB - 1, 2 * kGiB, 4 * kGiB + 5, 9 * kGiB};
  platform::TypedFile f;
  f.Assign("C:\\BIG.DAT");
  // Record size 1 makes positions and sizes plain byte counts.
  f.Rewrite(1);
  ASSERT_EQ(platform::IoResult(), 0u);
  char mark = 'a';
  for (int64_t pos : positions) {
    f.Seek(pos);
    f.BlockWrite(&mark, 1);
    ASSERT_EQ(platform::IoResult(), 0u) << pos;
    // The position moves by the one byte written.
    EXPECT_EQ(f.FilePos(), pos + 1);
    ++mark;
  }
  EXPECT_EQ(f.FileSize(), 9 * kGiB + 1);
  f.Close();

  // Reopens the same assigned name to read back what was written.
  f.Reset(1);
  ASSERT_EQ(platform::IoResult(), 0u);
  EXPECT_EQ(f.FileSize(), 9 * kGiB + 1);
  mark = 'a';
  for (int64_t pos : positions) {
    char got = 0;
    f.Seek(pos);
    f.BlockRead(&got, 1);
    EXPECT_EQ(platform::IoResult(), 0u) << pos;
    EXPECT_EQ(got, mark++) << pos;
  }
  // Bytes never written read back as 0. The seed 'x' shows the read really replaced it.
  char start = 'x';  // nothing was written near the start
  f.Seek(5);
  f.BlockRead(&start, 1);
  EXPECT_EQ(start, 0);
  f.Close();

  platform::SearchRec rec;
  ASSERT_EQ(platform::FindFirst("C:\\BIG.DAT", 0, rec), 0u);
  // The search record reports the full 64-bit size.
  EXPECT_EQ(rec.size, static_cast<uint64_t>(9 * kGiB + 1));
  platform::FindClose(rec);
}

// The drive root can be neither removed, deleted nor created. "C:\..\.." also ends at the root,
// since ".." stops there, and is refused the same way.
TEST_F(PosixHostTest, TheDriveRootCannotBeRemovedOrDeleted) {
  EXPECT_EQ(platform::RemoveDirectory("C:\\"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::DeleteFile("C:\\"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::CreateDirectory("C:\\"), platform::kErrAccessDenied);
  EXPECT_TRUE(platform::DirectoryExists("C:\\"));
  EXPECT_EQ(platform::RemoveDirectory("C:\\..\\.."), platform::kErrAccessDenied);
}

// A removal and a new folder reach the disk before the call returns, as a
// rename does: the folder that lost the name, the parent that got the
// folder, is flushed at once; in a rename batch, once, when the batch is.
TEST(FolderFlushTest, RemovalsAndNewFoldersFlushTheirFolderOutsideABatch) {
  // The backend is built directly with a private mutex folder and write_through set.
  // FlushedFolders lists every host folder flushed so far, and flushed_since keeps the entries
  // after a given count.
  HostFolder host;
  const fs::path c = host.Make("c");
  posix::Options options;
  options.drives = platform::DriveMap{};
  // Drive folders are indexed by letter minus 'A'.
  options.drives.folders['C' - 'A'] = c;
  options.mutex_dir = host.path() / "mutex";
  options.write_through = true;
  platform::SetBackend(posix::MakeBackend(options));
  ASSERT_EQ(platform::SetCurrentDirectory("C:\\"), 0u);
  const auto flushed_since = [](size_t before) {
    const std::vector<std::string> all = posix::FlushedFolders();
    return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  };
  const std::string zelm = (c / "ZELM").string();

  size_t before = posix::FlushedFolders().size();
  ASSERT_EQ(platform::CreateDirectory("C:\\ZELM"), 0u);
  // A new folder flushes its parent, the drive folder c.
  EXPECT_EQ(flushed_since(before), std::vector<std::string>{c.string()}) << "new folder";
  ASSERT_EQ(WriteFile("C:\\ZELM\\STAMM.DAT", "master"), 0u);
  ASSERT_EQ(WriteFile("C:\\ZELM\\KASSE.$$$", "cash"), 0u);

  before = posix::FlushedFolders().size();
  ASSERT_EQ(platform::DeleteFile("C:\\ZELM\\STAMM.DAT"), 0u);
  // The master file is gone from the disk before the first file of the new
  // state takes its name.
  EXPECT_EQ(flushed_since(before), std::vector<std::string>{zelm}) << "removal";
  ASSERT_EQ(platform::RenameFile("C:\\ZELM\\KASSE.$$$", "C:\\ZELM\\KASSE.DAT"), 0u);
  // The rename flushes ZELM again, so two entries follow the count taken before the removal.
  EXPECT_EQ(flushed_since(before), (std::vector<std::string>{zelm, zelm})) << "rename";

  before = posix::FlushedFolders().size();
  {
    // Inside a RenameBatch the new folder and the removal flush nothing until batch.Flush. Flush
    // then gives c, then ZELM, once each.
    platform::RenameBatch batch;
    ASSERT_EQ(platform::CreateDirectory("C:\\TDB"), 0u);
    ASSERT_EQ(platform::DeleteFile("C:\\ZELM\\KASSE.DAT"), 0u);
    EXPECT_TRUE(flushed_since(before).empty()) << "in a batch";
    batch.Flush();
    EXPECT_EQ(flushed_since(before), (std::vector<std::string>{c.string(), zelm}));
  }
  // State and backend are dropped, so later tests see neither this drive map nor the flush record.
  platform::ResetState();
  platform::SetBackend(nullptr);
}

// Names with dots, slashes or backslashes each become one file in the mutex folder. A second
// CreateMutex of the same name gives kErrAlreadyExists while the first handle stays open.
TEST(MutexFolderTest, NamesStayInsideTheMutexFolder) {
  HostFolder host;
  posix::Options options;
  options.mutex_dir = host.path() / "mutex";
  platform::SetBackend(posix::MakeBackend(options));
  // Hostile names become plain file names in the mutex folder.
  const char* names[] = {"..", "../escape", "..\\escape", "/etc/passwd", ".guard", "a/b", "%2E%2E"};
  std::vector<uintptr_t> handles;
  for (const char* n : names) {
    uint32_t e = 99;
    handles.push_back(platform::CreateMutex(n, e));
    EXPECT_EQ(e, 0u) << n;
  }
  // Each is its own mutex.
  for (const char* n : names) {
    uint32_t e = 0;
    // The second handle is closed at once; the first is held in handles until the loop below.
    platform::CloseHandle(platform::CreateMutex(n, e));
    EXPECT_EQ(e, platform::kErrAlreadyExists) << n;
  }
  for (uintptr_t h : handles) platform::CloseHandle(h);
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(host.path()))
    outside.push_back(entry.path().filename().string());
  // Nothing was created beside the mutex folder, so no name escaped it.
  EXPECT_EQ(outside, std::vector<std::string>{"mutex"});
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(host.path() / "mutex")) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  // Seven names make seven files plus the guard. The name ".guard" therefore did not reuse the
  // guard's file.
  EXPECT_EQ(files, std::size(names) + 1);  // and the guard
  // A very long name still makes one file of a legal length.
  const std::string long_name(600, 'x');
  uint32_t e = 99;
  const uintptr_t h1 = platform::CreateMutex(long_name, e);
  EXPECT_EQ(e, 0u);
  // The 600-character name maps to the same file again, so the second creation finds the first.
  platform::CloseHandle(platform::CreateMutex(long_name, e));
  EXPECT_EQ(e, platform::kErrAlreadyExists);
  platform::CloseHandle(h1);
  // An unnamed mutex is never shared.
  const uintptr_t a = platform::CreateMutex("", e);
  EXPECT_EQ(e, 0u);
  const uintptr_t b = platform::CreateMutex("", e);
  EXPECT_EQ(e, 0u);
  EXPECT_NE(a, b);
  platform::CloseHandle(a);
  platform::CloseHandle(b);
  platform::SetBackend(nullptr);
}

TEST(MutexFolderTest, DefaultFolderIsPrivate) {
  // Options without mutex_dir send mutexes to a per-user folder under /tmp, named with the
  // effective user id.
  platform::SetBackend(posix::MakeBackend(posix::Options{}));
  // The process id in the name keeps concurrent runs from meeting in the shared folder.
  const std::string name = "quartol-test-" + std::to_string(::getpid());
  uint32_t e = 99;
  const uintptr_t h = platform::CreateMutex(name, e);
  EXPECT_EQ(e, 0u);
  const fs::path dir = "/tmp/quartol-mutex-" + std::to_string(::geteuid());
  // symlink_status checks the folder itself, so a link to a folder would fail. Group and others
  // must hold no permissions on it.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
  EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  platform::CloseHandle(h);
  std::error_code ec;
  // The default folder outlives the test, so its mutex file is removed. The error_code overload
  // ignores a file already gone.
  fs::remove(dir / name, ec);
  platform::SetBackend(nullptr);
}

}  // namespace
}  // namespace platform_test
