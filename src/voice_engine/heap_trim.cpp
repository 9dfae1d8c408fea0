#include "voice_engine/heap_trim.h"

#include "platform/memory/heap_trim.h"

namespace morvo::voice_engine {

HeapTrimOnRelease::~HeapTrimOnRelease() { morvo_heap_trim(); }

}  // namespace morvo::voice_engine
