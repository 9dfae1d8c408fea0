/* The linear memory of our wasm2c modules, in place of wabt's runtime's own (which the build
 * renames out of the way, see ../CMakeLists.txt).
 *
 * The runtime takes a module's memory from the C allocator (16 MiB for RNNoise). glibc keeps a
 * freed block of that size in the arena of the thread that freed it and raises its mmap
 * threshold after the first one, so every call's microphone thread left 16 MiB behind that no
 * trim could always give back. Here each memory is its own anonymous mapping, unmapped whole
 * when the instance goes.
 *
 * The translated code does not check its loads and stores against `size`: a check on every
 * access cost a third of RNNoise's instructions. Instead each memory reserves every address a
 * 32-bit index plus a 32-bit offset can reach, inaccessible but for the first `size` bytes, so
 * an access out of bounds faults instead of reading or writing anything else; growing only
 * opens more of the reservation (the kernel zero-fills the pages), so `data` never moves. The
 * reservation is address space only: nothing is committed until it is opened.
 *
 * When the system refuses the reservation, the memory stays empty (size 0); the module's data
 * segments are still range-checked, so its first one traps as out of bounds and the instance
 * fails to build instead of crashing. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): MAP_NORESERVE is a GNU extension */
#include <stdint.h>
#include <sys/mman.h>

#include "wasm-rt.h"

enum { kWasmPageBytes = 65536 };

/* A 32-bit index plus a 32-bit constant offset: every address the translated code can form. */
static const uint64_t kReservationBytes = 2ull << 32;

static int open_bytes(uint8_t* data, uint64_t from, uint64_t to) {
  return mprotect(data + from, (size_t)(to - from), PROT_READ | PROT_WRITE);
}

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages) {
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
  memory->max_pages = max_pages;
  if (initial_pages > max_pages) return;
  /* A size of 4 GiB does not fit the runtime's 32-bit size field. */
  const uint64_t bytes = (uint64_t)initial_pages * kWasmPageBytes;
  if (bytes > UINT32_MAX) return;
  void* data = mmap(NULL, kReservationBytes, PROT_NONE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (data == MAP_FAILED) return;
  if (bytes > 0 && open_bytes(data, 0, bytes) != 0) {
    (void)munmap(data, kReservationBytes);
    return;
  }
  memory->data = data;
  memory->size = (uint32_t)bytes;
  memory->pages = initial_pages;
}

uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta) {
  const uint32_t old_pages = memory->pages;
  const uint64_t new_pages = (uint64_t)old_pages + delta;
  if (new_pages > memory->max_pages) return (uint32_t)-1;
  const uint64_t new_bytes = new_pages * kWasmPageBytes;
  if (new_bytes > UINT32_MAX) return (uint32_t)-1;
  if (delta == 0) return old_pages;
  if (memory->data == NULL) return (uint32_t)-1; /* its reservation was refused */
  if (open_bytes(memory->data, memory->size, new_bytes) != 0) return (uint32_t)-1;
  memory->size = (uint32_t)new_bytes;
  memory->pages = (uint32_t)new_pages;
  return old_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
  if (memory->data != NULL) (void)munmap(memory->data, kReservationBytes);
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
}
