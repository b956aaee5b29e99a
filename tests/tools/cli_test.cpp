// The command-line tools as a medium maker runs them: exit codes, messages on
// stderr, and no output file touched when a run is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "formats/journal_check.h"
#include "tests/tools/tool_test_util.h"
#include "tools/lib/backup_tool.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/journal_gen.h"
#include "tools/lib/package_tool.h"

namespace {

using tools::CatalogText;
using tools_test::Entries;
using tools_test::ReadAll;
using tools_test::RunTool;
using tools_test::TempDir;
using tools_test::WriteAll;
namespace fs = std::filesystem;

class CatalogCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = tools_test::ToolPath("catalog");
    if (tool_.empty()) GTEST_SKIP() << "quartol-catalog not built (QUARTOL_BUILD_DIR unset)";
  }
  std::string tool_;
};

class PackCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = tools_test::ToolPath("pack");
    if (tool_.empty()) GTEST_SKIP() << "quartol-pack not built (QUARTOL_BUILD_DIR unset)";
  }
  std::string tool_;
};

std::string PlaceholderSource() {
  return tools::FormatCatalogSource(tools::PlaceholderCatalog());
}

TEST_F(CatalogCli, RefusalsLeaveTheOldOutputUntouched) {
  std::string many = PlaceholderSource();
  for (int i = 0; i < 5001; ++i) many += "K " + std::to_string(100 + i) + " \"k\"\n";
  std::string no_help = PlaceholderSource();
  no_help.erase(no_help.find("T 9608 \"T9608\"\n"), 15);
  std::string no_k = PlaceholderSource();
  no_k.erase(no_k.find("K 1 \"K1\"\n"), 9);
  struct Case {
    const char* name;
    std::string source;
    const char* message;
  };
  const Case cases[] = {
      {"text of 91 characters", PlaceholderSource() + "I 5 \"" + std::string(91, 'x') + "\"\n",
       "line 83: error: I 5: the text has 91 characters; a record holds at most 90"},
      {"character outside the code page", PlaceholderSource() + "I 5 \"Pfeil →\"\n",
       "line 83: error: character U+2192"},
      {"kind without group", PlaceholderSource() + "Q 5 \"x\"\n", "kind letter 'Q' has no group"},
      {"more than 5000 records", many, "5075 records; the program indexes at most 5000"},
      {"missing required number", no_help, "required text T 9608 is missing"},
      {"no K group", no_k, "no K record"},
      {"syntax", PlaceholderSource() + "E 1 kein Text\n", "expected the text in double quotes"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    WriteAll(tmp / "src.txt", c.source);
    WriteAll(tmp / "text.txt", "OLD");
    const auto r =
        RunTool(tool_, {"compile", (tmp / "src.txt").string(), (tmp / "text.txt").string()});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find("not written"), std::string::npos) << c.name;
    EXPECT_EQ(ReadAll(tmp / "text.txt"), "OLD") << c.name;
    EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"src.txt", "text.txt"})) << c.name;
  }
}

