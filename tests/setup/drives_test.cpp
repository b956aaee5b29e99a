// The search for earlier installations, the drive proposal and the chooser.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/setup/harness.h"

namespace setup_test {
namespace {

using ui::automation::Script;

// Accepts the proposal as it stands and installs.
Script AcceptProposal() {
  Script s;
  s.ExpectForm("Tsetupfrm").Click("k_ok");
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  return s;
}

TEST(EarlierInstallations, NoneFoundKeepsDriveC) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  const RunResult r = sb.Run(AcceptProposal());
  SCOPED_TRACE(r.Dump());
  EXPECT_FALSE(r.SawForm("Tsetupzeiglwsfrm"));
  EXPECT_TRUE(sb.Exists('C', "DIVEVAVOR/QUARTOL.EXE"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR"));
}

TEST(EarlierInstallations, SingleDriveIsProposedWithoutChooser) {
  // A folder in lower case and a plain file of that name count as well.
  struct Case {
    const char* what;
    char drive;
    bool plain_file;
    const char* name;
  } cases[] = {{"folder", 'E', false, "DIVEVAVOR"},
               {"lower-case folder", 'F', false, "divevavor"},
               {"plain file", 'G', true, "DIVEVAVOR"}};
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive(c.drive);
    if (c.plain_file) {
      sb.WriteFile(c.drive, c.name, "not a folder");
    } else {
      std::filesystem::create_directories(sb.Drive(c.drive) / c.name);
    }
    sb.WriteStandardPackage();
    Script s;
    s.ExpectForm("Tsetupfrm").Click("k_ok");
    if (c.plain_file) {
      // The drive is proposed, but no folder can be made there: the package
      // cannot be written.
      s.ExpectText("Probleme bei der Installation").Press(ui::VK_RETURN);
      s.ExpectText("Installation abgebrochen").Press(ui::VK_RETURN);
    } else {
      ConfirmRestoreOfSetZero(s);
      s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    }
    const RunResult r = sb.Run(s);
    SCOPED_TRACE(std::string(c.what) + "\n" + r.Dump());
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_FALSE(r.SawForm("Tsetupzeiglwsfrm"));
    EXPECT_FALSE(sb.Exists('C', "DIVEVAVOR"));
    if (!c.plain_file) {
      EXPECT_TRUE(sb.Exists(c.drive, std::string(c.name) + "/QUARTOL.EXE"));
    }
  }
}

TEST(EarlierInstallations, SeveralDrivesAreOfferedInTheChooser) {
  Sandbox sb;
  for (char d : {'D', 'E', 'F'}) sb.MapDrive(d);
  std::filesystem::create_directories(sb.Drive('D') / "DIVEVAVOR");
  std::filesystem::create_directories(sb.Drive('F') / "DIVEVAVOR");
  sb.WriteStandardPackage();
  Script s;
  s.ExpectForm("Tsetupzeiglwsfrm").Pick("RadioGroup1", "F").Click("button_ok");
  s.ExpectForm("Tsetupfrm").Click("k_ok");
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(r.SawForm("Tsetupzeiglwsfrm"));
  EXPECT_TRUE(r.Saw("DIVEVAVOR auf verschiedenen Laufwerken gefunden"));
  // Drives in scan order, the group 72 pixels high.
  EXPECT_TRUE(r.SawJson("\"bounds\":[96,88,185,72],\"items\":[\"D\",\"F\"]"));
  EXPECT_TRUE(sb.Exists('F', "DIVEVAVOR/QUARTOL.EXE"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/QUARTOL.EXE"));
}

TEST(EarlierInstallations, ChooserCannotBeClosedBeforeADriveIsPicked) {
  Sandbox sb;
  for (char d : {'D', 'E'}) {
    sb.MapDrive(d);
    std::filesystem::create_directories(sb.Drive(d) / "DIVEVAVOR");
  }
  sb.WriteStandardPackage();
  Script s;
  s.ExpectForm("Tsetupzeiglwsfrm").Press(ui::VK_ESCAPE).Press(ui::VK_RETURN);
  s.Pick("RadioGroup1", 1).Click("button_ok");
  s.ExpectForm("Tsetupfrm").Click("k_ok");
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_TRUE(sb.Exists('E', "DIVEVAVOR/QUARTOL.EXE"));
}

TEST(EarlierInstallations, AtMostTenDrivesAreOfferedAndAllStayUsable) {
  Sandbox sb;
  const std::string letters = "DEFGHIJKLMNO";  // twelve drives with an installation
  for (char d : letters) {
    sb.MapDrive(d);
    std::filesystem::create_directories(sb.Drive(d) / "DIVEVAVOR");
  }
  sb.WriteStandardPackage();
  Script s;
  s.ExpectForm("Tsetupzeiglwsfrm").Pick("RadioGroup1", 9).Click("button_ok");
  s.ExpectForm("Tsetupfrm").Click("k_ok");
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  // The group holds all ten items and the close button moves below it; the
  // form grows by as much, so nothing leaves the client area.
  EXPECT_TRUE(r.SawJson("\"items\":[\"D\",\"E\",\"F\",\"G\",\"H\",\"I\",\"J\",\"K\",\"L\",\"M\"]"));
  EXPECT_TRUE(r.SawJson("\"client\":[416,395]"));
  EXPECT_TRUE(
      r.SawJson("\"name\":\"button_ok\",\"kind\":\"button\",\"text\":\"S&chließen\",\"visible\":"
                "true,\"enabled\":false,\"bounds\":[128,336,113,33]"));
  EXPECT_TRUE(r.SawJson("\"bounds\":[96,88,185,232]"));
  EXPECT_TRUE(sb.Exists('M', "DIVEVAVOR/QUARTOL.EXE"));
}

// The outer size and the position of the chooser as it was shown.
struct Placement {
  int width = 0, height = 0, left = 0, top = 0;
};
std::optional<Placement> ChooserPlacement(const RunResult& r) {
  for (const auto& l : r.lines) {
    if (l.find("\"ev\":\"show\",\"form\":\"Tsetupzeiglwsfrm\"") == std::string::npos) continue;
    Placement p;
    const size_t outer = l.find("\"outer\":[");
    const size_t pos = l.find("\"pos\":[");
    if (outer == std::string::npos || pos == std::string::npos) return std::nullopt;
    if (std::sscanf(l.c_str() + outer, "\"outer\":[%d,%d]", &p.width, &p.height) != 2 ||
        std::sscanf(l.c_str() + pos, "\"pos\":[%d,%d]", &p.left, &p.top) != 2)
      return std::nullopt;
    return p;
  }
  return std::nullopt;
}

TEST(EarlierInstallations, ChooserIsCentredAsItIsShownAlsoWhenItGrows) {
  // From seven drives on the chooser grows below its designed height; it is
  // centred on the screen (the work area and a task bar of 30 pixels) with
  // the height it is shown with, and so stays on a small screen.
  struct Case {
    int drives;
    int work_width, work_height;
    int outer_height;
  } cases[] = {
      {2, 1024, 738, 340},  {6, 1024, 738, 340}, {7, 1024, 738, 360},
      {10, 1024, 738, 420}, {7, 640, 450, 360},  {10, 640, 450, 420},
  };
  for (const Case& c : cases) {
    Sandbox sb;
    for (int i = 0; i < c.drives; ++i) {
      const char d = static_cast<char>('D' + i);
      sb.MapDrive(d);
      std::filesystem::create_directories(sb.Drive(d) / "DIVEVAVOR");
    }
    sb.WriteStandardPackage();
    Script s;
    s.ExpectForm("Tsetupzeiglwsfrm").Pick("RadioGroup1", 0).Click("button_ok");
    s.ExpectForm("Tsetupfrm").Click("k_esc");
    const RunResult r = sb.Run(s, ui::Rect{0, 0, c.work_width, c.work_height});
    SCOPED_TRACE(std::to_string(c.drives) + " drives on " + std::to_string(c.work_width) + "x" +
                 std::to_string(c.work_height) + "\n" + r.Dump());
    const std::optional<Placement> p = ChooserPlacement(r);
    ASSERT_TRUE(p.has_value());
    const int screen_height = c.work_height + 30;
    EXPECT_EQ(p->height, c.outer_height);
    EXPECT_EQ(p->left, (c.work_width - p->width) / 2);
    EXPECT_EQ(p->top, (screen_height - p->height) / 2);
    EXPECT_LE(p->top + p->height, c.work_height) << "the chooser reaches below the work area";
  }
}

}  // namespace
}  // namespace setup_test
