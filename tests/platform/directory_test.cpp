// Folders: creation, removal, deletion of files, searches with the
// runtime's attribute rules, file times and free space.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::FindClose;
using platform::FindFirst;
using platform::FindNext;
using platform::SearchRec;

class DirectoryTest : public PlatformTest {};

// All names a search finds, in order.
std::vector<std::string> Search(std::string_view path, uint32_t attr, uint32_t* first = nullptr) {
  std::vector<std::string> names;
  SearchRec rec;
  uint32_t e = FindFirst(path, attr, rec);
  if (first != nullptr) *first = e;
  while (e == 0) {
    names.push_back(rec.name);
    e = FindNext(rec);
  }
  FindClose(rec);
  return names;
}

// Names compare without regard to case: "\\divevavor" collides with "\\DIVEVAVOR", X.DAT deletes
// x.dat and zelm removes ZELM. Creating a folder where a file of that name exists also reports
// kErrAlreadyExists.
TEST_F(DirectoryTest, CreateRemoveAndDelete) {
  EXPECT_EQ(platform::CreateDirectory("\\DIVEVAVOR"), 0u);
  EXPECT_EQ(platform::CreateDirectory("\\DIVEVAVOR"), platform::kErrAlreadyExists);
  EXPECT_EQ(platform::CreateDirectory("\\divevavor"), platform::kErrAlreadyExists);
  EXPECT_EQ(platform::CreateDirectory("\\NOTHERE\\SUB"), platform::kErrPathNotFound);
  EXPECT_EQ(platform::CreateDirectory("\\DIVEVAVOR\\ZELM"), 0u);
  ASSERT_EQ(WriteFile("\\DIVEVAVOR\\ZELM\\x.dat", "x"), 0u);
  EXPECT_EQ(platform::CreateDirectory("\\DIVEVAVOR\\ZELM\\x.dat"), platform::kErrAlreadyExists);

  EXPECT_TRUE(platform::DirectoryExists("\\DIVEVAVOR\\ZELM"));
  EXPECT_FALSE(platform::FileExists("\\DIVEVAVOR\\ZELM"));
  EXPECT_TRUE(platform::FileExists("\\DIVEVAVOR\\ZELM\\x.dat"));
  EXPECT_FALSE(platform::DirectoryExists("\\DIVEVAVOR\\ZELM\\x.dat"));
  EXPECT_FALSE(platform::FileExists("\\DIVEVAVOR\\ZELM\\y.dat"));
  EXPECT_FALSE(platform::DirectoryExists("Q:\\"));
  EXPECT_TRUE(platform::DirectoryExists("D:\\"));

  // This fails only because x.dat is still inside; once X.DAT is deleted below, the same removal
  // succeeds.
  EXPECT_EQ(platform::RemoveDirectory("\\DIVEVAVOR\\ZELM"), 145u);  // not empty
  // A missing last component gives kErrFileNotFound and a missing parent gives kErrPathNotFound;
  // DeleteFile and CreateDirectory keep the same split.
  EXPECT_EQ(platform::RemoveDirectory("\\DIVEVAVOR\\TDB"), platform::kErrFileNotFound);
  EXPECT_EQ(platform::RemoveDirectory("\\NOTHERE\\TDB"), platform::kErrPathNotFound);
  // Deleting a folder as a file is refused with access denied, not reported as not found.
  EXPECT_EQ(platform::DeleteFile("\\DIVEVAVOR\\ZELM"), platform::kErrAccessDenied);  // a folder
  EXPECT_EQ(platform::DeleteFile("\\DIVEVAVOR\\ZELM\\y.dat"), platform::kErrFileNotFound);
  EXPECT_EQ(platform::DeleteFile("\\NOTHERE\\y.dat"), platform::kErrPathNotFound);
  EXPECT_EQ(platform::DeleteFile("\\DIVEVAVOR\\ZELM\\X.DAT"), 0u);
  EXPECT_EQ(platform::RemoveDirectory("\\DIVEVAVOR\\zelm"), 0u);
  EXPECT_FALSE(platform::DirectoryExists("\\DIVEVAVOR\\ZELM"));
}

