// The files the program makes for itself (row files of the table viewer,
// temporaries, the installation log, the probe of the medium check) are
// made afresh: a link of their name is removed, or the name refused, and
// never written through. The same table on every backend, with the links
// each host can make.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/directories.h"
#include "platform/errors.h"
#include "platform/host_files.h"
#include "platform/typed_file.h"
#include "tests/platform/conformance.h"

namespace platform_test {
namespace {

using platform::IoResult;
using platform::TypedFile;

constexpr std::string_view kSet = "the club's set, whole";
constexpr std::string_view kCash = "the cash book";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

enum class Link { kSymbolic, kHard, kSymbolicToNothing };

class OwnFilesTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ASSERT_TRUE(sb_.CreateHostFolder('C', "DIVEVAVOR/ZELM"));
    ASSERT_TRUE(sb_.CreateHostFolder('C', "ZEROV-IZIRIDIV"));
  }

  // Puts the club's files in place and a link of the kind at name (UTF-8,
  // below C:\); false where the host cannot make such a link.
  bool Prepare(Link kind, const std::string& name) {
    EXPECT_TRUE(sb_.CreateHostFile('C', "ZEROV-IZIRIDIV/URT00001.001", kSet));
    EXPECT_TRUE(sb_.CreateHostFile('C', "DIVEVAVOR/ZELM/KASSE.DAT", kCash));
    switch (kind) {
      case Link::kSymbolic:
        return sb_.MakeSymbolicLink('C', name, "ZEROV-IZIRIDIV/URT00001.001");
      case Link::kHard:
        return sb_.MakeHardLink('C', name, "DIVEVAVOR/ZELM/KASSE.DAT");
      case Link::kSymbolicToNothing:
        return sb_.MakeSymbolicLink('C', name, "ZEROV-IZIRIDIV/nothing");
    }
    return false;
  }

  // The club's files as they were, and nothing made where a link led nowhere.
  void ExpectClubFilesUntouched() {
    EXPECT_EQ(ReadFile("C:\\ZEROV-IZIRIDIV\\URT00001.001"), std::optional<std::string>(kSet));
    EXPECT_EQ(ReadFile("C:\\DIVEVAVOR\\ZELM\\KASSE.DAT"), std::optional<std::string>(kCash));
    EXPECT_FALSE(platform::FileExists("C:\\ZEROV-IZIRIDIV\\nothing"));
  }

  // The name holds a plain file of its own now (no link, one name).
  void ExpectOwnFile(const std::string& name) {
    EXPECT_FALSE(sb_.IsSymbolicLink('C', name)) << name;
    EXPECT_EQ(sb_.LinkCount('C', name), 1u) << name;
  }

  // The table for one kind of link.
  void Run(Link kind) {
    struct Case {
      const char* what;
      std::string name;  // UTF-8 below C:\ ('/' between parts)
      std::function<void(const std::string& program_name)> make;
      // What the name holds afterwards; nullopt: the link stays as it was.
      std::optional<std::string> content;
    };
    const std::string row(177, 'r');
    const Case cases[] = {
        {"a row file of the table viewer (rewritten)", "DIVEVAVOR/bbb1",
         [&](const std::string& name) {
           TypedFile f;
           f.Assign(name);
           f.Rewrite(177);
           f.Write(row.data());
           f.Close();
           EXPECT_EQ(IoResult(), 0u);
         },
         row},
        {"a temporary (rewritten)", "DIVEVAVOR/ZELM/STAMM.DAT.$$$",
         [&](const std::string& name) {
           TypedFile f;
           f.Assign(name);
           f.Rewrite(1);
           f.BlockWrite("new", 3);
           f.Close();
           EXPECT_EQ(IoResult(), 0u);
         },
         "new"},
        {"the installation log (appended)", "DIVEVAVOR/SETUP.LOG",
         [&](const std::string& name) {
           std::string host;
           ASSERT_TRUE(platform::HostFileName(name, host));
           EXPECT_TRUE(platform::AppendToHostFile(host, kBom, "line\r\n"));
         },
         std::string(kBom) + "line\r\n"},
        {"the probe of the medium check (made exclusively)", "xxx",
         [&](const std::string& name) {
           TypedFile f;
           f.Assign(name);
           f.RewriteNew(128);
           EXPECT_EQ(IoResult(), platform::kErrFileExists);
           EXPECT_FALSE(f.IsOpen());
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      if (!Prepare(kind, c.name)) GTEST_SKIP() << "the host cannot make this link here";
      std::string program_name = "C:\\" + c.name;
      for (char& ch : program_name)
        if (ch == '/') ch = '\\';
      c.make(program_name);
      ExpectClubFilesUntouched();
      if (c.content) {
        ExpectOwnFile(c.name);
        EXPECT_EQ(ReadFile(program_name), c.content);
      } else if (kind == Link::kHard) {
        EXPECT_EQ(sb_.LinkCount('C', c.name), 2u);
      } else {
        EXPECT_TRUE(sb_.IsSymbolicLink('C', c.name));
      }
      // Removing the name removes the link or the program's file, never
      // what a link led to.
      (void)platform::DeleteFile(program_name);
      ExpectClubFilesUntouched();
    }
  }
};

TEST_F(OwnFilesTest, AHardLinkOfTheNameIsReplacedNeverWrittenThrough) {
  Run(Link::kHard);
}

TEST_F(OwnFilesTest, ASymbolicLinkOfTheNameIsReplacedNeverWrittenThrough) {
  Run(Link::kSymbolic);
}

TEST_F(OwnFilesTest, ASymbolicLinkThatLeadsNowhereIsReplacedNothingMadeWhereItLed) {
  Run(Link::kSymbolicToNothing);
}

// The probe is made only where nothing of the name is; a plain file of the
// user's keeps its content, and a file rewritten is emptied as before.
TEST_F(OwnFilesTest, TheProbeIsMadeOnlyWhereTheNameIsFreeAndRewriteEmptiesAPlainFile) {
  ASSERT_TRUE(sb_.CreateHostFile('C', "xxx", "notes of the treasurer"));
  TypedFile f;
  f.Assign("C:xxx");
  f.RewriteNew(128);
  EXPECT_EQ(IoResult(), platform::kErrFileExists);
  EXPECT_EQ(ReadFile("C:\\xxx"), std::optional<std::string>("notes of the treasurer"));
  ASSERT_TRUE(sb_.CreateHostFolder('C', "folder"));
  f.Assign("C:\\folder");
  f.RewriteNew(128);
  EXPECT_NE(IoResult(), 0u);
  EXPECT_TRUE(platform::DirectoryExists("C:\\folder"));

  f.Assign("C:xxx1");
  f.RewriteNew(128);
  EXPECT_EQ(IoResult(), 0u);
  f.Close();
  EXPECT_EQ(ReadFile("C:\\xxx1"), std::optional<std::string>(""));

  ASSERT_TRUE(sb_.CreateHostFile('C', "DIVEVAVOR/bbb2", "old rows"));
  f.Assign("C:\\DIVEVAVOR\\bbb2");
  f.Rewrite(177);
  EXPECT_EQ(IoResult(), 0u);
  f.Close();
  EXPECT_EQ(ReadFile("C:\\DIVEVAVOR\\bbb2"), std::optional<std::string>(""));
  ExpectOwnFile("DIVEVAVOR/bbb2");
}

}  // namespace
}  // namespace platform_test
