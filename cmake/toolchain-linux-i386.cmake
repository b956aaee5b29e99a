# 32-bit x86 Linux with the host's compilers (-m32, from g++-multilib). Used
# by the preset linux-i386 (CMakePresets.json): the Linux program, the tools
# and the whole test suite as i386 code, run by CTest under qemu-i386
# (qemu-user), since this kernel does not run 32-bit programs itself.
#
# The programs are linked statically, so the emulator needs no 32-bit loader
# or libraries. Libraries for the target are searched only under the
# prefixes given in CMAKE_PREFIX_PATH (the preset names the libjpeg that
# scripts/windows/build-libjpeg.sh i386-linux builds), never among the
# host's 64-bit ones.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")

find_program(QUARTOL_QEMU_I386 NAMES qemu-i386 qemu-i386-static)
if(NOT QUARTOL_QEMU_I386)
  message(FATAL_ERROR "qemu-i386 not found (apt-get install qemu-user)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUARTOL_QEMU_I386})

# A prefix of prebuilt target libraries is a root of the target's file
# system: found there as it is.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
list(REMOVE_DUPLICATES CMAKE_FIND_ROOT_PATH)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
