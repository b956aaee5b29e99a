// A source of the program that reaches for a test hook: the check must
// refuse it.
#include "platform/process.h"
#include "platform/test_hooks.h"
