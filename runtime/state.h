// The process-wide state of the runtime layer as a whole: the variables of
// global and rout (runtime/global.h; rout's hold the message dialogs being
// shown).
#pragma once

namespace runtime {

// Puts every process-wide variable of the runtime back to its start value:
// closes the open files (master file, row file, text catalog), empties the
// shared variables and forgets the dialog instances. For tests and harnesses
// that run the program more than once in a process; the layers below keep
// their own state.
void ResetState();

}  // namespace runtime
