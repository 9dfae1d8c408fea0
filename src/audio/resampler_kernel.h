#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morvo::audio {

// Where the resampler reads its input. `position` is the float sum that decides how many samples
// come out of each call (added to by `step`, like any float sum it drifts by rounding); the exact
// position, exact_base + phase / phases, advances by the reduced rate ratio and picks the
// precomputed kernel row.
struct ResamplerWalk {
  double position = 16.0;
  double step = 1.0;
  std::uint64_t exact_base = 16;
  std::uint32_t phase = 0;
  std::uint64_t whole_step = 0;
  std::uint32_t phase_step = 0;
  std::uint32_t phases = 0;

  void advance() {
    position += step;
    exact_base += whole_step;
    phase += phase_step;
    if (phase >= phases) {
      phase -= phases;
      ++exact_base;
    }
  }
};

// Writes output samples from the phase table (phases + 1 rows of 32 weights) while
// `length > position + 16`, at most max_out of them; stops early, for the caller to compute one
// sample the slow way, should the float position ever disagree with the exact one. Returns the
// number written. For input within [-1, 1] every variant stays within 1e-6 of the exact sum.
using ResamplerTableRun = std::size_t (*)(ResamplerWalk& walk, double length, const float* history,
                                          const float* table, float* out, std::size_t max_out);

struct ResamplerTableRunVariant {
  const char* name;
  ResamplerTableRun run;
  bool supported;  // this machine can run it
};

// Every variant compiled in; the fastest supported one is what resampler_table_run() picks, once.
std::span<const ResamplerTableRunVariant> resampler_table_run_variants();
ResamplerTableRun resampler_table_run();

}  // namespace morvo::audio
