#pragma once
// The front end's files, built into the program as brotli streams in a table sorted by path.
// A host tool (tools/embed_assets) writes the table; the shell's scheme handler reads it.
// Nothing here touches the disk at run time.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvo::platform::shell {

// One embedded file. `path` starts with "/" ("/index.html", "/assets/x.js").
struct AssetEntry {
  std::string_view path;
  const std::uint8_t* compressed = nullptr;
  std::size_t compressed_size = 0;
  std::size_t plain_size = 0;
};

struct Asset {
  std::vector<std::uint8_t> bytes;
  std::string_view content_type;
};

// Read-only view over a table whose entries are sorted by path (the tool guarantees it).
class AssetTable {
 public:
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The file for a request path: the query and fragment are not part of the key. An unknown
  // path, "/" and a stream that does not decompress to its recorded size give nothing.
  [[nodiscard]] std::optional<Asset> get(std::string_view request_path) const;

  [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The request path without "?query" and "#fragment".
[[nodiscard]] std::string_view strip_query(std::string_view request_path);

// Content type by the key's extension; "application/octet-stream" for anything unlisted.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

// The table the program was built with (generated source, linked into the executable).
[[nodiscard]] AssetTable embedded_assets();

}  // namespace morvo::platform::shell
