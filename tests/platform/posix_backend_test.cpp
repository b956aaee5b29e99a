// What only the POSIX backend has: the drive map and its parser, the start
// directory, the settings from the environment, the simulated speaker ports,
// host folders the program cannot see as Windows would, and the mutex files.
#include "platform/posix/posix_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/cp1252.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

namespace fs = std::filesystem;
namespace posix = platform::posix;

// A temporary host folder for the tests that do not want a sandbox.
class HostFolder {
 public:
  HostFolder() {
    std::string tmpl = fs::temp_directory_path().string() + "/quartol-posix-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
  }
  ~HostFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  fs::path Make(const std::string& relative) const {
    fs::create_directories(path_ / relative);
    return fs::canonical(path_ / relative);
  }

 private:
  fs::path path_;
};

// Sets environment variables for one test and restores them after.
class Environment {
 public:
  void Set(const char* name, const std::string& value) {
    Remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Remember(name);
    ::unsetenv(name);
  }
  ~Environment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  void Remember(const char* name) {
    for (const auto& s : saved_)
      if (s.first == name) return;
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DriveMapTest, ParsesLettersAndFolders) {
  HostFolder host;
  const fs::path c = host.Make("c"), d = host.Make("d drive");
  posix::DriveMap map;
  std::string error;
  ASSERT_TRUE(posix::ParseDriveMap(" C=" + c.string() + " ; d = " + d.string() + ";;", map, error))
      << error;
  EXPECT_EQ(map['C'], c);
  EXPECT_EQ(map['d'], d);
  EXPECT_FALSE(map['E']);
  ASSERT_TRUE(posix::ParseDriveMap("", map, error));
  for (const auto& f : map.folders) EXPECT_FALSE(f);
  // A relative folder is stored absolute.
  const fs::path old = fs::current_path();
  fs::current_path(host.path());
  const bool ok = posix::ParseDriveMap("R=d drive", map, error);
  fs::current_path(old);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(map['R'], d);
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
  };
  for (const Case& k : cases) {
    posix::DriveMap map;
    map['Z'] = "/";
    std::string error;
    EXPECT_FALSE(posix::ParseDriveMap(k.setting, map, error)) << k.setting;
    EXPECT_NE(error.find(k.message), std::string::npos) << k.setting << " -> " << error;
    EXPECT_EQ(map['Z'], fs::path("/")) << "a refused map leaves the old one";
  }
}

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

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"QUARTOL_DRIVES", "QUARTOL_START_DIR", "QUARTOL_MUTEX_DIR",
                          "QUARTOL_FAULTS", "QUARTOL_PLATFORM_ID"})
      env_.Unset(v);
    c_ = host_.Make("c");
    r_ = host_.Make("r");
    host_.Make("r/MEDIUM");
    env_.Set("QUARTOL_MUTEX_DIR", (host_.path() / "mutex").string());
  }
  void TearDown() override {
    platform::SetBackend(nullptr);
    platform::ClearFaults();
  }
  HostFolder host_;
  Environment env_;
  fs::path c_, r_;
};

TEST_F(EnvironmentTest, InstallsDrivesStartFolderFaultsAndPlatform) {
  env_.Set("QUARTOL_DRIVES", "C=" + c_.string() + ";R=" + r_.string());
  env_.Set("QUARTOL_START_DIR", "r:\\medium");
  env_.Set("QUARTOL_FAULTS", "R:notready;C:free=123");
  env_.Set("QUARTOL_PLATFORM_ID", "1");
  std::string error;
  ASSERT_TRUE(posix::InstallFromEnvironment(error)) << error;
  // The start folder was entered before the faults struck.
  EXPECT_EQ(platform::GetCurrentDirectory(), "R:\\medium");
  EXPECT_TRUE(platform::DriveFaultsOf('R').not_ready);
  EXPECT_EQ(platform::GetDiskFreeSpace("C"), std::optional<uint64_t>(123));
  EXPECT_EQ(platform::PlatformId(), 1u);
  EXPECT_FALSE(platform::CurrentBackend().DriveExists('D'));
  uint32_t e = 0;
  platform::CloseHandle(platform::CreateMutex("QUARTOL.EXE", e));
  EXPECT_EQ(e, 0u);
  EXPECT_TRUE(fs::is_directory(host_.path() / "mutex"));
}

