#pragma once

// DeepFilterNet 3 ("enhanced" noise suppression): its model archive goes through
// read_model_archive, then an inference engine builds a suppressor from the model files.
// Loading fails with an Error whose text follows kModelLoadFailedPrefix in the log line; the
// caller then falls back to RNNoise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/denoise/model_archive.h"
#include "platform/denoise/noise_suppressor.h"

namespace morvo::platform::denoise {

// The line a failed load prints on standard error: this prefix, the error's text, a newline.
inline constexpr std::string_view kModelLoadFailedPrefix =
    "noise suppression model failed to load: ";

// Size of the default model archive the executable carries.
inline constexpr std::size_t kDefaultModelArchiveBytes = 7'983'136;

inline constexpr std::string_view kModelArchiveNotInBuild =
    "the model archive is not part of this build";
inline constexpr std::string_view kNoInferenceEngine = "no ONNX inference engine in this build";

// Runtime settings of the model; units in the names, ranges as the model accepts them.
struct DeepFilterSettings {
  int channels = 1;
  bool post_filter = false;
  float post_filter_beta = 0.02f;
  float attenuation_limit_db = 100.0f;
  float min_threshold_db = -15.0f;
  float max_erb_threshold_db = 35.0f;
  float max_df_threshold_db = 35.0f;
  int mask_reduction_mode = 2;  // the engine's own numbering
};

// Builds a DeepFilterNet suppressor from unpacked model files. The suppressor takes frames in
// the interface's 16-bit scale and converts them to the model's [-1, 1] itself.
class InferenceEngine {
 public:
  virtual ~InferenceEngine() = default;
  virtual SuppressorResult create(const ModelFiles& files, const DeepFilterSettings& settings) = 0;
};

// The model archive this executable carries; empty when the build has none.
std::span<const std::uint8_t> default_model_archive();

// Unpacks `archive` (which must have `expected_bytes` bytes when given) and hands the files to
// `engine`.
SuppressorResult load_deep_filter(std::span<const std::uint8_t> archive,
                                  std::optional<std::size_t> expected_bytes,
                                  InferenceEngine& engine, const DeepFilterSettings& settings = {});

// load_deep_filter on the carried archive with its known size and the default settings.
// `engine` is the platform's inference engine, null when the build has none. This build carries
// neither, so it always fails with the missing archive's text.
SuppressorResult load_default_deep_filter(InferenceEngine* engine);

}  // namespace morvo::platform::denoise
