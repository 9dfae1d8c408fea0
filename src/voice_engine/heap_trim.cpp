#include "voice_engine/heap_trim.h"

#include <malloc.h>

namespace morvo::voice_engine {

namespace {

// Under a sanitizer the allocator is replaced and glibc's arenas are never set up: trimming them
// reads through a null arena.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif
#else
constexpr bool kGlibcHeap = true;
#endif

}  // namespace

HeapTrimOnRelease::~HeapTrimOnRelease() {
  if constexpr (kGlibcHeap) (void)::malloc_trim(0);
}

}  // namespace morvo::voice_engine
