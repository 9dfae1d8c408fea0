/*
 * Turns a gzip-compressed tar held in memory into the four model files, or into a failure with a
 * display text. The optional size check comes first, then gunzip inflates the whole stream into
 * one buffer, and read_tar walks that buffer block by block. The helpers in between read header
 * fields, check paths and parse pax records, and keep no state between calls. Files are handed
 * back only once the walk has ended and all four were found, so no caller sees a partial set.
 */
#include "platform/denoise/model_archive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace morvo::platform::denoise {

namespace {

constexpr std::size_t kBlock = 512;

// Inflates a single gzip member into `out`; false when the data is not one whole gzip stream.
// Sets `too_large` instead when the output would pass the limit.
bool gunzip(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool& too_large) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib demand a gzip header and trailer, so bare zlib or
  // deflate data fails in inflate.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
  struct Ender {
    z_stream& s;
    ~Ender() { inflateEnd(&s); }
  } ender{stream};

  std::size_t consumed = 0;
  constexpr std::size_t kInChunk = 1u << 20;
  constexpr std::size_t kOutChunk = 1u << 20;
  out.clear();
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      if (consumed == in.size()) return false;  // truncated, or empty
      const std::size_t take = std::min(kInChunk, in.size() - consumed);
      stream.next_in = const_cast<Bytef*>(in.data() + consumed);
      stream.avail_in = static_cast<uInt>(take);
      consumed += take;
    }
    if (out.size() >= kMaxModelArchiveUnpackedBytes) {
      too_large = true;
      return false;
    }
    const std::size_t before = out.size();
    // Since before is under the limit here, the subtraction cannot wrap. With 63.5 MiB already
    // out, room is 0.5 MiB plus one byte, and filling that extra byte is what trips the check
    // after inflate.
    const std::size_t room = std::min(kOutChunk, kMaxModelArchiveUnpackedBytes + 1 - before);
    out.resize(before + room);
    stream.next_out = out.data() + before;
    stream.avail_out = static_cast<uInt>(room);
    result = inflate(&stream, Z_NO_FLUSH);
    out.resize(before + room - stream.avail_out);
    // Z_BUF_ERROR is left out because it is not fatal: it means no progress was possible, and the
    // next round brings more input or room.
    if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR ||
        result == Z_STREAM_ERROR) {
      return false;
    }
    if (out.size() > kMaxModelArchiveUnpackedBytes) {
      too_large = true;
      return false;
    }
  }
  // Whatever follows the stream (a second member, garbage) makes it something else.
  return stream.avail_in == 0 && consumed == in.size();
}

// A field filled to its last byte has no NUL, hence the bounded strnlen. The view points into the
// archive buffer and is valid only as long as that is.
std::string_view field(const std::uint8_t* header, std::size_t offset, std::size_t length) {
  const char* begin = reinterpret_cast<const char*>(header + offset);
  const std::size_t used = strnlen(begin, length);
  return {begin, used};
}

// Octal number field, NUL- or space-terminated, leading spaces allowed.
std::optional<std::uint64_t> octal(const std::uint8_t* header, std::size_t offset,
                                   std::size_t length) {
  std::size_t i = 0;
  while (i < length && header[offset + i] == ' ') ++i;
  std::uint64_t value = 0;
  std::size_t digits = 0;
  for (; i < length; ++i) {
    const std::uint8_t c = header[offset + i];
    if (c == 0 || c == ' ') break;
    if (c < '0' || c > '7') return std::nullopt;
    // The widest field read is 12 digits of 3 bits, so 36 bits at most and no overflow. The digits
    // 1750 give 1000.
    value = value * 8 + (c - '0');
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// The checksum's own eight bytes count as spaces, as they did when the sum was written. Some old
// writers summed signed chars, so either sum is accepted; they differ only for bytes from 0x80 up,
// where 0xE9 adds 233 to one and -23 to the other.
bool checksum_matches(const std::uint8_t* header) {
  const std::optional<std::uint64_t> stored = octal(header, 148, 8);
  if (!stored) return false;
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::uint8_t c = (i >= 148 && i < 156) ? ' ' : header[i];
    unsigned_sum += c;
    signed_sum += static_cast<std::int8_t>(c);
  }
  return *stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum;
}

bool is_zero_block(const std::uint8_t* block) {
  return std::all_of(block, block + kBlock, [](std::uint8_t c) { return c == 0; });
}

// A path inside the archive that cannot point anywhere but below it.
bool is_safe_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos) return false;
  if (path.find('\0') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Compares whole parts between slashes: "a/../b" is refused at its second part, while "a..b"
  // passes. A folder's trailing slash leaves an empty last part, which is allowed.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

// The "path" record of a pax extended header ("<length> <key>=<value>\n" records), if any.
// False when the records are malformed.
bool pax_path(std::span<const std::uint8_t> data, std::optional<std::string>& path) {
  // A record's length counts its own digits, the space and the newline: "12 path=a/b\n" is 12
  // bytes, record becomes "path=a/b" and at moves on by 12.
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t length = 0;
    std::size_t i = at;
    while (i < data.size() && data[i] >= '0' && data[i] <= '9') {
      length = length * 10 + (data[i] - '0');
      if (length > data.size()) return false;
      ++i;
    }
    // A length of 0 must be ruled out before at + length - 1 is used as an index. The newline has
    // to lie beyond the digits and the space, so record's size cannot wrap below zero.
    if (i == at || i >= data.size() || data[i] != ' ' || length == 0 || at + length > data.size() ||
        data[at + length - 1] != '\n') {
      return false;
    }
    const std::string_view record(reinterpret_cast<const char*>(data.data()) + i + 1,
                                  at + length - 1 - (i + 1));
    const std::size_t equals = record.find('=');
    if (equals == std::string_view::npos) return false;
    if (record.substr(0, equals) == "path") path = std::string(record.substr(equals + 1));
    at += length;
  }
  return true;
}

