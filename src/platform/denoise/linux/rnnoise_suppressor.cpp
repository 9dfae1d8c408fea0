/*
 * Adapts one RNNoise instance to the NoiseSuppressor interface: the suppressor owns the instance,
 * passes each frame to it and destroys it at the end. Failures of the C calls come back as results
 * whose text starts with "rnnoise: ".
 */
#include "platform/denoise/linux/rnnoise_suppressor.h"

#include "platform/denoise/linux/rnnoise_wasm.h"

namespace morvo::platform::denoise {

namespace {

// The C call gets bare pointers and handles 480 floats, so a smaller frame would be overrun and a
// larger one left partly unprocessed.
static_assert(MORVO_RNNOISE_FRAME_SAMPLES == kFrameSamples);

class RnnoiseSuppressor final : public NoiseSuppressor {
 public:
  explicit RnnoiseSuppressor(MorvoRnnoise* instance) : instance_(instance) {}
  ~RnnoiseSuppressor() override { morvo_rnnoise_destroy(instance_); }
  // A copy would hold the same instance and destroy it a second time.
  RnnoiseSuppressor(const RnnoiseSuppressor&) = delete;
  RnnoiseSuppressor& operator=(const RnnoiseSuppressor&) = delete;

  Status process(NoisyFrame noisy, EnhancedFrame enhanced) override {
    const char* error = nullptr;
    if (morvo_rnnoise_process(instance_, noisy.data(), enhanced.data(), &error) != 0) {
      return Status::failure({ErrorKind::kProcess, std::string("rnnoise: ") + error});
    }
    return Status::success();
  }

 private:
  MorvoRnnoise* const instance_;
};

}  // namespace

SuppressorResult create_rnnoise_suppressor() {
  const char* error = nullptr;
  MorvoRnnoise* instance = morvo_rnnoise_create(&error);
  if (instance == nullptr) {
    return SuppressorResult::failure({ErrorKind::kCreate, std::string("rnnoise: ") + error});
  }
  return SuppressorResult::success(std::make_unique<RnnoiseSuppressor>(instance));
}

}  // namespace morvo::platform::denoise
