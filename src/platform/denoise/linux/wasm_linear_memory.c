/* The linear memory of our wasm2c modules, in place of wabt's runtime's own (which the build
 * renames out of the way, see ../CMakeLists.txt).
 *
 * The runtime takes a module's memory from the C allocator (16 MiB for RNNoise). glibc keeps a
 * freed block of that size in the arena of the thread that freed it and raises its mmap
 * threshold after the first one, so every call's microphone thread left 16 MiB behind that no
 * trim could always give back. Here each memory is its own anonymous mapping: grown with
 * mremap, which zero-fills the new pages, and unmapped when the instance goes.
 *
 * Bounds stay checked in the translated code against `size`; nothing relies on guard pages.
 * When the system refuses the mapping, the memory stays empty (size 0), so the module's first
 * data segment traps as out of bounds and the instance fails to build instead of crashing. */
#define _GNU_SOURCE /* NOLINT(bugprone-reserved-identifier): mremap is a GNU extension */
#include <stdint.h>
#include <sys/mman.h>

#include "wasm-rt.h"

enum { kWasmPageBytes = 65536 };

void wasm_rt_allocate_memory(wasm_rt_memory_t* memory, uint32_t initial_pages, uint32_t max_pages) {
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
  memory->max_pages = max_pages;
  if (initial_pages == 0) return;
  if (initial_pages > max_pages) return;
  const size_t bytes = (size_t)initial_pages * kWasmPageBytes;
  void* data = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return;
  memory->data = data;
  memory->size = (uint32_t)bytes;
  memory->pages = initial_pages;
}

uint32_t wasm_rt_grow_memory(wasm_rt_memory_t* memory, uint32_t delta) {
  const uint32_t old_pages = memory->pages;
  const uint64_t new_pages = (uint64_t)old_pages + delta;
  if (new_pages > memory->max_pages) return (uint32_t)-1;
  /* A size of 4 GiB does not fit the runtime's 32-bit size field. */
  if (new_pages * kWasmPageBytes > UINT32_MAX) return (uint32_t)-1;
  if (delta == 0) return old_pages;
  const size_t new_bytes = (size_t)new_pages * kWasmPageBytes;
  void* data = memory->data == NULL ? mmap(NULL, new_bytes, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                                    : mremap(memory->data, memory->size, new_bytes, MREMAP_MAYMOVE);
  if (data == MAP_FAILED) return (uint32_t)-1;
  memory->data = data;
  memory->size = (uint32_t)new_bytes;
  memory->pages = (uint32_t)new_pages;
  return old_pages;
}

void wasm_rt_free_memory(wasm_rt_memory_t* memory) {
  if (memory->data != NULL) (void)munmap(memory->data, memory->size);
  memory->data = NULL;
  memory->size = 0;
  memory->pages = 0;
}
