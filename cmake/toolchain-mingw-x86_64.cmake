# Cross compiler for 64-bit Windows (the twin that runs under wine64 for the
# tests). Used by the preset windows-x86_64 (CMakePresets.json).
set(QUARTOL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