// One of bytes and text is set and the other is null. They point into read_tar's local files,
// which must stay in place until the walk is done.
struct Member {
  std::string_view name;
  std::vector<std::uint8_t>* bytes;
  std::string* text;
  bool found = false;
};

ModelArchiveResult read_tar(std::span<const std::uint8_t> tar) {
  ModelFiles files;
  std::array<Member, 4> members = {{{"enc.onnx", &files.encoder, nullptr},
                                    {"erb_dec.onnx", &files.erb_decoder, nullptr},
                                    {"df_dec.onnx", &files.df_decoder, nullptr},
                                    {"config.ini", nullptr, &files.config}}};
  std::optional<std::string> next_name;  // from a pax or GNU long-name header
  std::size_t at = 0;
  // Up to two zero blocks end the archive; some writers leave them out.
  while (at < tar.size()) {
    if (tar.size() - at < kBlock) return ModelArchiveResult::failure(std::string(kArchiveNotTar));
    const std::uint8_t* header = tar.data() + at;
    // This comes before the checksum test, which a zero block would fail for want of digits.
    // Whatever follows the block is not read.
    if (is_zero_block(header)) break;
    if (!checksum_matches(header)) return ModelArchiveResult::failure(std::string(kArchiveNotTar));
    const std::optional<std::uint64_t> size = octal(header, 124, 12);
    if (!size) return ModelArchiveResult::failure(std::string(kArchiveNotTar));
    const std::size_t payload_at = at + kBlock;
    // The size each header claims must lie inside the archive.
    if (*size > tar.size() - payload_at) {
      return ModelArchiveResult::failure(std::string(kArchiveNotTar));
    }
    const std::span<const std::uint8_t> payload = tar.subspan(payload_at, *size);
    // Rounds up to whole blocks: 1000 becomes 1024 and 0 stays 0.
    const std::size_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    // Moved on before the type switch, whose cases use continue. The min lets a last payload
    // without its full padding end the loop.
    at = std::min(tar.size(), payload_at + padded);

    std::string name;
    if (next_name) {
      name = std::move(*next_name);
      next_name.reset();
    } else {
      name = std::string(field(header, 0, 100));
      // Old GNU headers have a space in place of the NUL and use the prefix bytes for other
      // things, so only the exact magic enables the prefix.
      const bool posix = std::memcmp(header + 257, "ustar\0", 6) == 0;
      const std::string_view prefix = posix ? field(header, 345, 155) : std::string_view();
      if (!prefix.empty()) name.insert(0, std::string(prefix) += '/');
    }

    const char type = static_cast<char>(header[156]);
    switch (type) {
      case 'x':
        if (!pax_path(payload, next_name)) {
          return ModelArchiveResult::failure(std::string(kArchiveNotTar));
        }
        continue;
      case 'g':
        continue;
      case 'L':
        next_name =
            std::string(reinterpret_cast<const char*>(payload.data()),
                        strnlen(reinterpret_cast<const char*>(payload.data()), payload.size()));
        continue;
      case '5':
        if (!is_safe_path(name)) {
          return ModelArchiveResult::failure(std::string(kArchiveUnsafeEntry) + name);
        }
        continue;
      case '0':
      case '\0':
      case '7':
        break;
      default:  // links, devices, fifos and whatever else
        return ModelArchiveResult::failure(std::string(kArchiveUnsafeEntry) + name);
    }
    if (!is_safe_path(name)) {
      return ModelArchiveResult::failure(std::string(kArchiveUnsafeEntry) + name);
    }
    // Only the last part counts, so "a/enc.onnx" and "b/enc.onnx" are duplicates of each other.
    const std::size_t slash = name.rfind('/');
    const std::string_view base = slash == std::string::npos
                                      ? std::string_view(name)
                                      : std::string_view(name).substr(slash + 1);
    for (Member& member : members) {
      if (base != member.name) continue;
      if (member.found) {
        return ModelArchiveResult::failure(std::string(kArchiveDuplicateMember) +
                                           std::string(base));
      }
      if (payload.empty()) {
        return ModelArchiveResult::failure(std::string(kArchiveEmptyMember) + std::string(base));
      }
      member.found = true;
      if (member.bytes != nullptr) member.bytes->assign(payload.begin(), payload.end());
      if (member.text != nullptr) member.text->assign(payload.begin(), payload.end());
    }
  }
  for (const Member& member : members) {
    if (!member.found) {
      return ModelArchiveResult::failure(std::string(kArchiveMissingMember) +
                                         std::string(member.name));
    }
  }
  return ModelArchiveResult::success(std::move(files));
}

}  // namespace

ModelArchiveResult read_model_archive(std::span<const std::uint8_t> archive,
                                      std::optional<std::size_t> expected_bytes) {
  if (expected_bytes && archive.size() != *expected_bytes) {
    return ModelArchiveResult::failure(std::string(kArchiveWrongSize) +
                                       std::to_string(archive.size()) + " bytes, expected " +
                                       std::to_string(*expected_bytes));
  }
  std::vector<std::uint8_t> tar;
  bool too_large = false;
  if (!gunzip(archive, tar, too_large)) {
    return ModelArchiveResult::failure(std::string(too_large ? kArchiveTooLarge : kArchiveNotGzip));
  }
  return read_tar(tar);
}

}  // namespace morvo::platform::denoise
