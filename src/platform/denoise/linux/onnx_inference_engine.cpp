/*
 * Supplies an engine whose create ignores the files and settings and returns a kModel failure, so
 * callers get a real engine object but no suppressor.
 */
#include "platform/denoise/linux/onnx_inference_engine.h"

namespace morvo::platform::denoise {

namespace {

class OnnxInferenceEngine final : public InferenceEngine {
 public:
  SuppressorResult create(const ModelFiles&, const DeepFilterSettings&) override {
    return SuppressorResult::failure({ErrorKind::kModel, std::string(kNoInferenceEngine)});
  }
};

}  // namespace

std::unique_ptr<InferenceEngine> create_onnx_inference_engine() {
  return std::make_unique<OnnxInferenceEngine>();
}

}  // namespace morvo::platform::denoise
