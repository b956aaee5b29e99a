// quartol-backup as a medium maker runs it: sets made from data folders come
// back byte for byte, damaged sets are named fault by fault, and a refused
// run leaves nothing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/backup_set_check.h"
#include "tests/tools/tool_test_util.h"
#include "tools/lib/backup_tool.h"

namespace {

using tools_test::Entries;
using tools_test::ReadAll;
using tools_test::RunTool;
using tools_test::TempDir;
using tools_test::WriteAll;
namespace fs = std::filesystem;

class BackupCli : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so dir_ is a fresh temporary folder every time. A
  // tool that was not built skips the test instead of failing it.
  void SetUp() override {
    tool_ = tools_test::ToolPath("backup");
    if (tool_.empty()) GTEST_SKIP() << "quartol-backup not built (QUARTOL_BUILD_DIR unset)";
  }
  void WriteData(const std::vector<tools::DataFile>& files) {
    for (const tools::DataFile& f : files) WriteAll(dir_ / ("data/" + f.name), f.content);
  }
  std::string tool_;
  TempDir dir_;
};

TEST_F(BackupCli, CreateVerifyExtractRoundTrip) {
  const struct {
    size_t records;
    bool with_optional;
    size_t blocks_at_least;
  } cases[] = {{0, true, 0}, {1, false, 10}, {250, true, 10}, {2500, true, 13}};
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.records);
    // The data folder is rebuilt for each case, since a case without optional files must not
    // inherit them from an earlier one.
    fs::remove_all(dir_ / "data");
    const std::vector<tools::DataFile> files =
        tools::GenerateDataFiles(c.records, static_cast<uint32_t>(c.records) + 1, c.with_optional);
    WriteData(files);
    // number runs from 1 to 4, one set per case, which is why the final listing expects "4 sets".
    // set is the base name; the tool writes .001 (archive) and .W01 (header) beside it.
    const std::string set = (dir_ / formats::SetName(++number)).string();
    const auto created = RunTool(tool_, {"create", (dir_ / "data").string(), dir_.path().string(),
                                         "--number", std::to_string(number)});
    ASSERT_EQ(created.code, 0) << created.err;
    const auto verified = RunTool(tool_, {"verify", set});
    ASSERT_EQ(verified.code, 0) << verified.err;
    EXPECT_NE(verified.out.find("ok, 11 members"), std::string::npos) << verified.out;
    // Integer division by the block size gives whole blocks. The 2500-record case must fill at
    // least 13.
    const size_t blocks = fs::file_size(set + ".001") / formats::kBackupBlockSize;
    EXPECT_GE(blocks, c.blocks_at_least);
    // extract is given the .W01 path, while verify gets the bare base name: both forms are
    // accepted.
    const auto extracted = RunTool(tool_, {"extract", set + ".W01", (dir_ / "out").string()});
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    for (const tools::DataFile& f : files)
      EXPECT_EQ(ReadAll(dir_ / ("out/" + f.name)), f.content) << f.name;
    if (!c.with_optional) {
      // Without optional files, ERRTEXT.DAT still comes back, as an empty file.
      EXPECT_EQ(ReadAll(dir_ / "out/ERRTEXT.DAT"), "");
    }
    fs::remove_all(dir_ / "out");
  }
  const auto listed = RunTool(tool_, {"list", dir_.path().string()});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("4 sets"), std::string::npos) << listed.out;
}

