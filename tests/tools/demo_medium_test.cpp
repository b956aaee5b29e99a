// The demo installation medium that the build writes into demo-medium/.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp1252.h"
#include "tests/tools/pdf_check.h"
#include "tests/tools/tool_test_util.h"
#include "tools/lib/catalog_tool.h"
#include "tools/lib/package_tool.h"

namespace {

using tools_test::ReadAll;
namespace fs = std::filesystem;

// Each test reads the medium from the folder that tools_test::BuildDir() names. When that is empty
// or has no demo-medium folder, the test is skipped rather than failed.
class DemoMedium : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string build = tools_test::BuildDir();
    if (build.empty() || !fs::exists(fs::path(build) / "demo-medium"))
      GTEST_SKIP() << "demo medium not built (QUARTOL_BUILD_DIR unset)";
    dir_ = fs::path(build) / "demo-medium";
    // The compiled catalog lies beside the medium, so the package's first item can be compared
    // with the same file.
    catalog_ = fs::path(build) / "catalog" / "text.txt";
  }
  fs::path dir_;
  fs::path catalog_;
};

TEST_F(DemoMedium, PackageHoldsTheGermanCatalogFirstAndDemoPlaceholders) {
  // The catalog the build wrote must equal a fresh compilation of the German source, so a stale
  // catalog file fails here.
  EXPECT_EQ(ReadAll(catalog_), tools::CompileCatalogSource(tools::GermanCatalogSource()).bytes);
  const std::string directory = ReadAll(dir_ / "q_uartD.000");
  const std::string data = ReadAll(dir_ / "q_uartD.dat");
  const tools::PackageContents c = tools::ReadPackage(directory, data);
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c.diagnostics.empty());
  // The package holds four to eight items. Position 1 must carry the catalog target with exactly
  // the bytes of the catalog file.
  ASSERT_GE(c.items.size(), 4u);
  EXPECT_LE(c.items.size(), 8u);
  EXPECT_EQ(c.items[0].position, 1);
  EXPECT_EQ(c.items[0].name, tools::kCatalogTarget);
  EXPECT_EQ(tools::ItemContent(data, c.items[0]), ReadAll(catalog_));
  bool has_program = false;
  for (const tools::PackageItem& item : c.items) {
    // Every item installs under \DIVEVAVOR\, and the program's content must contain the text
    // DEMO-PLATZHALTER.
    EXPECT_TRUE(item.name.starts_with("\\DIVEVAVOR\\")) << item.name;
    if (item.name == "\\DIVEVAVOR\\QUARTOL.EXE") {
      has_program = true;
      EXPECT_NE(tools::ItemContent(data, item).find("DEMO-PLATZHALTER"), std::string::npos);
    }
  }
  EXPECT_TRUE(has_program);
}

TEST_F(DemoMedium, FourDocumentsUnderTheirExactNamesAreValidPdfs) {
  // The _cp literals yield CP1252 bytes. Converting them to UTF-8 and wrapping them in
  // std::u8string makes fs::path read the name as UTF-8 on any host.
  const std::string names[] = {"QUARTOL-Handbuch.pdf"_cp, "Informationen zu QUARTOL-Demo.pdf"_cp,
                               "Ratgeber für Vereinsbuchführung.pdf"_cp,
                               "Struktur des Kontenrahmens.pdf"_cp};
  for (const std::string& cp : names) {
    const std::string utf8 = base::ToUtf8(cp);
    const fs::path p = dir_ / fs::path(std::u8string(utf8.begin(), utf8.end()));
    ASSERT_TRUE(fs::exists(p)) << utf8;
    const std::string pdf = ReadAll(p);
    EXPECT_TRUE(pdf.starts_with("%PDF")) << utf8;
    // CheckPdf returns an empty string when it finds nothing wrong, and otherwise a reason, which
    // is printed.
    EXPECT_EQ(tools_test::CheckPdf(pdf), "") << utf8;
  }
}

}  // namespace
