// The embedded front end's lookup: any request path a page's scheme request may carry against a
// small table, and a damaged compressed stream behind a known path (the decoder must neither
// write past the recorded size nor report a short file as served). The first byte picks which.
#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/shell/asset_table.h"

namespace {

using morvo::fuzz::check;
using morvo::platform::shell::AssetEntry;
using morvo::platform::shell::AssetTable;

struct File {
  std::string_view path;
  std::string_view text;
  std::vector<std::uint8_t> compressed;
};

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

// Sorted by path, as the build tool writes the table.
std::array<File, 4>& files() {
  static std::array<File, 4> list{{
      {"/assets/app.js", "console.log('app');\n", {}},
      {"/assets/style.css", "body { margin: 0 }\n", {}},
      {"/favicon.ico", "", {}},
      {"/index.html", "<!doctype html><title>x</title>\n", {}},
  }};
  return list;
}

const AssetTable& table() {
  static const std::vector<AssetEntry> entries = [] {
    std::vector<AssetEntry> out;
    for (auto& file : files()) {
      file.compressed = brotli(file.text);
      out.push_back({file.path, file.compressed.data(), file.compressed.size(), file.text.size()});
    }
    return out;
  }();
  static const AssetTable instance(entries);
  return instance;
}

void look_up(std::string_view request_path) {
  const auto asset = table().get(request_path);
  const auto key = morvo::platform::shell::strip_query(request_path);
  const File* known = nullptr;
  for (const auto& file : files()) {
    if (file.path == key) known = &file;
  }
  check(asset.has_value() == (known != nullptr), "exactly the listed paths are served");
  if (asset) {
    check(std::string_view(reinterpret_cast<const char*>(asset->bytes.data()),
                           asset->bytes.size()) == known->text,
          "a served file is byte for byte its text");
  }
}

void decompress(std::span<const std::uint8_t> input) {
  if (input.size() < 2) return;
  // The recorded size: up to 64 KiB, from the first two bytes.
  const std::size_t plain_size = std::size_t{input[0]} << 8 | input[1];
  const auto stream = input.subspan(2);
  const AssetEntry entry{"/x.js", stream.data(), stream.size(), plain_size};
  const AssetTable damaged(std::span(&entry, 1));
  const auto asset = damaged.get("/x.js?v=1");
  if (asset) check(asset->bytes.size() == plain_size, "a served file has its recorded size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    look_up(morvo::fuzz::as_text(data + 1, size - 1));
  } else {
    decompress(std::span(data + 1, size - 1));
  }
  return 0;
}
