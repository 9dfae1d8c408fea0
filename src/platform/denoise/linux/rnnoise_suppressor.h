#pragma once

#include "platform/denoise/noise_suppressor.h"

namespace morvo::platform::denoise {

// RNNoise with its built-in model (the WebAssembly build translated to C at build time). Each
// instance owns about 16 MiB of (lazily committed) module memory.
SuppressorResult create_rnnoise_suppressor();

}  // namespace morvo::platform::denoise
