// quartol-backup as a medium maker runs it: sets made from data folders come
// back byte for byte, damaged sets are named fault by fault, and a refused
// run leaves nothing behind.
#include <gtest/gtest.h>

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
    fs::remove_all(dir_ / "data");
    const std::vector<tools::DataFile> files =
        tools::GenerateDataFiles(c.records, static_cast<uint32_t>(c.records) + 1, c.with_optional);
    WriteData(files);
    const std::string set = (dir_ / formats::SetName(++number)).string();
    const auto created = RunTool(tool_, {"create", (dir_ / "data").string(), dir_.path().string(),
                                         "--number", std::to_string(number)});
    ASSERT_EQ(created.code, 0) << created.err;
    const auto verified = RunTool(tool_, {"verify", set});
    ASSERT_EQ(verified.code, 0) << verified.err;
    EXPECT_NE(verified.out.find("ok, 11 members"), std::string::npos) << verified.out;
    const size_t blocks = fs::file_size(set + ".001") / formats::kBackupBlockSize;
    EXPECT_GE(blocks, c.blocks_at_least);
    const auto extracted = RunTool(tool_, {"extract", set + ".W01", (dir_ / "out").string()});
    ASSERT_EQ(extracted.code, 0) << extracted.err;
    for (const tools::DataFile& f : files)
      EXPECT_EQ(ReadAll(dir_ / ("out/" + f.name)), f.content) << f.name;
    if (!c.with_optional) {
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
  for (const tools::DataFile& f : files) {
    for (const formats::BackupMemberLayout& s : formats::kStandardBackupMembers)
      if (s.name == f.name)
        members.push_back(
            {"\\DIVEVAVOR\\ZELM\\" + f.name, s.record_size, s.header_record, f.content});
  }
  const formats::EncodedSet want = formats::EncodeSet(members, 0);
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
      formats::EncodeSet({{"\\DIVEVAVOR\\ZELM\\KASSE.DAT", 65, false, std::string(650, 'k')},
                          {"\\DIVEVAVOR\\ZELM\\EIN.DAT", 65, false, ""}},
                         0);
  std::string bad_header = good.header;
  bad_header[8 + 48 + 46] = 3;  // EIN.DAT claims three blocks
  std::string bad_archive = good.archive;
  bad_archive[3] = 70;  // first stored length above the record size
  std::string escaping = good.header;
  const std::string name = "\\DIVEVAVOR\\..";  // its last part leads out of FOLDER
  escaping[8 + 1] = static_cast<char>(name.size());
  escaping.replace(8 + 2, name.size(), name);
  const struct {
    const char* what;
    std::string header, archive;
    std::vector<const char*> faults;
  } cases[] = {
      {"block counts", bad_header, good.archive, {"block counts add up to 4"}},
      {"stored length", good.header, bad_archive, {"stored length 70 is above the record size"}},
      {"both", bad_header, bad_archive, {"block counts", "stored length 70"}},
      {"name outside", escaping, good.archive, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(dir_ / "sets/URT00003.001", c.archive);
    WriteAll(dir_ / "sets/URT00003.W01", c.header);
    const auto verified = RunTool(tool_, {"verify", (dir_ / "sets/URT00003.001").string()});
    if (!c.faults.empty()) {
      EXPECT_EQ(verified.code, 1);
      for (const char* f : c.faults)
        EXPECT_NE(verified.err.find(f), std::string::npos) << verified.err;
    }
    const auto extracted =
        RunTool(tool_, {"extract", (dir_ / "sets/URT00003").string(), (dir_ / "out").string()});
    EXPECT_EQ(extracted.code, 1) << extracted.err;
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_FALSE(fs::exists(dir_ / "X.DAT"));
  }
}

}  // namespace

namespace {

// The demo medium carries set 0, made from the sample data: sound, and its
// master record at the current data version.
TEST(DemoMediumSet, SetZeroHoldsTheSampleData) {
  const std::string build = tools_test::BuildDir();
  if (build.empty() || !fs::exists(fs::path(build) / "demo-medium" / "URT00000.W01"))
    GTEST_SKIP() << "demo medium not built (QUARTOL_BUILD_DIR unset)";
  std::string error;
  const auto set =
      tools::LoadSet(tools::SetPathsFor(fs::path(build) / "demo-medium" / "URT00000"), &error);
  ASSERT_TRUE(set.has_value()) << error;
  ASSERT_TRUE(set->check.ok()) << set->check.faults.front();
  ASSERT_EQ(set->check.members.size(), 11u);
  const std::string stamm = formats::DecodeMember(set->archive, set->check.members[0]);
  EXPECT_EQ(stamm, tools::SampleDataFiles(2026)[0].content);
  EXPECT_EQ(stamm.substr(290, 4), "5.12");
}

}  // namespace
