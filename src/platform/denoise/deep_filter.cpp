#include "platform/denoise/deep_filter.h"

namespace morvo::platform::denoise {

std::span<const std::uint8_t> default_model_archive() {
  // No build of the model archive can be had for this platform, so the executable carries
  // none and "enhanced" suppression falls back to RNNoise.
  return {};
}

SuppressorResult load_deep_filter(std::span<const std::uint8_t> archive,
                                  std::optional<std::size_t> expected_bytes,
                                  InferenceEngine& engine, const DeepFilterSettings& settings) {
  ModelArchiveResult files = read_model_archive(archive, expected_bytes);
  if (!files.ok()) return SuppressorResult::failure(files.error());
  return engine.create(files.files(), settings);
}

SuppressorResult load_default_deep_filter(InferenceEngine* engine) {
  const std::span<const std::uint8_t> archive = default_model_archive();
  if (archive.empty()) {
    return SuppressorResult::failure({ErrorKind::kModel, std::string(kModelArchiveNotInBuild)});
  }
  if (engine == nullptr) {
    return SuppressorResult::failure({ErrorKind::kModel, std::string(kNoInferenceEngine)});
  }
  return load_deep_filter(archive, kDefaultModelArchiveBytes, *engine);
}

}  // namespace morvo::platform::denoise
