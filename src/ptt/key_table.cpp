/*
 * Turns a key-code name into a virtual-key number by trying computed rules first: letters, digits,
 * numpad digits and function keys are derived from the text of the name. Names that no rule
 * settles are looked up in a fixed table. Nothing here changes at run time, so calls from several
 * threads need no lock.
 */
#include "ptt/key_table.h"

#include <array>
#include <utility>

namespace morvo::ptt {
namespace {

// Different names may share a code: Enter and NumpadEnter both give 0x0D, so a binding to one also
// reacts to the other.
constexpr std::pair<std::string_view, int> kNamedKeys[] = {
    {"Backspace", 0x08},      {"Tab", 0x09},          {"Enter", 0x0D},
    {"NumpadEnter", 0x0D},    {"CapsLock", 0x14},     {"Space", 0x20},
    {"PageUp", 0x21},         {"PageDown", 0x22},     {"End", 0x23},
    {"Home", 0x24},           {"ArrowLeft", 0x25},    {"ArrowUp", 0x26},
    {"ArrowRight", 0x27},     {"ArrowDown", 0x28},    {"Insert", 0x2D},
    {"Delete", 0x2E},         {"MetaLeft", 0x5B},     {"MetaRight", 0x5C},
    {"NumpadMultiply", 0x6A}, {"NumpadAdd", 0x6B},    {"NumpadSubtract", 0x6D},
    {"NumpadDecimal", 0x6E},  {"NumpadDivide", 0x6F}, {"NumLock", 0x90},
    {"ShiftLeft", 0xA0},      {"ShiftRight", 0xA1},   {"ControlLeft", 0xA2},
    {"ControlRight", 0xA3},   {"AltLeft", 0xA4},      {"AltRight", 0xA5},
    {"Semicolon", 0xBA},      {"Equal", 0xBB},        {"Comma", 0xBC},
    {"Minus", 0xBD},          {"Period", 0xBE},       {"Slash", 0xBF},
    {"Backquote", 0xC0},      {"BracketLeft", 0xDB},  {"Backslash", 0xDC},
    {"BracketRight", 0xDD},   {"Quote", 0xDE},        {"IntlBackslash", 0xE2},
};

// One below the code of F1, so the key's number can be added directly: F5 gives 0x6F + 5 = 0x74.
constexpr int kVirtualKeyF1Minus1 = 0x6F;
constexpr int kVirtualKeyNumpad0 = 0x60;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number after "F": decimal digits with leading zeros and one optional sign. None when the
// text is empty or not such a number; out-of-range magnitudes saturate (they are unsupported
// either way).
std::optional<long> parse_function_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    // Past 1000 the value stops growing, so it never exceeds 10009 and a long run of digits cannot
    // overflow. The loop still goes on, because a later non-digit must reject the text.
    value = value > 1000 ? value : value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<int> virtual_key_for_code(std::string_view code) {
  if (code.starts_with("Key")) {
    // Virtual-key codes of letters and top-row digits equal their ASCII codes, so the character
    // itself is the result: KeyV gives 0x56.
    if (code.size() == 4 && code[3] >= 'A' && code[3] <= 'Z') return code[3];
    return std::nullopt;
  }
  if (code.starts_with("Digit")) {
    if (code.size() == 6 && is_digit(code[5])) return code[5];
    return std::nullopt;
  }
  if (code.size() == 7 && code.starts_with("Numpad") && is_digit(code[6])) {
    return kVirtualKeyNumpad0 + (code[6] - '0');
  }
  if (code.starts_with("F")) {
    // F05 and F+5 both count as F5, while F0, F-5 and F25 are numbers out of range and end without
    // a result.
    if (auto number = parse_function_number(code.substr(1))) {
      if (*number >= 1 && *number <= 24) return kVirtualKeyF1Minus1 + static_cast<int>(*number);
      return std::nullopt;
    }
  }
  for (const auto& [name, virtual_key] : kNamedKeys) {
    if (name == code) return virtual_key;
  }
  return std::nullopt;
}

}  // namespace morvo::ptt
