#include "voice_engine/heap_trim.h"

#include <malloc.h>

namespace morvo::voice_engine {

HeapTrimOnRelease::~HeapTrimOnRelease() { (void)::malloc_trim(0); }

}  // namespace morvo::voice_engine
