#pragma once

// Reads the DeepFilterNet 3 model archive: a gzip-compressed tar holding "enc.onnx",
// "erb_dec.onnx", "df_dec.onnx" and "config.ini" (in any folder of the archive). Nothing is
// written to disk; the members are returned in memory. An archive with unsafe entries (absolute
// or ".." paths, links, devices) is refused as a whole, as is one that unpacks past a fixed
// limit, so a hostile archive can neither point outside itself nor exhaust memory.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/denoise/noise_suppressor.h"

namespace morvo::platform::denoise {

inline constexpr std::size_t kMaxModelArchiveUnpackedBytes = 64u << 20;

// Display texts of the archive's failures (each is a whole text, or a prefix followed by the
// member's name or the sizes where noted).
inline constexpr std::string_view kArchiveNotGzip = "the model archive is not valid gzip data";
inline constexpr std::string_view kArchiveTooLarge =
    "the model archive unpacks to more than 64 MiB";
inline constexpr std::string_view kArchiveNotTar = "the model archive is not a valid tar archive";
inline constexpr std::string_view kArchiveUnsafeEntry = "the model archive holds an unsafe entry: ";
inline constexpr std::string_view kArchiveMissingMember = "the model archive lacks ";
inline constexpr std::string_view kArchiveDuplicateMember = "the model archive holds twice ";
inline constexpr std::string_view kArchiveEmptyMember = "the model archive holds an empty ";
// Followed by "<actual> bytes, expected <expected>".
inline constexpr std::string_view kArchiveWrongSize = "the model archive has ";

struct ModelFiles {
  std::vector<std::uint8_t> encoder;      // enc.onnx
  std::vector<std::uint8_t> erb_decoder;  // erb_dec.onnx
  std::vector<std::uint8_t> df_decoder;   // df_dec.onnx
  std::string config;                     // config.ini
};

class [[nodiscard]] ModelArchiveResult {
 public:
  static ModelArchiveResult success(ModelFiles files) {
    return ModelArchiveResult(std::move(files), std::nullopt);
  }
  static ModelArchiveResult failure(std::string text) {
    return ModelArchiveResult(std::nullopt, Error{ErrorKind::kModel, std::move(text)});
  }

  bool ok() const { return files_.has_value(); }
  const Error& error() const { return *error_; }  // only when !ok()
  ModelFiles& files() { return *files_; }         // only when ok()

 private:
  ModelArchiveResult(std::optional<ModelFiles> files, std::optional<Error> error)
      : files_(std::move(files)), error_(std::move(error)) {}
  std::optional<ModelFiles> files_;
  std::optional<Error> error_;
};

// Unpacks `archive`. With `expected_bytes`, an archive of any other size is refused first.
ModelArchiveResult read_model_archive(std::span<const std::uint8_t> archive,
                                      std::optional<std::size_t> expected_bytes = std::nullopt);

}  // namespace morvo::platform::denoise