TEST_F(EnvironmentTest, DefaultsWithoutSettings) {
  std::string error;
  ASSERT_TRUE(posix::InstallFromEnvironment(error)) << error;
  EXPECT_EQ(platform::PlatformId(), 2u);
  EXPECT_FALSE(platform::CurrentBackend().DriveExists('C'));
  env_.Set("QUARTOL_DRIVES", "C=" + c_.string());
  ASSERT_TRUE(posix::InstallFromEnvironment(error)) << error;
  EXPECT_EQ(platform::GetCurrentDirectory(), "C:\\");
}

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
  };
  for (const Case& k : cases) {
    env_.Set("QUARTOL_DRIVES", "C=" + c_.string() + ";R=" + r_.string());
    env_.Set(k.variable, k.value);
    platform::SetBackend(nullptr);
    std::string error;
    EXPECT_FALSE(posix::InstallFromEnvironment(error)) << k.variable << "=" << k.value;
    EXPECT_EQ(error.rfind(k.message, 0), 0u) << error;
    for (const char* v : {"QUARTOL_START_DIR", "QUARTOL_FAULTS", "QUARTOL_PLATFORM_ID"})
      env_.Unset(v);
    env_.Set("QUARTOL_MUTEX_DIR", (host_.path() / "mutex").string());
    EXPECT_FALSE(platform::DriveFaultsOf('R').not_ready);
  }
}

TEST(SpeakerPortTest, RecordsWritesAndReadsPort61Back) {
  posix::Options options;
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
  posix::ResetPorts();
  EXPECT_EQ(platform::PortIn(0x61), 0x30);
  EXPECT_TRUE(posix::Ports().writes42.empty());
  platform::SetBackend(nullptr);
}

class PosixHostTest : public PlatformTest {};

TEST_F(PosixHostTest, NamesDifferingOnlyInCaseShowAsOne) {
  ASSERT_TRUE(sb_.CreateHostFile('C', "stamm.dat", "lower"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "STAMM.DAT", "upper"));
  std::vector<std::string> names;
  platform::SearchRec rec;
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
  ASSERT_EQ(platform::FindFirst("C:\\*", platform::kAttrHidden, rec), 0u);
  EXPECT_EQ(rec.name, "ok.txt");
  EXPECT_EQ(platform::FindNext(rec), platform::kErrNoMoreFiles);
  platform::FindClose(rec);
  // Names with bytes code page 1252 leaves unassigned cannot be created.
  EXPECT_NE(WriteFile("C:\\x\x81y", "z"), 0u);
}

TEST_F(PosixHostTest, ADriveWhoseFolderIsGoneIsNotReady) {
  ASSERT_TRUE(sb_.RemoveDriveFolder('D'));
  EXPECT_EQ(platform::CurrentBackend().DriveReady('D'), platform::kErrNotReady);
  EXPECT_EQ(platform::CreateDirectory("D:\\X"), platform::kErrNotReady);
  EXPECT_FALSE(platform::GetDiskFreeSpace("D"));
  EXPECT_EQ(platform::CurrentBackend().DriveReady('Q'), platform::kErrInvalidDrive);
}

TEST_F(PosixHostTest, TheDriveRootCannotBeRemovedOrDeleted) {
  EXPECT_EQ(platform::RemoveDirectory("C:\\"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::DeleteFile("C:\\"), platform::kErrAccessDenied);
  EXPECT_EQ(platform::CreateDirectory("C:\\"), platform::kErrAccessDenied);
  EXPECT_TRUE(platform::DirectoryExists("C:\\"));
  EXPECT_EQ(platform::RemoveDirectory("C:\\..\\.."), platform::kErrAccessDenied);
}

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
    platform::CloseHandle(platform::CreateMutex(n, e));
    EXPECT_EQ(e, platform::kErrAlreadyExists) << n;
  }
  for (uintptr_t h : handles) platform::CloseHandle(h);
  std::vector<std::string> outside;
  for (const auto& entry : fs::directory_iterator(host.path()))
    outside.push_back(entry.path().filename().string());
  EXPECT_EQ(outside, std::vector<std::string>{"mutex"});
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(host.path() / "mutex")) {
    EXPECT_TRUE(entry.is_regular_file()) << entry.path();
    ++files;
  }
  EXPECT_EQ(files, std::size(names) + 1);  // and the guard
  // A very long name still makes one file of a legal length.
  const std::string long_name(600, 'x');
  uint32_t e = 99;
  const uintptr_t h1 = platform::CreateMutex(long_name, e);
  EXPECT_EQ(e, 0u);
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
  platform::SetBackend(posix::MakeBackend(posix::Options{}));
  const std::string name = "quartol-test-" + std::to_string(::getpid());
  uint32_t e = 99;
  const uintptr_t h = platform::CreateMutex(name, e);
  EXPECT_EQ(e, 0u);
  const fs::path dir = "/tmp/quartol-mutex-" + std::to_string(::geteuid());
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
  EXPECT_EQ(fs::status(dir).permissions() & (fs::perms::group_all | fs::perms::others_all),
            fs::perms::none);
  platform::CloseHandle(h);
  std::error_code ec;
  fs::remove(dir / name, ec);
  platform::SetBackend(nullptr);
}

}  // namespace
}  // namespace platform_test
