// The restore run and the list of sets it offers: data files rebuilt byte for
// byte from the set's members, the outcomes cancelled / failed / done, damaged
// sets refused with the data folder as it was, memory that stays small
// whatever a set claims, leftovers of an interrupted restore, odd names in the
// backup folder, and fault and crash sweeps over a whole restore.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <sstream>

#include "backup/datensicher.h"
#include "backup/state.h"
#include "base/ascii.h"
#include "base/record.h"
#include "formats/backup_set_check.h"
#include "formats/row_file_format.h"
#include "formats/text_numbers.h"
#include "platform/directories.h"
#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"
#include "platform/typed_file.h"
#include "runtime/filecopy.h"
#include "runtime/global.h"
#include "tests/backup/backup_env.h"
#include "tests/backup/wrapped_backend.h"

// The largest single allocation while a test watches: a restore must never
// make room for what a set from outside claims to hold. Sanitizer builds keep
// their own allocator and do not watch.
#if defined(__SANITIZE_ADDRESS__)
#define QUARTOL_WATCH_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARTOL_WATCH_ALLOCATIONS 0
#endif
#endif
#ifndef QUARTOL_WATCH_ALLOCATIONS
#define QUARTOL_WATCH_ALLOCATIONS 1
#endif

namespace {
std::atomic<bool> g_watching{false};
std::atomic<size_t> g_largest{0};
}  // namespace

#if QUARTOL_WATCH_ALLOCATIONS
void* operator new(size_t n) {
  if (g_watching.load(std::memory_order_relaxed)) {
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (n > seen && !g_largest.compare_exchange_weak(seen, n)) {
    }
  }
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
// Not inlined: the compiler would take a free() of memory from operator new
// for a mismatch.
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#endif

namespace backup_test {
namespace {

using runtime::G;

// Watches the allocations of one run: Largest() is the largest single one.
class AllocationWatch {
 public:
  AllocationWatch() {
    g_largest = 0;
    g_watching = true;
  }
  ~AllocationWatch() { g_watching = false; }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;
  static bool Works() { return QUARTOL_WATCH_ALLOCATIONS != 0; }
  size_t Largest() const { return g_largest; }
};
// Far below what the sets of the tests below claim, far above the block and
// batch buffers of a restore.
constexpr size_t kSmallAllocation = 1 << 20;
using runtime_test::Contains;
using runtime_test::Dump;
using ui::automation::Script;

void WriteHost(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Old content of the data folder that a restore must replace (members) or
// leave alone (anything else).
const std::string kOldStamm(1035 * 2, 'o');
const std::string kForeignFile = "not a member";

// The files of a folder by name with their sizes, for failure output.
std::string Names(const std::map<std::string, std::string>& files) {
  std::string out;
  for (const auto& [name, bytes] : files) out += name + " (" + std::to_string(bytes.size()) + ") ";
  return out;
}

class RestoreTest : public BackupTest {
 protected:
  // A set of the standard members built from generated data, written to the
  // backup folder of drive under its number.
  formats::EncodedSet PutSet(char drive, int number, size_t records = 40, uint32_t seed = 1) {
    return PutSet(drive, number, ExpectedSet(tools::GenerateDataFiles(records, seed)));
  }
  formats::EncodedSet PutSet(char drive, int number, const formats::EncodedSet& set) {
    const std::string name = formats::SetName(number);
    WriteHost(SetFolderFile(drive, name + ".001"), set.archive);
    WriteHost(SetFolderFile(drive, name + ".W01"), set.header);
    return set;
  }
  void OldData() {
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    WriteFile('C', "DIVEVAVOR/ZELM/STAMM.DAT", kOldStamm);
    WriteFile('C', "DIVEVAVOR/ZELM/FREMD.DAT", kForeignFile);
  }
  // Old data of every member, as a set of other data would restore them.
  void FullOldData() {
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    WriteData(tools::GenerateDataFiles(4, 99));
    WriteFile('C', "DIVEVAVOR/ZELM/FREMD.DAT", kForeignFile);
  }
  fs::path DataFile(const std::string& name) const {
    return Drive('C') / "DIVEVAVOR" / "ZELM" / name;
  }
  // Every file of the data folder by name, temporaries included.
  std::map<std::string, std::string> Folder() const {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Drive('C') / "DIVEVAVOR" / "ZELM", ec))
      files[e.path().filename().string()] = ReadHost(e.path());
    return files;
  }
  // The data folder after a restore of set over the foreign file.
  static std::map<std::string, std::string> Restored(const formats::EncodedSet& set) {
    std::map<std::string, std::string> files = {{"FREMD.DAT", kForeignFile}};
    const formats::SetCheck check = formats::CheckBackupSet(set.header, set.archive);
    EXPECT_TRUE(check.ok());
    for (const formats::SetMemberSummary& m : check.members)
      files[m.path.substr(m.path.rfind('\\') + 1)] = formats::DecodeMember(set.archive, m);
    return files;
  }
  // Every member of the set is in the data folder as the set holds it, the
  // foreign file is kept, and no temporary file is left.
  void ExpectRestored(const formats::EncodedSet& set) {
    for (const auto& [name, bytes] : Folder()) EXPECT_FALSE(name.ends_with(".$$$")) << name;
    const std::map<std::string, std::string> want = Restored(set);
    for (const auto& [name, bytes] : want) EXPECT_TRUE(ReadHost(DataFile(name)) == bytes) << name;
  }
  // The data folder of OldData, byte for byte and nothing else in it.
  void ExpectUntouched() {
    const std::map<std::string, std::string> want = {{"STAMM.DAT", kOldStamm},
                                                     {"FREMD.DAT", kForeignFile}};
    const auto got = Folder();
    EXPECT_TRUE(got == want) << Names(got);
  }
  std::vector<std::string> Restore(char drive, const Script& script) {
    return RunScripted(
        script, [drive] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, drive); });
  }
  // Whether the state on C counts set 1, the set a restore over the data of
  // a state that counted none keeps them in.
  bool KeptSetCounted() const {
    const std::string bytes = StateBytes();
    return bytes.size() == formats::kBackupStateSize && bytes[0] == 1;
  }
  // The members of a set on drive C as quartol-backup extract writes them.
  std::map<std::string, std::string> Extracted(int number) const {
    const fs::path out = Drive('C').parent_path() / "extracted";
    fs::remove_all(out);
    std::vector<tools::Diagnostic> diagnostics;
    EXPECT_TRUE(tools::ExtractSet(
        tools::SetPathsFor(Drive('C') / "ZEROV-IZIRIDIV" / formats::SetName(number)), out,
        diagnostics));
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(out, ec))
      files[e.path().filename().string()] = ReadHost(e.path());
    return files;
  }
};

Script Done(std::string_view set_and_drive) {
  return Script().ExpectText("I9415 " + std::string(set_and_drive)).Press(ui::VK_RETURN);
}

TEST_F(RestoreTest, RestoresTheOnlySetOverOldData) {
  OldData();
  WriteState(7);
  const formats::EncodedSet set = PutSet('D', 0);
  const auto lines = Restore('D', Done("0 von Laufwerk D"));
  EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
  EXPECT_EQ(G.BackupPending, 0);
  ExpectRestored(set);
  EXPECT_TRUE(Contains(lines, "100 % eingelesen"));
  EXPECT_FALSE(Contains(lines, "Tbtabfrm")) << "one set: no list is shown";
  EXPECT_EQ(platform::FileMode, 2);
  // The state file counts one set more: the one that keeps the old data on
  // drive C.
  formats::BackupStateView state;
  const std::string bytes = StateBytes();
  ASSERT_EQ(bytes.size(), formats::kBackupStateSize);
  std::copy(bytes.begin(), bytes.end(), state.bytes().begin());
  EXPECT_EQ(state.LastSetNumber(), 8);
  EXPECT_EQ(SetFolder('C'), (std::vector<std::string>{"URT00008.001", "URT00008.W01"}));
}

