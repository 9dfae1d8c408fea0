#include "audio/resampler_kernel.h"

#include <array>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MORVO_RESAMPLER_X86 1
#endif

namespace morvo::audio {
namespace {

// Portable: products and sums in double, like the plain kernel.
namespace portable {

inline float dot32(const float* w, const float* x) {
  double acc[4] = {0.0, 0.0, 0.0, 0.0};
  for (int t = 0; t < 32; t += 4) {
    acc[0] += static_cast<double>(w[t]) * x[t];
    acc[1] += static_cast<double>(w[t + 1]) * x[t + 1];
    acc[2] += static_cast<double>(w[t + 2]) * x[t + 2];
    acc[3] += static_cast<double>(w[t + 3]) * x[t + 3];
  }
  return static_cast<float>((acc[0] + acc[1]) + (acc[2] + acc[3]));
}

#include "audio/resampler_table_loop.inc"

}  // namespace portable

#if MORVO_RESAMPLER_X86

// SSE2 belongs to every x86-64 processor: widened to double, two-lane sums.
namespace sse2 {

inline float dot32(const float* w, const float* x) {
  __m128d a0 = _mm_setzero_pd();
  __m128d a1 = _mm_setzero_pd();
  for (int t = 0; t < 32; t += 4) {
    const __m128 wv = _mm_loadu_ps(w + t);
    const __m128 xv = _mm_loadu_ps(x + t);
    a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_cvtps_pd(wv), _mm_cvtps_pd(xv)));
    a1 = _mm_add_pd(
        a1, _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(wv, wv)), _mm_cvtps_pd(_mm_movehl_ps(xv, xv))));
  }
  const __m128d s = _mm_add_pd(a0, a1);
  return static_cast<float>(_mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s))));
}

#include "audio/resampler_table_loop.inc"

}  // namespace sse2

#pragma GCC push_options
#pragma GCC target("avx2,fma")

// AVX2 with FMA: eight float lanes, two products and one fused multiply-add per lane, then a
// tree sum. Six roundings at most per lane path: within 1e-6 of the exact sum for |x| <= 1.
namespace avx2 {

inline float dot32(const float* w, const float* x) {
  __m256 a0 = _mm256_mul_ps(_mm256_loadu_ps(w), _mm256_loadu_ps(x));
  __m256 a1 = _mm256_mul_ps(_mm256_loadu_ps(w + 8), _mm256_loadu_ps(x + 8));
  a0 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 16), _mm256_loadu_ps(x + 16), a0);
  a1 = _mm256_fmadd_ps(_mm256_loadu_ps(w + 24), _mm256_loadu_ps(x + 24), a1);
  const __m256 s8 = _mm256_add_ps(a0, a1);
  const __m128 s4 = _mm_add_ps(_mm256_castps256_ps128(s8), _mm256_extractf128_ps(s8, 1));
  const __m128 s2 = _mm_add_ps(s4, _mm_movehl_ps(s4, s4));
  return _mm_cvtss_f32(_mm_add_ss(s2, _mm_shuffle_ps(s2, s2, 1)));
}

#include "audio/resampler_table_loop.inc"

}  // namespace avx2

#pragma GCC pop_options

#endif

bool has_avx2_fma() {
#if MORVO_RESAMPLER_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace

std::span<const ResamplerTableRunVariant> resampler_table_run_variants() {
#if MORVO_RESAMPLER_X86
  static const std::array<ResamplerTableRunVariant, 3> variants{{
      {"avx2", &avx2::run_table, has_avx2_fma()},
      {"sse2", &sse2::run_table, true},
      {"portable", &portable::run_table, true},
  }};
#else
  static const std::array<ResamplerTableRunVariant, 1> variants{{
      {"portable", &portable::run_table, true},
  }};
#endif
  return variants;
}

ResamplerTableRun resampler_table_run() {
  static const ResamplerTableRun chosen = [] {
    for (const auto& v : resampler_table_run_variants()) {
      if (v.supported) return v.run;
    }
    return &portable::run_table;
  }();
  return chosen;
}

}  // namespace morvo::audio