// C and D are separate drives, so one name can be a folder on C and a plain file on D. A search
// with kAttrDirectory matches both kinds and reports the kind in rec.attr.
TEST_F(DirectoryTest, AFolderSearchAlsoFindsAPlainFileOfThatName) {
  ASSERT_EQ(platform::CreateDirectory("C:\\DIVEVAVOR"), 0u);
  ASSERT_EQ(WriteFile("D:\\DIVEVAVOR", "not a folder"), 0u);
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\DIVEVAVOR", platform::kAttrDirectory, rec), 0u);
  EXPECT_EQ(rec.name, "DIVEVAVOR");
  EXPECT_NE(rec.attr & platform::kAttrDirectory, 0u);
  FindClose(rec);
  ASSERT_EQ(FindFirst("D:\\DIVEVAVOR", platform::kAttrDirectory, rec), 0u);
  EXPECT_EQ(rec.attr & platform::kAttrDirectory, 0u);
  // 12 is the length of "not a folder".
  EXPECT_EQ(rec.size, 12u);
  FindClose(rec);
  // A file search passes folders over.
  EXPECT_EQ(FindFirst("C:\\DIVEVAVOR", 0, rec), platform::kErrFileNotFound);
  EXPECT_EQ(FindFirst("D:\\DIVEVAVOR", 0, rec), 0u);
  FindClose(rec);
}

TEST_F(DirectoryTest, HiddenEntriesOnlyWhenAskedFor) {
  // These entries are made straight on the host under drive C. Names that begin with a dot show up
  // only when kAttrHidden is asked for.
  ASSERT_TRUE(sb_.CreateHostFile('C', ".hidden", "h"));
  ASSERT_TRUE(sb_.CreateHostFolder('C', ".config"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "shown.txt", "s"));
  // These lists are compared unsorted, so they also expect this order.
  EXPECT_EQ(Search("C:\\*.*", platform::kAttrDirectory), std::vector<std::string>{"shown.txt"});
  EXPECT_EQ(Search("C:\\*.*", platform::kAttrDirectory | platform::kAttrHidden),
            (std::vector<std::string>{".config", ".hidden", "shown.txt"}));
}

// Wildcards ignore case, "?" stands for one character, and "*", "*.*" and "readme.*" all match
// "readme", which has no extension. The folder SUB.001 appears only with kAttrDirectory.
TEST_F(DirectoryTest, WildcardSearchesRunToNoMoreFiles) {
  ASSERT_EQ(platform::CreateDirectory("D:\\ZEROV-IZIRIDIV"), 0u);
  ASSERT_EQ(platform::CreateDirectory("D:\\ZEROV-IZIRIDIV\\SUB.001"), 0u);
  for (const char* name : {"QSI00001.001", "QSI00001.W01", "QSI00002.001", "readme"})
    ASSERT_EQ(WriteFile(std::string("D:\\ZEROV-IZIRIDIV\\") + name, name), 0u);
  struct Case {
    const char* pattern;
    uint32_t attr;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"*.001", 0, {"QSI00001.001", "QSI00002.001"}},
      {"*.001", platform::kAttrDirectory, {"QSI00001.001", "QSI00002.001", "SUB.001"}},
      {"qsi0000?.w01", 0, {"QSI00001.W01"}},
      {"*.*", 0, {"QSI00001.001", "QSI00001.W01", "QSI00002.001", "readme"}},
      {"readme.*", 0, {"readme"}},
      {"*", 0, {"QSI00001.001", "QSI00001.W01", "QSI00002.001", "readme"}},
  };
  for (const Case& c : cases) {
    uint32_t first = 0;
    std::vector<std::string> got =
        Search(std::string("D:\\ZEROV-IZIRIDIV\\") + c.pattern, c.attr, &first);
    std::sort(got.begin(), got.end());  // the order is the file system's
    EXPECT_EQ(got, c.names) << c.pattern;
  }
  uint32_t first = 0;
  // A pattern that matches nothing in an existing folder gives kErrFileNotFound, while a missing
  // folder gives kErrPathNotFound.
  Search("D:\\ZEROV-IZIRIDIV\\*.xyz", platform::kAttrDirectory, &first);
  EXPECT_EQ(first, platform::kErrFileNotFound);
  Search("D:\\NOTHERE\\*.*", platform::kAttrDirectory, &first);
  EXPECT_EQ(first, platform::kErrPathNotFound);
  SearchRec rec;
  ASSERT_EQ(FindFirst("D:\\ZEROV-IZIRIDIV\\QSI00001.W01", 0, rec), 0u);
  // After an exact name's single hit, every further FindNext keeps returning kErrNoMoreFiles.
  EXPECT_EQ(FindNext(rec), platform::kErrNoMoreFiles);
  EXPECT_EQ(FindNext(rec), platform::kErrNoMoreFiles);
  FindClose(rec);
}

