#pragma once
// Gives the heap memory a call freed back to the system once the call's record goes. glibc keeps
// freed pages resident in the arena of the thread that allocated them (the call's threads, the
// task workers that built its echo path and room) until something trims them, so without this
// every call left its freed buffers counted in the process's resident memory.
//
// Runs on whichever thread releases the call's record last (a task worker or the exit path);
// trimming walks every arena and takes a few milliseconds, once per call.

namespace morvo::voice_engine {

class HeapTrimOnRelease {
 public:
  HeapTrimOnRelease() = default;
  HeapTrimOnRelease(const HeapTrimOnRelease&) = delete;
  HeapTrimOnRelease& operator=(const HeapTrimOnRelease&) = delete;
  ~HeapTrimOnRelease();
};

}  // namespace morvo::voice_engine
