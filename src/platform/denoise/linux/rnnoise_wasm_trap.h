/* Forced into wabt's runtime as its trap handler (see ../CMakeLists.txt). */
#ifndef MORVO_PLATFORM_DENOISE_LINUX_RNNOISE_WASM_TRAP_H_
#define MORVO_PLATFORM_DENOISE_LINUX_RNNOISE_WASM_TRAP_H_

#include "wasm-rt.h"

WASM_RT_NO_RETURN void morvo_rnnoise_wasm_trap(wasm_rt_trap_t code);

#endif
