// A header of a lower layer that reaches up into the shared runtime: the
// include check must refuse it.
#pragma once

#include "base/record.h"
#include "runtime/global.h"
