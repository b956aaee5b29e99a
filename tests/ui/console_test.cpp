// Console mode: a person sees each dialog and answers it with commands.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "tests/ui/fixture.h"

namespace ui_test {
namespace {

using ui::Button;
using ui::ButtonKind;
using ui::Control;

struct SetupLike : ui::Form {
  SetupLike() : Form("Tsetupfrm", "setupfrm") {
    SetCaption("Installationsprogramm f\xFCr QUARTOL");
    Label2.SetText("Bitte geben Sie das Laufwerk an");
    Edit1.upper_case = true;
    k_ok.OnClick = [this](Control&) {
      ui::MessageBox("Ung\xFCltige Laufwerkbezeichnung");
      Label5.SetText("Sie finden die Programme auf Laufwerk " + Edit1.Text());
    };
    k_esc.OnClick = [this](Control&) { Close(); };
    Created();
  }
  ui::Label Label2{this, "Label2"};
  ui::Edit Edit1{this, "Edit1"};
  Button k_ok{this, "k_ok", ButtonKind::OK};
  Button k_esc{this, "k_esc", ButtonKind::Cancel};
  ui::Label Label5{this, "Label5"};
};

struct Console {
  explicit Console(std::string input) : in(std::move(input)) {
    ui::headless::Options o;
    o.console = true;
    o.console_in = &in;
    o.console_out = &out;
    session.emplace(std::move(o));
  }
  std::istringstream in;
  std::ostringstream out;
  std::optional<Headless> session;
};

class ConsoleMode : public ToolkitTest {};

TEST_F(ConsoleMode, APersonSeesTheDialogsAndAnswersThem) {
  Console c(
      "type Edit1 \"d\"\n"
      "?\n"
      "klick k_ok\n"
      "click k_nichts\n"
      "7\n"
      "\n"   // Enter: the default button
      "1\n"  // the message box's only button
      "esc\n");
  SetupLike f;
  ui::App().Run(f);
  EXPECT_FALSE(f.Showing());
  const std::string out = c.out.str();
  for (const char* want : {
           "=== Installationsprogramm für QUARTOL ===  (Tsetupfrm)",
           "  Bitte geben Sie das Laufwerk an\n", "  Edit1: []   <- focus\n",
           "  (1) OK  [k_ok]  = Enter\n", "  (2) Abbrechen  [k_esc]  = esc\n",
           "  Edit1: [D]",               // shown again after typing
           "type FIELD \"text\"",        // the help
           "unknown command \"klick\"",  // a mistake is said and forgiven
           "no button k_nichts on Tsetupfrm", "  no button 7\n",
           "=== QUARTOL-Setup ===  (MessageBox)\n  Ungültige Laufwerkbezeichnung\n",
           "  Sie finden die Programme auf Laufwerk D\n",  // a status line as it changes
       }) {
    EXPECT_NE(out.find(want), std::string::npos) << want << "\n---\n" << out;
  }
  // The transcript records what the person did.
  const auto users = c.session->Events("user");
  ASSERT_EQ(users.size(), 4u) << c.session->Dump();
  EXPECT_NE(users[0].find("\"action\":\"type\""), std::string::npos);
  EXPECT_NE(users[1].find("\"key\":\"Enter\""), std::string::npos);
  EXPECT_NE(users[2].find("\"control\":\"OK\""), std::string::npos);
  EXPECT_NE(users[3].find("\"key\":\"Escape\""), std::string::npos);
}

TEST_F(ConsoleMode, NumbersCountOnlyTheButtonsThatCanBePressed) {
  Console c("1\n");
  SetupLike f;
  f.k_ok.SetEnabled(false);
  ui::App().Run(f);
  EXPECT_FALSE(f.Showing()) << "1 is Abbrechen while OK is disabled";
  EXPECT_NE(c.out.str().find("  ( ) OK  [k_ok] disabled\n  (1) Abbrechen"), std::string::npos)
      << c.out.str();
}

TEST_F(ConsoleMode, TheEndOfTheInputEndsTheRunClearly) {
  Console c("type Edit1 c\n");
  SetupLike f;
  EXPECT_EQ(ExitCodeOf([&] { ui::App().Run(f); }), ui::automation::kScriptFailureExitCode);
  EXPECT_EQ(c.session->session.Failure(),
            "console input ended while Tsetupfrm \"Installationsprogramm für QUARTOL\" is showing");
}

TEST_F(ConsoleMode, WindowsThatWorkOnTheirOwnAskNothing) {
  Console c("");
  struct EndScreen : ui::Form {
    EndScreen() : Form("Tendebildfrm", "endebildfrm") {
      Timer1.SetInterval(2000);
      Timer1.OnTimer = [this](ui::Timer&) { Close(); };
    }
    ui::Timer Timer1{this, "Timer1"};
  } s;
  EXPECT_EQ(s.ShowModal(), ui::mrCancel);
  // The person sees the window, but is asked nothing.
  EXPECT_NE(c.out.str().find("(Tendebildfrm)"), std::string::npos);
  EXPECT_NE(c.out.str().find("works on its own"), std::string::npos);
  EXPECT_EQ(c.out.str().find("> "), std::string::npos);
  EXPECT_EQ(platform::GetTickCount(), 2000u);
}

// The closing screen's timer runs from its creation; a stop message shown
// before the screen appears (its text is missing) is asked at once, not
// after the idle limit of waiting on that timer.
TEST_F(ConsoleMode, AMessageShownWhileAnotherWindowsTimerRunsIsAskedAtOnce) {
  Console c("\n");
  struct EndScreen : ui::Form {
    EndScreen() : Form("Tendebildfrm", "endebildfrm") {
      Timer1.SetInterval(2000);
      Timer1.OnTimer = [this](ui::Timer&) { Close(); };
    }
    ui::Timer Timer1{this, "Timer1"};
  } s;
  ui::MessageBox("Text T 9610 fehlt");
  EXPECT_NE(c.out.str().find("Text T 9610 fehlt"), std::string::npos);
  EXPECT_EQ(platform::GetTickCount(), 0u) << "the person was kept waiting";
  // The closing screen itself then works on its own.
  EXPECT_EQ(s.ShowModal(), ui::mrCancel);
  EXPECT_EQ(platform::GetTickCount(), 2000u);
}

}  // namespace
}  // namespace ui_test
