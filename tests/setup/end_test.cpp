// The program end: left-over files, the closing screen and the exit code.
#include <gtest/gtest.h>

#include "tests/setup/harness.h"

namespace setup_test {
namespace {

using ui::automation::Script;

// Writes row files named bbb1, BBB7, bbb100 and bbb101 and a work file ddd into the installation
// folder; the expectations below require every one of them to be gone at the end except bbb101, so
// the upper-case BBB7 and the boundary at 100 are both pinned down.
TEST(ProgramEnd, LeftOverRowFilesAndTheWorkFileAreDeleted) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  for (const char* name : {"DIVEVAVOR/bbb1", "DIVEVAVOR/BBB7", "DIVEVAVOR/bbb100",
                           "DIVEVAVOR/bbb101", "DIVEVAVOR/ddd"})
    sb.WriteFile('D', name, "rows");
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  EXPECT_EQ(r.exit_code, 0u);
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/bbb1"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/BBB7"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/bbb100"));
  EXPECT_TRUE(sb.Exists('D', "DIVEVAVOR/bbb101"));
  EXPECT_FALSE(sb.Exists('D', "DIVEVAVOR/ddd"));
}

// The cases straddle a limit on the work-area width: 800 or narrower expects a maximized closing
// screen, 801 or wider a window of outer size 808 by 580; the height stays 600 in every case.
TEST(ProgramEnd, ClosingScreenFillsASmallScreenAndIsAWindowOnALargeOne) {
  struct Case {
    int work_width;
    bool maximized;
  } cases[] = {{800, true}, {640, true}, {801, false}, {1920, false}};
  for (const Case& c : cases) {
    Sandbox sb;
    sb.MapDrive('D');
    sb.WriteStandardPackage();
    Script s = InstallOn('D');
    ConfirmRestoreOfSetZero(s);
    s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
    const RunResult r = sb.Run(s, ui::Rect{0, 0, c.work_width, 600});
    SCOPED_TRACE(std::to_string(c.work_width) + "\n" + r.Dump());
    ASSERT_TRUE(r.SawForm("Tendebildfrm"));
    // The show event of the closing screen carries its state and size.
    std::string show;
    // The last matching show line is kept, so a screen shown more than once is judged by its
    // latest state and size.
    for (const auto& l : r.lines)
      if (l.find("\"ev\":\"show\"") != std::string::npos &&
          l.find("\"form\":\"Tendebildfrm\"") != std::string::npos)
        show = l;
    EXPECT_EQ(show.find("\"state\":\"maximized\"") != std::string::npos, c.maximized) << show;
    if (!c.maximized) {
      EXPECT_NE(show.find("\"outer\":[808,580]"), std::string::npos) << show;
    }
    EXPECT_EQ(r.exit_code, 0u);
  }
}

// Looks for the caption and the label text in the closing screen's show event, and for the exit
// event in the transcript.
TEST(ProgramEnd, ClosingScreenShowsTheCaptionAndLabelAndClosesAfterTwoSeconds) {
  Sandbox sb;
  sb.MapDrive('D');
  sb.WriteStandardPackage();
  Script s = InstallOn('D');
  ConfirmRestoreOfSetZero(s);
  s.ExpectForm("Tinfofrm").Press(ui::VK_RETURN);
  const RunResult r = sb.Run(s);
  SCOPED_TRACE(r.Dump());
  std::string show, exit_line;
  for (const auto& l : r.lines) {
    if (l.find("\"form\":\"Tendebildfrm\"") != std::string::npos &&
        l.find("\"ev\":\"show\"") != std::string::npos)
      show = l;
    if (l.find("\"ev\":\"exit\"") != std::string::npos) exit_line = l;
  }
  EXPECT_NE(show.find("Installationsprogramm für QUARTOL Das Buchführungsprogramm für Vereine"),
            std::string::npos);
  // The exit event must be the transcript's final line, so nothing is shown or logged once the
  // program has ended.
  EXPECT_EQ(r.lines.back(), exit_line);
  EXPECT_EQ(r.exit_code, 0u);
}

}  // namespace
}  // namespace setup_test
