#pragma once
// Unicode-aware text helpers for source titles (UTF-8 in, UTF-8 out). Bytes that are not valid
// UTF-8 are read as U+FFFD, which is neither white space nor changed by lower-casing.

#include <string>
#include <string_view>

namespace morvo::screen_capture {

// The text without Unicode white space at either end.
[[nodiscard]] std::string trim_unicode_space(std::string_view text);

// The text with every character lower-cased (Unicode simple case mapping).
[[nodiscard]] std::u32string lower_case(std::string_view text);

}  // namespace morvo::screen_capture