TEST_F(CatalogCli, CompileWarnsOnDuplicatesAndReplacesTheOutput) {
  TempDir tmp;
  WriteAll(tmp / "src.txt", PlaceholderSource() + "T 9603 \"noch einmal\"\n");
  WriteAll(tmp / "text.txt", "OLD");
  const auto r =
      RunTool(tool_, {"compile", (tmp / "src.txt").string(), (tmp / "text.txt").string()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("line 83: warning: T 9603 appears again (first at line 66)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadAll(tmp / "text.txt"), tools::CompileCatalogSource(ReadAll(tmp / "src.txt")).bytes);
  EXPECT_EQ(Entries(tmp.path()), (std::vector<std::string>{"src.txt", "text.txt"}));
}

TEST_F(CatalogCli, DecompileAndListRoundTripThroughFiles) {
  TempDir tmp;
  WriteAll(tmp / "de.txt", std::string(tools::GermanCatalogSource()));
  ASSERT_EQ(RunTool(tool_, {"compile", (tmp / "de.txt").string(), (tmp / "a.txt").string()}).code,
            0);
  const auto to_stdout = RunTool(tool_, {"decompile", (tmp / "a.txt").string()});
  EXPECT_EQ(to_stdout.code, 0);
  EXPECT_EQ(to_stdout.err, "");
  ASSERT_EQ(RunTool(tool_, {"decompile", (tmp / "a.txt").string(), (tmp / "a.src").string()}).code,
            0);
  EXPECT_EQ(ReadAll(tmp / "a.src"), to_stdout.out);
  ASSERT_EQ(RunTool(tool_, {"compile", (tmp / "a.src").string(), (tmp / "b.txt").string()}).code,
            0);
  EXPECT_EQ(ReadAll(tmp / "b.txt"), ReadAll(tmp / "a.txt"));
  EXPECT_EQ(RunTool(tool_, {"decompile", (tmp / "b.txt").string(), "-"}).out, to_stdout.out);

  const auto list = RunTool(tool_, {"list", (tmp / "a.txt").string()});
  EXPECT_EQ(list.code, 0);
  EXPECT_NE(list.out.find("7 groups"), std::string::npos);
  EXPECT_NE(list.out.find("\"Vielen Dank, dass Sie QUARTOL verwenden!\""), std::string::npos);
}

TEST_F(CatalogCli, UsageAndMissingFiles) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {{}, 2, "missing command"},
      {{"compile", "only-one"}, 2, "compile needs SOURCE and TEXT.TXT"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"list"}, 2, "list needs TEXT.TXT"},
      {{"compile", "/nonexistent/src.txt", "/tmp/x.txt"}, 1, "cannot open"},
      {{"list", "/nonexistent/text.txt"}, 1, "cannot open"},
  };
  for (const Case& c : cases) {
    const auto r = RunTool(tool_, c.args);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const auto help = RunTool(tool_, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: quartol-catalog compile"), std::string::npos);

  TempDir tmp;
  WriteAll(tmp / "src.txt", PlaceholderSource());
  const auto r =
      RunTool(tool_, {"compile", (tmp / "src.txt").string(), (tmp / "no" / "text.txt").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(tmp / "no"));
}

TEST_F(PackCli, RefusalsWriteNoPackage) {
  TempDir tmp;
  WriteAll(tmp / "f.txt", "content");
  const fs::path many = tmp / "many";
  for (int i = 0; i < 31; ++i) WriteAll(many / ("F" + std::to_string(i)), "x");
  // A sparse file one byte longer than 65535 full blocks; it is never read.
  {
    std::ofstream(tmp / "huge.bin").put('\0');
    fs::resize_file(tmp / "huge.bin", 65535ull * 16384 + 1);
  }
  WriteAll(tmp / "bad-list.txt", "# list\nf.txt \\DIVEVAVOR\\F.TXT\n");
  const std::string f = (tmp / "f.txt").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"31 entries", {"--from-folder", many.string()}, "31 entries; a package holds at most 30"},
      {"name of 61 characters", {f + "=\\DIVEVAVOR\\" + std::string(50, 'n')}, "at most 60"},
      {"name outside CP1252", {f + "=\\DIVEVAVOR\\Ω.txt"}, "outside code page 1252"},
      {"more than 65535 blocks",
       {(tmp / "huge.bin").string() + "=\\DIVEVAVOR\\HUGE.BIN"},
       "more than 65535 blocks"},
      {"name leaving the folder",
       {f + "=\\DIVEVAVOR\\..\\AUTOEXEC.BAT"},
       "outside the installation folder"},
      {"drive letter", {f + "=C:\\AUTOEXEC.BAT"}, "drive letters"},
      {"target named twice",
       {f + "=\\DIVEVAVOR\\A.TXT", f + "=\\divevavor\\a.txt"},
       "already the target of entry 1"},
      {"missing host file", {(tmp / "gone.txt").string() + "=\\DIVEVAVOR\\GONE.TXT"}, "gone.txt"},
      {"host file is a device",
       {"/dev/zero=\\DIVEVAVOR\\ZERO.BIN"},
       "is a device, not a plain file"},
      {"missing folder", {"--from-folder", (tmp / "nofolder").string()}, "no such folder"},
      {"bad list line",
       {"--list", (tmp / "bad-list.txt").string()},
       "line 2: error: expected HOSTFILE=TARGETNAME"},
  };
  const tools::PackageBytes old = tools::BuildPackageBytes({{"\\OLD", "old", std::nullopt}});
  for (const Case& c : cases) {
    const fs::path out = tmp / "out";
    fs::remove_all(out);
    fs::create_directories(out);
    std::string error;
    ASSERT_TRUE(tools::WritePackageFiles(out, old, &error));
    std::vector<std::string> args = {"build", "--out", out.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = RunTool(tool_, args);
    EXPECT_EQ(r.code, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(ReadAll(out / "q_uartD.000"), old.directory) << c.name;
    EXPECT_EQ(ReadAll(out / "q_uartD.dat"), old.data) << c.name;
    EXPECT_EQ(Entries(out), (std::vector<std::string>{"q_uartD.000", "q_uartD.dat"})) << c.name;
  }
}

TEST_F(PackCli, BuildListVerifyExtractRoundTrip) {
  TempDir tmp;
  const std::string catalog = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  WriteAll(tmp / "text.txt", catalog);
  WriteAll(tmp / "prog" / "QUARTOL.EXE", std::string(50000, 'E'));
  WriteAll(tmp / "prog" / "BILDER" / "Logo für Sie.jpg", "jpg");
  WriteAll(tmp / "extra" / "doc.pdf", "%PDF");
  WriteAll(tmp / "pairs.txt",
           "# host = target\n\nextra/doc.pdf = \\DIVEVAVOR\\Ratgeber für Vereine.pdf\r\n");
  WriteAll(tmp / "empty.txt", "");
  const fs::path pkg = tmp / "medium";
  const auto build =
      RunTool(tool_, {"build", "--out", pkg.string(), "--catalog", (tmp / "text.txt").string(),
                      "--from-folder", (tmp / "prog").string(), "--prefix", "\\DIVEVAVOR", "--list",
                      (tmp / "pairs.txt").string(),
                      (tmp / "empty.txt").string() + "=\\DIVEVAVOR\\SPOOL\\LEER.TXT"});
  ASSERT_EQ(build.code, 0) << build.err;
  EXPECT_EQ(build.err, "");

  const auto list = RunTool(tool_, {"list", pkg.string()});
  EXPECT_EQ(list.code, 0) << list.err;
  const std::string expected_order[] = {
      "\\DIVEVAVOR\\TDB\\text.txt", "\\DIVEVAVOR\\BILDER\\Logo für Sie.jpg",
      "\\DIVEVAVOR\\QUARTOL.EXE", "\\DIVEVAVOR\\Ratgeber für Vereine.pdf",
      "\\DIVEVAVOR\\SPOOL\\LEER.TXT"};
  size_t at = 0;
  for (const std::string& name : expected_order) {
    const size_t next = list.out.find(name, at);
    EXPECT_NE(next, std::string::npos) << name << "\n" << list.out;
    at = next;
  }
  EXPECT_NE(list.out.find("    3       4       50000  \\DIVEVAVOR\\QUARTOL.EXE"), std::string::npos)
      << list.out;

  const auto verify = RunTool(tool_, {"verify", pkg.string()});
  EXPECT_EQ(verify.code, 0) << verify.err;
  EXPECT_NE(verify.out.find("ok, 5 files"), std::string::npos);

  const auto extract = RunTool(tool_, {"extract", pkg.string(), (tmp / "x").string()});
  ASSERT_EQ(extract.code, 0) << extract.err;
  const fs::path root = tmp / "x" / "DIVEVAVOR";
  EXPECT_EQ(ReadAll(root / "TDB" / "text.txt"), catalog);
  EXPECT_EQ(ReadAll(root / "QUARTOL.EXE"), std::string(50000, 'E'));
  EXPECT_EQ(ReadAll(root / fs::path(u8"BILDER/Logo für Sie.jpg")), "jpg");
  EXPECT_EQ(ReadAll(root / fs::path(u8"Ratgeber für Vereine.pdf")), "%PDF");
  EXPECT_TRUE(fs::exists(root / "SPOOL" / "LEER.TXT"));
  EXPECT_EQ(fs::file_size(root / "SPOOL" / "LEER.TXT"), 0u);

  // A damaged data file is found by verify and list, and extract refuses it.
  WriteAll(pkg / "q_uartD.dat", ReadAll(pkg / "q_uartD.dat") + "!");
  const auto bad = RunTool(tool_, {"verify", pkg.string()});
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.err.find("1 bytes after the last block"), std::string::npos) << bad.err;
  EXPECT_EQ(RunTool(tool_, {"list", pkg.string()}).code, 1);
  EXPECT_EQ(RunTool(tool_, {"extract", pkg.string(), (tmp / "y").string()}).code, 1);
  EXPECT_FALSE(fs::exists(tmp / "y"));
}

TEST_F(PackCli, CatalogNamedInAListIsMovedFirst) {
  TempDir tmp;
  WriteAll(tmp / "a", "a");
  WriteAll(tmp / "t", "t");
  const auto r = RunTool(
      tool_, {"build", "--out", (tmp / "p").string(), (tmp / "a").string() + "=\\DIVEVAVOR\\A",
              (tmp / "t").string() + "=\\DIVEVAVOR\\TDB\\TEXT.TXT"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("moved to position 1"), std::string::npos) << r.err;
  const tools::PackageContents c =
      tools::ReadPackage(ReadAll(tmp / "p" / "q_uartD.000"), ReadAll(tmp / "p" / "q_uartD.dat"));
  ASSERT_EQ(c.items.size(), 2u);
  EXPECT_EQ(c.items[0].name, "\\DIVEVAVOR\\TDB\\TEXT.TXT");
}

TEST_F(PackCli, ExtractRefusesNamesThatLeaveTheFolder) {
  TempDir tmp;
  const fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  std::string error;
  ASSERT_TRUE(tools::WritePackageFiles(
      pkg,
      tools::BuildPackageBytes({{"\\DIVEVAVOR\\TDB\\text.txt", "ok", std::nullopt},
                                {"\\DIVEVAVOR\\..\\..\\escaped.txt", "boom", std::nullopt}}),
      &error));
  const auto r = RunTool(tool_, {"extract", pkg.string(), (tmp / "out").string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("nothing is extracted"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(tmp / "out"));
  EXPECT_FALSE(fs::exists(tmp / "escaped.txt"));
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escaped.txt"));
  // verify refuses the package, as the installer does.
  const auto v = RunTool(tool_, {"verify", pkg.string()});
  EXPECT_EQ(v.code, 1);
  EXPECT_NE(v.err.find("the installer refuses the package"), std::string::npos) << v.err;
}

TEST_F(PackCli, Usage) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "missing command"},
      {{"build", "x=\\A"}, "build needs --out DIR"},
      {{"build", "--out", "/tmp/nothing"}, "needs something to pack"},
      {{"build", "--out"}, "needs a value"},
      {{"build", "--out", "d", "--bogus", "v"}, "unknown option"},
      {{"extract", "only-dir"}, "extract needs DIR and OUTFOLDER"},
      {{"verify"}, "verify needs DIR"},
      {{"build", "--out", "d", "--prefix", "\\X", "f=\\A"}, "--prefix belongs to --from-folder"},
  };
  for (const Case& c : cases) {
    const auto r = RunTool(tool_, c.args);
    EXPECT_EQ(r.code, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists("/tmp/nothing"));
  const auto help = RunTool(tool_, {"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("usage: quartol-pack build"), std::string::npos);
}

}  // namespace

namespace {

using tools_test::RunToolBesideFifo;

bool RefusedAsNotAFile(const std::string& err) {
  return err.find("not a plain file") != std::string::npos ||
         err.find("is a folder, not a file") != std::string::npos;
}

// A FIFO, a device and a folder where a file belongs: refused before any
// read, so the tools neither wait for a writer nor read without end.
TEST_F(CatalogCli, RefusesWhatIsNotAPlainFile) {
  TempDir tmp;
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  fs::create_directories(tmp / "folder");
  const std::string inputs[] = {"/dev/zero", (tmp / "fifo").string(), (tmp / "folder").string()};
  for (const char* command : {"list", "decompile"}) {
    for (const std::string& input : inputs) {
      const auto r = RunToolBesideFifo(tool_, {command, input}, tmp / "fifo");
      EXPECT_EQ(r.code, 1) << command << " " << input;
      EXPECT_TRUE(RefusedAsNotAFile(r.err)) << command << " " << input << "\n" << r.err;
      EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
    }
  }
}

TEST_F(PackCli, RefusesWhatIsNotAPlainFile) {
  TempDir tmp;
  const tools::PackageBytes good =
      tools::BuildPackageBytes({{std::string(tools::kCatalogTarget), "catalog", std::nullopt}});
  ASSERT_TRUE(good.ok());
  struct Case {
    const char* what;
    const char* file;  // q_uartD.000 or q_uartD.dat
    const char* kind;  // zero, fifo, folder
  };
  const Case cases[] = {
      {"directory is /dev/zero", "q_uartD.000", "zero"},
      {"directory is a FIFO", "q_uartD.000", "fifo"},
      {"directory is a folder", "q_uartD.000", "folder"},
      {"data is /dev/zero", "q_uartD.dat", "zero"},
      {"data is a FIFO", "q_uartD.dat", "fifo"},
      {"data is a folder", "q_uartD.dat", "folder"},
  };
  for (const Case& c : cases) {
    const fs::path pkg = tmp / c.what;
    fs::create_directories(pkg);
    WriteAll(pkg / "q_uartD.000", good.directory);
    WriteAll(pkg / "q_uartD.dat", good.data);
    const fs::path odd = pkg / c.file;
    fs::remove(odd);
    const std::string kind = c.kind;
    if (kind == "zero") fs::create_symlink("/dev/zero", odd);
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    }
    if (kind == "folder") fs::create_directories(odd);
    const fs::path out = tmp / "out";
    for (const char* command : {"list", "verify", "extract"}) {
      std::vector<std::string> args = {command, pkg.string()};
      if (std::string(command) == "extract") args.push_back(out.string());
      const auto r = RunToolBesideFifo(tool_, args, kind == "fifo" ? odd : tmp / "none");
      EXPECT_EQ(r.code, 1) << c.what << ": " << command;
      EXPECT_TRUE(RefusedAsNotAFile(r.err)) << c.what << ": " << command << "\n" << r.err;
      EXPECT_FALSE(fs::exists(out)) << c.what;
    }
  }
}

TEST_F(CatalogCli, ListEndsWithOneWhenTheProgramWouldFailOnTheCatalog) {
  std::vector<CatalogText> six;
  for (const CatalogText& t : tools::PlaceholderCatalog())
    if (t.kind != 'K') six.push_back(t);
  // I 9601 stored inside the T group: the program looks for it only among
  // the I records and never finds it.
  std::vector<CatalogText> late;
  for (const CatalogText& t : tools::PlaceholderCatalog()) {
    if (t.kind == 'I' && t.number == 9601) continue;
    late.push_back(t);
    if (t.kind == 'T' && t.number == 55) late.push_back({'I', 9601, "I9601 $$$", "", 0});
  }
  const std::string good = tools::BuildCatalogBytes(tools::PlaceholderCatalog());
  struct Case {
    const char* name;
    std::string bytes;
    int code;
    const char* finding;
  };
  const Case cases[] = {
      {"sound catalog", good, 0, "No findings."},
      {"six groups", tools::BuildCatalogBytes(six), 1, "finds 6 groups"},
      {"required text in a later group", tools::BuildCatalogBytes(late), 1,
       "required text I 9601 (too little free disk space at start-up (megabytes)) lies where "
       "the program cannot find it"},
      {"trailing partial record", good + std::string(40, 'x'), 0,
       "note: the file ends with 40 bytes that do not make a whole 94-byte record; the program "
       "ignores them"},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    WriteAll(tmp / "text.txt", c.bytes);
    const auto r = RunTool(tool_, {"list", (tmp / "text.txt").string()});
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
    EXPECT_NE(r.out.find(c.finding), std::string::npos) << c.name << "\n" << r.out;
    if (c.code == 1) {
      EXPECT_NE(r.err.find("refuses"), std::string::npos) << c.name << r.err;
    }
  }
}

// One name used as a file and as a folder: build and verify refuse the
// package, and extract refuses it before it changes anything.
TEST_F(PackCli, TargetsUsedAsFileAndFolderAreRefused) {
  TempDir tmp;
  WriteAll(tmp / "f", "new");
  const std::string f = (tmp / "f").string();
  struct Case {
    const char* name;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"file and folder below it", {"\\DIVEVAVOR\\f1", "\\DIVEVAVOR\\f1\\x"}},
      {"folder first, then the file", {"\\DIVEVAVOR\\f1\\x", "\\DIVEVAVOR\\F1"}},
      {"installation folder as a file", {"\\DIVEVAVOR", "\\DIVEVAVOR\\f1"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"build", "--out", (tmp / "built").string()};
    std::vector<tools::PackageFile> files = {
        {std::string(tools::kCatalogTarget), "catalog", std::nullopt}};
    for (const std::string& t : c.targets) {
      args.push_back(f + "=" + t);
      files.push_back({t, "new", std::nullopt});
    }
    const auto build = RunTool(tool_, args);
    EXPECT_EQ(build.code, 1) << c.name;
    EXPECT_NE(build.err.find("which is a file"), std::string::npos) << c.name << build.err;
    EXPECT_FALSE(fs::exists(tmp / "built" / "q_uartD.000")) << c.name;

    const fs::path pkg = tmp / "pkg";
    fs::create_directories(pkg);
    std::string error;
    ASSERT_TRUE(tools::WritePackageFiles(pkg, tools::BuildPackageBytes(files), &error));
    const auto verify = RunTool(tool_, {"verify", pkg.string()});
    EXPECT_EQ(verify.code, 1) << c.name;
    EXPECT_NE(verify.err.find("which is a file"), std::string::npos) << c.name << verify.err;

    const fs::path out = tmp / "out";
    fs::remove_all(out);
    WriteAll(out / "DIVEVAVOR" / "TDB" / "text.txt", "old");
    const auto extract = RunTool(tool_, {"extract", pkg.string(), out.string()});
    EXPECT_EQ(extract.code, 1) << c.name;
    EXPECT_EQ(tools_test::Tree(out),
              (std::vector<std::pair<std::string, std::string>>{{"DIVEVAVOR/TDB/text.txt", "old"}}))
        << c.name;
  }
}

TEST_F(PackCli, ExtractChecksTheOutputFolderBeforeWriting) {
  TempDir tmp;
  const fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  std::string error;
  ASSERT_TRUE(tools::WritePackageFiles(
      pkg,
      tools::BuildPackageBytes({{std::string(tools::kCatalogTarget), "catalog", std::nullopt},
                                {"\\DIVEVAVOR\\B\\c.txt", "c", std::nullopt},
                                {"\\DIVEVAVOR\\D.TXT", "d", std::nullopt}}),
      &error));
  struct Case {
    const char* name;
    std::string in_the_way;  // relative to out: made as a file, or as a folder when ending in /
  };
  const Case cases[] = {
      {"a file where a folder is needed", "DIVEVAVOR/B"},
      {"a folder where a file is written", "DIVEVAVOR/D.TXT/"},
  };
  for (const Case& c : cases) {
    const fs::path out = tmp / "out";
    fs::remove_all(out);
    WriteAll(out / "DIVEVAVOR" / "TDB" / "text.txt", "old");
    if (c.in_the_way.back() == '/')
      fs::create_directories(out / c.in_the_way);
    else
      WriteAll(out / c.in_the_way, "mine");
    const auto before = tools_test::Tree(out);
    const auto r = RunTool(tool_, {"extract", pkg.string(), out.string()});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.err.find("nothing is extracted"), std::string::npos) << c.name << r.err;
    EXPECT_EQ(tools_test::Tree(out), before) << c.name;
  }
}

TEST_F(PackCli, TargetsInTheDataFolderAreRefused) {
  // A package never replaces the club's data: build refuses it and writes
  // nothing, verify refuses one made some other way.
  TempDir tmp;
  WriteAll(tmp / "text.txt", tools::BuildCatalogBytes(tools::PlaceholderCatalog()));
  WriteAll(tmp / "f", "data");
  const fs::path pkg = tmp / "pkg";
  const auto build =
      RunTool(tool_, {"build", "--out", pkg.string(), "--catalog", (tmp / "text.txt").string(),
                      (tmp / "f").string() + "=\\DIVEVAVOR\\ZELM\\stamm.dat",
                      (tmp / "f").string() + "=\\DIVEVAVOR\\zelm\\NOTIZ.TXT",
                      (tmp / "f").string() + "=\\DIVEVAVOR\\ZELMX\\stamm.dat"});
  EXPECT_EQ(build.code, 1) << build.err;
  EXPECT_FALSE(fs::exists(pkg / "q_uartD.000"));
  EXPECT_NE(build.err.find("entry 2: error: \"\\DIVEVAVOR\\ZELM\\stamm.dat\": the name aims at "
                           "the club's data folder"),
            std::string::npos)
      << build.err;
  EXPECT_NE(build.err.find("entry 3: error: \"\\DIVEVAVOR\\zelm\\NOTIZ.TXT\": the name aims at "
                           "the club's data folder"),
            std::string::npos)
      << build.err;
  EXPECT_EQ(build.err.find("entry 4"), std::string::npos) << build.err;

  const tools::PackageBytes bytes = tools::BuildPackageBytes(
      {{std::string(tools::kCatalogTarget), tools::BuildCatalogBytes(tools::PlaceholderCatalog()),
        std::nullopt},
       {"\\DIVEVAVOR\\ss.dat", "state", std::nullopt}});
  std::string error;
  fs::create_directories(pkg);
  ASSERT_TRUE(tools::WritePackageFiles(pkg, bytes, &error)) << error;
  const auto verify = RunTool(tool_, {"verify", pkg.string()});
  EXPECT_EQ(verify.code, 1) << verify.err;
  EXPECT_NE(verify.err.find("the installer's own file \\DIVEVAVOR\\ss.dat"), std::string::npos)
      << verify.err;
}

}  // namespace

namespace {

class MkdataCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = tools_test::ToolPath("mkdata");
    if (tool_.empty()) GTEST_SKIP() << "quartol-mkdata not built (QUARTOL_BUILD_DIR unset)";
  }
  std::string tool_;
};

// Every number of its range is taken, also where long has only 32 bits (the
// highest seed does not fit one), and nothing is written for one outside it.
TEST_F(MkdataCli, NumbersAtTheEndsOfTheirRanges) {
  struct Case {
    const char* option;
    const char* value;
    int code;
  };
  const Case cases[] = {
      {"--seed", "0", 0},          {"--seed", "4294967295", 0}, {"--seed", "4294967296", 2},
      {"--seed", "-1", 2},         {"--accounts", "65535", 0},  {"--accounts", "65536", 2},
      {"--bookings", "600001", 2},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path out = dir.path() / "data";
    std::vector<std::string> args = {"--out", out.string(), c.option, c.value};
    if (std::string(c.option) != "--bookings") args.insert(args.end(), {"--bookings", "0"});
    const auto r = RunTool(tool_, args);
    EXPECT_EQ(r.code, c.code) << c.option << " " << c.value << ": " << r.err;
    EXPECT_EQ(fs::exists(out), c.code == 0) << c.option << " " << c.value;
    if (c.code == 2) {
      EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    }
  }
}

// A small fill with many bookings would need an index deeper than seven
// levels, which no reader follows: refused; at the fill that fits, written,
// and every index is well-formed.
TEST_F(MkdataCli, PageFillThatWouldNeedMoreThanSevenLevelsIsRefused) {
  EXPECT_EQ(tools::MinimumPageFill(2186), 2);  // 3^7 - 1 keys fit a fill of 2
  EXPECT_EQ(tools::MinimumPageFill(2187), 3);
  struct Case {
    const char* fill;
    const char* bookings;
    int code;
  };
  const Case cases[] = {{"2", "2186", 0}, {"2", "2187", 2}, {"3", "2187", 0}};
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path out = dir.path() / "data";
    const auto r = RunTool(tool_, {"--out", out.string(), "--page-fill", c.fill, "--bookings",
                                   c.bookings, "--accounts", "5"});
    EXPECT_EQ(r.code, c.code) << c.fill << " " << c.bookings << ": " << r.err;
    EXPECT_EQ(fs::exists(out), c.code == 0);
    if (c.code == 2) {
      EXPECT_NE(r.err.find("deeper than 7 levels"), std::string::npos) << r.err;
      continue;
    }
    for (const char* ix : {"zelmdb.ix1", "zelmdb.ix2", "zelmdb.ix3"}) {
      std::ifstream in(out / ix, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      const size_t l = std::string(ix) == "zelmdb.ix1"   ? 8
                       : std::string(ix) == "zelmdb.ix2" ? 7
                                                         : 14;
      const formats::IndexCheck check = formats::CheckIndexFile(
          std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), l, l != 7);
      EXPECT_TRUE(check.ok) << ix << ": " << check.problem;
      EXPECT_LE(check.depth, 7) << ix;
    }
  }
}

}  // namespace

