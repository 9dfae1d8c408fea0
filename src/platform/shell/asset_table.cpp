/*
 * Finds embedded files by request path and unpacks them on demand. get() strips the query,
 * searches the sorted table and decompresses the match into a new buffer, labelled with a type
 * taken from the extension. Nothing is cached, so each successful call decompresses again.
 */
#include "platform/shell/asset_table.h"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace morvo::platform::shell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kContentTypes{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain"},
}};

constexpr std::string_view kOctetStream = "application/octet-stream";

}  // namespace

std::string_view strip_query(std::string_view request_path) {
  // Cuts at whichever mark comes first: "/a.js?v=1#x" gives "/a.js".
  const auto end = request_path.find_first_of("?#");
  return end == std::string_view::npos ? request_path : request_path.substr(0, end);
}

std::string_view content_type_for(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
  // slash at 5, so there is no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return kOctetStream;
  }
  const auto extension = path.substr(dot);
  for (const auto& [ext, type] : kContentTypes) {
    // The comparison is case-sensitive, so ".PNG" falls through to the default type.
    if (ext == extension) return type;
  }
  return kOctetStream;
}

std::optional<Asset> AssetTable::get(std::string_view request_path) const {
  const auto key = strip_query(request_path);
  const auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const AssetEntry& e, std::string_view k) { return e.path < k; });
  // The search gives the first path not less than the key, which may be a different file.
  if (it == entries_.end() || it->path != key) return std::nullopt;

  Asset asset;
  asset.content_type = content_type_for(key);
  asset.bytes.resize(it->plain_size);
  std::size_t decoded_size = it->plain_size;
  // One extra byte of room would hide a stream longer than recorded; decode exactly and let
  // the decoder report anything that does not fit as an error.
  const auto result = BrotliDecoderDecompress(it->compressed_size, it->compressed, &decoded_size,
                                              asset.bytes.data());
  // The decoder replaces decoded_size with the count it wrote, so a stream shorter than recorded
  // is refused here too.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != it->plain_size) {
    return std::nullopt;
  }
  return asset;
}

}  // namespace morvo::platform::shell
