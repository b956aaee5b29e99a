# Cross build for 32-bit Windows (the release SETUP.EXE):
#   cmake -S . -B build-win32 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake -DQUARTOL_BUILD_TESTS=OFF
# or simply scripts/windows/build.sh i686.
set(QUARTOL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
