/*
 * Checks the mapping from key code strings to virtual key numbers, one generated test per string.
 * The same test body serves both tables: supported codes expect a number, the others expect
 * nullopt. Matching is exact in case and length, except that the number after "F" is parsed more
 * loosely.
 */
#include "ptt/key_table.h"

#include <gtest/gtest.h>

namespace morvo::ptt {
namespace {

struct KeyCase {
  const char* code;
  std::optional<int> virtual_key;
  // Lets gtest print the code string for a parameter instead of the raw bytes of the struct.
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.code << '"'; }
};

class VirtualKeyForCode : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VirtualKeyForCode, Maps) {
  EXPECT_EQ(virtual_key_for_code(GetParam().code), GetParam().virtual_key)
      << '"' << GetParam().code << '"';
}

// Letters, digits, numpad digits and F keys count up from a base: Numpad9 is 0x60 + 9 = 0x69 and
// F24 is 0x70 + 23 = 0x87. Leading zeros and one plus sign are accepted after "F", so F05 and F+5
// both give 0x74. Enter and NumpadEnter share 0x0D and cannot be told apart by number.
INSTANTIATE_TEST_SUITE_P(
    Supported, VirtualKeyForCode,
    ::testing::Values(
        KeyCase{"KeyA", 0x41}, KeyCase{"KeyV", 0x56}, KeyCase{"KeyZ", 0x5A},
        KeyCase{"Digit0", 0x30}, KeyCase{"Digit9", 0x39}, KeyCase{"Numpad0", 0x60},
        KeyCase{"Numpad9", 0x69}, KeyCase{"F1", 0x70}, KeyCase{"F5", 0x74}, KeyCase{"F05", 0x74},
        KeyCase{"F+5", 0x74}, KeyCase{"F0024", 0x87}, KeyCase{"F24", 0x87},
        KeyCase{"Backspace", 0x08}, KeyCase{"Tab", 0x09}, KeyCase{"Enter", 0x0D},
        KeyCase{"NumpadEnter", 0x0D}, KeyCase{"CapsLock", 0x14}, KeyCase{"Space", 0x20},
        KeyCase{"PageUp", 0x21}, KeyCase{"PageDown", 0x22}, KeyCase{"End", 0x23},
        KeyCase{"Home", 0x24}, KeyCase{"ArrowLeft", 0x25}, KeyCase{"ArrowUp", 0x26},
        KeyCase{"ArrowRight", 0x27}, KeyCase{"ArrowDown", 0x28}, KeyCase{"Insert", 0x2D},
        KeyCase{"Delete", 0x2E}, KeyCase{"MetaLeft", 0x5B}, KeyCase{"MetaRight", 0x5C},
        KeyCase{"NumpadMultiply", 0x6A}, KeyCase{"NumpadAdd", 0x6B},
        KeyCase{"NumpadSubtract", 0x6D}, KeyCase{"NumpadDecimal", 0x6E},
        KeyCase{"NumpadDivide", 0x6F}, KeyCase{"NumLock", 0x90}, KeyCase{"ShiftLeft", 0xA0},
        KeyCase{"ShiftRight", 0xA1}, KeyCase{"ControlLeft", 0xA2}, KeyCase{"ControlRight", 0xA3},
        KeyCase{"AltLeft", 0xA4}, KeyCase{"AltRight", 0xA5}, KeyCase{"Semicolon", 0xBA},
        KeyCase{"Equal", 0xBB}, KeyCase{"Comma", 0xBC}, KeyCase{"Minus", 0xBD},
        KeyCase{"Period", 0xBE}, KeyCase{"Slash", 0xBF}, KeyCase{"Backquote", 0xC0},
        KeyCase{"BracketLeft", 0xDB}, KeyCase{"Backslash", 0xDC}, KeyCase{"BracketRight", 0xDD},
        KeyCase{"Quote", 0xDE}, KeyCase{"IntlBackslash", 0xE2}));

// These sit just outside the accepted forms: F0 and F25 on either side of the range, a minus sign
// even before zero, a number too large for 64 bits, lower case, and a trailing space. Shift,
// Control, Alt and Meta need a Left or Right suffix.
INSTANTIATE_TEST_SUITE_P(
    Unsupported, VirtualKeyForCode,
    ::testing::Values(
        KeyCase{"keyv", std::nullopt}, KeyCase{"Key1", std::nullopt},
        KeyCase{"KeyAB", std::nullopt}, KeyCase{"Keya", std::nullopt}, KeyCase{"Key", std::nullopt},
        KeyCase{"Digit10", std::nullopt}, KeyCase{"DigitA", std::nullopt},
        KeyCase{"Numpad10", std::nullopt}, KeyCase{"NumpadX", std::nullopt},
        KeyCase{"F0", std::nullopt}, KeyCase{"F25", std::nullopt}, KeyCase{"F-1", std::nullopt},
        KeyCase{"F-0", std::nullopt}, KeyCase{"Fx", std::nullopt}, KeyCase{"F", std::nullopt},
        KeyCase{"F+", std::nullopt}, KeyCase{"F+-5", std::nullopt}, KeyCase{"F 5", std::nullopt},
        KeyCase{"F99999999999999999999", std::nullopt}, KeyCase{"Escape", std::nullopt},
        KeyCase{"Shift", std::nullopt}, KeyCase{"Control", std::nullopt},
        KeyCase{"Alt", std::nullopt}, KeyCase{"Meta", std::nullopt}, KeyCase{"enter", std::nullopt},
        KeyCase{"", std::nullopt}, KeyCase{"Space ", std::nullopt}));

}  // namespace
}  // namespace morvo::ptt
