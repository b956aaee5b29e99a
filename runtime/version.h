// The version of the setup program: shown in its log and its file's version
// information. Plain defines, so that the resource compiler reads them too.
#pragma once

#define QUARTOL_SETUP_VERSION_MAJOR 5
#define QUARTOL_SETUP_VERSION_MINOR 12
#define QUARTOL_SETUP_VERSION_PATCH 0
#define QUARTOL_SETUP_VERSION_BUILD 0
#define QUARTOL_SETUP_VERSION_TEXT "5.12.0"
