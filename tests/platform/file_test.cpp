// The typed-file layer: the codes of each operation, records and byte runs,
// and the pending I/O result.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::IoResult;
using platform::PeekIoResult;
using platform::TypedFile;

class FileTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_EQ(platform::CreateDirectory("\\DIVEVAVOR"), 0u);
    // Ten bytes: two whole records of four and a partial one.
    ASSERT_EQ(WriteFile("\\DIVEVAVOR\\ten.dat", "0123456789"), 0u);
  }
};

TEST_F(FileTest, OpeningReportsWhatIsMissing) {
  struct Case {
    const char* name;
    uint32_t code;
  };
  const Case cases[] = {
      {"\\DIVEVAVOR\\missing.dat", platform::kErrFileNotFound},
      {"\\NOFOLDER\\missing.dat", platform::kErrPathNotFound},
      {"\\DIVEVAVOR\\ten.dat\\inside", platform::kErrPathNotFound},  // a file as a folder
      {"Q:\\DIVEVAVOR\\x.dat", platform::kErrPathNotFound},          // no such drive
      {"\\DIVEVAVOR", platform::kErrAccessDenied},                   // a folder as a file
  };
  for (const Case& c : cases) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{2}}) {
      platform::FileMode = mode;
      TypedFile f;
      f.Assign(c.name);
      f.Reset(1);
      EXPECT_EQ(IoResult(), c.code) << c.name << " mode " << int(mode);
      EXPECT_FALSE(f.IsOpen());
    }
  }
  platform::FileMode = 2;
  TypedFile f;
  f.Assign("\\NOFOLDER\\new.dat");
  f.Rewrite(1);
  EXPECT_EQ(IoResult(), platform::kErrPathNotFound);
  f.Assign("\\DIVEVAVOR");
  f.Rewrite(1);
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
}

TEST_F(FileTest, RecordsAndThePartialRecordAtTheEnd) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Reset(4);
  ASSERT_EQ(IoResult(), 0u);
  EXPECT_EQ(f.FileSize(), 2);  // whole records only
  char rec[5] = {};
  f.Read(rec);
  EXPECT_STREQ(rec, "0123");
  EXPECT_FALSE(f.Eof());
  f.Read(rec);
  EXPECT_STREQ(rec, "4567");
  EXPECT_EQ(IoResult(), 0u);
  // The file ends with its last whole record, as FileSize counts: the two
  // bytes behind it are no record, and a loop "while not Eof: Read" stops.
  EXPECT_TRUE(f.Eof());
  f.Read(rec);  // two bytes left: no whole record
  EXPECT_EQ(IoResult(), platform::kIoReadPastEnd);
  // Seek and read again.
  f.Seek(1);
  f.Read(rec);
  EXPECT_STREQ(rec, "4567");
  EXPECT_EQ(f.FilePos(), 2);
  EXPECT_EQ(IoResult(), 0u);
  f.Close();
  EXPECT_EQ(IoResult(), 0u);
}

TEST_F(FileTest, ByteRunsReportTheirCounts) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Reset(4);
  std::array<char, 32> buf{};
  uint32_t done = 99;
  f.BlockRead(buf.data(), 5, &done);
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_EQ(done, 2u);        // the partial record is not transferred
  EXPECT_EQ(f.FilePos(), 2);  // and the position stays behind the last whole one
  f.BlockRead(buf.data(), 1, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(IoResult(), 0u);
  f.Seek(0);
  f.BlockRead(buf.data(), 3);  // without a count a short run is an error
  EXPECT_EQ(IoResult(), platform::kIoReadPastEnd);
  f.Close();

  f.Assign("\\DIVEVAVOR\\run.dat");
  f.Rewrite(1);
  f.BlockWrite("abcdefgh", 8, &done);
  EXPECT_EQ(done, 8u);
  f.Seek(2);
  f.BlockWrite("XY", 2, &done);
  EXPECT_EQ(f.FileSize(), 8);
  f.Seek(0);
  f.BlockRead(buf.data(), 16, &done);
  EXPECT_EQ(done, 8u);
  EXPECT_EQ(std::string(buf.data(), 8), "abXYefgh");
  EXPECT_TRUE(f.Eof());
  f.Seek(5);
  f.Truncate();
  EXPECT_EQ(f.FileSize(), 5);
  f.Close();
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\run.dat"), std::optional<std::string>("abXYe"));
}

TEST_F(FileTest, ReadOnlyModeRefusesWrites) {
  platform::FileMode = 0;
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Reset(1);
  ASSERT_EQ(IoResult(), 0u);
  f.Write("x");
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
  f.Truncate();
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
  char c = 0;
  f.Read(&c);  // reading still works
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_EQ(c, '0');
  f.Close();
  platform::FileMode = 2;
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\ten.dat"), std::optional<std::string>("0123456789"));
}

