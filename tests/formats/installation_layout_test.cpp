// The paths of the installation as the program builds them: every folder and
// file the other units reach through the layout, written out once more here
// so that a fault in how they are joined shows as the path it gives.
#include "formats/installation_layout.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstallationLayout, PathsAsTheProgramUsesThem) {
  struct Case {
    const char* what;
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {"program folder", std::string(formats::kProgramFolder), "\\DIVEVAVOR"},
      {"data folder", std::string(formats::kDataFolder), "\\DIVEVAVOR\\ZELM"},
      {"data folder prefix", std::string(formats::kDataFolderPrefix), "\\DIVEVAVOR\\ZELM\\"},
      {"catalog", std::string(formats::kCatalogFile), "\\DIVEVAVOR\\TDB\\text.txt"},
      {"backup state", std::string(formats::kBackupStateFile), "\\DIVEVAVOR\\ss.dat"},
      {"work file", std::string(formats::kWorkFile), "\\DIVEVAVOR\\ddd"},
      {"data file", formats::DataFilePath(formats::kMasterFileName),
       "\\DIVEVAVOR\\ZELM\\STAMM.DAT"},
      {"document", formats::ProgramFilePath("Struktur des Kontenrahmens.pdf"),
       "\\DIVEVAVOR\\Struktur des Kontenrahmens.pdf"},
      {"row file 1", formats::RowFilePath(1), "\\DIVEVAVOR\\bbb1"},
      {"row file 100", formats::RowFilePath(100), "\\DIVEVAVOR\\bbb100"},
      {"backup folder", formats::BackupFolderOn('D'), "D:\\ZEROV-IZIRIDIV"},
      {"archive of set 12", formats::SetFilePath('E', 12, formats::kArchiveExtension),
       "E:\\ZEROV-IZIRIDIV\\URT00012.001"},
      {"header of set 9999", formats::SetFilePath('C', 9999, formats::kSetHeaderExtension),
       "C:\\ZEROV-IZIRIDIV\\URT09999.W01"},
      {"set in work", formats::SetFilePath('C', formats::TemporarySetName(0), ".001"),
       "C:\\ZEROV-IZIRIDIV\\TMP00000.001"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(InstallationLayout, FoldersAreCreatedParentsFirst) {
  const char* want[] = {"\\DIVEVAVOR",         "\\DIVEVAVOR\\ZELM",   "\\DIVEVAVOR\\TDB",
                        "\\DIVEVAVOR\\EXPORT", "\\DIVEVAVOR\\BILDER", "\\DIVEVAVOR\\SPOOL"};
  ASSERT_EQ(formats::kInstallationFolders.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i)
    EXPECT_EQ(formats::kInstallationFolders[i], want[i]) << i;
}

// The conversion compares versions as short strings, byte by byte: "5.12"
// lies between the version that keeps balances and no later one.
TEST(InstallationLayout, DataVersionsInTheirOrder) {
  EXPECT_LT(formats::kOldestConvertibleDataVersion, formats::kBalancesKeptFromDataVersion);
  EXPECT_LT(formats::kBalancesKeptFromDataVersion, formats::kCurrentDataVersion);
  EXPECT_EQ(formats::kCurrentDataVersion, "5.12");
}

}  // namespace
