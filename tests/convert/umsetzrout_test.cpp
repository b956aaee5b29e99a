// The conversion run.
#include "convert/umsetzrout.h"

#include <gtest/gtest.h>

#include "tests/convert/convert_env.h"