TEST_F(DirectoryTest, LastWriteTimeAsLocalTime) {
  ASSERT_EQ(WriteFile("\\stamp.dat", "x"), 0u);
  ASSERT_EQ(platform::CreateDirectory("\\FOLDER"), 0u);
  platform::FileTime ft;
  EXPECT_EQ(platform::GetFileTime("\\nothing", ft), platform::kErrFileNotFound);
  // Text() writes day.month.year with two-digit fields and a 24-hour clock.
  EXPECT_EQ((platform::FileTime{2004, 3, 5, 14, 22, 6}.Text()), "05.03.2004 14:22:06");
  // The expected texts assume Central European time. Where the sandbox cannot set that zone, the
  // remaining checks are skipped.
  if (!sb_.UseCentralEuropeanTime()) GTEST_SKIP() << "the time zone cannot be fixed here";
  // Two moments in UTC, one in winter and one in summer time.
  struct Case {
    int64_t unix_seconds;
    const char* local;
  };
  // The last moment, 4354776000, is larger than 4294967296, so not even an unsigned 32-bit count
  // holds it.
  const Case cases[] = {
      {1078496526, "05.03.2004 15:22:06"},  // 14:22:06 UTC, CET (+1)
      {1090000000, "16.07.2004 19:46:40"},  // 17:46:40 UTC, CEST (+2)
      // Beyond 2038: seconds since 1970 no longer fit 32 bits.
      {2226073600, "16.07.2040 19:46:40"},
      {4354776000, "31.12.2107 13:00:00"},  // the last year a DOS date holds
  };
  for (const Case& c : cases) {
    // The same moment goes on a file and a folder, so both FindFirst's rec.time and GetFileTime on
    // a folder are checked against one text.
    ASSERT_TRUE(sb_.SetWriteTime('C', "stamp.dat", c.unix_seconds));
    ASSERT_TRUE(sb_.SetWriteTime('C', "FOLDER", c.unix_seconds));
    SearchRec rec;
    ASSERT_EQ(FindFirst("\\stamp.dat", 0, rec), 0u);
    EXPECT_EQ(rec.time.Text(), c.local);
    FindClose(rec);
    ASSERT_EQ(platform::GetFileTime("\\FOLDER", ft), 0u);
    EXPECT_EQ(ft.Text(), c.local);
  }
}

TEST_F(DirectoryTest, FreeSpace) {
  // An empty optional means the drive could not be queried, and a value is a byte count.
  const auto free_c = platform::GetDiskFreeSpace("C:\\");
  ASSERT_TRUE(free_c.has_value());
  EXPECT_GT(*free_c, 0u);
  // A bare lower-case letter with no colon or backslash is accepted as a drive.
  EXPECT_TRUE(platform::GetDiskFreeSpace("d").has_value());
  // UnmappedDrive yields a letter the sandbox has not mapped, so no figure can come back.
  EXPECT_FALSE(platform::GetDiskFreeSpace(std::string(1, sb_.UnmappedDrive()) + ":\\"));
}

}  // namespace
}  // namespace platform_test
