#include "platform/shell/base64.h"

#include <array>
#include <cstdint>

namespace morvo::platform::shell {

namespace {

constexpr std::int8_t kNotADigit = -1;

// Digit values by byte; every byte outside the 64 ASCII digits (the bytes >= 0x80 included) is
// kNotADigit.
constexpr std::array<std::int8_t, 256> digit_table() {
  std::array<std::int8_t, 256> table{};
  table.fill(kNotADigit);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  }
  return table;
}

constexpr auto kDigits = digit_table();

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  if (padding == 1 && text.back() != '=') return std::nullopt;  // "x=" before the last digit
  const std::size_t digits = text.size() - padding;

  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const std::int8_t value = kDigits[static_cast<unsigned char>(text[i])];
    if (value == kNotADigit) return std::nullopt;
    bits = ((bits << 6) | static_cast<std::uint32_t>(value)) & 0x3FFF;  // at most 13 bits pend
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<char>((bits >> bit_count) & 0xFF));
    }
  }
  // What the last digit holds beyond the last whole byte must be zero: "QR==" and "QQ==" would
  // otherwise both read as "A".
  if ((bits & ((1u << bit_count) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace morvo::platform::shell
