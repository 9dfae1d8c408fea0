/* RNNoise compiled to WebAssembly and translated to C at build time, with the two functions
 * the module imports (heap growth and large copies) and a trap guard around every call into
 * it. A trap (out-of-bounds access, unreachable code) ends the call with an error instead of
 * the process, and the instance is unusable afterwards.
 *
 * Each instance has its own linear memory; instances may run on different threads at the same
 * time, one thread per instance. */
#ifndef MORVO_PLATFORM_DENOISE_LINUX_RNNOISE_WASM_H_
#define MORVO_PLATFORM_DENOISE_LINUX_RNNOISE_WASM_H_

#ifdef __cplusplus
extern "C" {
#endif

enum { MORVO_RNNOISE_FRAME_SAMPLES = 480 };

typedef struct MorvoRnnoise MorvoRnnoise;

/* Creates an instance with RNNoise's built-in model. Returns NULL and sets *error to a static
 * text on failure. */
MorvoRnnoise* morvo_rnnoise_create(const char** error);
void morvo_rnnoise_destroy(MorvoRnnoise* instance);

/* Denoises 480 samples in 16-bit scale; `in` and `out` may be the same memory. Returns 0, or
 * a non-zero code with *error set to a static text. */
int morvo_rnnoise_process(MorvoRnnoise* instance, const float* in, float* out, const char** error);

#ifdef __cplusplus
}
#endif

#endif
