// The Win32 backend against the real system: error codes, code page 1252
// names, file sharing, named mutexes, drives, search records and start-up.
#include "platform/win32/win32_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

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
#include "platform/win32/win32_api.h"

namespace {

namespace win32 = platform::win32;

// Fixture that installs the real Win32 backend and gives each test a fresh, empty folder under the
// system temp path. Every helper below builds its paths from that folder.
class Win32BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The backend is set before ResetState, so the reset and the CreateDirectory below act through
    // Win32 and not through a backend left by an earlier test.
    platform::SetBackend(win32::MakeBackend());
    platform::ResetState();
    wchar_t temp[MAX_PATH + 1];
    // GetTempPathW returns the length without the terminator, or 0 on failure. The buffer of
    // MAX_PATH + 1 holds the longest path it can give.
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(n, 0u);
    std::string base = win32::FromWide(std::wstring_view(temp, n));
    // The temp path ends in a backslash; dropping it lets In() join with exactly one separator.
    if (!base.empty() && base.back() == '\\') base.pop_back();
    // The process id and this counter make a folder name per test, e.g. qwt4242_1, then qwt4242_2.
    // A folder left by a failed teardown never collides with a later test.
    static int counter = 0;
    dir_ =
        base + "\\qwt" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(++counter);
    ASSERT_EQ(platform::CreateDirectory(dir_), 0u) << dir_;
  }

  void TearDown() override {
    std::error_code ec;
    // Removal goes through std::filesystem with the wide path, bypassing the backend. The
    // error_code overload keeps a failed cleanup from throwing.
    std::filesystem::remove_all(std::filesystem::path(win32::ToWide(dir_)), ec);
    // Puts back file mode 2, so a test that stopped inside ResetCode does not leave another mode
    // for the next test.
    platform::FileMode = 2;
  }

  // Joins a name onto the test folder with one backslash, e.g. In("ro.dat") gives dir_ +
  // "\ro.dat".
  std::string In(std::string_view name) const { return dir_ + "\\" + std::string(name); }

  // Writes a small file through the typed-file layer.
  void MakeFile(const std::string& path, std::string_view content = "abc") {
    platform::TypedFile f;
    f.Assign(path);
    // Rewrite with record size 1 creates or truncates the file, so BlockWrite's count is a byte
    // count.
    f.Rewrite(1);
    f.BlockWrite(content.data(), static_cast<uint32_t>(content.size()));
    f.Close();
    // The result code is checked once, after the close, and the path is named if it is not 0.
    ASSERT_EQ(platform::IoResult(), 0u) << path;
  }

  // Opens an existing file through the global FileMode (the cases use 0 and 2) and returns the
  // open's result code. FileMode is put back to 2 afterwards, so the mode chosen here does not
  // reach later operations.
  static uint32_t ResetCode(const std::string& path, uint8_t mode) {
    platform::FileMode = mode;
    platform::TypedFile f;
    f.Assign(path);
    f.Reset(1);
    const uint32_t e = platform::IoResult();
    // The close happens only when the open succeeded. DiscardIoResult follows, so a code from the
    // open or the close is not left over for the caller's next check.
    if (f.IsOpen()) f.Close();
    platform::DiscardIoResult();
    platform::FileMode = 2;
    return e;
  }

  // Like ResetCode, but creates or truncates with Rewrite; FileMode is left as it is.
  static uint32_t RewriteCode(const std::string& path) {
    platform::TypedFile f;
    f.Assign(path);
    f.Rewrite(1);
    const uint32_t e = platform::IoResult();
    if (f.IsOpen()) f.Close();
    platform::DiscardIoResult();
    return e;
  }

  // Full path of this test's folder, without a trailing backslash.
  std::string dir_;
};

