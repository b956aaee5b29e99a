// The program entry shared by the Linux and Windows programs: the start-up
// guard, the application with its title, the setup form as main form and the
// message loop. Never returns.
#pragma once

namespace setup {

[[noreturn]] void RunProgram();

}  // namespace setup
