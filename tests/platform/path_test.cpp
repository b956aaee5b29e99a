// Paths: resolution against the current directory, names without regard to
// case, names with umlauts, host names the program cannot spell, changing
// the current directory.
#include <gtest/gtest.h>

#include "base/cp1252.h"
#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::GetCurrentDirectory;
using platform::ResolvePath;
using platform::SetCurrentDirectory;

class PathTest : public PlatformTest {};

// The case table is traced against C:\DIVEVAVOR as the current directory. "C:ZELM" takes C's
// current folder, while "D:xxx" lands at D's root because D's current folder was never changed.
// Names keep their case and only the drive letter is raised, as "c:/a/b" gives "C:\a\b".
TEST_F(PathTest, ResolvesAgainstTheCurrentDirectory) {
  // SetCurrentDirectory accepts only an existing folder, so the folder is made first.
  ASSERT_EQ(platform::CreateDirectory("C:\\DIVEVAVOR"), 0u);
  ASSERT_EQ(SetCurrentDirectory("C:\\DIVEVAVOR"), 0u);
  ASSERT_EQ(GetCurrentDirectory(), "C:\\DIVEVAVOR");
  struct Case {
    const char* path;
    const char* absolute;
  };
  const Case cases[] = {
      {"\\DIVEVAVOR\\ZELM\\stamm.dat", "C:\\DIVEVAVOR\\ZELM\\stamm.dat"},  // root-relative
      {"D:\\ZEROV-IZIRIDIV\\x.001", "D:\\ZEROV-IZIRIDIV\\x.001"},          // absolute
      {"ZELM\\stamm.dat", "C:\\DIVEVAVOR\\ZELM\\stamm.dat"},               // relative
      {"C:ZELM", "C:\\DIVEVAVOR\\ZELM"},  // drive-relative on the current drive
      {"D:xxx", "D:\\xxx"},               // drive-relative on another drive
      {"..\\TDB", "C:\\TDB"},
      {"\\A\\..\\..\\B", "C:\\B"},  // ".." stops at the root
      {"\\A\\.\\B\\", "C:\\A\\B"},
      {"c:/a/b", "C:\\a\\b"},
      {"d:", "D:\\"},
      {"C:", "C:\\DIVEVAVOR"},
      {"name. ", "C:\\DIVEVAVOR\\name"},  // trailing dots and blanks go
      {"\\*.001", "C:\\*.001"},           // wildcards in the last part
  };
  for (const Case& c : cases) {
    std::string abs;
    EXPECT_TRUE(ResolvePath(c.path, abs)) << c.path;
    EXPECT_EQ(abs, c.absolute) << c.path;
  }
  // Refused spellings: an empty path, a digit as drive, a UNC share, a wildcard in a part other
  // than the last, and a colon or bar inside a name.
  for (const char* bad : {"", "1:\\x", "\\\\server\\share", "\\A*\\B", "\\a:b", "\\a|b"}) {
    std::string abs;
    EXPECT_FALSE(ResolvePath(bad, abs)) << bad;
  }
}

// A file is written under one spelling and one current directory, then read back under an absolute
// spelling from C:\. A resolve that used the wrong drive or folder would read nothing.
TEST_F(PathTest, EachSpellingReachesTheSameFile) {
  ASSERT_EQ(platform::CreateDirectory("C:\\DIVEVAVOR"), 0u);
  ASSERT_EQ(platform::CreateDirectory("D:\\DIVEVAVOR"), 0u);
  struct Case {
    const char* current;  // current directory while the file is written
    const char* written;
    const char* read;  // an absolute spelling of the same file
  };
  const Case cases[] = {
      {"C:\\", "\\DIVEVAVOR\\a.dat", "C:\\DIVEVAVOR\\a.dat"},
      {"D:\\", "\\DIVEVAVOR\\b.dat", "D:\\DIVEVAVOR\\b.dat"},
      {"C:\\DIVEVAVOR", "D:c.dat", "D:\\c.dat"},
      {"D:\\DIVEVAVOR", "D:d.dat", "D:\\DIVEVAVOR\\d.dat"},
      {"D:\\DIVEVAVOR", "..\\e.dat", "D:\\e.dat"},
      {"C:\\", "c:/divevavor/F.DAT", "C:\\DIVEVAVOR\\f.dat"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetCurrentDirectory(c.current), 0u) << c.current;
    // The content is the spelling itself, so a failed read shows which write went astray.
    ASSERT_EQ(WriteFile(c.written, c.written), 0u) << c.written;
    ASSERT_EQ(SetCurrentDirectory("C:\\"), 0u);
    EXPECT_EQ(ReadFile(c.read), std::optional<std::string>(c.written)) << c.read;
  }
}