// The records as the set stores them: trailing zeros come back, the journal
// header keeps 14 bytes, an empty member gives an empty file, and a last
// block cut short behind its last record is enough.
TEST_F(RestoreTest, RecordsComeBackWithZerosBehind) {
  std::vector<formats::SetMemberInput> members = {
      {"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, '\0')},
      {"\\DIVEVAVOR\\ZELM\\ZELMDB.DAT", 76, true,
       std::string(14, 'h') + std::string(62, 'x') + "abc" + std::string(73, '\0')},
      {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, ""},
  };
  const formats::EncodedSet built = formats::EncodeSet(members, 0);
  ASSERT_TRUE(built.ok());
  // The archive cut behind the last stored record of its last block.
  formats::EncodedSet cut = built;
  const formats::SetCheck check = formats::CheckBackupSet(built.header, built.archive);
  const size_t last = cut.archive.size() - formats::kBackupBlockSize;
  size_t pos = 2;
  const auto* p = reinterpret_cast<const uint8_t*>(cut.archive.data()) + last;
  for (uint16_t r = 0; r < base::GetBe16(p); ++r) pos += 2 + base::GetBe16(p + pos);
  cut.archive.resize(last + pos);
  for (const formats::EncodedSet* set : {&built, static_cast<const formats::EncodedSet*>(&cut)}) {
    SCOPED_TRACE(set->archive.size());
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    WriteState(0);
    PutSet('D', 5, *set);
    const auto lines = Restore('D', Done("5 von Laufwerk D"));
    EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
    EXPECT_EQ(ReadHost(DataFile("STAMM.DAT")), std::string(1035, '\0'));
    // Record 0 keeps its 14 header bytes; record 1 its three stored ones.
    EXPECT_EQ(ReadHost(DataFile("ZELMDB.DAT")),
              std::string(14, 'h') + std::string(62, '\0') + "abc" + std::string(73, '\0'));
    EXPECT_TRUE(fs::exists(DataFile("KASSE.DAT")));
    EXPECT_EQ(fs::file_size(DataFile("KASSE.DAT")), 0u);
    ExpectRestored(built);
  }
  (void)check;
}

// The backup-state file: asked about only when the restore was not started by
// the installer; made anew with zeros when missing.
TEST_F(RestoreTest, BackupStateCheck) {
  const struct {
    const char* what;
    uint8_t by_setup;
    Script script;
    bool ok;
    bool state_made;
  } cases[] = {
      {"installer, no state file", 1, Done("0 von Laufwerk D"), true, true},
      {"user, no state file, goes on", 0,
       Script()
           .ExpectText("I9407 D")
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 0")
           .Press(ui::VK_RETURN),
       true, true},
      {"user, no state file, escape", 0,
       Script().ExpectText("I9407 D").Press(ui::VK_ESCAPE).ExpectText("I9408").Press(ui::VK_RETURN),
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    OldData();
    const formats::EncodedSet set = PutSet('D', 0);
    G.StartedBySetup = c.by_setup;
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    if (c.ok)
      ExpectRestored(set);
    else
      ExpectUntouched();
    // Made with zeros, then counting the set that keeps the old data (1).
    EXPECT_EQ(StateBytes(),
              c.state_made ? std::string(1, '\1') + std::string(23, '\0') : std::string());
    EXPECT_EQ(platform::FileMode, 2);
  }
}

// A set that is not well-formed, or whose members would land outside the data
// folder, is refused with the data folder as it was: what the header and the
// archive's size show before any file is written, what a block shows while
// the members go into their temporary files (which are removed again).
TEST_F(RestoreTest, DamagedSetsTouchNoData) {
  const formats::EncodedSet good = ExpectedSet(tools::GenerateDataFiles(30, 2));
  const formats::SetCheck layout = formats::CheckBackupSet(good.header, good.archive);
  ASSERT_TRUE(layout.ok());
  auto with_header = [&](size_t off, std::string bytes) {
    formats::EncodedSet s = good;
    s.header.replace(off, bytes.size(), bytes);
    return s;
  };
  auto path = [&](std::string p, int entry = 1) {
    std::string field(41, '\0');
    field[0] = static_cast<char>(p.size());
    field.replace(1, p.size(), p);
    return with_header(formats::SetHeaderView::EntryOffset(entry) + 1, field);
  };
  // Member entry's block count moved by delta.
  auto blocks = [&](int entry, int delta) {
    const auto count =
        static_cast<uint16_t>(layout.members[static_cast<size_t>(entry - 1)].blocks + delta);
    return with_header(formats::SetHeaderView::EntryOffset(entry) + 46,
                       std::string{static_cast<char>(count & 0xFF), static_cast<char>(count >> 8)});
  };
  auto with_archive = [&](size_t at, std::string bytes) {
    formats::EncodedSet s = good;
    s.archive.replace(at, bytes.size(), bytes);
    return s;
  };
  const size_t last_block = good.archive.size() - formats::kBackupBlockSize;
  formats::EncodedSet short_archive = good;
  short_archive.archive.resize(good.archive.size() - formats::kBackupBlockSize - 100);
  formats::EncodedSet cut_record = good;
  cut_record.archive.resize(last_block + 10);
  formats::EncodedSet cut_count = good;
  cut_count.archive.resize(last_block + 1);
  formats::EncodedSet longer_archive = good;
  longer_archive.archive += std::string(formats::kBackupBlockSize, '\0');
  const struct {
    const char* what;
    formats::EncodedSet set;
  } cases[] = {
      // The header.
      {"no members", with_header(0, std::string(1, '\0'))},
      {"51 members", with_header(0, std::string(1, '\x33'))},
      {"record size 0", with_header(8 + 44, std::string(2, '\0'))},
      {"record size above a block", with_header(8 + 44, "\xFC\xE7")},
      {"progress total 0", with_header(6, std::string(2, '\0'))},
      // The member names.
      {"other folder", path("\\DIVEVAVOR\\ss.dat")},
      {"parent folder", path("\\DIVEVAVOR\\ZELM\\..\\X.DAT")},
      {"drive letter", path("D:\\DIVEVAVOR\\ZELM\\STAMM.DAT")},
      {"network path", path("\\\\server\\share\\STAMM.DAT")},
      {"device", path("\\DIVEVAVOR\\ZELM\\CON.DAT")},
      {"stream", path("\\DIVEVAVOR\\ZELM\\STAMM.DAT:x")},
      {"two members of one name", path("\\DIVEVAVOR\\ZELM\\stamm.dat", 2)},
      {"PP.DAT renamed STAMM.DAT", path("\\DIVEVAVOR\\ZELM\\STAMM.DAT", 2)},
      {"a byte without a character", path("\\DIVEVAVOR\\ZELM\\PP\x81.DAT", 2)},
      {"no STAMM.DAT", path("\\DIVEVAVOR\\ZELM\\STAMX.DAT", 1)},
      {"a name the restore works under", path("\\DIVEVAVOR\\ZELM\\STAMM.DAT.$$$", 2)},
      // Names a file cannot have: a later member that would fail only while
      // the earlier ones are written (and the old master file erased).
      {"the parent folder itself", path("\\DIVEVAVOR\\ZELM\\..", 3)},
      {"the master file with a dot at the end", path("\\DIVEVAVOR\\ZELM\\STAMM.DAT.", 3)},
      {"a name with a blank at the end", path("\\DIVEVAVOR\\ZELM\\PP.DAT ", 3)},
      // The archive's size against the block counts.
      {"archive shorter than its blocks", short_archive},
      {"block counts above the archive", blocks(1, 1)},
      {"block counts below the archive", blocks(1, -1)},
      {"archive longer than its blocks", longer_archive},
      {"archive ends inside the record count", cut_count},
      // A block, found while the members are written.
      {"stored length above the record size", with_archive(2, "\xFF")},
      {"last record cut off", cut_record},
      {"last block without records", with_archive(last_block, std::string(2, '\0'))},
      {"record count beyond the last block", with_archive(last_block, "\xFF\xFF")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OldData();
    WriteState(0);
    PutSet('D', 3, c.set);
    const auto lines = Restore('D', Script()
                                        .ExpectText("I9416 URT00003 auf Laufwerk D")
                                        .Press(ui::VK_RETURN)
                                        .ExpectText("I9408")
                                        .Press(ui::VK_RETURN));
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    EXPECT_EQ(G.BackupPending, 1);
    ExpectUntouched();
  }
}

// A file operation that fails makes the restore fail with message 9409. Up
// to the point where the members are put in place nothing has changed, and
// the data folder stays as it was, master file included. A failure while
// they are put in place leaves the folder without its master file, so that
// the mix of old and new files is not taken for valid data.
TEST_F(RestoreTest, FailuresKeepTheDataOrMarkThemAbsent) {
  const struct {
    const char* what;
    char drive;
    std::function<void(platform::DriveFaults&)> fault;
    bool master_gone;
    // The data cannot be kept first (message 9406): nothing is replaced and
    // the restore ends as not carried out (9408) instead of failed (9409).
    bool not_kept = false;
  } cases[] = {
      {"disk full", 'C', [](platform::DriveFaults& f) { f.full_after = 5000; }, false, true},
      {"disk full near the end", 'C', [](platform::DriveFaults& f) { f.full_after = 200000; },
       false},
      {"archive unreadable", 'D',
       [](platform::DriveFaults& f) { f.read_error.push_back("D:\\ZEROV-IZIRIDIV\\URT00000.001"); },
       false},
      {"master file in use", 'C',
       [](platform::DriveFaults& f) { f.in_use.push_back("C:\\DIVEVAVOR\\ZELM\\STAMM.DAT"); },
       false, true},
      {"a member in use", 'C',
       [](platform::DriveFaults& f) { f.in_use.push_back("C:\\DIVEVAVOR\\ZELM\\ZELMDB.DAT"); },
       true},
  };
  const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(40, 1));
  size_t restored_bytes = 0;
  for (const auto& [name, bytes] : Restored(set)) restored_bytes += bytes.size();
  ASSERT_GT(restored_bytes, 200000u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OldData();
    WriteState(0);
    PutSet('D', 0, set);
    platform::DriveFaults f;
    c.fault(f);
    platform::SetDriveFaults(c.drive, f);
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    const auto lines =
        Restore('D', c.not_kept ? Script()
                                      .ExpectText("I9406 1 auf Laufwerk C im Ordner ZEROV-IZIRIDIV")
                                      .Press(ui::VK_RETURN)
                                      .ExpectText("I9408")
                                      .Press(ui::VK_RETURN)
                                : Script().ExpectText("I9409").Press(ui::VK_RETURN));
    platform::ApplyFaults({});
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    EXPECT_EQ(G.BackupPending, 1);
    EXPECT_FALSE(Contains(lines, "I9416")) << "an I/O failure is no damaged set";
    if (c.not_kept) {
      ExpectUntouched();
      EXPECT_EQ(SetFolder('C'), std::vector<std::string>{});
      continue;
    }
    // Message 9409 comes with its help page.
    EXPECT_TRUE(Contains(
        lines,
        "\"name\":\"button_Hilfe\",\"kind\":\"button\",\"text\":\"&T9608\",\"visible\":true"))
        << Dump(lines);
    if (c.master_gone) {
      const auto folder = Folder();
      EXPECT_EQ(folder.count("STAMM.DAT"), 0u) << Names(folder);
      EXPECT_EQ(folder.at("FREMD.DAT"), kForeignFile);
      for (const auto& [name, bytes] : folder) EXPECT_FALSE(name.ends_with(".$$$")) << name;
    } else {
      ExpectUntouched();
    }
    EXPECT_EQ(platform::FileMode, 2);
  }
}

TEST_F(RestoreTest, NoSetOnTheDrive) {
  OldData();
  WriteState(0);
  MapDrive('E');
  const formats::EncodedSet on_e = PutSet('E', 4);
  const struct {
    const char* what;
    Script script;
    bool ok;
  } cases[] = {
      {"escape at the message",
       Script().ExpectText("I9910 D").Press(ui::VK_ESCAPE).ExpectText("I9408").Press(ui::VK_RETURN),
       false},
      {"escape at the question",
       Script()
           .ExpectText("I9910 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Press(ui::VK_ESCAPE)
           .ExpectText("I9408")
           .Press(ui::VK_RETURN),
       false},
      {"another drive",
       Script()
           .ExpectText("I9910 D")
           .Press(ui::VK_RETURN)
           .ExpectText("F9910")
           .Click("button_ja")
           .ExpectForm("Tdatensicherlwfrm")
           .Type("Edit1", "E")
           .Click("ok")
           .ExpectText("I9415 4 von Laufwerk E")
           .Press(ui::VK_RETURN),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.ok ? 1 : 0) << Dump(lines);
    if (c.ok)
      ExpectRestored(on_e);
    else
      ExpectUntouched();
  }
}

// A name whose extension begins with S is reported as an internal error and
// listed like a set; with its archive missing, the set cannot be opened.
TEST_F(RestoreTest, ExtensionBeginningWithSIsReported) {
  OldData();
  WriteState(0);
  WriteFile('D', "ZEROV-IZIRIDIV/URT00005.SIC", "x");
  const auto lines = Restore('D', Script()
                                      .ExpectText("E9602 201")
                                      .Press(ui::VK_RETURN)
                                      .ExpectText("I9408")
                                      .Press(ui::VK_RETURN));
  EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
  EXPECT_EQ(backup::Backup.SetNumber, 5);
  ExpectUntouched();
}

// The data folder of FullOldData, and what restoring set over it gives.
struct Folders {
  std::map<std::string, std::string> old_data;
  std::map<std::string, std::string> new_data;
};

// The data files of want.old_data as a kept set holds them: the file that
// is no data file is not kept.
std::map<std::string, std::string> OldMembers(const Folders& want) {
  std::map<std::string, std::string> members = want.old_data;
  members.erase("FREMD.DAT");
  return members;
}

// What a restore of want.new_data over want.old_data promises whatever
// operation failed (struck, "" for none). A run reported done (9415) leaves
// exactly the set's data. A run that failed (9409) or was refused (9408)
// leaves the data folder exactly as it was, or, when the failure hit while
// the members took their names, every file old or the set's and no master
// file; a run the I/O stop ended (the row file of the list) touched nothing.
// A failure to write, flush or close a member's temporary file, or to give
// it its name, is never reported as done. No temporary file is left.
enum RestoreOutcome { kDone, kUntouched, kUntouchedFailed, kMasterGone, kStopped };
RestoreOutcome ExpectRestoreOutcome(const Folders& want, const std::vector<std::string>& lines,
                                    bool stopped, const std::string& struck,
                                    const std::map<std::string, std::string>& folder) {
  for (const auto& [name, bytes] : folder) EXPECT_FALSE(name.ends_with(".$$$")) << name;
  if (stopped) {
    EXPECT_TRUE(Contains(lines, "E9603")) << Dump(lines);
    EXPECT_TRUE(folder == want.old_data) << Names(folder);
    return kStopped;
  }
  EXPECT_EQ(platform::FileMode, 2);
  const bool done = G.OperationOk == 1;
  // The message number stands in the caption even when a catalog read failed.
  EXPECT_EQ(done, Contains(lines, "(9415)")) << Dump(lines);
  const std::string upper = base::UpperAscii(struck);
  if ((upper.starts_with("WRITE ") || upper.starts_with("FLUSH ") || upper.starts_with("CLOSE ") ||
       upper.starts_with("RENAME ")) &&
      upper.ends_with(".$$$")) {
    EXPECT_FALSE(done) << "a failure writing a member reported as done";
  }
  if (done) {
    EXPECT_TRUE(folder == want.new_data) << Names(folder);
    return kDone;
  }
  if (folder.count("STAMM.DAT") == 0) {
    EXPECT_TRUE(Contains(lines, "(9409)")) << Dump(lines);
    // Each file is the old one or the set's: the members put in place
    // before the failure, the others as they were.
    for (const auto& [name, bytes] : folder)
      EXPECT_TRUE((want.old_data.count(name) != 0 && want.old_data.at(name) == bytes) ||
                  (want.new_data.count(name) != 0 && want.new_data.at(name) == bytes))
          << name;
    return kMasterGone;
  }
  EXPECT_TRUE(Contains(lines, "(9409)") || Contains(lines, "(9408)")) << Dump(lines);
  EXPECT_TRUE(folder == want.old_data) << Names(folder);
  return Contains(lines, "(9409)") ? kUntouchedFailed : kUntouched;
}

// Every file operation of a restore failing in turn, with the codes a real
// PC gives; each run keeps ExpectRestoreOutcome's promise, and each kind of
// ending is met.
TEST_F(RestoreTest, FaultSweep) {
  const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(5, 3));
  FullOldData();
  const Folders want{Folder(), Restored(set)};
  constexpr uint32_t kCodes[] = {5, 21, 23, 32, 112, 1117};
  bool fired = true;
  int outcomes[5] = {0, 0, 0, 0, 0};
  for (uint64_t n = 1; fired && n < 600; ++n) {
    const uint32_t code = kCodes[n % std::size(kCodes)];
    SCOPED_TRACE("operation " + std::to_string(n) + " fails with " + std::to_string(code));
    fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
    FullOldData();
    WriteState(0);
    PutSet('D', 0, set);
    G.StartedBySetup = 1;
    std::vector<std::string> lines;
    bool stopped = false;
    {
      lines = RunConfirming([&] {
        platform::FailNthOperation(n, code);
        try {
          backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D');
        } catch (const platform::ProcessExit&) {
          // The row file of the list could not be made: the program stops
          // before any data file is touched.
          stopped = true;
        }
      });
    }
    fired = platform::NthOperationFired();
    const std::string struck = platform::NthOperationStruck();
    SCOPED_TRACE("struck: " + struck);
    platform::ApplyFaults({});
    ++outcomes[ExpectRestoreOutcome(want, lines, stopped, struck, Folder())];
    platform::FileMode = 2;
    // What keeping the data first leaves: their set whole and counted, or
    // nothing (keeping failed, message 9406, nothing replaced).
    for (const std::string& name : SetFolder('C')) EXPECT_TRUE(name.starts_with("URT")) << name;
    if (KeptSetCounted()) {
      EXPECT_TRUE(Extracted(1) == OldMembers(want));
    } else {
      EXPECT_EQ(SetFolder('C'), std::vector<std::string>{});
      if (G.OperationOk == 1) ADD_FAILURE() << "data replaced without being kept";
    }
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
  for (int o : outcomes) EXPECT_GT(o, 0);
}

// The process ending at every file operation of a restore in turn (killed,
// or the power cut), and right after it: afterwards the data folder, temporary files aside, holds
// the old data, the set's data, or no master file. A second restore without
// faults then gives exactly the set's data and removes every temporary file.
TEST_F(RestoreTest, CrashSweep) {
  const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(5, 3));
  FullOldData();
  const Folders want{Folder(), Restored(set)};
  const struct {
    bool power_loss;
    uint64_t seed;
  } endings[] = {{false, 0}, {true, 1}, {true, 2}};
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.power_loss ? "power cut, seed " + std::to_string(ending.seed) : "crash");
    bool fired = true;
    int master_gone = 0;
    int kept = 0;
    uint64_t n = 1;
    for (; fired && n < 600; ++n) {
      SCOPED_TRACE(n);
      fs::remove_all(Drive('C') / "ZEROV-IZIRIDIV");
      FullOldData();
      WriteState(0);
      PutSet('D', 0, set);
      G.StartedBySetup = 1;
      bool crashed = false;
      RunConfirming([&] {
        platform::CrashAtOperation(n, ending.power_loss, ending.seed);
        try {
          backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D');
          // The machine goes on with something else: the end may also come
          // right after the restore, with what it wrote not yet on the disk.
          (void)platform::DeleteFile("C:\\NICHTS.TMP");
        } catch (const platform::ProcessExit& e) {
          crashed = e.crashed;
        }
      });
      fired = platform::CrashFired();
      EXPECT_EQ(crashed, fired);
      platform::ApplyFaults({});
      backup::ResetState();
      platform::FileMode = 2;
      if (fired) {
        std::map<std::string, std::string> folder;
        for (const auto& [name, bytes] : Folder())
          if (!name.ends_with(".$$$")) folder[name] = bytes;
        if (folder.count("STAMM.DAT") == 0) {
          ++master_gone;
        } else {
          EXPECT_TRUE(folder == want.old_data || folder == want.new_data) << Names(folder);
        }
        // The data are kept before they are replaced: once the state counts
        // the kept set, it holds the old data whole.
        if (KeptSetCounted()) {
          ++kept;
          EXPECT_TRUE(Extracted(1) == OldMembers(want)) << "the kept set is not whole";
        }
      }
      const auto lines = Restore('D', Done("0 von Laufwerk D"));
      EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
      const auto folder = Folder();
      EXPECT_TRUE(folder == want.new_data) << Names(folder);
      // The second restore keeps again, after clearing what the first left.
      for (const std::string& name : SetFolder('C')) EXPECT_TRUE(name.starts_with("URT")) << name;
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
    EXPECT_GT(master_gone, 0);
    EXPECT_GT(kept, 0);
  }
}

// A set whose header does not fit an archive of 40 GB, and one whose block
// counts do but whose first block is empty space: both are refused at once,
// without reading the archive through and without making room for it.
TEST_F(RestoreTest, HugeSparseArchivesAreRefusedWithoutReadingThem) {
  const formats::EncodedSet good = ExpectedSet(tools::GenerateDataFiles(10, 4));
  // Every one of the eleven members claims the most blocks an entry holds.
  formats::EncodedSet claiming = good;
  formats::SetHeaderView header;
  std::copy(good.header.begin(), good.header.end(), header.bytes().begin());
  uint64_t claimed = 0;
  for (int i = 1; i <= header.MemberCount(); ++i) {
    header.set_le16(formats::SetHeaderView::EntryOffset(i) + formats::SetHeaderView::kBlockCount,
                    0xFFFF);
    claimed += uint64_t{0xFFFF} * formats::kBackupBlockSize;
  }
  claiming.header.assign(reinterpret_cast<const char*>(header.data()), formats::kSetHeaderSize);
  const struct {
    const char* what;
    const formats::EncodedSet* set;
    uint64_t size;
  } cases[] = {
      {"40 GB against a header of a few blocks", &good, uint64_t{40} << 30},
      {"as many blocks as the header claims", &claiming, claimed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OldData();
    WriteState(0);
    PutSet('D', 3, *c.set);
    const fs::path archive = SetFolderFile('D', formats::SetName(3) + ".001");
    fs::resize_file(archive, c.size);
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    if (static_cast<uint64_t>(st.st_blocks) * 512 > (uint64_t{1} << 30))
      GTEST_SKIP() << "the file system here keeps no sparse files";
    std::vector<std::string> lines;
    size_t largest = 0;
    {
      AllocationWatch watch;
      lines = Restore('D', Script()
                               .ExpectText("I9416 URT00003 auf Laufwerk D")
                               .Press(ui::VK_RETURN)
                               .ExpectText("I9408")
                               .Press(ui::VK_RETURN));
      largest = watch.Largest();
    }
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    ExpectUntouched();
    if (AllocationWatch::Works()) {
      EXPECT_LT(largest, kSmallAllocation);
    }
    fs::remove(archive);
  }
}

// One block of a member of the largest record size holding thousands of
// stored records of three bytes each: the set is sound, and the restore
// writes its records in small batches instead of making room for all of
// them. With the disk filling up on the way it fails with the data folder as
// it was.
TEST_F(RestoreTest, ManyTinyRecordsOfALargeRecordSize) {
  const auto hostile = [](size_t records) {
    formats::EncodedSet set;
    formats::SetHeaderView header;
    header.SetMemberCount(1);
    header.SetProgressTotal(static_cast<uint16_t>(formats::ProgressTotalFor(int64_t(records))));
    header.SetMember(1, "\\DIVEVAVOR\\ZELM\\STAMM.DAT", 0,
                     static_cast<uint16_t>(formats::kMaxBackupRecordSize), 1);
    set.header.assign(reinterpret_cast<const char*>(header.data()), formats::kSetHeaderSize);
    set.archive.assign(formats::kBackupBlockSize, '\0');
    set.archive[0] = static_cast<char>(records >> 8);
    set.archive[1] = static_cast<char>(records & 0xFF);
    for (size_t r = 0; r < records; ++r)
      set.archive.replace(2 + 5 * r, 5, std::string("\0\3abc", 5));
    return set;
  };
  const size_t most = (formats::kBackupBlockSize - 2) / 5;
  const struct {
    const char* what;
    size_t records;
    std::optional<uint64_t> full_after;
  } cases[] = {
      {"300 records restored", 300, std::nullopt},
      {"every record the block holds, disk full after 4 MB", most, uint64_t{4} << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OldData();
    WriteState(0);
    const formats::EncodedSet set = hostile(c.records);
    ASSERT_TRUE(formats::CheckBackupSet(set.header, set.archive).ok());
    PutSet('D', 6, set);
    if (c.full_after) platform::DriveFaultsOf('C').full_after = c.full_after;
    std::vector<std::string> lines;
    size_t largest = 0;
    {
      AllocationWatch watch;
      lines = Restore('D',
                      Script().ExpectText(c.full_after ? "I9409" : "I9415 6").Press(ui::VK_RETURN));
      largest = watch.Largest();
    }
    platform::ApplyFaults({});
    if (AllocationWatch::Works()) {
      EXPECT_LT(largest, kSmallAllocation);
    }
    if (c.full_after) {
      EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
      ExpectUntouched();
      continue;
    }
    EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
    const std::string stamm = ReadHost(DataFile("STAMM.DAT"));
    ASSERT_EQ(stamm.size(), c.records * formats::kMaxBackupRecordSize);
    std::string record(formats::kMaxBackupRecordSize, '\0');
    record.replace(0, 3, "abc");
    for (size_t r = 0; r < c.records; ++r)
      ASSERT_EQ(stamm.compare(r * record.size(), record.size(), record), 0) << r;
  }
}

// What a restore that was ended on the way left behind is removed when the
// next one writes: the temporary file of every data file and of every member
// of the set. A file of the user's that merely ends the same way stays.
TEST_F(RestoreTest, LeftoversOfAnInterruptedRestoreAreRemoved) {
  std::vector<formats::SetMemberInput> members;
  for (const tools::DataFile& f : tools::GenerateDataFiles(5, 8)) {
    for (const formats::BackupMemberLayout& l : formats::kStandardBackupMembers)
      if (l.name == f.name)
        members.push_back(
            {"\\DIVEVAVOR\\ZELM\\" + f.name, l.record_size, l.header_record, f.content});
  }
  members.push_back({"\\DIVEVAVOR\\ZELM\\EXTRA.DAT", 10, false, std::string(30, 'e')});
  const formats::EncodedSet set = formats::EncodeSet(members, 0);
  ASSERT_TRUE(set.ok());
  OldData();
  WriteState(0);
  PutSet('D', 2, set);
  const std::vector<std::string> leftovers = {"STAMM.DAT.$$$", "kasse.dat.$$$", "ZELMDB.IX3.$$$",
                                              "ERRTEXT.DAT.$$$", "EXTRA.DAT.$$$"};
  const std::vector<std::string> users = {"FREMD.DAT.$$$", "NOTIZ.$$$", "STAMM.$$$",
                                          "STAMM.DAT.$$$.$$$"};
  for (const std::string& name : leftovers) WriteFile('C', "DIVEVAVOR/ZELM/" + name, "left over");
  for (const std::string& name : users) WriteFile('C', "DIVEVAVOR/ZELM/" + name, "the user's");
  const auto lines = Restore('D', Done("2 von Laufwerk D"));
  EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
  std::map<std::string, std::string> want = Restored(set);
  for (const std::string& name : users) want[name] = "the user's";
  const auto folder = Folder();
  EXPECT_TRUE(folder == want) << Names(folder);
}

// The sets a backup folder offers: names as the directory search gives them,
// upper-cased, ordered by file time, odd names passed over.
TEST_F(RestoreTest, SetList) {
  using namespace std::chrono_literals;
  const auto base_time = fs::file_time_type::clock::now() - 48h;
  struct File {
    const char* name;
    int hours;  // after base_time
  };
  const struct {
    const char* what;
    std::vector<File> files;
    std::vector<int32_t> numbers;  // oldest first
  } cases[] = {
      {"two sets",
       {{"URT00000.001", 0}, {"URT00000.W01", 0}, {"URT00003.001", 5}, {"URT00003.W01", 5}},
       {0, 3}},
      {"newer set with the lower number", {{"URT00007.001", 0}, {"URT00002.001", 9}}, {7, 2}},
      {"lower case", {{"urt00002.001", 0}, {"urt00002.w01", 0}}, {2}},
      {"other extensions list a set", {{"URT00004.BAK", 0}}, {4}},
      {"W without digits is listed", {{"URT00006.WXY", 0}, {"URT00006.W1", 1}}, {6, 6}},
      // The directory search returns names in order; a set goes after every
      // set of the same or an earlier time, so equal times keep that order.
      {"two sets of one time", {{"URT00008.001", 2}, {"URT00004.001", 2}}, {4, 8}},
      {"three of one time between older and newer",
       {{"URT00009.001", 1},
        {"URT00003.001", 1},
        {"URT00001.001", 4},
        {"URT00005.001", 1},
        {"URT00007.001", 0}},
       {7, 3, 5, 9, 1}},
      {"odd names",
       {{"URT1.001", 0},
        {"URT", 0},
        {"URTAB123.001", 0},
        {"URT0000X.001", 0},
        {"XYZ00001.001", 0},
        {"URT99999.001", 0},
        {"URT00001", 0}},
       {}},
      {"empty folder", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::create_directories(Drive('D') / "ZEROV-IZIRIDIV");
    for (const File& f : c.files) {
      const fs::path p = Drive('D') / "ZEROV-IZIRIDIV" / f.name;
      WriteHost(p, "x");
      fs::last_write_time(p, base_time + std::chrono::hours(f.hours));
    }
    std::vector<int32_t> got;
    for (const backup::FoundSet& s : backup::ScanBackupSets('D')) got.push_back(s.number);
    EXPECT_EQ(got, c.numbers);
  }
}

TEST_F(RestoreTest, SetListKeepsTheNewestThousand) {
  const auto base_time = fs::file_time_type::clock::now() - std::chrono::hours(2000);
  fs::create_directories(Drive('D') / "ZEROV-IZIRIDIV");
  for (int i = 0; i < 1005; ++i) {
    const fs::path p = Drive('D') / "ZEROV-IZIRIDIV" / (formats::SetName(i) + ".001");
    WriteHost(p, "");
    fs::last_write_time(p, base_time + std::chrono::hours(i));
  }
  const auto sets = backup::ScanBackupSets('D');
  ASSERT_EQ(sets.size(), backup::kMaxListedSets);
  EXPECT_EQ(sets.front().number, 5);
  EXPECT_EQ(sets.back().number, 1004);
}

// At the limit the oldest set goes; among sets of one time, the one the
// directory search returned first is the oldest.
TEST_F(RestoreTest, SetListAtTheLimitWithEqualTimes) {
  const auto base_time = fs::file_time_type::clock::now() - std::chrono::hours(2000);
  const struct {
    const char* what;
    int sets;
    int newer_from;  // sets from this number on are an hour newer
    int32_t first, last;
  } cases[] = {
      {"1001 sets of one time", 1001, 1001, 1, 1000},
      {"1002 sets, the last two newer", 1002, 1000, 2, 1001},
      {"1001 sets, all but the first newer", 1001, 1, 1, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    fs::create_directories(Drive('D') / "ZEROV-IZIRIDIV");
    for (int i = 0; i < c.sets; ++i) {
      const fs::path p = Drive('D') / "ZEROV-IZIRIDIV" / (formats::SetName(i) + ".001");
      WriteHost(p, "");
      fs::last_write_time(p, base_time + std::chrono::hours(i >= c.newer_from ? 1 : 0));
    }
    const auto sets = backup::ScanBackupSets('D');
    ASSERT_EQ(sets.size(), backup::kMaxListedSets);
    EXPECT_EQ(sets.front().number, c.first);
    EXPECT_EQ(sets.back().number, c.last);
    for (size_t k = 1; k < sets.size(); ++k)
      ASSERT_LT(sets[k - 1].number, sets[k].number) << "row " << k;
  }
}

// The rows of the list: the number right-aligned in five places, the label
// with a colon at 10, the time text at 16; the newest set is preselected, an
// older one can be chosen, and closing the list cancels.
TEST_F(RestoreTest, RowsOfTheList) {
  const struct {
    const char* what;
    Script script;
    int32_t restored;  // -1: cancelled
  } cases[] = {
      {"newest preselected",
       Script()
           .ExpectForm("Tbtabfrm")
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 3 von Laufwerk D")
           .Press(ui::VK_RETURN),
       3},
      {"older one chosen",
       Script()
           .ExpectForm("Tbtabfrm")
           .SelectRow("tab", 1)
           .Press(ui::VK_RETURN)
           .ExpectText("I9415 12 von Laufwerk D")
           .Press(ui::VK_RETURN),
       12},
      {"list closed",
       Script()
           .ExpectForm("Tbtabfrm")
           .Click("button_ende")
           .ExpectText("I9408")
           .Press(ui::VK_RETURN),
       -1},
  };
  WriteState(0);
  const auto t = fs::file_time_type::clock::now() - std::chrono::hours(3);
  std::map<int, formats::EncodedSet> sets;
  for (int n : {3, 12}) {
    sets[n] = PutSet('D', n, 10, static_cast<uint32_t>(n));
    for (const char* ext : {".001", ".W01"})
      fs::last_write_time(SetFolderFile('D', formats::SetName(n) + ext),
                          t + std::chrono::hours(n == 12 ? 0 : 1));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    OldData();
    G.StartedBySetup = 1;
    const auto lines = Restore('D', c.script);
    EXPECT_EQ(G.OperationOk, c.restored >= 0 ? 1 : 0) << Dump(lines);
    if (c.restored >= 0)
      ExpectRestored(sets[c.restored]);
    else
      ExpectUntouched();
    const std::string rows = ReadHost(Drive('C') / "DIVEVAVOR" / "bbb1");
    ASSERT_EQ(rows.size(), 2 * formats::kRowRecordSize) << Dump(lines);
    const std::string second = rows.substr(formats::kRowRecordSize + 13, 35);
    EXPECT_EQ(second.substr(0, 15), "    3    T9802:");
    platform::FileTime time;
    ASSERT_EQ(platform::GetFileTime("D:\\ZEROV-IZIRIDIV\\URT00003.001", time), 0u);
    EXPECT_EQ(second.substr(15, 19), time.Text());
    EXPECT_EQ(rows.substr(13, 5), "   12");
  }
}

// What the program's restore and the backup tool say about the same two set
// files.
struct Verdict {
  bool restored = false;   // the restore run reported done
  bool verified = false;   // quartol-backup verify found no fault
  bool extracted = false;  // quartol-backup extract wrote the members
  std::string faults;      // what verify found, or why it could not read
};

class AgreementTest : public RestoreTest {
 protected:
  // Puts the two files as set 3 on drive D over the old data of drive C,
  // restores it with a person who confirms everything, then verifies and
  // extracts it with the tool. A set that is not restored leaves the data
  // folder as it was and a refused extraction writes nothing; when both take
  // the set, the data folder holds exactly what the tool extracted.
  Verdict Judge(const std::string& header, const std::string& archive) {
    OldData();
    WriteState(0);
    fs::remove_all(Drive('D') / "ZEROV-IZIRIDIV");
    WriteHost(SetFolderFile('D', "URT00003.W01"), header);
    WriteHost(SetFolderFile('D', "URT00003.001"), archive);
    G.StartedBySetup = 1;
    const auto lines =
        RunConfirming([] { backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D'); });
    Verdict v;
    v.restored = G.OperationOk == 1;
    if (!v.restored) ExpectUntouched();

    const tools::SetPaths paths = tools::SetPathsFor(SetFolderFile('D', "URT00003"));
    std::string error;
    const std::optional<tools::VerifiedSet> verified = tools::VerifySet(paths, &error);
    v.verified = verified && verified->ok();
    v.faults = verified ? "" : error;
    if (verified)
      for (const std::string& f : verified->check.faults) v.faults += f + "\n";
    const fs::path out = Drive('D') / "extracted";
    fs::remove_all(out);
    std::vector<tools::Diagnostic> diagnostics;
    v.extracted = tools::ExtractSet(paths, out, diagnostics);
    if (!v.extracted) {
      EXPECT_FALSE(fs::exists(out));
    }
    if (v.restored && v.extracted) {
      std::map<std::string, std::string> want = {{"FREMD.DAT", kForeignFile}};
      for (const auto& e : fs::directory_iterator(out))
        want[e.path().filename().string()] = ReadHost(e.path());
      EXPECT_EQ(want.size(), verified->check.members.size() + 1);
      const auto folder = Folder();
      EXPECT_TRUE(folder == want) << "restored: " << Names(folder)
                                  << "\nextracted: " << Names(want);
    }
    return v;
  }
};

// A table of sets as a backup run writes them and as damage and odd copies
// leave them: the program's restore, quartol-backup verify and
// quartol-backup extract give the same verdict on each.
TEST_F(AgreementTest, ProgramAndToolAgreeOnMutatedSets) {
  const formats::EncodedSet good = ExpectedSet(tools::GenerateDataFiles(12, 21));
  ASSERT_TRUE(good.ok());
  const formats::SetCheck layout = formats::CheckBackupSet(good.header, good.archive);
  ASSERT_TRUE(layout.ok());
  struct Set {
    std::string header, archive;
  };
  auto header_with = [&](size_t at, std::string bytes) {
    Set s{good.header, good.archive};
    s.header.replace(at, bytes.size(), bytes);
    return s;
  };
  auto path = [&](int entry, const std::string& p) {
    std::string field(41, '\0');
    field[0] = static_cast<char>(p.size());
    field.replace(1, p.size(), p);
    return header_with(formats::SetHeaderView::EntryOffset(entry) + 1, field);
  };
  auto archive_with = [&](size_t at, std::string bytes) {
    Set s{good.header, good.archive};
    s.archive.replace(at, bytes.size(), bytes);
    return s;
  };
  auto archive_cut = [&](size_t size) { return Set{good.header, good.archive.substr(0, size)}; };
  const size_t last_block = good.archive.size() - formats::kBackupBlockSize;
  // Where the last record of the last block ends.
  size_t end_of_records = 2;
  {
    const auto* p = reinterpret_cast<const uint8_t*>(good.archive.data()) + last_block;
    for (uint16_t r = 0; r < base::GetBe16(p); ++r)
      end_of_records += 2 + base::GetBe16(p + end_of_records);
  }
  const int pp = 2;  // PP.DAT, the second member
  const std::string z = "\\DIVEVAVOR\\ZELM\\";
  const std::string stamm_blocks =
      std::string(1, static_cast<char>(layout.members[0].blocks & 0xFF)) +
      static_cast<char>(layout.members[0].blocks >> 8);
  // One member only: STAMM.DAT, or KASSE.DAT.
  const formats::EncodedSet only_stamm =
      formats::EncodeSet({{z + "STAMM.DAT", 1035, false, std::string(1035, 's')}}, 0);
  const formats::EncodedSet only_kasse =
      formats::EncodeSet({{z + "KASSE.DAT", 65, false, std::string(650, 'k')}}, 0);
  const formats::EncodedSet named_oddly =
      formats::EncodeSet({{"\\divevavor\\zelm\\stamm.dat", 1035, false, std::string(1035, 's')},
                          {z + "GR\xDCN.DAT", 10, false, "gr\xFCn und gelb!"},
                          {z + "NOTIZEN", 3, false, ""}},
                         0);
  const struct {
    const char* what;
    Set set;
    bool sound;
  } cases[] = {
      {"as the backup writes it", {good.header, good.archive}, true},
      {"STAMM.DAT alone", {only_stamm.header, only_stamm.archive}, true},
      {"names in lower case, an umlaut, no extension",
       {named_oddly.header, named_oddly.archive},
       true},
      {"last block cut behind its last record", archive_cut(last_block + end_of_records), true},
      {"header file longer than its record", {good.header + "extra", good.archive}, true},
      // Member names.
      {"PP.DAT renamed STAMM.DAT", path(pp, z + "STAMM.DAT"), false},
      {"the same name in another case", path(pp, z + "Stamm.Dat"), false},
      {"a name of two members in the middle", path(5, z + "kasse.dat"), false},
      {"byte 0x81 in a name", path(pp, z + "PP\x81.DAT"), false},
      {"byte 0x8D in a name", path(pp, z + "\x8D"), false},
      {"byte 0x8F in a name", path(pp, z + "P\x8F"), false},
      {"byte 0x90 in a name", path(pp, z + "\x90P.DAT"), false},
      {"byte 0x9D in STAMM.DAT's name", path(1, z + "STAMM.DA\x9D"), false},
      {"no STAMM.DAT", path(1, z + "STAMX.DAT"), false},
      {"one member, not STAMM.DAT", {only_kasse.header, only_kasse.archive}, false},
      {"STAMM.DAT in a folder below", path(1, z + "ALT\\STAMM.DAT"), false},
      {"path outside the data folder", path(pp, "\\DIVEVAVOR\\ss.dat"), false},
      {"parent folder", path(pp, z + "..\\PP.DAT"), false},
      {"drive letter", path(pp, "C:\\DIVEVAVOR\\ZELM\\PP.DAT"), false},
      {"device", path(pp, z + "AUX.DAT"), false},
      {"the restore's temporary ending", path(pp, z + "STAMM.DAT.$$$"), false},
      {"dot at the end", path(pp, z + "PP."), false},
      // The header's layout.
      {"header cut short",
       {good.header.substr(0, formats::kSetHeaderSize - 1), good.archive},
       false},
      {"empty header file", {"", good.archive}, false},
      {"member count 0", header_with(0, std::string(1, '\0')), false},
      {"record size 0",
       header_with(formats::SetHeaderView::EntryOffset(pp) + 44, std::string(2, '\0')), false},
      {"progress total 0", header_with(6, std::string(2, '\0')), false},
      // The archive's size against the block counts.
      {"a block more",
       {good.header, good.archive + std::string(formats::kBackupBlockSize, '\0')},
       false},
      {"one byte more", {good.header, good.archive + "x"}, false},
      {"a block short", archive_cut(last_block), false},
      {"empty archive", archive_cut(0), false},
      {"STAMM.DAT claims a block more",
       header_with(formats::SetHeaderView::EntryOffset(1) + 46,
                   std::string{static_cast<char>(stamm_blocks[0] + 1), stamm_blocks[1]}),
       false},
      // Inside a block.
      {"stored length above the record size", archive_with(2, "\xFF"), false},
      {"block without records", archive_with(last_block, std::string(2, '\0')), false},
      {"record count beyond the block", archive_with(last_block, "\xFF\xFF"), false},
      {"last block cut inside its last record", archive_cut(last_block + end_of_records - 1),
       false},
      {"last block cut inside its record count", archive_cut(last_block + 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Verdict v = Judge(c.set.header, c.set.archive);
    EXPECT_EQ(v.restored, c.sound) << v.faults;
    EXPECT_EQ(v.verified, c.sound) << v.faults;
    EXPECT_EQ(v.extracted, c.sound) << v.faults;
  }
}

// The input files of the backup set fuzz target, split as the target splits
// them: a 4-byte little-endian length and the set header, then the archive.
struct SplitSet {
  std::string header, archive;
};
SplitSet SplitFuzzInput(const std::string& input) {
  if (input.size() < 4) return {"", ""};
  const auto* p = reinterpret_cast<const uint8_t*>(input.data());
  const uint64_t length =
      uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24;
  const size_t taken = static_cast<size_t>(std::min<uint64_t>(length, input.size() - 4));
  return {input.substr(4, taken), input.substr(4 + taken)};
}

// Every set of the fuzz corpus and of the reproducers of earlier findings:
// the restore and the tool give the same verdict.
TEST_F(AgreementTest, ProgramAndToolAgreeOnTheFuzzInputs) {
  const fs::path source = QUARTOL_SOURCE_DIR;
  std::vector<fs::path> inputs;
  for (const char* folder : {"fuzz/corpus/backup_set", "fuzz/regressions/backup_set"}) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(source / folder, ec)) inputs.push_back(e.path());
  }
  std::sort(inputs.begin(), inputs.end());
  ASSERT_GE(inputs.size(), 3u) << "no fuzz inputs under " << source;
  int restored = 0;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    const SplitSet set = SplitFuzzInput(ReadHost(input));
    const Verdict v = Judge(set.header, set.archive);
    EXPECT_EQ(v.restored, v.verified) << v.faults;
    EXPECT_EQ(v.extracted, v.verified) << v.faults;
    restored += v.restored ? 1 : 0;
  }
  EXPECT_GT(restored, 0) << "the inputs hold sound sets too";
}

// The backup-state file made with zeros by a restore is on the disk before
// the run goes on: a power cut at any moment after it was written leaves it
// whole. (A cut while it is made leaves it missing or short, which the next
// run makes anew.)
TEST_F(RestoreTest, StateFileMadeWithZerosSurvivesAPowerCut) {
  const formats::EncodedSet set =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, "s"}}, 0);
  uint64_t first_whole = 0;
  bool fired = true;
  uint64_t n = 1;
  for (; fired && n < 400; ++n) {
    SCOPED_TRACE(n);
    // An empty data folder: nothing is kept, so the state file is the one
    // made with zeros to the end of the run.
    fs::remove_all(Drive('C') / "DIVEVAVOR" / "ZELM");
    MakeFolder('C', "DIVEVAVOR/ZELM");
    fs::remove(Drive('C') / "DIVEVAVOR" / "ss.dat");
    PutSet('D', 0, set);
    G.StartedBySetup = 1;
    RunConfirming([&] {
      platform::CrashAtOperation(n, true, 1);
      try {
        backup::StartBackupWindow(texts::kTitleRestoreWindow, 0, 0, 'D');
        (void)platform::DeleteFile("C:\\NICHTS.TMP");
      } catch (const platform::ProcessExit&) {
      }
    });
    fired = platform::CrashFired();
    platform::ApplyFaults({});
    backup::ResetState();
    platform::FileMode = 2;
    const bool whole = StateBytes() == std::string(formats::kBackupStateSize, '\0');
    if (first_whole == 0 && whole) first_whole = n;
    if (first_whole != 0) {
      ASSERT_TRUE(whole) << "whole after a cut at operation " << first_whole;
    }
  }
  EXPECT_FALSE(fired) << "the sweep did not reach the end of the run";
  EXPECT_GT(first_whole, 0u);
  EXPECT_LT(first_whole, n - 5) << "whole early in the run";
}

// The names the restore writes its members under end as the checker says no
// member may end.
TEST_F(RestoreTest, TemporaryEndingIsTheOneTheCheckerRefuses) {
  EXPECT_EQ(runtime::TemporaryName(""), formats::kRestoreTemporarySuffix);
}

// A set that lacks some of the data files: the temporaries that an
// interrupted restore left of those files go too, not only those of the
// set's own members (which the restore writes anew anyway).
TEST_F(RestoreTest, LeftoversOfDataFilesTheSetLacksAreRemoved) {
  const formats::EncodedSet set =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, 's')},
                          {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(130, 'k')}},
                         0);
  ASSERT_TRUE(set.ok());
  OldData();
  WriteState(0);
  PutSet('D', 4, set);
  const std::vector<std::string> leftovers = {"ZELMDB.IX3.$$$", "errtext.dat.$$$", "PP.DAT.$$$"};
  for (const std::string& name : leftovers) WriteFile('C', "DIVEVAVOR/ZELM/" + name, "left over");
  const auto lines = Restore('D', Done("4 von Laufwerk D"));
  EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
  const auto folder = Folder();
  EXPECT_TRUE(folder == Restored(set)) << Names(folder);
}

