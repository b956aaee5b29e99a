# Shared part of the MinGW-w64 cross toolchains. The including file sets
# QUARTOL_MINGW_TRIPLET (i686-w64-mingw32 or x86_64-w64-mingw32) first.
#
# The programs are linked statically (C and C++ runtime, winpthread), so a
# built .exe needs nothing beyond the DLLs that Windows itself ships.
#
# libjpeg comes from a prefix built by scripts/windows/build-libjpeg.sh:
#   QUARTOL_JPEG_PREFIX (cache variable or environment variable), default
#   <source>/build-windeps/<triplet>.
# When that prefix holds no libjpeg yet, the first configure runs the script
# (set QUARTOL_AUTO_BUILD_JPEG=OFF to get an error with the command instead).

set(CMAKE_SYSTEM_NAME Windows)
if(QUARTOL_MINGW_TRIPLET MATCHES "^i686")
  set(CMAKE_SYSTEM_PROCESSOR x86)
  set(QUARTOL_MINGW_ARCH i686)
else()
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
  set(QUARTOL_MINGW_ARCH x86_64)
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

# Where the dependencies for Windows live.
get_filename_component(QUARTOL_SOURCE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT QUARTOL_JPEG_PREFIX AND DEFINED ENV{QUARTOL_JPEG_PREFIX})
  set(QUARTOL_JPEG_PREFIX "$ENV{QUARTOL_JPEG_PREFIX}")
endif()
if(NOT QUARTOL_JPEG_PREFIX)
  set(QUARTOL_JPEG_PREFIX "${QUARTOL_SOURCE_ROOT}/build-windeps/${QUARTOL_MINGW_TRIPLET}")
endif()
# try_compile projects read this file again; hand the prefix on to them.
set(ENV{QUARTOL_JPEG_PREFIX} "${QUARTOL_JPEG_PREFIX}")

set(CMAKE_FIND_ROOT_PATH /usr/${QUARTOL_MINGW_TRIPLET} "${QUARTOL_JPEG_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Build libjpeg on the first real configure when it is missing.
if(NOT CMAKE_IN_TRY_COMPILE AND NOT EXISTS "${QUARTOL_JPEG_PREFIX}/lib/libjpeg.a")
  if(NOT DEFINED QUARTOL_AUTO_BUILD_JPEG AND DEFINED ENV{QUARTOL_AUTO_BUILD_JPEG})
    set(QUARTOL_AUTO_BUILD_JPEG "$ENV{QUARTOL_AUTO_BUILD_JPEG}")
  endif()
  set(_quartol_jpeg_cmd "${QUARTOL_SOURCE_ROOT}/scripts/windows/build-libjpeg.sh"
      ${QUARTOL_MINGW_ARCH} --prefix "${QUARTOL_JPEG_PREFIX}")
  if(NOT DEFINED QUARTOL_AUTO_BUILD_JPEG OR QUARTOL_AUTO_BUILD_JPEG)
    message(STATUS "libjpeg for ${QUARTOL_MINGW_TRIPLET} missing; building it into "
                   "${QUARTOL_JPEG_PREFIX}")
    execute_process(COMMAND ${_quartol_jpeg_cmd} RESULT_VARIABLE _quartol_jpeg_rc)
    if(NOT _quartol_jpeg_rc EQUAL 0)
      list(JOIN _quartol_jpeg_cmd " " _quartol_jpeg_text)
      message(FATAL_ERROR "Building libjpeg failed (${_quartol_jpeg_rc}); run: "
                          "${_quartol_jpeg_text}")
    endif()
  else()
    list(JOIN _quartol_jpeg_cmd " " _quartol_jpeg_text)
    message(FATAL_ERROR "No libjpeg in ${QUARTOL_JPEG_PREFIX}; run: ${_quartol_jpeg_text}")
  endif()
endif()

set(JPEG_INCLUDE_DIR "${QUARTOL_JPEG_PREFIX}/include" CACHE PATH "libjpeg headers")
set(JPEG_LIBRARY "${QUARTOL_JPEG_PREFIX}/lib/libjpeg.a" CACHE FILEPATH "libjpeg (static)")
