# Shared part of the MinGW-w64 cross toolchains: the compilers and where the
# target's libraries live. The including file sets QUARTOL_MINGW_TRIPLET
# (i686-w64-mingw32 or x86_64-w64-mingw32) first.
#
# The programs are linked statically (C and C++ runtime, winpthread), so a
# built .exe needs nothing beyond the DLLs that Windows itself ships.
#
# Libraries for the target are searched only under the MinGW-w64 root and
# under the prefixes given in CMAKE_PREFIX_PATH (the presets name the
# prebuilt libjpeg there), never among the host's own libraries.

set(CMAKE_SYSTEM_NAME Windows)
if(QUARTOL_MINGW_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
endif()

# The posix thread model compilers: std::thread and std::mutex work, and the
# winpthread runtime is linked statically below.
find_program(QUARTOL_MINGW_CC NAMES ${QUARTOL_MINGW_TRIPLET}-gcc-posix REQUIRED)
find_program(QUARTOL_MINGW_CXX NAMES ${QUARTOL_MINGW_TRIPLET}-g++-posix REQUIRED)
set(CMAKE_C_COMPILER ${QUARTOL_MINGW_CC})
set(CMAKE_CXX_COMPILER ${QUARTOL_MINGW_CXX})
set(CMAKE_RC_COMPILER ${QUARTOL_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QUARTOL_MINGW_TRIPLET}-gcc-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUARTOL_MINGW_TRIPLET}-gcc-ranlib CACHE FILEPATH "")

# A prefix of prebuilt target libraries is a root of the target's file
# system: found there as it is, not looked for below /usr/<triplet>.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${QUARTOL_MINGW_TRIPLET} ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