// The temporary file of each member is announced with the member's length
// before its first record is written, so that room for it is set aside once
// and none is left over: the records its blocks hold times its record size,
// a one-record STAMM.DAT too, for members of one block and of several.
TEST_F(RestoreTest, TemporariesAreAnnouncedWithTheMembersLength) {
  class Watching : public PassingHandle {
   public:
    Watching(std::unique_ptr<platform::FileHandle> inner, std::vector<uint64_t>* log)
        : PassingHandle(std::move(inner)), log_(log) {}
    void ExpectSize(uint64_t bytes) override {
      log_->push_back(bytes);
      PassingHandle::ExpectSize(bytes);
    }

   private:
    std::vector<uint64_t>* log_;
  };
  // The lengths announced for each member's temporary file, by member name.
  std::map<std::string, std::vector<uint64_t>> announced;
  // Members of one block each, and a journal of several blocks.
  std::vector<tools::DataFile> files = tools::GenerateDataFiles(3000, 17);
  for (tools::DataFile& f : files)
    if (f.name == "STAMM.DAT") f.content.resize(1035);
  const formats::EncodedSet set = ExpectedSet(files);
  const formats::SetCheck check = formats::CheckBackupSet(set.header, set.archive);
  ASSERT_TRUE(check.ok());
  size_t several = 0;
  for (const formats::SetMemberSummary& m : check.members) several += m.blocks > 2 ? 1 : 0;
  ASSERT_GE(several, 3u);
  OldData();
  WriteState(0);
  PutSet('D', 6, set);
  platform::SetBackend(std::make_unique<WrappedBackend>(
      WrappedBackend::Posix({{'C', Drive('C')}, {'D', Drive('D')}},
                            Drive('C').parent_path() / "mutex"),
      [&announced](const std::string& path, platform::OpenMode mode, uint32_t code,
                   std::unique_ptr<platform::FileHandle>& h) {
        if (code == 0 && mode == platform::OpenMode::Create && path.ends_with(".$$$")) {
          const std::string name = path.substr(path.rfind('\\') + 1);
          std::vector<uint64_t>& log = announced[name.substr(0, name.size() - 4)];
          log.clear();
          h = std::make_unique<Watching>(std::move(h), &log);
        }
        return code;
      }));
  ASSERT_EQ(platform::SetCurrentDirectory("C:\\"), 0u);
  const auto lines = Restore('D', Done("6 von Laufwerk D"));
  MapDrive('D');  // the plain backend again
  EXPECT_EQ(G.OperationOk, 1) << Dump(lines);
  for (const formats::SetMemberSummary& m : check.members) {
    const std::string name = m.path.substr(m.path.rfind('\\') + 1);
    SCOPED_TRACE(name);
    const std::vector<uint64_t>& got = announced[name];
    const uint64_t length = m.records * m.record_size;
    if (length == 0) {
      EXPECT_TRUE(got.empty()) << got.front();
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got.front(), length);
    }
    EXPECT_EQ(ReadHost(DataFile(name)).size(), length);
  }
  EXPECT_EQ(announced["STAMM.DAT"], std::vector<uint64_t>{1035});
}

