// <windows.h> for the program's Windows sources.
//
// The system headers define macros such as CreateMutex, CreateDirectory,
// DeleteFile and GetCurrentDirectory that would rename the platform layer's
// functions of the same names (platform::CreateDirectory would become
// platform::CreateDirectoryW in one source and stay itself in another).
// Include this header instead of <windows.h> and call the wide functions by
// their full names (CreateMutexW, CreateDirectoryW, ...).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef CreateDirectory
#undef CreateMutex
#undef DeleteFile
#undef GetCurrentDirectory
#undef GetDiskFreeSpace
#undef RemoveDirectory
#undef SetCurrentDirectory
