#include "setup/program.h"

#include <memory>

#include "platform/process.h"
#include "setup/setupunit.h"
#include "setup/state.h"
#include "ui/ui.h"

namespace setup {

void RunProgram() {
  // Before the application has its title, a plain box shows the program's
  // file name, as Windows does.
  ui::App().SetTitle("SETUP");
  SetupUnitStartup();
  platform::AddHaltRoutine(SetupUnitShutdown);

  ui::App().SetTitle("QUARTOL-Setup");
  auto form = std::make_unique<Tsetupfrm>();
  ui::App().Run(*form);
  // The setup form was closed with its Cancel button: a normal end.
  form.reset();
  Setup.setupfrm = nullptr;
  platform::Halt(0);
}

}  // namespace setup