TEST_F(FileTest, ReadOnlyFilesOpenOnlyForReading) {
  ASSERT_TRUE(sb_.MakeReadOnly('C', "DIVEVAVOR/ten.dat"));
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Reset(1);  // FileMode 2: read/write
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
  f.Rewrite(1);
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
  EXPECT_EQ(platform::DeleteFile("\\DIVEVAVOR\\ten.dat"), platform::kErrAccessDenied);
  platform::FileMode = 0;
  f.Reset(1);
  EXPECT_EQ(IoResult(), 0u);
  f.Close();
  platform::SearchRec rec;
  ASSERT_EQ(platform::FindFirst("\\DIVEVAVOR\\ten.dat", 0, rec), 0u);
  EXPECT_NE(rec.attr & platform::kAttrReadOnly, 0u);
  platform::FindClose(rec);
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\ten.dat"), std::optional<std::string>("0123456789"));
}

TEST_F(FileTest, OperationsOnAClosedFileGive103) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  char c = 0;
  const std::function<void()> ops[] = {
      [&] { f.Close(); },    [&] { f.Read(&c); },         [&] { f.Write(&c); },
      [&] { f.Seek(0); },    [&] { (void)f.FileSize(); }, [&] { (void)f.FilePos(); },
      [&] { f.Truncate(); }, [&] { (void)f.Eof(); },      [&] { f.Flush(); },
  };
  for (const auto& op : ops) {
    op();
    EXPECT_EQ(IoResult(), platform::kIoFileNotOpen);
  }
  f.Reset(1);
  f.Close();
  f.Close();  // closed twice
  EXPECT_EQ(IoResult(), platform::kIoFileNotOpen);
}

TEST_F(FileTest, RewriteEmptiesAndEraseRemoves) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Rewrite(4);
  EXPECT_EQ(f.FileSize(), 0);
  f.Erase();  // still open
  EXPECT_EQ(IoResult(), platform::kErrAccessDenied);
  f.Close();
  f.Erase();
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_FALSE(platform::FileExists("\\DIVEVAVOR\\ten.dat"));
  f.Erase();
  EXPECT_EQ(IoResult(), platform::kErrFileNotFound);
  f.Assign("\\NOFOLDER\\x");
  f.Erase();
  EXPECT_EQ(IoResult(), platform::kErrPathNotFound);
}

TEST_F(FileTest, IoResultClearsAndSuccessLeavesAPendingCode) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\missing.dat");
  f.Reset(1);
  EXPECT_EQ(PeekIoResult(), platform::kErrFileNotFound);
  f.Assign("\\DIVEVAVOR\\ten.dat");
  f.Reset(1);  // succeeds, and leaves the earlier code standing
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(PeekIoResult(), platform::kErrFileNotFound);
  EXPECT_EQ(IoResult(), platform::kErrFileNotFound);
  EXPECT_EQ(IoResult(), 0u);
  // A later failure replaces a pending code.
  f.Close();
  f.Close();
  f.Assign("\\DIVEVAVOR\\missing.dat");
  f.Reset(1);
  EXPECT_EQ(IoResult(), platform::kErrFileNotFound);
}

TEST_F(FileTest, RenameReplacesAPlainFileInOneStep) {
  ASSERT_EQ(WriteFile("\\DIVEVAVOR\\new.tmp", "new"), 0u);
  EXPECT_EQ(platform::RenameFile("\\DIVEVAVOR\\new.tmp", "\\divevavor\\TEN.DAT"), 0u);
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\ten.dat"), "new");
  EXPECT_FALSE(platform::FileExists("\\DIVEVAVOR\\new.tmp"));
  // To a name that does not exist yet.
  EXPECT_EQ(platform::RenameFile("\\DIVEVAVOR\\ten.dat", "\\DIVEVAVOR\\eleven.dat"), 0u);
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\eleven.dat"), "new");

  struct Case {
    const char* from;
    const char* to;
    uint32_t code;
  };
  ASSERT_EQ(platform::CreateDirectory("\\DIVEVAVOR\\SUB"), 0u);
  const Case cases[] = {
      {"\\DIVEVAVOR\\missing.dat", "\\DIVEVAVOR\\x.dat", platform::kErrFileNotFound},
      {"\\DIVEVAVOR\\eleven.dat", "\\NOFOLDER\\x.dat", platform::kErrPathNotFound},
      {"\\DIVEVAVOR\\eleven.dat", "D:\\x.dat", platform::kErrNotSameDevice},
      {"\\DIVEVAVOR\\eleven.dat", "\\DIVEVAVOR\\SUB", platform::kErrAccessDenied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::RenameFile(c.from, c.to), c.code) << c.from << " -> " << c.to;
    EXPECT_EQ(ReadFile("\\DIVEVAVOR\\eleven.dat"), "new");
  }
}

// A flush writes what was written through to the disk and changes nothing
// a reader sees; a file open for reading only has nothing to flush.
TEST_F(FileTest, FlushKeepsTheFileAsWritten) {
  TypedFile f;
  f.Assign("\\DIVEVAVOR\\flushed.dat");
  f.Rewrite(1);
  f.BlockWrite("abc", 3);
  f.Flush();
  EXPECT_EQ(IoResult(), 0u);
  f.BlockWrite("de", 2);
  f.Close();
  EXPECT_EQ(IoResult(), 0u);
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\flushed.dat"), "abcde");
  platform::FileMode = 0;
  f.Reset(1);
  platform::FileMode = 2;
  f.Flush();
  EXPECT_EQ(IoResult(), 0u);
  f.Close();
}

}  // namespace
}  // namespace platform_test
