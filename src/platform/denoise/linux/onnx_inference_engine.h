#pragma once

#include <memory>

#include "platform/denoise/deep_filter.h"

namespace morvo::platform::denoise {

// The platform's ONNX inference engine for DeepFilterNet 3. No ONNX runtime with C headers can
// be had for this platform, so it refuses every model with kNoInferenceEngine; the loading
// path in front of it (archive, members, sizes) is the real one.
std::unique_ptr<InferenceEngine> create_onnx_inference_engine();

}  // namespace morvo::platform::denoise
