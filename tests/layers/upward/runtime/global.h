// Stands in for the runtime's header that the case's formats header includes.
#pragma once

#include "formats/sound.h"
