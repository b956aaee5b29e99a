// A header of the platform layer that includes the test hooks would hand
// them to every program source that includes it: the check must refuse it.
#pragma once

#include "platform/test_hooks.h"
