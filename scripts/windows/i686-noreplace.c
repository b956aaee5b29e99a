/* Preloaded into every program of the 32-bit Wine root (scripts/windows/i686-wine.sh).
 *
 * The user-mode emulator that runs the 32-bit programs there (qemu-i386 7.2) takes the
 * mmap flag MAP_FIXED_NOREPLACE for a mere hint: a range that is taken yields a mapping
 * somewhere else instead of the error EEXIST. Wine's 32-bit loader reserves its address
 * ranges with that flag and, handed other addresses than it asked for, retries for a
 * minute or two at every start. This library gives the flag the kernel's meaning: the
 * mapping is made with the address as a hint, and a mapping that did not land there is
 * undone and refused with EEXIST.
 *
 * Built twice, for i386 (with the fix) and for x86_64 (empty: the kernel keeps the flag's
 * meaning there), so that LD_PRELOAD="/usr/$LIB/..." loads the right one into every
 * program of either kind without a warning. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sys/mman.h>
#include <sys/types.h>

#if defined(__i386__)

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000
#endif

typedef void* (*mmap_fn)(void*, size_t, int, int, int, off_t);
typedef void* (*mmap64_fn)(void*, size_t, int, int, int, off64_t);

static void* placed_or_refused(void* wanted, void* got, size_t length) {
  if (got == MAP_FAILED || got == wanted) return got;
  munmap(got, length);
  errno = EEXIST;
  return MAP_FAILED;
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  static mmap_fn next;
  if (!next) next = (mmap_fn)dlsym(RTLD_NEXT, "mmap");
  if (!(flags & MAP_FIXED_NOREPLACE)) return next(address, length, protection, flags, fd, offset);
  return placed_or_refused(
      address, next(address, length, protection, flags & ~MAP_FIXED_NOREPLACE, fd, offset), length);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset) {
  static mmap64_fn next;
  if (!next) next = (mmap64_fn)dlsym(RTLD_NEXT, "mmap64");
  if (!(flags & MAP_FIXED_NOREPLACE)) return next(address, length, protection, flags, fd, offset);
  return placed_or_refused(
      address, next(address, length, protection, flags & ~MAP_FIXED_NOREPLACE, fd, offset), length);
}

#else

/* Nothing to mend for 64-bit programs; a symbol keeps the library from being empty. */
int quartol_noreplace_native(void) {
  return 0;
}

#endif