TEST_F(PathTest, NamesMatchWithoutRegardToCase) {
  ASSERT_EQ(platform::CreateDirectory("\\DIVEVAVOR"), 0u);
  // The lower-case spelling reaches the folder just made instead of making a second one.
  ASSERT_EQ(platform::CreateDirectory("\\divevavor\\ZELM"), 0u);
  ASSERT_EQ(WriteFile("\\DIVEVAVOR\\ZELM\\stamm.dat", "first"), 0u);
  EXPECT_EQ(ReadFile("\\divevavor\\zelm\\STAMM.DAT"), std::optional<std::string>("first"));
  // Writing under another spelling replaces the one file; its name stays.
  ASSERT_EQ(WriteFile("\\Divevavor\\Zelm\\Stamm.Dat", "second"), 0u);
  // The host holds one name in its first spelling, so the second write replaced the content, not
  // the name.
  EXPECT_EQ(sb_.HostNames('C', "DIVEVAVOR/ZELM"), std::vector<std::string>{"stamm.dat"});
  EXPECT_EQ(ReadFile("\\DIVEVAVOR\\ZELM\\stamm.dat"), std::optional<std::string>("second"));
  EXPECT_TRUE(platform::FileExists("\\DIVEVAVOR\\ZELM\\STAMM.DAT"));
  EXPECT_TRUE(platform::DirectoryExists("c:\\DiVeVaVoR"));
  platform::SearchRec rec;
  ASSERT_EQ(platform::FindFirst("\\DIVEVAVOR\\ZELM\\STAMM.*", 0, rec), 0u);
  // The listing reports the stored spelling, not the case of the pattern.
  EXPECT_EQ(rec.name, "stamm.dat");
  platform::FindClose(rec);
}

// _cp yields the program's CP1252 bytes. The host listing holds the same name in UTF-8.
TEST_F(PathTest, NamesWithUmlautsAreStoredAsUtf8) {
  const std::string name = "Ratgeber für Vereinsbuchführung.pdf"_cp;
  ASSERT_EQ(WriteFile("\\" + name, "pdf"), 0u);
  EXPECT_EQ(sb_.HostNames('C'), std::vector<std::string>{"Ratgeber für Vereinsbuchführung.pdf"});
  // Found again, also with the capital umlauts.
  EXPECT_EQ(ReadFile("\\" + std::string("RATGEBER FÜR VEREINSBUCHFÜHRUNG.PDF"_cp)),
            std::optional<std::string>("pdf"));
  // FindFirst hands back the CP1252 spelling, equal to the name written.
  platform::SearchRec rec;
  ASSERT_EQ(platform::FindFirst("C:\\*.pdf", 0, rec), 0u);
  EXPECT_EQ(rec.name, name);
  platform::FindClose(rec);
  // A folder with an umlaut is found under its capital-umlaut spelling as well.
  ASSERT_EQ(platform::CreateDirectory("\\Übersicht"_cp), 0u);
  EXPECT_TRUE(platform::DirectoryExists("\\ÜBERSICHT"_cp));
}

TEST_F(PathTest, HostNamesOutsideTheCodePageAreInvisible) {
  ASSERT_TRUE(sb_.CreateHostFile('C', "日本.txt", "x"));
  ASSERT_TRUE(sb_.CreateHostFolder('C', "Ελλάδα"));
  ASSERT_TRUE(sb_.CreateHostFile('C', "plain.txt", "y"));
  platform::SearchRec rec;
  // kAttrDirectory asks for folders too. The Greek folder is skipped for its name, not for its
  // kind.
  ASSERT_EQ(platform::FindFirst("C:\\*.*", platform::kAttrDirectory, rec), 0u);
  EXPECT_EQ(rec.name, "plain.txt");
  EXPECT_EQ(platform::FindNext(rec), platform::kErrNoMoreFiles);
  platform::FindClose(rec);
}

TEST_F(PathTest, CurrentDirectoryChangesOnlyToExistingFolders) {
  ASSERT_EQ(platform::CreateDirectory("D:\\MEDIUM"), 0u);
  ASSERT_EQ(WriteFile("D:\\MEDIUM\\file.txt", "x"), 0u);
  const std::string unmapped = std::string(1, sb_.UnmappedDrive()) + ":\\";
  // A drive without a mapping is refused, and the current directory stays C:\.
  EXPECT_NE(SetCurrentDirectory(unmapped), 0u);
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
  EXPECT_EQ(SetCurrentDirectory("D:\\"), 0u);
  EXPECT_EQ(GetCurrentDirectory(), "D:\\");
  EXPECT_EQ(SetCurrentDirectory("medium"), 0u);
  EXPECT_EQ(GetCurrentDirectory(), "D:\\medium");  // the spelling given
  EXPECT_EQ(SetCurrentDirectory("D:\\NOTHERE"), platform::kErrFileNotFound);
  // Either code is accepted for a file named as a folder. The current directory stays put either
  // way.
  const uint32_t on_file = SetCurrentDirectory("D:\\MEDIUM\\file.txt");
  EXPECT_TRUE(on_file == platform::kErrPathNotFound || on_file == 267u) << on_file;
  EXPECT_EQ(GetCurrentDirectory(), "D:\\medium");
  // The runtime's ChDir leaves the code in the pending I/O result.
  platform::DiscardIoResult();
  platform::ChDir(unmapped);
  // ChDir reports through the pending I/O result. Reading it clears the code, so the next good
  // ChDir reads back 0.
  EXPECT_NE(platform::IoResult(), 0u);
  platform::ChDir("C:\\");
  EXPECT_EQ(platform::IoResult(), 0u);
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
}

}  // namespace
}  // namespace platform_test
