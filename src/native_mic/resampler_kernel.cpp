/*
 * Computes 32-tap dot products for a resampler with vector instructions the processor supports.
 * Each instruction-set namespace defines its own dot32 and then includes the same loop source, so
 * run_table is built around that namespace's dot32. resampler_table_run hands out the variant to
 * call, picked at run time on x86-64 and fixed at build time elsewhere.
 */
#include "native_mic/resampler_kernel.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVO_RESAMPLER_X86 1
#endif

namespace morvo::native_mic {
namespace {

#if MORVO_RESAMPLER_X86

namespace sse2 {

// SSE2 belongs to every x86-64 processor: four independent two-lane sums.
inline double dot32(const double* w, const double* x) {
  __m128d a0 = _mm_mul_pd(_mm_loadu_pd(w), _mm_loadu_pd(x));
  __m128d a1 = _mm_mul_pd(_mm_loadu_pd(w + 2), _mm_loadu_pd(x + 2));
  __m128d a2 = _mm_mul_pd(_mm_loadu_pd(w + 4), _mm_loadu_pd(x + 4));
  __m128d a3 = _mm_mul_pd(_mm_loadu_pd(w + 6), _mm_loadu_pd(x + 6));
  for (int t = 8; t < 32; t += 8) {
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(w + t), _mm_loadu_pd(x + t)));
    a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(w + t + 2), _mm_loadu_pd(x + t + 2)));
    a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_loadu_pd(w + t + 4), _mm_loadu_pd(x + t + 4)));
    a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_loadu_pd(w + t + 6), _mm_loadu_pd(x + t + 6)));
  }
  // Lane 0 of s holds the sum over the even taps and lane 1 that over the odd taps; the last line
  // adds the two.
  const __m128d s = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
  return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

#include "native_mic/resampler_table_loop.inc"

}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2,fma")

namespace avx2 {

inline double dot32(const double* w, const double* x) {
  __m256d a0 = _mm256_mul_pd(_mm256_loadu_pd(w), _mm256_loadu_pd(x));
  __m256d a1 = _mm256_mul_pd(_mm256_loadu_pd(w + 4), _mm256_loadu_pd(x + 4));
  __m256d a2 = _mm256_mul_pd(_mm256_loadu_pd(w + 8), _mm256_loadu_pd(x + 8));
  __m256d a3 = _mm256_mul_pd(_mm256_loadu_pd(w + 12), _mm256_loadu_pd(x + 12));
  // A fused multiply-add rounds once, not twice, so the last bits can differ from the SSE2 result.
  a0 = _mm256_fmadd_pd(_mm256_loadu_pd(w + 16), _mm256_loadu_pd(x + 16), a0);
  a1 = _mm256_fmadd_pd(_mm256_loadu_pd(w + 20), _mm256_loadu_pd(x + 20), a1);
  a2 = _mm256_fmadd_pd(_mm256_loadu_pd(w + 24), _mm256_loadu_pd(x + 24), a2);
  a3 = _mm256_fmadd_pd(_mm256_loadu_pd(w + 28), _mm256_loadu_pd(x + 28), a3);
  const __m256d s4 = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  const __m128d s2 = _mm_add_pd(_mm256_castpd256_pd128(s4), _mm256_extractf128_pd(s4, 1));
  return _mm_cvtsd_f64(_mm_add_sd(s2, _mm_unpackhi_pd(s2, s2)));
}

#include "native_mic/resampler_table_loop.inc"

}  // namespace avx2

#pragma GCC pop_options

#else

namespace portable {

inline double dot32(const double* w, const double* x) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int t = 0; t < 32; t += 4) {
    acc[0] += w[t] * x[t];
    acc[1] += w[t + 1] * x[t + 1];
    acc[2] += w[t + 2] * x[t + 2];
    acc[3] += w[t + 3] * x[t + 3];
  }
  return (acc[0] + acc[1]) + (acc[2] + acc[3]);
}

#include "native_mic/resampler_table_loop.inc"

}  // namespace portable

#endif

}  // namespace

ResamplerTableRun resampler_table_run() {
#if MORVO_RESAMPLER_X86
  // Initialised once, even when threads race for the first call. Both features are tested because
  // the avx2 namespace is compiled for both.
  static const ResamplerTableRun chosen = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? &avx2::run_table
                                                                             : &sse2::run_table;
  }();
  return chosen;
#else
  return &portable::run_table;
#endif
}

}  // namespace morvo::native_mic
