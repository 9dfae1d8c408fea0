#ifndef MORVO_PLATFORM_MEMORY_HEAP_TRIM_H
#define MORVO_PLATFORM_MEMORY_HEAP_TRIM_H
/* Hands the C allocator's free pages back to the system. glibc keeps large freed blocks resident
 * in the arena of the thread that freed them until something trims them. Usable from C and C++.
 *
 * Under a sanitizer the allocator is replaced and glibc's arenas are never set up: trimming them
 * then reads through a null arena, so it does nothing there. */

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MORVO_GLIBC_HEAP 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define MORVO_GLIBC_HEAP 0
#endif
#endif
#ifndef MORVO_GLIBC_HEAP
#define MORVO_GLIBC_HEAP 1
#endif

static inline void morvo_heap_trim(void) {
#if MORVO_GLIBC_HEAP
  (void)malloc_trim(0);
#endif
}

#endif
