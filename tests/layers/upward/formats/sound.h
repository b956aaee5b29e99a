// A header that includes only what lies below its layer.
#pragma once

#include "base/record.h"
