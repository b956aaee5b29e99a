# Cross compiler for 32-bit Windows (the release SETUP.EXE). Used by the
# preset windows-i686 (CMakePresets.json).
set(QUARTOL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