// A data file that cannot be replaced, read-only as the platform marks it (a
// file without write permission here, the read-only attribute on Windows),
// or a folder under a member's name, is found before anything changes: the
// restore fails with message 9409 and the data folder is as it was, master
// file included, with no temporary left. Without the hindrance the next
// restore goes through.
TEST_F(RestoreTest, AFileThatCannotBeReplacedFailsTheRestoreBeforeAnythingChanges) {
  const formats::EncodedSet set = ExpectedSet(tools::GenerateDataFiles(6, 31));
  const struct {
    const char* what;
    std::string name;
    bool folder;
  } cases[] = {
      {"a read-only member", "KASSE.DAT", false},
      {"the last member read-only", "ERRTEXT.DAT", false},
      {"the master file read-only", "STAMM.DAT", false},
      {"a folder under a member's name", "ZELMDB.IX2", true},
  };
  // The data folder by name; a folder in it shows as "/".
  const auto snapshot = [this] {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(Drive('C') / "DIVEVAVOR" / "ZELM"))
      files[e.path().filename().string()] = e.is_directory() ? "/" : ReadHost(e.path());
    return files;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FullOldData();
    const fs::path file = DataFile(c.name);
    if (c.folder) {
      fs::remove(file);
      fs::create_directories(file / "inside");
    } else {
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const auto before = snapshot();
    WriteState(0);
    PutSet('D', 0, set);
    const auto lines = Restore('D', Script().ExpectText("I9409").Press(ui::VK_RETURN));
    EXPECT_EQ(G.OperationOk, 0) << Dump(lines);
    EXPECT_FALSE(Contains(lines, "% eingelesen")) << "records were written";
    const auto after = snapshot();
    EXPECT_TRUE(after == before) << Names(after);

    // The same restore again, the hindrance gone.
    if (c.folder)
      fs::remove_all(file);
    else
      fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const auto again = Restore('D', Done("0 von Laufwerk D"));
    EXPECT_EQ(G.OperationOk, 1) << Dump(again);
    ExpectRestored(set);
  }
}

