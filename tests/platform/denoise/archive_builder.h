/*
 * Builds archives in memory as a chain: a list of entries becomes tar bytes, and those bytes
 * become a gzip stream ready for the reader under test. Headers are filled field by field and
 * summed last, so a false size still sits under a matching checksum. The functions share no state
 * and hand back vectors the caller owns. A separate path compresses a long run of zeros piece by
 * piece, for inputs too large to build first.
 */
#pragma once

// Builds small tar archives (ustar headers with correct checksums, or deliberately wrong ones)
// and gzips them, to feed the model archive reader.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace morvo::test_archives {

// One archive member. The default type '0' is a regular file in the tar format.
struct Entry {
  std::string name;
  std::string data;
  char type = '0';
  // When set, the header claims this size instead of data.size().
  long long claimed_size = -1;
};

// Zero-padded octal that fills all but the last byte, which takes the terminating NUL: 0644 in an
// 8-byte field becomes "0000644".
inline void put_octal(std::uint8_t* field, std::size_t length, unsigned long long value) {
  std::snprintf(reinterpret_cast<char*>(field), length, "%0*llo", static_cast<int>(length - 1),
                value);
}

inline std::vector<std::uint8_t> tar(const std::vector<Entry>& entries, bool end_blocks = true) {
  std::vector<std::uint8_t> out;
  for (const Entry& e : entries) {
    std::uint8_t header[512] = {};
    // The name field holds 100 bytes, so a longer name is cut here without an error.
    std::memcpy(header, e.name.data(), std::min<std::size_t>(e.name.size(), 100));
    put_octal(header + 100, 8, 0644);
    put_octal(header + 108, 8, 0);
    put_octal(header + 116, 8, 0);
    // A claimed size of 0 counts as set; only a negative one falls back to the real size. The data
    // is written in full either way.
    put_octal(
        header + 124, 12,
        e.claimed_size >= 0 ? static_cast<unsigned long long>(e.claimed_size) : e.data.size());
    put_octal(header + 136, 12, 0);
    header[156] = static_cast<std::uint8_t>(e.type);
    // The literal is split because "\000" would be read as one octal escape, losing the two
    // version digits.
    std::memcpy(header + 257,
                "ustar\0"
                "00",
                8);
    // The format sums the header with its checksum field read as eight spaces, so they must be in
    // place before the loop.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t c : header) sum += c;
    // Writes six digits and a NUL; the eighth byte keeps its space.
    std::snprintf(reinterpret_cast<char*>(header + 148), 8, "%06o", sum);
    out.insert(out.end(), header, header + 512);
    out.insert(out.end(), e.data.begin(), e.data.end());
    // Pads to the next 512-byte block: a header plus 13 data bytes is 525, which grows to 1024.
    // Empty data adds nothing.
    out.resize((out.size() + 511) / 512 * 512, 0);
  }
  if (end_blocks) out.resize(out.size() + 1024, 0);
  return out;
}

inline std::vector<std::uint8_t> gzip(const std::vector<std::uint8_t>& in) {
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound is large enough for the single Z_FINISH call below to complete the stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, in.size()));
  stream.next_in = const_cast<Bytef*>(in.data());
  stream.avail_in = static_cast<uInt>(in.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// `bytes` zero bytes, gzipped without holding them in memory (an archive that unpacks huge).
inline std::vector<std::uint8_t> gzip_zeros(std::size_t bytes) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  const std::vector<std::uint8_t> zeros(1u << 20, 0);
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[1u << 16];
  std::size_t left = bytes;
  int flush = Z_NO_FLUSH;
  do {
    // Refills only once the input is used up. The last piece switches to Z_FINISH, which also
    // stops further refills; 2.5 MiB goes in as 1, 1 and 0.5 MiB.
    if (stream.avail_in == 0 && flush == Z_NO_FLUSH) {
      const std::size_t take = std::min(left, zeros.size());
      stream.next_in = const_cast<Bytef*>(zeros.data());
      stream.avail_in = static_cast<uInt>(take);
      left -= take;
      if (left == 0) flush = Z_FINISH;
    }
    stream.next_out = chunk;
    stream.avail_out = sizeof(chunk);
    const int result = deflate(&stream, flush);
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - stream.avail_out));
    if (result == Z_STREAM_END) break;
  } while (true);
  deflateEnd(&stream);
  return out;
}

// A pax extended header record: "<length> <key>=<value>\n".
inline std::string pax_record(const std::string& key, const std::string& value) {
  const std::string body = " " + key + "=" + value + "\n";
  // The length counts its own digits, so it is searched upwards: "path" and "ab" give a 9-byte
  // body, 10 does not fit, 11 does, hence "11 path=ab\n".
  std::size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  return std::to_string(length) + body;
}

// The four members of a model archive under `folder` ("" for none).
inline std::vector<Entry> model_entries(const std::string& folder = "") {
  // The folder is joined as it stands, so it must bring its own trailing slash.
  return {{folder + "enc.onnx", "encoder graph"},
          {folder + "erb_dec.onnx", "erb decoder graph!"},
          {folder + "df_dec.onnx", "df decoder"},
          {folder + "config.ini", "[df]\nsr = 48000\nhop_size = 480\n"}};
}

}  // namespace morvo::test_archives