namespace {

class BackupToolCli : public ::testing::Test {
 protected:
  void SetUp() override {
    tool_ = tools_test::ToolPath("backup");
    if (tool_.empty()) GTEST_SKIP() << "quartol-backup not built (QUARTOL_BUILD_DIR unset)";
  }
  std::string tool_;
};

// quartol-backup with a FIFO, a device or a folder under the name of a set's
// file or of a data file: "not a plain file", never "missing", refused before
// any read and with nothing written.
TEST_F(BackupToolCli, RefusesWhatIsNotAPlainFile) {
  TempDir tmp;
  const std::vector<tools::DataFile> data = tools::SampleDataFiles(2026);
  const auto make_odd = [](const fs::path& p, const std::string& kind) {
    fs::remove(p);
    if (kind == "zero") fs::create_symlink("/dev/zero", p);
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    }
    if (kind == "folder") fs::create_directories(p);
  };
  for (const std::string kind : {"zero", "fifo", "folder"}) {
    for (const std::string file : {"URT00001.001", "URT00001.W01", "STAMM.DAT"}) {
      SCOPED_TRACE(kind + " as " + file);
      const fs::path work = tmp / (kind + "-" + file);
      fs::create_directories(work / "data");
      for (const tools::DataFile& f : data) WriteAll(work / "data" / f.name, f.content);
      const auto made = RunTool(
          tool_, {"create", (work / "data").string(), (work / "sets").string(), "--number", "1"});
      ASSERT_EQ(made.code, 0) << made.err;
      const bool data_file = file == "STAMM.DAT";
      const fs::path odd = data_file ? work / "data" / file : work / "sets" / file;
      make_odd(odd, kind);
      const fs::path out = work / "out";
      std::vector<std::vector<std::string>> runs;
      if (data_file) {
        fs::remove_all(work / "sets");
        runs.push_back({"create", (work / "data").string(), (work / "sets").string()});
      } else {
        runs.push_back({"list", (work / "sets").string()});
        runs.push_back({"verify", (work / "sets" / "URT00001").string()});
        runs.push_back({"extract", (work / "sets" / "URT00001").string(), out.string()});
      }
      for (const std::vector<std::string>& args : runs) {
        const auto r = RunToolBesideFifo(tool_, args, kind == "fifo" ? odd : tmp / "none");
        EXPECT_EQ(r.code, 1) << args[0];
        EXPECT_NE(r.err.find("not a plain file"), std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_EQ(r.err.find("missing"), std::string::npos) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find(odd.filename().string()), std::string::npos) << r.err;
      }
      EXPECT_FALSE(fs::exists(out));
      if (data_file) {
        EXPECT_FALSE(fs::exists(work / "sets"));
      }
    }
  }
}

