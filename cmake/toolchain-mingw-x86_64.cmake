# Cross build for 64-bit Windows (runs under wine64 for tests):
#   cmake -S . -B build-win64 -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-x86_64.cmake -DQUARTOL_BUILD_TESTS=OFF
# or simply scripts/windows/build.sh x86_64.
set(QUARTOL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
