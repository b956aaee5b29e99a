/*
 * Tests the package tools. BuildPackageBytes turns target names and contents into a directory
 * record and a data stream, ReadPackage parses them back into items and diagnostics, and the name
 * checkers decide which targets a package may hold. The directory is one 1891-byte record: a count
 * byte, then 30 entries of 63 bytes, each made of a length byte, 60 name bytes and a little-endian
 * 16-bit block count. The data stream holds the blocks of every entry in order, each a 16-bit
 * little-endian length followed by its bytes. Further tests run files through CollectFolder,
 * ArrangePackList, WritePackageFiles and ExtractPackage and back, and feed randomly damaged
 * packages to the reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/cp1252.h"
#include "formats/package_format.h"
#include "tests/tools/tool_test_util.h"
#include "tools/lib/package_tool.h"

namespace {

using tools::PackageFile;
using tools_test::ReadAll;
using tools_test::TempDir;
using tools_test::WriteAll;
namespace fs = std::filesystem;

// Joins every diagnostic, formatted with "pkg", one per line, so a failing expectation prints all
// of them at once.
std::string Messages(const std::vector<tools::Diagnostic>& d) {
  std::string s;
  for (const tools::Diagnostic& x : d) s += tools::FormatDiagnostic(x, "pkg") + "\n";
  return s;
}

// True when some diagnostic of error severity contains part. Warnings and notes with the same text
// do not count.
bool HasError(const std::vector<tools::Diagnostic>& d, const std::string& part) {
  return std::any_of(d.begin(), d.end(), [&](const tools::Diagnostic& x) {
    return x.severity == tools::Severity::kError && x.message.find(part) != std::string::npos;
  });
}

// Builds two bytes, low byte first, as the format stores lengths and counts. It is meant for
// values up to 0xFFFF; for example, Le16(3) is "\x03\x00".
std::string Le16(unsigned v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

TEST(PackageBuilder, WritesDirectoryAndBlocksByteForByte) {
  // Four entries: one split into blocks of 2, 0 and 4 bytes, an empty slot, an empty file with no
  // blocks, and an empty file with one zero-length block.
  const tools::PackageBytes p = tools::BuildPackageBytes({
      {"\\DIVEVAVOR\\TDB\\text.txt", "abcdef", std::vector<size_t>{2, 0, 4}},
      {"", "", std::nullopt},  // an empty position
      {"\\DIVEVAVOR\\LEER.TXT", "", std::nullopt},
      {"\\DIVEVAVOR\\NULL.TXT", "", std::vector<size_t>{0}},
  });
  ASSERT_TRUE(p.ok()) << p.error;
  // 1891 = 1 count byte + 30 × 63-byte entries, however many entries are used.
  ASSERT_EQ(p.directory.size(), 1891u);
  // The count byte includes the empty slot, so it is 4, not 3.
  EXPECT_EQ(p.directory[0], 4);
  const std::string name = "\\DIVEVAVOR\\TDB\\text.txt";
  EXPECT_EQ(p.directory[1], static_cast<char>(name.size()));
  EXPECT_EQ(p.directory.substr(2, name.size()), name);
  // Within a 63-byte entry the length byte is at 0, the name starts at 1 and the block count sits
  // at 61, so entry k's count is at 1 + k*63 + 61.
  EXPECT_EQ(p.directory.substr(1 + 61, 2), Le16(3));
  EXPECT_EQ(p.directory.substr(1 + 63, 63), std::string(63, '\0'));  // empty position
  EXPECT_EQ(p.directory.substr(1 + 2 * 63 + 61, 2), Le16(0));
  EXPECT_EQ(p.directory.substr(1 + 3 * 63 + 61, 2), Le16(1));
  // Everything after the fourth entry is zero-filled.
  EXPECT_EQ(p.directory.substr(1 + 4 * 63), std::string(1891 - 1 - 4 * 63, '\0'));
  // Only entries with blocks write data. The first writes 12 bytes, three headers plus "ab" and
  // "cdef". NULL.TXT writes a single zero-length header, and LEER.TXT writes nothing.
  EXPECT_EQ(p.data, Le16(2) + "ab" + Le16(0) + Le16(4) + "cdef" + Le16(0));
}

TEST(PackageBuilder, SplitsContentIntoBlocksOf16384) {
  // 32769 bytes without given blocks split into 16384, 16384 and 1, so the count is 3 and the data
  // grows by three 2-byte headers.
  const std::string big(2 * 16384 + 1, 'q');
  const tools::PackageBytes p = tools::BuildPackageBytes({{"\\A", big, std::nullopt}});
  ASSERT_TRUE(p.ok());
  // Offset 62 is the first entry's block count, 1 + 61.
  EXPECT_EQ(p.directory.substr(62, 2), Le16(3));
  EXPECT_EQ(p.data.size(), big.size() + 6);
  EXPECT_EQ(p.data.substr(0, 2), Le16(16384));
  EXPECT_EQ(p.data.substr(2 + 16384, 2), Le16(16384));
  EXPECT_EQ(p.data.substr(4 + 2 * 16384, 2), Le16(1));
}

TEST(PackageBuilder, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* name;
    std::vector<PackageFile> entries;
    const char* message;
  };
  // One entry more than the 30 directory slots.
  const std::vector<PackageFile> thirty_one(31, PackageFile{"\\A", "x", std::nullopt});
  // Each case hits one limit: the slot count, the 60-byte name field, block sizes that must sum to
  // the content and fit in 16 bits, and an empty name that cannot own content.
  const Case cases[] = {
      {"31 entries", thirty_one, "at most 30"},
      {"name of 61", {{std::string(61, 'n'), "", std::nullopt}}, "at most 60"},
      {"blocks do not add up", {{"\\A", "abc", std::vector<size_t>{1, 1}}}, "add up"},
      {"block over 16 bits",
       {{"\\A", std::string(65536, 'x'), std::vector<size_t>{65536}}},
       "16-bit"},
      {"data at an empty position", {{"", "x", std::nullopt}}, "owns no data"},
  };
  for (const Case& c : cases) {
    const tools::PackageBytes p = tools::BuildPackageBytes(c.entries);
    EXPECT_FALSE(p.ok()) << c.name;
    EXPECT_NE(p.error.find(c.message), std::string::npos) << c.name << ": " << p.error;
    // A refused build returns no partial directory or data.
    EXPECT_TRUE(p.directory.empty() && p.data.empty()) << c.name;
  }
  // Exactly 30 entries and a 60-character name fit; so does a broken block of 20000 bytes.
  EXPECT_TRUE(
      tools::BuildPackageBytes(std::vector<PackageFile>(30, PackageFile{"\\A", "", {}})).ok());
  EXPECT_TRUE(tools::BuildPackageBytes({{std::string(60, 'n'), "", std::nullopt}}).ok());
  // The builder only checks that 20000 fits in 16 bits. The 16384 limit belongs to the reader; see
  // FindsEveryStructuralFault.
  EXPECT_TRUE(
      tools::BuildPackageBytes({{"\\A", std::string(20000, 'x'), std::vector<size_t>{20000}}})
          .ok());
}

// A gap at position 2 and a name with CP1252 bytes are read back. The name literal is split after
// \xDF because a following 'e' would be taken as one more hex digit.
TEST(PackageReader, ReadsWhatTheBuilderWrote) {
  // The catalog is one whole record (a partial record would be noted).
  const std::vector<PackageFile> files = {
      {"\\DIVEVAVOR\\TDB\\text.txt", "catalog" + std::string(87, '\0'), std::nullopt},
      {"", "", std::nullopt},
      {"\\DIVEVAVOR\\Gr\xFC\xDF"
       "e.txt",
       std::string(40000, 'g'), std::nullopt},
      {"\\DIVEVAVOR\\LEER", "xy", std::vector<size_t>{0, 2, 0}},
  };
  const tools::PackageBytes p = tools::BuildPackageBytes(files);
  const tools::PackageContents c = tools::ReadPackage(p.directory, p.data);
  ASSERT_TRUE(c.ok()) << Messages(c.diagnostics);
  EXPECT_TRUE(c.diagnostics.empty()) << Messages(c.diagnostics);
  // count is the directory's count byte and includes the empty slot, while items skips it. So
  // there are three items, and the second sits at position 3.
  EXPECT_EQ(c.count, 4);
  ASSERT_EQ(c.items.size(), 3u);
  EXPECT_EQ(c.items[1].position, 3);
  EXPECT_EQ(c.items[1].name, files[2].name);
  // 40000 bytes split into 16384 + 16384 + 7232, three blocks. The explicit {0, 2, 0} gives three
  // blocks too, zero-length ones included.
  EXPECT_EQ(c.items[1].blocks, 3);
  EXPECT_EQ(c.items[2].blocks, 3);
  // Items are looked up by name, so the check does not depend on item order. Index 1 is the empty
  // slot and is left out.
  for (size_t i : {0u, 2u, 3u}) {
    const auto& item =
        *std::find_if(c.items.begin(), c.items.end(),
                      [&](const tools::PackageItem& it) { return it.name == files[i].name; });
    EXPECT_EQ(tools::ItemContent(p.data, item), files[i].content);
  }
}

TEST(PackageReader, FindsEveryStructuralFault) {
  // Two entries give the data Le16(3)"abc" Le16(4)"defg", 13 bytes. Each case below damages one
  // part of this package.
  const tools::PackageBytes good = tools::BuildPackageBytes(
      {{"\\DIVEVAVOR\\TDB\\text.txt", "abc", std::nullopt}, {"\\B", "defg", std::nullopt}});
  ASSERT_TRUE(good.ok());
  struct Case {
    const char* name;
    std::string directory;
    std::string data;
    const char* message;
  };
  std::string count31 = good.directory;
  // Sets the count byte past the 30 slots.
  count31[0] = 31;
  std::string name61 = good.directory;
  // Sets the length byte of the second entry, at 1 + 63.
  name61[1 + 63] = 61;
  // The builder accepts a 16385-byte block, which the reader must reject.
  const tools::PackageBytes big_block = tools::BuildPackageBytes(
      {{"\\DIVEVAVOR\\TDB\\text.txt", std::string(16385, 'x'), std::vector<size_t>{16385}}});
  // Dropping one byte ends the data inside "defg". The first 5 bytes are exactly the first block,
  // so that cut ends before block 2's header.
  const Case cases[] = {
      {"short directory", good.directory.substr(0, 1890), good.data, "1891"},
      {"count above 30", count31, good.data, "entry count is 31"},
      {"name length above 60", name61, good.data, "above 60"},
      {"block above 16384", big_block.directory, big_block.data, "at most 16384"},
      {"data ends inside a block", good.directory, good.data.substr(0, good.data.size() - 1),
       "ends inside block"},
      {"data ends before a block", good.directory, good.data.substr(0, 5), "ends before block"},
      {"bytes after the last block", good.directory, good.data + "z", "after the last block"},
  };
  for (const Case& c : cases) {
    const tools::PackageContents r = tools::ReadPackage(c.directory, c.data);
    EXPECT_TRUE(HasError(r.diagnostics, c.message)) << c.name << "\n" << Messages(r.diagnostics);
  }
  // A longer directory file is read only as far as its record.
  EXPECT_TRUE(tools::ReadPackage(good.directory + "tail", good.data).ok());
  // Position 1 that is not the catalog is legal but warned about.
  const tools::PackageBytes no_catalog = tools::BuildPackageBytes({{"\\B", "x", std::nullopt}});
  const tools::PackageContents r = tools::ReadPackage(no_catalog.directory, no_catalog.data);
  // ok() still holds, because a non-catalog first entry is only warned about.
  EXPECT_TRUE(r.ok());
  EXPECT_NE(Messages(r.diagnostics).find("position 1 is not the catalog"), std::string::npos);
}

// CheckTargetName returns an empty string for an accepted name and a reason otherwise. A refused
// name must also get no host path.
TEST(PackageNames, TargetNamesThatCouldEscapeAreRefused) {
  struct Case {
    std::string name;
    const char* message;  // empty: accepted
  };
  // Only whole parts made of dots and blanks count as escaping, so a..b passes. The NUL case needs
  // the explicit length 18, because a plain literal would stop at its first NUL.
  const Case cases[] = {
      {"\\DIVEVAVOR\\QUARTOL.EXE", ""},
      {"\\DIVEVAVOR\\Ratgeber f\xFCr Vereinsbuchf\xFChrung.pdf", ""},
      {"LIESMICH.TXT", ""},
      {"\\DIVEVAVOR\\a..b\\x", ""},
      {"", "empty"},
      {std::string(61, 'x'), "at most 60"},
      {"\\DIVEVAVOR\\..\\WINDOWS\\x.dll", "outside"},
      {"..\\x", "outside"},
      {"\\DIVEVAVOR\\.\\x", "outside"},
      {"\\DIVEVAVOR\\. .\\x", "outside"},
      {"\\", "no file name"},
      {"C:\\x", "drive"},
      {"\\DIVEVAVOR\\x:stream", "drive"},
      {"/etc/passwd", "\"/\""},
      {"\\DIVEVAVOR\\a*b", "Windows refuses"},
      {"\\DIVEVAVOR\\a\nb", "control"},
      {"\\DIVEVAVOR\\...\\Y.TXT", "outside"},
      {"\\DIVEVAVOR\\.. \\X.TXT", "outside"},
      {"\\DIVEVAVOR\\ \\X.TXT", "outside"},
      {"\\DIVEVAVOR/../X.TXT", "outside"},
      {std::string("\\DIVEVAVOR\\A.TXT\0\0", 18), "control"},
      {"\\\\server\\share\\x", "network"},
  };
  for (const Case& c : cases) {
    const std::string why = tools::CheckTargetName(c.name);
    if (std::string(c.message).empty()) {
      EXPECT_EQ(why, "") << c.name;
    } else {
      EXPECT_NE(why.find(c.message), std::string::npos) << c.name << ": " << why;
      EXPECT_FALSE(tools::HostPathForTarget(c.name, nullptr).has_value()) << c.name;
    }
  }
  // Doubled separators collapse, the leading backslash is dropped and CP1252 becomes UTF-8, which
  // yields a relative host path. \xDC is split from "bersicht" so that b is not read as a hex
  // digit.
  const auto host = tools::HostPathForTarget(
      "\\DIVEVAVOR\\\\BILDER\\\xDC"
      "bersicht.jpg",
      nullptr);
  ASSERT_TRUE(host.has_value());
  EXPECT_EQ(host->string(), "DIVEVAVOR/BILDER/Übersicht.jpg");
}

// The club's data, its backups and the installer's own files, however the
// name spells them: the installer, the reader and the builder refuse them
// alike, and what merely resembles them is taken.
TEST(PackageNames, TargetsAPackageMayNotTouchAreRefused) {
  using F = formats::TargetNameFault;
  struct Case {
    std::string name;
    F fault;
  };
  // Spellings that Windows resolves to the same file share one fault: any case, a missing leading
  // backslash, doubled or forward separators, trailing dots and blanks. A ~ in the protected top
  // folders counts as a short name. Names ending in $$$ are work files, while .$$ is not.
  const Case cases[] = {
      {"\\DIVEVAVOR\\ZELM\\KASSE.DAT", F::kInDataFolder},
      {"\\DIVEVAVOR\\ZELM\\STAMM.DAT", F::kInDataFolder},
      {"\\divevavor\\zelm\\stamm.dat", F::kInDataFolder},
      {"DIVEVAVOR\\ZELM\\STAMM.DAT", F::kInDataFolder},      // from the root all the same
      {"\\DIVEVAVOR\\\\ZELM\\STAMM.DAT", F::kInDataFolder},  // a doubled separator
      {"\\DIVEVAVOR\\ZELM.\\STAMM.DAT", F::kInDataFolder},   // Windows strips the dot
      {"\\DIVEVAVOR \\ZELM \\STAMM.DAT", F::kInDataFolder},  // and the blank
      {"\\DIVEVAVOR\\ZELM\\STAMM.DAT. .", F::kInDataFolder},
      {"\\DIVEVAVOR/ZELM/STAMM.DAT", F::kInDataFolder},
      {"\\DIVEVAVOR\\ZELM\\NOTIZ.TXT", F::kInDataFolder},
      {"\\DIVEVAVOR\\ZELM\\SUB\\X", F::kInDataFolder},
      {"\\DIVEVAVOR\\ZELM", F::kInDataFolder},
      {"\\DIVEVAVOR\\Zelm\\zelmdb.ix2", F::kInDataFolder},
      {"\\DIVEVAVOR\\ss.dat", F::kOwnFile},
      {"\\DIVEVAVOR\\SS.DAT", F::kOwnFile},
      {"\\DIVEVAVOR\\ss.dat.", F::kOwnFile},
      {"DIVEVAVOR\\\\ss.dat", F::kOwnFile},
      {"\\DIVEVAVOR\\SETUP.LOG", F::kOwnFile},
      {"\\divevavor\\setup.log ", F::kOwnFile},
      {"\\ZEROV-IZIRIDIV\\URT00001.001", F::kInBackupFolder},
      {"\\zerov-iziridiv\\urt00001.w01", F::kInBackupFolder},
      {"ZEROV-IZIRIDIV.\\URT00000.001", F::kInBackupFolder},
      {"\\ZEROV-IZIRIDIV", F::kInBackupFolder},
      {"\\DIVEVA~1\\ZELM\\STAMM.DAT", F::kShortName},
      {"\\ZEROV-~1\\URT00001.001", F::kShortName},
      {"\\DIVEVAVOR\\QUARTOL.EXE.$$$", F::kWorkFileName},
      {"\\DIVEVAVOR\\BILDER\\x.$$$ ", F::kWorkFileName},
      // Near misses stay allowed.
      {"\\DIVEVAVOR\\ZELMX\\STAMM.DAT", F::kNone},
      {"\\DIVEVAVOR\\ZELM.DAT", F::kNone},
      {"\\DIVEVAVOR\\TDB\\ZELM\\X", F::kNone},
      {"\\ZELM\\STAMM.DAT", F::kNone},
      {"\\DIVEVAVOR\\BILDER\\ss.dat", F::kNone},
      {"\\DIVEVAVOR\\ss.dat2", F::kNone},
      {"\\DIVEVAVOR\\URT00001.001", F::kNone},
      {"\\DIVEVAVOR\\BILDER\\BILD~1.JPG", F::kNone},
      {"\\DIVEVAVOR\\QUARTOL.EXE.ALT$$$", F::kWorkFileName},
      {"\\DIVEVAVOR\\UNPACK$$$", F::kWorkFileName},
      {"\\DIVEVAVOR\\x.$$", F::kNone},
      {"\\DIVEVAVOR\\TDB\\TITEL.JPG", F::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each name is checked at four points that must agree: the format checker's fault, the
    // installer's verdict, the reader of a built package and the builder's arrange step.
    EXPECT_EQ(formats::CheckTargetName(c.name).fault, c.fault);
    EXPECT_EQ(formats::InstallerRefuses(c.fault), c.fault != F::kNone);
    // The reader refuses the package, with the installer's words.
    const tools::PackageBytes p =
        tools::BuildPackageBytes({{std::string(tools::kCatalogTarget), "catalog", std::nullopt},
                                  {c.name, "x", std::nullopt}});
    ASSERT_TRUE(p.ok()) << p.error;
    const tools::PackageContents r = tools::ReadPackage(p.directory, p.data);
    EXPECT_EQ(r.ok(), c.fault == F::kNone) << Messages(r.diagnostics);
    // The builder refuses to build it.
    std::vector<tools::PackSource> list = {{"t", std::string(tools::kCatalogTarget)},
                                           {"x", c.name}};
    EXPECT_EQ(tools::HasErrors(tools::ArrangePackList(list)), c.fault != F::kNone);
  }
  // Normalising upper-cases the name, adds the leading backslash, collapses the doubled separator,
  // and strips the dot after ZELM and the trailing blank.
  EXPECT_EQ(formats::NormalisedTarget("divevavor\\\\zelm.\\kasse.dat "),
            "\\DIVEVAVOR\\ZELM\\KASSE.DAT");
  EXPECT_NE(tools::CheckTargetName("\\DIVEVAVOR\\ZELM\\KASSE.DAT").find("club's data folder"),
            std::string::npos);
  // The message quotes the refused name as it was given.
  EXPECT_NE(tools::CheckTargetName("\\DIVEVAVOR\\ss.dat").find("\\DIVEVAVOR\\ss.dat"),
            std::string::npos);
  EXPECT_NE(tools::CheckTargetName("\\DIVEVAVOR\\SETUP.LOG").find("\\DIVEVAVOR\\SETUP.LOG"),
            std::string::npos);
}

TEST(PackageFiles, ArrangePutsTheCatalogFirstAndRefusesDuplicatesAndOverflow) {
  std::vector<tools::PackSource> list = {
      {"a", "\\DIVEVAVOR\\A"}, {"t", "\\divevavor\\tdb\\TEXT.TXT"}, {"b", "\\DIVEVAVOR\\B"}};
  // The catalog target is recognised in any case and moved to the front, so a, the first of the
  // rest, comes next.
  std::vector<tools::Diagnostic> d = tools::ArrangePackList(list);
  EXPECT_FALSE(tools::HasErrors(d));
  EXPECT_EQ(list[0].host.string(), "t");
  EXPECT_EQ(list[1].host.string(), "a");

  list.push_back({"c", "\\DIVEVAVOR\\\xE4.txt"});
  list.push_back({"d", "\\DIVEVAVOR\\\xC4.TXT"});  // same name to Windows
  // After arranging, the order is t, a, b, c, d, so d as entry 5 clashes with c as entry 4.
  EXPECT_TRUE(HasError(tools::ArrangePackList(list), "already the target of entry 4"));

  std::vector<tools::PackSource> many;
  for (int i = 0; i < 31; ++i) many.push_back({"x", "\\F" + std::to_string(i)});
  // 31 entries overflow the 30 directory slots.
  EXPECT_TRUE(HasError(tools::ArrangePackList(many), "at most 30"));
  std::vector<tools::PackSource> none = {{"x", "\\F"}};
  // A list without the catalog target gets a diagnostic saying so; its severity is not checked
  // here.
  EXPECT_NE(Messages(tools::ArrangePackList(none)).find("no catalog"), std::string::npos);
}

TEST(PackageFiles, FolderToPackageToFolderIsByteExact) {
  TempDir tmp;
  const fs::path src = tmp / "src";
  // The files cover an empty file, one exactly full 16384-byte block, a 40000-byte file needing
  // three blocks, the bytes 0x00 and 0xFF, a deep folder and a non-ASCII name.
  WriteAll(src / "TDB" / "text.txt", "catalog bytes");
  WriteAll(src / "QUARTOL.EXE", std::string("MZ\0\x01\xFF", 5));
  WriteAll(src / "LEER.TXT", "");
  WriteAll(src / fs::path(u8"BILDER") / fs::path(u8"Übersicht.jpg"), std::string(40000, '\x7F'));
  WriteAll(src / "A" / "B" / "C" / "tief.dat", std::string(16384, 'z'));

  std::vector<tools::Diagnostic> d;
  std::vector<tools::PackSource> list = tools::CollectFolder(src, "\\DIVEVAVOR\\", d);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1].target,
            "\\DIVEVAVOR\\BILDER\\\xDC"
            "bersicht.jpg");
  std::vector<tools::Diagnostic> arranged = tools::ArrangePackList(list);
  // Collection and arrangement diagnostics are merged so that one check covers both.
  d.insert(d.end(), arranged.begin(), arranged.end());
  EXPECT_FALSE(tools::HasErrors(d)) << Messages(d);
  EXPECT_EQ(list[0].target, "\\DIVEVAVOR\\TDB\\text.txt");

  const tools::PackageBytes p = tools::BuildPackageFromFiles(list);
  ASSERT_TRUE(p.ok()) << p.error;
  const fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  std::string error;
  ASSERT_TRUE(tools::WritePackageFiles(pkg, p, &error)) << error;
  // Exactly two files are written: the directory and the data.
  EXPECT_EQ(tools_test::Entries(pkg), (std::vector<std::string>{"q_uartD.000", "q_uartD.dat"}));

  const fs::path out = tmp / "out";
  std::vector<tools::Diagnostic> xd;
  ASSERT_TRUE(tools::ExtractPackage(pkg, out, xd)) << Messages(xd);
  // Extraction must create only the DIVEVAVOR folder under out, with a tree equal to the source.
  EXPECT_EQ(tools_test::Tree(out / "DIVEVAVOR"), tools_test::Tree(src));
  EXPECT_EQ(tools_test::Entries(out), std::vector<std::string>{"DIVEVAVOR"});
}

TEST(PackageFiles, ExtractNeverWritesOutsideItsFolder) {
  TempDir tmp;
  const fs::path pkg = tmp / "pkg";
  fs::create_directories(pkg);
  const fs::path out = tmp / "out";
  std::string error;
  // Each name escapes by .. or by a drive. A harmless catalog entry is packed alongside to show
  // that the check runs before anything is written.
  for (const char* evil : {"\\..\\evil.txt", "\\DIVEVAVOR\\..\\..\\evil.txt", "C:\\evil.txt"}) {
    const tools::PackageBytes p = tools::BuildPackageBytes(
        {{"\\DIVEVAVOR\\TDB\\text.txt", "ok", std::nullopt}, {evil, "boom", std::nullopt}});
    ASSERT_TRUE(p.ok());
    // pkg is overwritten in each round, so each extraction sees only the current bad name.
    ASSERT_TRUE(tools::WritePackageFiles(pkg, p, &error));
    std::vector<tools::Diagnostic> d;
    EXPECT_FALSE(tools::ExtractPackage(pkg, out, d)) << evil;
    EXPECT_FALSE(fs::exists(out)) << evil;  // nothing at all, not even the harmless entry
    EXPECT_FALSE(fs::exists(tmp.path() / "evil.txt"));
  }
  // A folder on the way that is a symbolic link stops the extraction.
  const tools::PackageBytes p =
      tools::BuildPackageBytes({{"\\DIVEVAVOR\\TDB\\text.txt", "ok", std::nullopt}});
  ASSERT_TRUE(tools::WritePackageFiles(pkg, p, &error));
  fs::create_directories(out);
  fs::create_directories(tmp / "elsewhere");
  // out/DIVEVAVOR points at elsewhere, so following it would write the catalog outside out.
  fs::create_directory_symlink(tmp / "elsewhere", out / "DIVEVAVOR");
  std::vector<tools::Diagnostic> d;
  EXPECT_FALSE(tools::ExtractPackage(pkg, out, d));
  EXPECT_NE(Messages(d).find("symbolic link"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp / "elsewhere"));
}

TEST(PackageFiles, RefusedOrFailedWritesLeaveNoFiles) {
  TempDir tmp;
  const tools::PackageBytes p = tools::BuildPackageBytes({{"\\A", "x", std::nullopt}});
  std::string error;
  // The target folder does not exist, and WritePackageFiles does not create it.
  EXPECT_FALSE(tools::WritePackageFiles(tmp / "missing", p, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(tmp / "missing"));
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  // Building from a file that is gone leaves no package behind either.
  const tools::PackageBytes gone = tools::BuildPackageFromFiles({{tmp / "nope", "\\A"}});
  EXPECT_FALSE(gone.ok());
  EXPECT_TRUE(gone.directory.empty());
}

}  // namespace

namespace {

// Damaged packages of every shape are reported, never read past their end.
TEST(PackageReader, RandomDamageIsReportedNotFollowed) {
  // A fixed seed makes the 3000 rounds the same on every run.
  std::mt19937 rng(1891);
  // The 20000-byte catalog spans two blocks and the second entry has zero-length blocks, so damage
  // can hit headers, contents and counts.
  const tools::PackageBytes good = tools::BuildPackageBytes(
      {{"\\DIVEVAVOR\\TDB\\text.txt", std::string(20000, 'c'), std::nullopt},
       {"\\DIVEVAVOR\\B", "defg", std::vector<size_t>{0, 4, 0}}});
  for (int round = 0; round < 3000; ++round) {
    std::string directory = good.directory;
    std::string data = good.data;
    // Each round makes one to four changes. About a third go to the data, and about one in five
    // truncates the chosen string instead of overwriting one byte.
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) {
      std::string& target = rng() % 3 == 0 ? data : directory;
      if (rng() % 5 == 0 && !target.empty())
        target.resize(rng() % target.size());
      else if (!target.empty())
        target[rng() % target.size()] = static_cast<char>(rng());
    }
    const tools::PackageContents c = tools::ReadPackage(directory, data);
    // Rejected packages are skipped. The check is that an accepted one never promises more bytes
    // than the data holds.
    if (!c.ok()) continue;
    uint64_t end = 0;
    for (const tools::PackageItem& item : c.items) {
      // ItemContent must deliver exactly the recorded size.
      EXPECT_EQ(tools::ItemContent(data, item).size(), item.size);
      // When the loop ends, end holds the last item's data_offset.
      end = item.data_offset;
    }
    EXPECT_LE(end, data.size());
  }
}

}  // namespace

namespace {

// What the installer refuses, the reader refuses too (one checker for both);
// what only Windows would refuse stays a warning.
TEST(PackageReader, NamesTheInstallerRefusesAreErrors) {
  struct Case {
    std::string name;
    bool error;
    const char* message;
  };
  // The NUL case is 16 name characters plus one NUL, length 17. The last two names are only
  // warnings, so ok() holds while their message still appears.
  const Case cases[] = {
      {"\\DIVEVAVOR\\...\\Y.TXT", true, "folder part \"...\""},
      {"\\DIVEVAVOR\\.. \\X.TXT", true, "folder part \".. \""},
      {std::string("\\DIVEVAVOR\\A.TXT\0\0\0", 17), true, "control character"},
      {"\\\\server\\x", true, "network path"},
      {"C:\\X.EXE", true, "drive letters"},
      {"\\DIVEVAVOR\\a*b", false, "Windows refuses"},
      {"\\DIVEVAVOR/x", false, "\"/\""},
  };
  for (const Case& c : cases) {
    const tools::PackageBytes p =
        tools::BuildPackageBytes({{std::string(tools::kCatalogTarget), "catalog", std::nullopt},
                                  {c.name, "x", std::nullopt}});
    ASSERT_TRUE(p.ok()) << p.error;
    const tools::PackageContents r = tools::ReadPackage(p.directory, p.data);
    EXPECT_EQ(r.ok(), !c.error) << c.message << "\n" << Messages(r.diagnostics);
    // The message must appear in both cases, error or warning.
    EXPECT_NE(Messages(r.diagnostics).find(c.message), std::string::npos)
        << c.message << "\n"
        << Messages(r.diagnostics);
    if (c.error) {
      EXPECT_NE(Messages(r.diagnostics).find("the installer refuses the package"),
                std::string::npos);
      // Control bytes never reach a message raw.
      EXPECT_EQ(Messages(r.diagnostics).find('\0'), std::string::npos);
    }
  }
}

TEST(PackageNames, TargetListFindsFileFolderClashes) {
  struct Case {
    std::vector<std::string_view> names;
    const char* message;  // empty: nothing to say
    tools::Severity severity;
  };
  // Positions are 1-based entry numbers quoted in messages. A file whose name is a folder of
  // another entry's name is an error, compared without regard to case. The f1, f10 and f1.txt case
  // shows that only whole parts match.
  const Case cases[] = {
      {{"\\DIVEVAVOR\\f1", "\\DIVEVAVOR\\f1\\x"},
       "lies inside \"\\DIVEVAVOR\\f1\" of entry 1",
       tools::Severity::kError},
      {{"\\DIVEVAVOR\\A\\B\\c", "\\divevavor\\a"},
       "lies inside \"\\divevavor\\a\" of entry 2",
       tools::Severity::kError},
      {{"\\DIVEVAVOR", "\\DIVEVAVOR\\TDB\\text.txt"}, "which is a file", tools::Severity::kError},
      {{"\\DIVEVAVOR\\f1", "\\DIVEVAVOR\\f10\\x", "\\DIVEVAVOR\\f1.txt"}, "", {}},
      // The data folder is no business of the list: its names are refused
      // one by one (PackageNames.TargetsAPackageMayNotTouchAreRefused).
      {{"\\DIVEVAVOR\\ZELM\\zelmdb.ix2"}, "", {}},
      {{"DIVEVAVOR\\Zelm\\x\\y"}, "", {}},
      {{"\\DIVEVAVOR\\ZELM"}, "", {}},
  };
  for (const Case& c : cases) {
    std::vector<int> positions;
    for (size_t i = 0; i < c.names.size(); ++i) positions.push_back(static_cast<int>(i) + 1);
    const std::vector<tools::Diagnostic> d = tools::CheckTargetList(c.names, positions);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(d.empty()) << Messages(d);
      continue;
    }
    // Each clashing list must yield exactly one diagnostic.
    ASSERT_EQ(d.size(), 1u) << c.message << "\n" << Messages(d);
    EXPECT_EQ(d[0].severity, c.severity) << c.message;
    EXPECT_NE(d[0].message.find(c.message), std::string::npos) << d[0].message;
  }
}

TEST(PackageReader, CatalogWithAPartialRecordIsTakenWithANote) {
  // 2 * 94 + 4 = 192 bytes: two whole 94-byte records and 4 spare bytes. The spare bytes give a
  // single note, not an error.
  const std::string catalog = std::string(2 * 94, 'c') + "tail";
  const tools::PackageBytes p =
      tools::BuildPackageBytes({{std::string(tools::kCatalogTarget), catalog, std::nullopt}});
  const tools::PackageContents r = tools::ReadPackage(p.directory, p.data);
  EXPECT_TRUE(r.ok());
  ASSERT_EQ(r.diagnostics.size(), 1u) << Messages(r.diagnostics);
  EXPECT_EQ(r.diagnostics[0].severity, tools::Severity::kNote);
  EXPECT_NE(r.diagnostics[0].message.find("ends with 4 bytes that do not make a whole 94-byte "
                                          "record; the installer ignores them"),
            std::string::npos)
      << r.diagnostics[0].message;
}

}  // namespace
