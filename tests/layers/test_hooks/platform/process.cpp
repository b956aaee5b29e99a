// A source of the platform layer carries the hooks out and may include them.
#include "platform/test_hooks.h"
