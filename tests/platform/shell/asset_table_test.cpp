/*
 * Checks the asset table from two sides. The embedded table is compared with the fixture folder on
 * disk, file by file and then by count, and asked for paths it must refuse. Small tables built by
 * hand then feed get() compressed streams that are damaged or carry a wrong size, which a
 * generated table would not contain. Content types are checked both through get() and directly on
 * content_type_for.
 */
#include "platform/shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace morvo::platform::shell {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The size variable works both ways: it goes in as the capacity of the buffer and comes back as
// the length written. The buffer has to be cut to it afterwards, or the entry would carry trailing
// zeros as part of its stream.
std::vector<std::uint8_t> brotli(std::string_view text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedAssets, EveryFileOfTheFolderIsServedByteForByte) {
  const fs::path root = MORVO_FIXTURE_DIST;
  const AssetTable table = embedded_assets();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    ++files;
    // A key is the path below the root with a slash in front: assets/empty.txt becomes
    // "/assets/empty.txt". generic_string gives forward slashes whatever separator the platform
    // uses.
    const std::string key = "/" + fs::relative(item.path(), root).generic_string();
    const auto asset = table.get(key);
    ASSERT_TRUE(asset.has_value()) << key;
    EXPECT_EQ(asset->bytes, read_file(item.path())) << key;
  }
  // The loop shows that each file on disk is in the table; equal counts then show that the table
  // holds nothing else. This leans on paths being unique, which the next test checks.
  EXPECT_EQ(table.entries().size(), files);
}

TEST(EmbeddedAssets, EntriesAreSortedUniqueAndNeverTheRoot) {
  const auto entries = embedded_assets().entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_TRUE(entries[i].path.starts_with("/")) << entries[i].path;
    EXPECT_NE(entries[i].path, "/");
    if (i > 0) {
      // Strictly less, so one comparison of neighbours rules out both a wrong order and a
      // duplicate.
      EXPECT_LT(entries[i - 1].path, entries[i].path);
    }
  }
}

struct ContentTypeCase {
  std::string_view request;
  std::string_view content_type;
};

TEST(EmbeddedAssets, ContentTypeFollowsTheExtensionAndTheQueryIsNotPartOfTheKey) {
  const AssetTable table = embedded_assets();
  const ContentTypeCase cases[] = {
      {"/index.html", "text/html"},
      {"/index.html?mini=1", "text/html"},
      {"/index.html#top", "text/html"},
      {"/icon.svg", "image/svg+xml"},
      {"/assets/index-a1B2c3.js", "text/javascript"},
      {"/assets/gate-worklet-Q2.js?v=2", "text/javascript"},
      {"/assets/index-Zz9.css", "text/css"},
      {"/assets/rnnoise-Q1.wasm", "application/wasm"},
      {"/assets/empty.txt", "text/plain"},
  };
  for (const auto& c : cases) {
    const auto asset = table.get(c.request);
    ASSERT_TRUE(asset.has_value()) << c.request;
    EXPECT_EQ(asset->content_type, c.content_type) << c.request;
    // The request with its query or fragment must give the same bytes as the bare path, not just
    // the same type.
    EXPECT_EQ(asset->bytes, table.get(strip_query(c.request))->bytes) << c.request;
  }
}

TEST(EmbeddedAssets, UnknownPathsAreNotFound) {
  const AssetTable table = embedded_assets();
  // Keys match exactly: letter case counts, the leading slash is required, a folder is no entry,
  // and neither a doubled slash nor ".." is resolved to the file it would name on disk.
  for (std::string_view path :
       {"/", "", "?mini=1", "index.html", "/INDEX.HTML", "/assets", "/assets/", "/missing.js",
        "/index.html/", "//index.html", "/assets/../index.html"}) {
    EXPECT_FALSE(table.get(path).has_value()) << '"' << path << '"';
  }
}

TEST(AssetTable, AStreamThatDoesNotDecompressToItsSizeIsNotFound) {
  const auto good = brotli("hello, page");
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + long(good.size() / 2));
  std::vector<std::uint8_t> flipped = good;
  // XOR with a nonzero value is sure to change the byte, so this stream always differs from the
  // good one.
  flipped[flipped.size() / 2] ^= 0x5a;
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  // Sorted by path, as the tool writes them.
  const AssetEntry entries[] = {
      {"/garbage.js", garbage, sizeof garbage, 11},
      {"/good.js", good.data(), good.size(), 11},
      {"/longer-than-recorded.js", good.data(), good.size(), 5},
      {"/shorter-than-recorded.js", good.data(), good.size(), 40},
      {"/truncated.js", truncated.data(), truncated.size(), 11},
  };
  const AssetTable table{entries};
  const auto served_good = table.get("/good.js");
  ASSERT_TRUE(served_good.has_value());
  EXPECT_EQ(std::string(served_good->bytes.begin(), served_good->bytes.end()), "hello, page");
  for (std::string_view path :
       {"/garbage.js", "/longer-than-recorded.js", "/shorter-than-recorded.js", "/truncated.js"}) {
    EXPECT_FALSE(table.get(path).has_value()) << path;
  }
  // A flipped byte either breaks the stream or changes the bytes; it is never served as good.
  const AssetEntry flipped_entry[] = {{"/flipped.js", flipped.data(), flipped.size(), 11}};
  const auto served = AssetTable{flipped_entry}.get("/flipped.js");
  if (served) {
    EXPECT_NE(std::string(served->bytes.begin(), served->bytes.end()), "hello, page");
  }
}

TEST(AssetTable, ContentTypes) {
  // Only the last segment of a path decides its type: "/dir.js/a" has its dot in the folder name
  // and gets the same fallback as "/a".
  const ContentTypeCase cases[] = {
      {"/a.html", "text/html"},
      {"/a.js", "text/javascript"},
      {"/a.css", "text/css"},
      {"/a.svg", "image/svg+xml"},
      {"/a.wasm", "application/wasm"},
      {"/a", "application/octet-stream"},
      {"/a.bin", "application/octet-stream"},
      {"/dir.js/a", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.request), c.content_type) << c.request;
}

}  // namespace
}  // namespace morvo::platform::shell