// The setup program's command line: what it does not know ends the run with
// 2 and a line on stderr before anything else happens. Every run here has a
// drive C whose folder must stay empty.
class SetupCli : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = tools_test::BuildDir();
    if (dir.empty()) GTEST_SKIP() << "QUARTOL_BUILD_DIR unset";
    setup_ = (fs::path(dir) / "app" / "quartol-setup").string();
    if (!fs::exists(setup_)) GTEST_SKIP() << "quartol-setup not built";
  }
  // Runs quartol-setup with the arguments and the extra environment.
  tools_test::RunResult Run(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = {"QUARTOL_DRIVES=C=" + drive_.path().string()};
    all.insert(all.end(), env.begin(), env.end());
    // The settings go through the shell, not through env(1): where the
    // tests run as 32-bit code, every program they start runs so too.
    return RunTool(setup_, args, all);
  }
  std::string setup_;
  TempDir drive_;
};

TEST_F(SetupCli, AnUnknownOptionEndsWithTwoAndTouchesNoDrive) {
  for (const std::string option : {"--bogus", "-x", "/BACKUP=C", "backup"}) {
    SCOPED_TRACE(option);
    const tools_test::RunResult r = Run({option});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("unknown option"), std::string::npos) << r.err;
    EXPECT_TRUE(Entries(drive_.path()).empty());
  }
}

TEST_F(SetupCli, BackupTakesADriveLetterAloneOrWithItsColon) {
  // A fault text that is not well-formed stops an accepted command line at
  // the settings, before any window or drive: so the table sees only what
  // the options made of the value.
  struct Case {
    std::vector<std::string> args;
    bool accepted;
  } cases[] = {
      {{"--backup", "C"}, true},   {{"--backup", "c"}, true},   {{"--backup", "C:"}, true},
      {{"--backup", ""}, false},   {{"--backup", "1"}, false},  {{"--backup", "CD"}, false},
      {{"--backup", "C:x"}, false}, {{"--backup", "C:\\"}, false}, {{"--backup"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? "\"" + c.args[1] + "\"" : "no value");
    const tools_test::RunResult r = Run(c.args, {"QUARTOL_FAULTS=nonsense"});
    EXPECT_EQ(r.code, 2);
    const bool refused = r.err.find("--backup needs a drive letter") != std::string::npos;
    EXPECT_EQ(refused, !c.accepted) << r.err;
    if (c.accepted) {
      EXPECT_NE(r.err.find("QUARTOL_FAULTS"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(Entries(drive_.path()).empty());
  }
}

}  // namespace
