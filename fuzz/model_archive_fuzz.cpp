// The noise-suppression model archive (gzip + tar) as a download may deliver it: damaged,
// truncated, or built to escape its folder or exhaust memory.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_input.h"
#include "platform/denoise/model_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using morvo::fuzz::check;
  using namespace morvo::platform::denoise;
  auto result = read_model_archive(std::span(data, size));
  if (!result.ok()) {
    check(!result.error().text.empty(), "a refused archive has a text");
    return 0;
  }
  const auto& files = result.files();
  check(!files.encoder.empty() && !files.erb_decoder.empty() && !files.df_decoder.empty() &&
            !files.config.empty(),
        "an accepted archive has every member");
  check(files.encoder.size() + files.erb_decoder.size() + files.df_decoder.size() +
                files.config.size() <=
            kMaxModelArchiveUnpackedBytes,
        "an accepted archive stays under the unpack limit");
  return 0;
}