// A block whose record count claims more records than it holds: the zeros
// behind its last record are no records (a stored length of 0 is below the
// least the backup stores). The restore refuses the set with the data
// folder as it was, and the tool's verify and extract refuse it too, where
// the restore used to give 100 accounts of a set that held 20.
TEST_F(AgreementTest, ARecordCountAboveTheRecordsHeldIsDamage) {
  std::string kasse;
  for (int r = 0; r < 20; ++r) kasse += std::string(64, 'k') + static_cast<char>('A' + r);
  const formats::EncodedSet set =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, 's')},
                          {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, kasse}},
                         0);
  ASSERT_TRUE(set.ok());
  ASSERT_TRUE(Judge(set.header, set.archive).restored);
  // The second member's only block, its record count raised from 20 to 100.
  std::string archive = set.archive;
  const size_t block = formats::kBackupBlockSize;
  ASSERT_EQ(archive[block + 1], 20);
  archive[block + 1] = 100;
  const Verdict v = Judge(set.header, archive);
  EXPECT_FALSE(v.restored);
  EXPECT_FALSE(v.verified);
  EXPECT_FALSE(v.extracted);
  EXPECT_NE(v.faults.find("member 2, block 1, record 21: stored length 0 is below the least of 3"),
            std::string::npos)
      << v.faults;
}

}  // namespace
}  // namespace backup_test
