/*
 * Decodes UTF-8 by hand, one code point at a time, to trim and lower-case titles. Both public
 * functions walk the text with the same decoder and step by the length it reports, which is at
 * least 1, so the walks also end on malformed input. Trimming returns a slice of the original
 * bytes, while lower-casing returns code points.
 */
#include "screen_capture/text_match.h"

#include <locale>
#include <vector>

namespace morvo::screen_capture {

namespace {

struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;
};

Decoded decode_one(std::string_view text, std::size_t at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  if (byte < 0x80) return {byte, 1};
  std::size_t length = 0;
  char32_t code = 0;
  if ((byte & 0xE0) == 0xC0) {
    length = 2;
    code = byte & 0x1F;
  } else if ((byte & 0xF0) == 0xE0) {
    length = 3;
    code = byte & 0x0F;
  } else if ((byte & 0xF8) == 0xF0) {
    length = 4;
    code = byte & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  // Checked before the loop, so a sequence cut off by the end of the text is not read past it. A
  // refusal uses up one byte only, so a valid character right after a bad lead byte is still
  // found.
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {0xFFFD, 1};
    // Each continuation byte adds six bits: C3 A9 starts as 0x03 and becomes (0x03 << 6) | 0x29 =
    // 0xE9.
    code = (code << 6) | (next & 0x3F);
  }
  // A value that fits a shorter form is refused: C0 A0 would otherwise decode to 0x20 and count as
  // a space.
  const bool overlong = (length == 2 && code < 0x80) || (length == 3 && code < 0x800) ||
                        (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

// The White_Space property of the Unicode character database.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// glibc's C.UTF-8 carries the full Unicode case tables; without it only ASCII is folded.
const std::ctype<wchar_t>* unicode_ctype() {
  // Built once and kept until the process ends, so the facet pointer handed out stays valid. A
  // failed load is remembered too and not tried again.
  static const std::locale* locale = []() -> const std::locale* {
    try {
      return new std::locale("C.UTF-8");
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return locale != nullptr ? &std::use_facet<std::ctype<wchar_t>>(*locale) : nullptr;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
  // These start values mean that nothing was found: text made only of spaces leaves begin at the
  // size and end at 0, which gives the empty result.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_one(text, at);
    if (!is_unicode_space(d.code)) {
      if (begin == text.size()) begin = at;
      end = at + d.length;
    }
    at += d.length;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

std::u32string lower_case(std::string_view text) {
  const auto* ctype = unicode_ctype();
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_one(text, at);
    char32_t c = d.code;
    if (ctype != nullptr) {
      c = static_cast<char32_t>(ctype->tolower(static_cast<wchar_t>(c)));
    } else if (c >= U'A' && c <= U'Z') {
      c = c - U'A' + U'a';
    }
    out.push_back(c);
    at += d.length;
  }
  return out;
}

}  // namespace morvo::screen_capture