// The tool writes what the program's encoder writes (the same bytes the
// backup run produces), and numbers on after the highest set.
TEST_F(BackupCli, CreateMatchesTheEncoderAndNumbersOn) {
  const std::vector<tools::DataFile> files = tools::GenerateDataFiles(30, 5);
  WriteData(files);
  std::vector<formats::SetMemberInput> members;
  // Only files named in kStandardBackupMembers become members, each under its backslash path, in
  // the order of files.
  for (const tools::DataFile& f : files) {
    for (const formats::BackupMemberLayout& s : formats::kStandardBackupMembers)
      if (s.name == f.name)
        members.push_back(
            {"\\DIVEVAVOR\\ZELM\\" + f.name, s.record_size, s.header_record, f.content});
  }
  const formats::EncodedSet want = formats::EncodeSet(members, 0);
  // A set 41 of junk makes the tool choose 42. The old files are left as they were, and listing
  // fails with code 1 because 41 is damaged.
  WriteAll(dir_ / "sets/URT00041.001", "old");
  WriteAll(dir_ / "sets/URT00041.W01", "old");
  const auto r = RunTool(tool_, {"create", (dir_ / "data").string(), (dir_ / "sets").string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadAll(dir_ / "sets/URT00042.001"), want.archive);
  EXPECT_EQ(ReadAll(dir_ / "sets/URT00042.W01"), want.header);
  EXPECT_EQ(Entries(dir_ / "sets"), (std::vector<std::string>{"URT00041.001", "URT00041.W01",
                                                              "URT00042.001", "URT00042.W01"}));
  // The damaged set 41 is listed as such.
  const auto listed = RunTool(tool_, {"list", (dir_ / "sets").string()});
  EXPECT_EQ(listed.code, 1);
  EXPECT_NE(listed.err.find("URT00041"), std::string::npos) << listed.err;
}

TEST_F(BackupCli, RefusedRunsWriteNothing) {
  std::vector<tools::DataFile> files = tools::GenerateDataFiles(3, 9);
  files.erase(files.begin());  // STAMM.DAT
  WriteData(files);
  fs::create_directories(dir_ / "sets");
  const struct {
    std::vector<std::string> args;
    int code;
    const char* message;
  } cases[] = {
      {{"create", (dir_ / "data").string(), (dir_ / "sets").string()}, 1, "STAMM.DAT: missing"},
      {{"create", (dir_ / "none").string(), (dir_ / "sets").string()}, 1, "no such folder"},
      {{"create", (dir_ / "data").string(), (dir_ / "sets").string(), "--number", "10000"},
       2,
       "0 to 9999"},
      {{"create", (dir_ / "data").string()}, 2, "needs DATAFOLDER"},
      {{"extract", (dir_ / "sets/URT00001").string(), (dir_ / "out").string()}, 1, "URT00001"},
      {{"frobnicate"}, 2, "unknown command"},
      {{}, 2, "missing command"},
  };
  // Code 1 marks refused data or sets, and code 2 marks command-line misuse. No case may write
  // into sets or create out.
  for (const auto& c : cases) {
    const auto r = RunTool(tool_, c.args);
    EXPECT_EQ(r.code, c.code) << c.message << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(Entries(dir_ / "sets").empty());
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  const auto help = RunTool(tool_, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: quartol-backup create"), std::string::npos);
}

TEST_F(BackupCli, DamagedSetsAreReportedAndNotExtracted) {
  const formats::EncodedSet good =
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035, 's')},
                          {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(650, 'k')},
                          {"\\DIVEVAVOR\\ZELM\\EIN.DAT", 65, false, ""}},
                         0);
  // The good set holds STAMM.DAT (one 1035-byte record), KASSE.DAT (ten 65-byte records) and an
  // empty EIN.DAT. These offsets locate entries 2 and 3 in its header.
  const size_t kasse = formats::SetHeaderView::EntryOffset(2);
  const size_t ein = formats::SetHeaderView::EntryOffset(3);
  std::string bad_header = good.header;
  bad_header[ein + 46] = 3;  // EIN.DAT claims three blocks
  std::string bad_archive = good.archive;
  bad_archive[formats::kBackupBlockSize + 3] = 70;  // KASSE.DAT: first stored length above 65
  // The byte at entry+1 is the name length and the name starts at entry+2. For example,
  // "\DIVEVAVOR\.." sets the length to 13. A shorter name leaves old bytes behind the new length.
  auto renamed = [&](size_t entry, const std::string& name) {
    std::string h = good.header;
    h[entry + 1] = static_cast<char>(name.size());
    h.replace(entry + 2, name.size(), name);
    return h;
  };
  const struct {
    const char* what;
    std::string header, archive;
    std::vector<const char*> faults;
  } cases[] = {
      {"block counts", bad_header, good.archive, {"block counts add up to 5"}},
      {"stored length", good.header, bad_archive, {"stored length 70 is above the record size"}},
      {"both", bad_header, bad_archive, {"block counts", "stored length 70"}},
      {"name outside",
       renamed(kasse, "\\DIVEVAVOR\\.."),
       good.archive,
       {"member 2: path \"\\DIVEVAVOR\\..\" names no file in \\DIVEVAVOR\\ZELM"}},
      {"KASSE.DAT renamed STAMM.DAT",
       renamed(kasse, "\\DIVEVAVOR\\ZELM\\STAMM.DAT"),
       good.archive,
       {"member 2: path \"\\DIVEVAVOR\\ZELM\\STAMM.DAT\" names the same file as member 1"}},
      {"the same name in another case",
       renamed(ein, "\\DIVEVAVOR\\ZELM\\kasse.dat"),
       good.archive,
       {"member 3: path \"\\DIVEVAVOR\\ZELM\\kasse.dat\" names the same file"}},
      {"a byte without a character",
       renamed(ein, "\\DIVEVAVOR\\ZELM\\E\x81N.DAT"),
       good.archive,
       {"member 3: name \"E\\x81N.DAT\" holds the byte 0x81"}},
      {"no STAMM.DAT",
       renamed(formats::SetHeaderView::EntryOffset(1), "\\DIVEVAVOR\\ZELM\\X.DAT"),
       good.archive,
       {"no member is \\DIVEVAVOR\\ZELM\\STAMM.DAT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case overwrites the same set 3, so each round checks only its own damage.
    WriteAll(dir_ / "sets/URT00003.001", c.archive);
    WriteAll(dir_ / "sets/URT00003.W01", c.header);
    const auto verified = RunTool(tool_, {"verify", (dir_ / "sets/URT00003.001").string()});
    EXPECT_EQ(verified.code, 1);
    for (const char* f : c.faults)
      EXPECT_NE(verified.err.find(f), std::string::npos) << verified.err;
    const auto extracted =
        RunTool(tool_, {"extract", (dir_ / "sets/URT00003").string(), (dir_ / "out").string()});
    EXPECT_EQ(extracted.code, 1) << extracted.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    // X.DAT would land directly in the temporary folder if extraction wrote outside out.
    EXPECT_FALSE(fs::exists(dir_ / "X.DAT"));
  }
}

// Sets and data files far above 16 MiB: a journal of 19 MB of mostly empty
// bookings goes into a set (small, since zeros are not stored), and a set
// whose archive holds 17 MB (full frame records, one to a block) is verified
// and extracted block by block, byte for byte.
TEST_F(BackupCli, SetsAboveSixteenMebibytes) {
  // The elapsed time is only printed, never asserted.
  const auto started = std::chrono::steady_clock::now();
  // 250,000 × 76 = 19,000,000 bytes. A 'b' at byte 5 of every thousandth record keeps the rest all
  // zeros.
  constexpr size_t kJournalRecords = 250000;  // 76 bytes each: 19 MB
  std::vector<tools::DataFile> files = tools::SampleDataFiles(2026);
  for (tools::DataFile& f : files) {
    if (f.name == "ZELMDB.DAT") {
      f.content.assign(kJournalRecords * 76, '\0');
      for (size_t r = 0; r < kJournalRecords; r += 1000) f.content[r * 76 + 5] = 'b';
    }
    if (f.name == "RAHMEN.DAT") {
      // 290 frame records that end on a non-zero byte: stored whole, one a block.
      f.content.assign(290 * 57856, '\0');
      for (size_t r = 0; r < 290; ++r) {
        f.content[r * 57856] = static_cast<char>('A' + r % 26);
        f.content[r * 57856 + 57855] = 'z';
      }
    }
  }
  WriteData(files);
  const auto created =
      RunTool(tool_, {"create", (dir_ / "data").string(), dir_.path().string(), "--number", "7"});
  ASSERT_EQ(created.code, 0) << created.err;
  const std::string set = (dir_ / "URT00007").string();
  const uint64_t archive = fs::file_size(set + ".001");
  // uint64_t{16} << 20 is 16,777,216, one mebibyte times 16.
  EXPECT_GT(archive, uint64_t{16} << 20);
  EXPECT_GT(fs::file_size(dir_ / "data/ZELMDB.DAT"), uint64_t{16} << 20);
  // The tool's set is the encoder's, byte for byte.
  std::vector<formats::SetMemberInput> members;
  for (const tools::DataFile& f : files)
    for (const formats::BackupMemberLayout& l : formats::kStandardBackupMembers)
      if (l.name == f.name)
        members.push_back(
            {"\\DIVEVAVOR\\ZELM\\" + f.name, l.record_size, l.header_record, f.content});
  const formats::EncodedSet want = formats::EncodeSet(members, 0);
  ASSERT_TRUE(want.ok()) << want.error;
  // EXPECT_TRUE on == keeps a failure from printing megabytes of content, as EXPECT_EQ would print
  // both values.
  EXPECT_TRUE(ReadAll(set + ".001") == want.archive);
  EXPECT_TRUE(ReadAll(set + ".W01") == want.header);
  const auto verified = RunTool(tool_, {"verify", set});
  ASSERT_EQ(verified.code, 0) << verified.err;
  EXPECT_NE(verified.out.find("ok, 11 members"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("RAHMEN.DAT  record size 57856, 290 records, 290 blocks"),
            std::string::npos)
      << verified.out;
  const auto listed = RunTool(tool_, {"list", dir_.path().string()});
  EXPECT_EQ(listed.code, 0) << listed.err;
  const auto extracted = RunTool(tool_, {"extract", set, (dir_ / "out").string()});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  for (const tools::DataFile& f : files)
    EXPECT_TRUE(ReadAll(dir_ / ("out/" + f.name)) == f.content) << f.name;
  // An equal entry count shows no temporary file is left in out.
  EXPECT_EQ(Entries(dir_ / "out").size(), files.size()) << "no temporary file left";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("sets above 16 MiB: archive %llu bytes, %.2f s\n",
              static_cast<unsigned long long>(archive), seconds);
}

// A set cut short behind the last record of its last block is restored by the
// program; the tool takes it too and says so in a note. A header file longer
// than its record likewise.
TEST_F(BackupCli, WhatTheRestoreReadsPastIsNoted) {
  const formats::EncodedSet set = formats::EncodeSet(
      {{"\\DIVEVAVOR\\ZELM\\STAMM.DAT", 1035, false, std::string(1035 * 2, 's')}}, 0);
  ASSERT_TRUE(set.ok());
  // end = 2 + 2 × (2 + 1035) = 2,076. The archive is cut there, and the note must give the block
  // size minus 2,076.
  const size_t end = 2 + 2 * (2 + 1035);  // behind the second record
  WriteAll(dir_ / "sets/URT00004.001", set.archive.substr(0, end));
  // Ten 'x' bytes behind the header record become the second note.
  WriteAll(dir_ / "sets/URT00004.W01", set.header + std::string(10, 'x'));
  const auto verified = RunTool(tool_, {"verify", (dir_ / "sets/URT00004").string()});
  ASSERT_EQ(verified.code, 0) << verified.err;
  EXPECT_NE(verified.err.find("note: the last block of the archive ends " +
                              std::to_string(formats::kBackupBlockSize - end) + " bytes early"),
            std::string::npos)
      << verified.err;
  EXPECT_NE(verified.err.find("note: the set header file holds 10 bytes behind its record"),
            std::string::npos)
      << verified.err;
  const auto extracted =
      RunTool(tool_, {"extract", (dir_ / "sets/URT00004").string(), (dir_ / "out").string()});
  ASSERT_EQ(extracted.code, 0) << extracted.err;
  EXPECT_EQ(ReadAll(dir_ / "out/STAMM.DAT"), std::string(1035 * 2, 's'));
}

}  // namespace

namespace {

// The demo medium carries set 0, made from the sample data: sound, and its
// master record at the current data version.
TEST(DemoMediumSet, SetZeroHoldsTheSampleData) {
  const std::string build = tools_test::BuildDir();
  if (build.empty() || !fs::exists(fs::path(build) / "demo-medium" / "URT00000.W01"))
    GTEST_SKIP() << "demo medium not built (QUARTOL_BUILD_DIR unset)";
  // The set is checked through the library calls directly, without starting the tool.
  const tools::SetPaths paths = tools::SetPathsFor(fs::path(build) / "demo-medium" / "URT00000");
  std::string error;
  const auto set = tools::VerifySet(paths, &error);
  ASSERT_TRUE(set.has_value()) << error;
  ASSERT_TRUE(set->ok()) << set->check.faults.front();
  ASSERT_EQ(set->check.members.size(), 11u);
  TempDir out;
  std::vector<tools::Diagnostic> diagnostics;
  ASSERT_TRUE(tools::ExtractSet(paths, out.path(), diagnostics));
  const std::string stamm = ReadAll(out / "STAMM.DAT");
  EXPECT_EQ(stamm, tools::SampleDataFiles(2026)[0].content);
  // Bytes 290 to 293 of STAMM.DAT hold the data version, which must read 5.12.
  EXPECT_EQ(stamm.substr(290, 4), "5.12");
}

}  // namespace
