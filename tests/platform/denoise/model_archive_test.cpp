// The model archive reader on small archives made here: good ones, damaged ones and hostile
// ones. Every refusal is checked by its exact display text.

#include "platform/denoise/model_archive.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/denoise/archive_builder.h"

namespace morvo::platform::denoise {
namespace {

using test_archives::Entry;
using test_archives::gzip;
using test_archives::model_entries;
using test_archives::tar;
using Bytes = std::vector<std::uint8_t>;

// Puts `extra` in front of index `at`, which may be at most entries.size(); a larger one makes an
// invalid iterator. The list is taken by value, so the caller's own stays as it was.
std::vector<Entry> with(std::vector<Entry> entries, Entry extra, std::size_t at = 0) {
  entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(extra));
  return entries;
}

// Drops entries whose full name equals `name`. A name with a folder in front does not match, and
// the list then comes back unchanged.
std::vector<Entry> without(std::vector<Entry> entries, const std::string& name) {
  std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
  return entries;
}

TEST(ModelArchiveTest, ReadsTheFourMembersFromAGoodArchive) {
  struct Case {
    const char* name;
    Bytes archive;
  };
  // In the second case the inner with() puts the folder entry at index 0, which moves the members
  // up by one; index 5 for the README counts that entry. In the third, a pax header holds for the
  // entry that follows it, so at index 0 it renames the first member.
  const std::vector<Case> cases = {
      {"flat", gzip(tar(model_entries()))},
      {"in_a_folder_with_extras",
       gzip(tar(with(with(model_entries("export/"), {"export/", "", '5'}), {"export/README", "hi"},
                     5)))},
      {"pax_names",
       gzip(tar(with(model_entries(),
                     {"pax", test_archives::pax_record("path", "models/enc.onnx"), 'x'})))},
      {"no_end_blocks", gzip(tar(model_entries(), false))},
  };
  for (const Case& c : cases) {
    ModelArchiveResult result = read_model_archive(c.archive);
    // The streamed text is evaluated only when the assertion fails, so error() is not asked of a
    // good result.
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().text;
    const ModelFiles& files = result.files();
    EXPECT_EQ(std::string(files.encoder.begin(), files.encoder.end()), "encoder graph") << c.name;
    EXPECT_EQ(std::string(files.erb_decoder.begin(), files.erb_decoder.end()),
              "erb decoder graph!");
    EXPECT_EQ(std::string(files.df_decoder.begin(), files.df_decoder.end()), "df decoder");
    EXPECT_EQ(files.config, "[df]\nsr = 48000\nhop_size = 480\n");
  }
}

TEST(ModelArchiveTest, RefusesDamagedAndHostileArchivesWithTheirText) {
  const Bytes good = gzip(tar(model_entries()));
  // One inverted byte in the middle damages the compressed data and leaves the gzip header at the
  // front whole.
  Bytes flipped = good;
  flipped[flipped.size() / 2] ^= 0xff;
  Bytes bad_checksum_tar = tar(model_entries());
  bad_checksum_tar[0] = 'E';  // name changed after the checksum was written
  Bytes trailing = good;
  trailing.push_back(0);
  // Packed below without the closing zero blocks, so that nothing follows the last member that
  // could pass for its claimed bytes.
  std::vector<Entry> overclaimed = model_entries();
  overclaimed.back().claimed_size = 4096;  // the header claims more than the archive holds
  // Index 2 has to be df_dec.onnx, the name in the expected text; a new order in model_entries()
  // would break this case.
  std::vector<Entry> empty_member = model_entries();
  empty_member[2].data.clear();

  struct Case {
    const char* name;
    Bytes archive;
    // With nullopt the archive's size is not compared, so the refusal has to come from the
    // content. Only the first case gives a size, one byte more than the archive has.
    std::optional<std::size_t> expected_bytes;
    std::string text;
  };
  // The unsafe entries go in front of a complete set of members, so a refusal cannot come from a
  // missing one. The duplicate sits in another folder, old/enc.onnx, and still counts as a second
  // enc.onnx: members are told apart by file name, not by path. The last case unpacks to 67108864
  // + 1 bytes, one past the limit.
  const std::vector<Case> cases = {
      {"wrong_archive_size", good, good.size() + 1,
       "the model archive has " + std::to_string(good.size()) + " bytes, expected " +
           std::to_string(good.size() + 1)},
      {"empty", {}, std::nullopt, "the model archive is not valid gzip data"},
      {"not_gzip", tar(model_entries()), std::nullopt, "the model archive is not valid gzip data"},
      {"corrupt_gzip", flipped, std::nullopt, "the model archive is not valid gzip data"},
      {"truncated_gzip", Bytes(good.begin(), good.end() - 20), std::nullopt,
       "the model archive is not valid gzip data"},
      {"trailing_bytes", trailing, std::nullopt, "the model archive is not valid gzip data"},
      {"bad_header_checksum", gzip(bad_checksum_tar), std::nullopt,
       "the model archive is not a valid tar archive"},
      {"member_size_past_the_end", gzip(tar(overclaimed, false)), std::nullopt,
       "the model archive is not a valid tar archive"},
      {"missing_member", gzip(tar(without(model_entries(), "df_dec.onnx"))), std::nullopt,
       "the model archive lacks df_dec.onnx"},
      {"empty_member", gzip(tar(empty_member)), std::nullopt,
       "the model archive holds an empty df_dec.onnx"},
      {"duplicate_member", gzip(tar(with(model_entries(), {"old/enc.onnx", "x"}, 4))), std::nullopt,
       "the model archive holds twice enc.onnx"},
      {"parent_path", gzip(tar(with(model_entries(), {"../enc.onnx", "x"}))), std::nullopt,
       "the model archive holds an unsafe entry: ../enc.onnx"},
      {"nested_parent_path", gzip(tar(with(model_entries(), {"a/../../x", "x"}))), std::nullopt,
       "the model archive holds an unsafe entry: a/../../x"},
      {"absolute_path", gzip(tar(with(model_entries(), {"/etc/enc.onnx", "x"}))), std::nullopt,
       "the model archive holds an unsafe entry: /etc/enc.onnx"},
      {"pax_parent_path",
       gzip(tar(with(model_entries(),
                     {"pax", test_archives::pax_record("path", "../../enc.onnx"), 'x'}))),
       std::nullopt, "the model archive holds an unsafe entry: ../../enc.onnx"},
      {"symlink", gzip(tar(with(model_entries(), {"link", "", '2'}))), std::nullopt,
       "the model archive holds an unsafe entry: link"},
      {"unpacks_too_large", test_archives::gzip_zeros((64u << 20) + 1), std::nullopt,
       "the model archive unpacks to more than 64 MiB"},
  };
  for (const Case& c : cases) {
    // A fresh read for each case; ASSERT_FALSE must come before error() is used, since only a
    // refused result has one.
    ModelArchiveResult result = read_model_archive(c.archive, c.expected_bytes);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind, ErrorKind::kModel) << c.name;
    EXPECT_EQ(result.error().text, c.text) << c.name;
  }
}

}  // namespace
}  // namespace morvo::platform::denoise