// Each failing operation must return the code the system gives. The case texts name the failure
// behind each number, e.g. 2 for a missing file, 3 for a missing folder, 5 for denied access and
// 183 for an existing folder.
TEST_F(Win32BackendTest, FailuresGiveTheSystemsCodes) {
  ASSERT_EQ(platform::CreateDirectory(In("full")), 0u);
  MakeFile(In("full\\x.dat"));
  MakeFile(In("ro.dat"));
  // The read-only attribute makes create, write-open and delete fail with 5, while a read-only
  // open still returns 0.
  ASSERT_TRUE(::SetFileAttributesW(win32::ToWide(In("ro.dat")).c_str(), FILE_ATTRIBUTE_READONLY));

  struct Case {
    const char* what;
    std::function<uint32_t()> op;
    uint32_t code;
  };
  // Each case pairs an operation through the platform layer with its expected code. The lambdas
  // capture the fixture, so In() resolves against this test's folder.
  const Case cases[] = {
      {"open a missing file", [&] { return ResetCode(In("none.dat"), 2); }, 2},
      {"open in a missing folder", [&] { return ResetCode(In("nodir\\a.dat"), 0); }, 3},
      {"create in a missing folder", [&] { return RewriteCode(In("nodir\\a.dat")); }, 3},
      {"open a folder as a file", [&] { return ResetCode(In("full"), 0); }, 5},
      {"create over a read-only file", [&] { return RewriteCode(In("ro.dat")); }, 5},
      {"open a read-only file for writing", [&] { return ResetCode(In("ro.dat"), 2); }, 5},
      {"open a read-only file for reading", [&] { return ResetCode(In("ro.dat"), 0); }, 0},
      {"delete a read-only file", [&] { return platform::DeleteFile(In("ro.dat")); }, 5},
      {"delete a missing file", [&] { return platform::DeleteFile(In("none.dat")); }, 2},
      {"create an existing folder", [&] { return platform::CreateDirectory(In("full")); }, 183},
      {"create a folder in a missing one",
       [&] { return platform::CreateDirectory(In("nodir\\sub")); }, 3},
      {"remove a folder that is not empty", [&] { return platform::RemoveDirectory(In("full")); },
       145},
      {"remove a missing folder", [&] { return platform::RemoveDirectory(In("nodir")); }, 2},
      // Device names are refused, whatever the folder and extension.
      {"create a device name", [&] { return RewriteCode(In("con")); }, 123},
      {"create a device name with extension", [&] { return RewriteCode(In("LPT1.txt")); }, 123},
      {"open a device name", [&] { return ResetCode(In("NUL"), 0); }, 123},
      {"folder named as a device", [&] { return platform::CreateDirectory(In("Aux")); }, 123},
      {"file in a device folder", [&] { return RewriteCode(In("com2\\a.dat")); }, 123},
      {"superscript port", [&] { return RewriteCode(In("COM\xB9.dat")); }, 123},
      {"a name that only begins like a device", [&] { return RewriteCode(In("CONFIG.dat")); }, 0},
      {"a name with a device after the dot", [&] { return RewriteCode(In("a.con")); }, 0},
  };
  // Every case runs even after a mismatch, and each message names its case. Clearing the attribute
  // afterwards lets TearDown remove ro.dat.
  for (const Case& c : cases) EXPECT_EQ(c.op(), c.code) << c.what;
  ::SetFileAttributesW(win32::ToWide(In("ro.dat")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Names inside the program are cp1252 bytes. The backend converts them to UTF-16 for the system
// and back, and search and existence checks ignore case.
TEST_F(Win32BackendTest, Cp1252NamesAreUtf16OnTheDisk) {
  // The _cp literal gives the name as cp1252 bytes, so ü, ß and € are one byte each.
  const std::string name = "Grüße €ß.dat"_cp;
  MakeFile(In(name), "12345");
  // The system sees the name with its real characters.
  const std::wstring wide = win32::ToWide(dir_) + L"\\Gr\u00fc\u00dfe \u20ac\u00df.dat";
  EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
  // And the program finds it under the same bytes, in any case.
  platform::SearchRec rec;
  // "GRÜSSE*" finds nothing (2): ß is not matched by SS. "grÜ*.DAT" on the next line matches
  // because ü and Ü compare equal.
  ASSERT_EQ(platform::FindFirst(In("GRÜSSE*"_cp), 0, rec), 2u);
  ASSERT_EQ(platform::FindFirst(In("grÜ*.DAT"_cp), 0, rec), 0u);
  EXPECT_EQ(rec.name, name);
  EXPECT_EQ(rec.size, 5u);
  // Only one file in the folder matches, so the next search ends with 18.
  EXPECT_EQ(platform::FindNext(rec), 18u);
  platform::FindClose(rec);
  // Case folding turns ü into Ü but does not expand ß to SS. Only the spelling that keeps ß finds
  // the file.
  EXPECT_TRUE(platform::FileExists(In("GRÜßE €SS.DAT"_cp)) == false);
  EXPECT_TRUE(platform::FileExists(In("GRÜßE €ß.DAT"_cp)));
}

// Another handle opens the file first with the given access and sharing. The four platform
// operations must each return 0 or the sharing refusal 32.
TEST_F(Win32BackendTest, OpeningFollowsTheSharingOfTheOtherProgram) {
  const std::string path = In("shared.dat");
  MakeFile(path);
  struct Case {
    const char* other;
    DWORD access, share;
    uint32_t read_only, read_write, create, erase;
  };
  // After the sharing come the expected codes for a read-only open, a read-write open, a create
  // and a delete. Deletion gives 32 in every case because no handle here shares deletion.
  const Case cases[] = {
      // Another program reads and denies writing: we may read, not write.
      {"reads, denies writing", GENERIC_READ, FILE_SHARE_READ, 0, 32, 32, 32},
      // Another program writes and shares everything: everything but deleting.
      {"writes, shares", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, 0, 0,
       32},
      // Another program writes and denies writing: reading still works, since
      // we share writing with it.
      {"writes, denies writing", GENERIC_WRITE, FILE_SHARE_READ, 0, 32, 32, 32},
      // Another program holds the file exclusively.
      {"exclusive", GENERIC_READ, 0, 32, 32, 32, 32},
  };
  for (const Case& c : cases) {
    // The other handle stays open while all four operations run, and it is closed before the next
    // case.
    const HANDLE h = ::CreateFileW(win32::ToWide(path).c_str(), c.access, c.share, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << c.other;
    EXPECT_EQ(ResetCode(path, 0), c.read_only) << c.other;
    EXPECT_EQ(ResetCode(path, 2), c.read_write) << c.other;
    EXPECT_EQ(RewriteCode(path), c.create) << c.other;
    EXPECT_EQ(platform::DeleteFile(path), c.erase) << c.other;
    ::CloseHandle(h);
    // If a case's deletion succeeded, the file is written again, so the next case starts from an
    // existing file.
    if (!platform::FileExists(path)) MakeFile(path);
  }
}

// A second CreateMutex under the same name reports 183 through e but still returns a handle. Only
// after both handles close does a new create report 0 again.
TEST_F(Win32BackendTest, NamedMutexExistsUntilTheLastHandleCloses) {
  // The process id in the name keeps concurrent test processes from meeting in one mutex.
  const std::string name = "QuartolTest" + std::to_string(::GetCurrentProcessId());
  // e starts at 99, so the check below proves CreateMutex wrote 0 and did not just leave the value
  // unchanged.
  uint32_t e = 99;
  const uintptr_t first = platform::CreateMutex(name, e);
  EXPECT_EQ(e, 0u);
  ASSERT_NE(first, 0u);
  const uintptr_t second = platform::CreateMutex(name, e);
  EXPECT_EQ(e, 183u);
  EXPECT_NE(second, 0u);
  platform::CloseHandle(second);
  platform::CloseHandle(first);
  const uintptr_t third = platform::CreateMutex(name, e);
  EXPECT_EQ(e, 0u);
  platform::CloseHandle(third);
}

// The test folder's drive must exist, be ready and have free space. An unused letter must be
// reported absent (15), and operations on it must fail with 3.
TEST_F(Win32BackendTest, DrivesThatExistAndDrivesThatDoNot) {
  platform::Backend& b = platform::CurrentBackend();
  // The first character of dir_ is taken as the drive letter of the temp folder.
  const char here = dir_[0];
  EXPECT_TRUE(b.DriveExists(here));
  EXPECT_EQ(b.DriveReady(here), 0u);
  const auto free = platform::GetDiskFreeSpace(std::string(1, here) + ":\\");
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);

  // GetLogicalDrives sets bit 0 for A, bit 1 for B, and so on. The loop takes the first clear bit
  // from Z down to D. With only C and D present, bits 2 and 3 are set, so Z (bit 25) is chosen.
  const DWORD drives = ::GetLogicalDrives();
  char missing = 0;
  for (char d = 'Z'; d >= 'D' && missing == 0; --d)
    if ((drives >> (d - 'A') & 1u) == 0) missing = d;
  ASSERT_NE(missing, 0) << "every drive letter is in use";
  EXPECT_FALSE(b.DriveExists(missing));
  EXPECT_EQ(b.DriveReady(missing), 15u);
  EXPECT_FALSE(b.FreeSpace(missing).has_value());
  const std::string root = std::string(1, missing) + ":\\";
  EXPECT_FALSE(platform::GetDiskFreeSpace(root).has_value());
  // Creating a folder or opening a file on the absent drive gives the missing-path code 3, not 15.
  EXPECT_EQ(platform::CreateDirectory(root + "DIVEVAVOR"), 3u);
  EXPECT_EQ(ResetCode(root + "a.dat", 0), 3u);
}

// ListDirectory reports raw entries with attributes, sizes and local modification times. FindFirst
// with attribute 0 then narrows them to plain files.
TEST_F(Win32BackendTest, SearchGivesAttributesSizesAndLocalTimes) {
  MakeFile(In("a.w01"), "1234567");
  MakeFile(In("h.w01"));
  // SetFileAttributesW replaces all attributes, so h.w01 is left hidden, apart from any archive
  // bit.
  ASSERT_TRUE(::SetFileAttributesW(win32::ToWide(In("h.w01")).c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(platform::CreateDirectory(In("sub.w01")), 0u);

  // 5 March 2004, 13:22:06 UTC on a.w01.
  SYSTEMTIME utc{};
  utc.wYear = 2004;
  utc.wMonth = 3;
  utc.wDay = 5;
  utc.wHour = 13;
  utc.wMinute = 22;
  utc.wSecond = 6;
  FILETIME ft, local;
  // The UTC time becomes a FILETIME and is written as the last write time, through a handle opened
  // only for attribute writes.
  ASSERT_TRUE(::SystemTimeToFileTime(&utc, &ft));
  {
    const HANDLE h = ::CreateFileW(win32::ToWide(In("a.w01")).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Null creation and access times leave those untouched; only the last write time changes.
    ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &ft));
    ::CloseHandle(h);
  }
  SYSTEMTIME expect;
  // The expected day and hour come from the system's own local conversion, since the zone offset
  // can move them. This keeps those checks valid in any time zone.
  ASSERT_TRUE(::FileTimeToLocalFileTime(&ft, &local));
  ASSERT_TRUE(::FileTimeToSystemTime(&local, &expect));

  std::vector<platform::SearchRec> all;
  ASSERT_EQ(platform::CurrentBackend().ListDirectory(dir_, "*.w01", all), 0u);
  // Exactly the three matching entries come back: a.w01, the hidden h.w01 and the folder sub.w01.
  ASSERT_EQ(all.size(), 3u);  // no "." or ".."
  for (const auto& r : all) {
    if (r.name == "a.w01") {
      EXPECT_EQ(r.size, 7u);
      EXPECT_EQ(r.attr & platform::kAttrDirectory, 0u);
      EXPECT_EQ(r.time.year, 2004);
      EXPECT_EQ(r.time.month, 3);
      EXPECT_EQ(r.time.day, expect.wDay);
      EXPECT_EQ(r.time.hour, expect.wHour);
      EXPECT_EQ(r.time.minute, 22);
      EXPECT_EQ(r.time.second, 6);
    } else if (r.name == "h.w01") {
      // Wine keeps the archive attribute that Windows clears here.
      EXPECT_EQ(r.attr & ~platform::kAttrArchive, platform::kAttrHidden);
    } else {
      EXPECT_EQ(r.name, "sub.w01");
      EXPECT_EQ(r.attr & platform::kAttrDirectory, platform::kAttrDirectory);
    }
  }
  // The runtime's rules on top: plain files only unless asked for.
  platform::SearchRec rec;
  // With attribute 0, FindFirst skips the hidden file and the folder, so a.w01 is the only hit and
  // FindNext ends with 18.
  ASSERT_EQ(platform::FindFirst(In("*.w01"), 0, rec), 0u);
  EXPECT_EQ(rec.name, "a.w01");
  EXPECT_EQ(platform::FindNext(rec), 18u);
  platform::FindClose(rec);
  // A pattern with no match gives 2; a pattern inside a missing folder gives 3.
  EXPECT_EQ(platform::FindFirst(In("*.xyz"), 0, rec), 2u);
  EXPECT_EQ(platform::FindFirst(In("nodir\\*.*"), 0, rec), 3u);
}

// The real system reports platform id 2. With the override set to 1, PortOut must have no effect
// and PortIn must return 0xFF.
TEST_F(Win32BackendTest, SpeakerPortsAreNeverTouchedOnNt) {
  ASSERT_EQ(platform::CurrentBackend().PlatformId(), 2u);
  // The program believes it runs outside the NT family; the backend still
  // must not execute the privileged instructions.
  platform::SetPlatformIdOverride(1);
  platform::PortOut(0x61, 0x03);
  EXPECT_EQ(platform::PortIn(0x61), 0xFF);
  platform::SetPlatformIdOverride(0);
}

// InstallBackend must take the process's current directory as the program's current directory and
// apply the fault list from QUARTOL_FAULTS.
TEST_F(Win32BackendTest, InstallTakesTheProcessDirectoryAndChecksFaults) {
  wchar_t old[MAX_PATH + 1];
  ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH + 1, old), 0u);
  // Switching the process to the test folder gives GetCurrentDirectory a known value to return
  // after the install.
  ASSERT_TRUE(::SetCurrentDirectoryW(win32::ToWide(dir_).c_str()));
  ::SetEnvironmentVariableW(L"QUARTOL_FAULTS", L"D:notready");
  // Settings are read from the live environment, so the variable set just above is part of them.
  platform::ParsedSettings parsed = platform::ReadSettings(platform::ProcessEnvironment());
  ASSERT_TRUE(parsed.Ok()) << parsed.error;
  std::string error;
  EXPECT_TRUE(platform::InstallBackend(parsed.settings, error)) << error;
  // The comparison ignores case, because the system may spell the folder in another case than
  // dir_.
  EXPECT_TRUE(base::EqualsNoCase(platform::GetCurrentDirectory(), dir_))
      << platform::GetCurrentDirectory();
  EXPECT_TRUE(platform::DriveFaultsOf('D').not_ready);
  // ResetState drops the installed faults, so drive D is not left marked not ready.
  platform::ResetState();

  ::SetEnvironmentVariableW(L"QUARTOL_FAULTS", L"this is no fault list");
  parsed = platform::ReadSettings(platform::ProcessEnvironment());
  // rfind at position 0 checks that the error message begins with the variable's name.
  EXPECT_EQ(parsed.error.rfind("QUARTOL_FAULTS", 0), 0u) << parsed.error;
  ::SetEnvironmentVariableW(L"QUARTOL_FAULTS", nullptr);
  ::SetCurrentDirectoryW(old);
}

// The program folder must start with a drive letter and colon and hold the test executable. A
// backslash is added only when the folder lacks one.
TEST(Win32Program, FolderOfTheProgramHoldsIt) {
  platform::SetBackend(win32::MakeBackend());
  const std::string folder = win32::ProgramFolder();
  ASSERT_GE(folder.size(), 3u);
  EXPECT_EQ(folder[1], ':');
  EXPECT_TRUE(
      platform::FileExists(folder + (folder.back() == '\\' ? "" : "\\") + "platform_win_tests.exe"))
      << folder;
}

}  // namespace
