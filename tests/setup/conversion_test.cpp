// Whole installations over data of older versions: the conversion window
// runs in the sequence, and the end follows its outcome.
#include <gtest/gtest.h>

#include <functional>

#include "formats/datafiles.h"
#include "tests/setup/harness.h"
#include "tools/lib/journal_gen.h"

namespace setup_test {
namespace {

using ui::automation::Script;

constexpr const char* kAborted = "Installation abgebrochen";
constexpr const char* kRefused = "UPDATE auf Version 5.0 fehlt, bitte zuerst einspielen";
constexpr const char* kWindowText =
    "QUARTOL wird auf die aktuelle Version umgesetzt, bitte haben Sie Geduld.";

tools::DataFolderFiles Data(const char* version) {
  tools::JournalPlan plan = tools::RandomJournal(4, 30, 200);
  plan.page_fill = 3;
  plan.version = version;
  return tools::BuildDataFolder(plan);
}

void WriteData(Sandbox& sb, const tools::DataFolderFiles& f) {
  const std::pair<const char*, const std::string*> files[] = {
      {"stamm.dat", &f.stamm},   {"kasse.dat", &f.kasse}, {"rahmen.dat", &f.rahmen},
      {"zelmdb.dat", &f.zelmdb}, {"zelmdb.ix1", &f.ix1},  {"zelmdb.ix2", &f.ix2},
      {"zelmdb.ix3", &f.ix3}};
  for (const auto& [name, bytes] : files)
    sb.WriteFile('D', std::string("DIVEVAVOR/ZELM/") + name, *bytes);
}

formats::MasterRecordView Master(const std::string& bytes) {
  formats::MasterRecordView m;
  std::copy_n(bytes.begin(), std::min(bytes.size(), m.bytes().size()), m.bytes().begin());
  return m;
}

TEST(Conversion, InstallationsOverDataOfEachVersion) {
  struct Case {
    const char* version;
    bool window;      // the conversion window is shown
    bool refused;     // the data are too old
    bool recomputed;  // balances recomputed
  } cases[] = {{"4.9", true, true, false},
               {"5.0", true, false, true},
               {"5.11", true, false, false},
               {"5.12", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("version ") + c.version);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    const tools::DataFolderFiles data = Data(c.version);
    WriteData(sb, data);
    Script s = InstallOn('D');
    if (c.refused) {
      s.ExpectText(kRefused).Press(ui::VK_RETURN).ExpectText(kAborted).Press(ui::VK_RETURN);
    } else {
      s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    }
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.SawForm("Tumsetzroutfrm"), c.window);
    EXPECT_EQ(r.Saw(kWindowText), c.window);
    if (c.window) {
      // The window with its design: size, navy, the yellow Arial label; the
      // timer closes it a second after it was shown.
      EXPECT_TRUE(r.SawJson("\"client\":[536,348]"));
      EXPECT_TRUE(r.SawJson("\"border\":\"single\",\"color\":\"#000080\""));
      EXPECT_TRUE(
          r.SawJson("\"bounds\":[112,136,322,72],\"font\":{\"name\":\"Arial\","
                    "\"height\":21,\"style\":\"\",\"color\":\"#FFFF00\"}"));
      EXPECT_TRUE(
          r.SawJson("\"ev\":\"close\",\"form\":\"Tumsetzroutfrm\","
                    "\"name\":\"umsetzroutfrm\",\"result\":2"));
    }
    EXPECT_EQ(r.SawMessageBox(kAborted), c.refused);
    EXPECT_EQ(r.SawForm("Tendebildfrm"), true);
    const std::string stamm = *sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat");
    const std::string kasse = *sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat");
    if (c.refused) {
      EXPECT_EQ(stamm, data.stamm);
    } else {
      EXPECT_EQ(Master(stamm).DataVersion().view(), "5.12");
      EXPECT_EQ(Master(stamm).BackupReminder(), c.recomputed);
    }
    EXPECT_EQ(kasse != data.kasse, c.recomputed);
    EXPECT_EQ(*sb.ReadFile('D', "DIVEVAVOR/ZELM/zelmdb.ix1"), data.ix1);
  }
}

TEST(Conversion, ADamagedJournalStopsTheConversionAndTheInstallationIsAborted) {
  struct Case {
    const char* what;
    std::function<void(std::string& ix1, int32_t root)> damage;
    const char* stop;
  } cases[] = {
      {"the root page claims more items than a page holds",
       [](std::string& ix1, int32_t root) {
         ix1[formats::IndexPageSize(8) * static_cast<size_t>(root)] = 30;
       },
       "30001:1007"},
      {"the header's root names a leaf, so the walk misses most bookings",
       [](std::string& ix1, int32_t) {
         formats::FileHeaderView h;
         std::copy_n(ix1.begin(), formats::kFileHeaderSize, h.bytes().begin());
         h.SetRootPage(1);  // the generator writes the leaves first
         std::copy(h.bytes().begin(), h.bytes().end(), ix1.begin());
       },
       "30003:1014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    tools::DataFolderFiles data = Data("5.0");
    formats::FileHeaderView h;
    std::copy_n(data.ix1.begin(), formats::kFileHeaderSize, h.bytes().begin());
    c.damage(data.ix1, h.RootPage());
    WriteData(sb, data);
    Script s = InstallOn('D');
    s.ExpectText("Buchungsjournal").Press(ui::VK_RETURN).ExpectText(kAborted).Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(r.Dump());
    EXPECT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_TRUE(r.SawForm("Tumsetzroutfrm"));
    EXPECT_TRUE(r.Saw(c.stop));
    EXPECT_TRUE(r.SawMessageBox(kAborted));
    // The version stays, so that the next installation converts again, and
    // no balance was written.
    EXPECT_EQ(*sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat"), data.stamm);
    EXPECT_TRUE(*sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat") == data.kasse);
  }
}

// The conversion window has no close box and no system menu: Alt+F4 (the
// system's close command, as the close box gives it) before its timer fires
// leaves it open, and the conversion runs as it would without the key. Were
// the window to end before its run, the installation would have to end with
// "Installation abgebrochen" over the data as they were, never with the
// final message over data of the old version.
TEST(Conversion, AltF4BeforeTheTimerDoesNotEndTheConversionEarly) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  const tools::DataFolderFiles data = Data("5.0");
  WriteData(sb, data);
  Script s = InstallOn('D');
  s.ExpectForm("Tumsetzroutfrm").Press(ui::VK_F4, ui::ShiftState{false, true});
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_TRUE(r.failure.empty()) << r.failure;
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.SawJson("\"action\":\"press\",\"form\":\"Tumsetzroutfrm\",\"key\":\"Alt+F4\""));
  // The window closed once, by its run (modal result 2).
  EXPECT_TRUE(
      r.SawJson("\"ev\":\"close\",\"form\":\"Tumsetzroutfrm\","
                "\"name\":\"umsetzroutfrm\",\"result\":2"));
  EXPECT_FALSE(r.SawMessageBox(kAborted));
  const std::string stamm = *sb.ReadFile('D', "DIVEVAVOR/ZELM/stamm.dat");
  EXPECT_EQ(Master(stamm).DataVersion().view(), "5.12");
  EXPECT_TRUE(Master(stamm).BackupReminder());
  EXPECT_NE(*sb.ReadFile('D', "DIVEVAVOR/ZELM/kasse.dat"), data.kasse);
}

}  // namespace
}  // namespace setup_test
