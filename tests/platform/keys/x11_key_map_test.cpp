/*
 * Checks how Windows-style virtual-key codes turn into X keycodes, and that opening a missing
 * display fails quietly. The mapping is a table of cases run through one parameterized test, which
 * compares the complete list of keycodes, order included. An empty list stands for a key that is
 * not mapped. Neither test needs a running X server.
 */
#include "platform/keys/linux/x11_key_map.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "platform/keys/linux/x11_keyboard_state.h"

namespace morvo::platform {
namespace {

// Copied into plain ints so that the result compares directly with the table and a failure prints
// numbers.
std::vector<int> x11_keycodes_as_ints(int virtual_key) {
  auto codes = x_keycodes_for_virtual_key(virtual_key);
  return {codes.begin(), codes.end()};
}

struct MapCase {
  const char* key;
  int virtual_key;
  std::vector<int> x_keycodes;  // the physical keys' X keycodes on an evdev keyboard
};

// GoogleTest finds this by its name and the argument's namespace. The stream is set back to
// decimal because std::hex would stick.
void PrintTo(const MapCase& c, std::ostream* os) {
  *os << c.key << " (vk 0x" << std::hex << c.virtual_key << std::dec << ")";
}

class X11KeyMap : public ::testing::TestWithParam<MapCase> {};

TEST_P(X11KeyMap, MapsToPhysicalKeys) {
  auto codes = x11_keycodes_as_ints(GetParam().virtual_key);
  EXPECT_EQ(codes, GetParam().x_keycodes) << GetParam().key;
}

// An X keycode on evdev is the kernel's key code plus 8: V is 47, so 55. The case 0x156 has 0x56,
// V, as its low byte and would give 55 if the code were cut to a byte. Tests are named by index,
// as labels such as "keypad /" are not valid test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, X11KeyMap,
    ::testing::Values(MapCase{"A", 0x41, {38}}, MapCase{"V", 0x56, {55}}, MapCase{"Q", 0x51, {24}},
                      MapCase{"Z", 0x5A, {52}}, MapCase{"M", 0x4D, {58}}, MapCase{"1", 0x31, {10}},
                      MapCase{"0", 0x30, {19}}, MapCase{"Enter and keypad Enter", 0x0D, {36, 104}},
                      MapCase{"Space", 0x20, {65}}, MapCase{"F1", 0x70, {67}},
                      MapCase{"F12", 0x7B, {96}}, MapCase{"F13", 0x7C, {191}},
                      MapCase{"F24", 0x87, {202}}, MapCase{"keypad 0", 0x60, {90}},
                      MapCase{"keypad 7", 0x67, {79}}, MapCase{"keypad /", 0x6F, {106}},
                      MapCase{"left Shift", 0xA0, {50}}, MapCase{"right Shift", 0xA1, {62}},
                      MapCase{"right Control", 0xA3, {105}}, MapCase{"right Alt", 0xA5, {108}},
                      MapCase{"left Meta", 0x5B, {133}}, MapCase{"Up", 0x26, {111}},
                      MapCase{"Delete", 0x2E, {119}}, MapCase{"Backquote", 0xC0, {49}},
                      MapCase{"Quote", 0xDE, {48}}, MapCase{"IntlBackslash", 0xE2, {94}},
                      MapCase{"Escape (not watchable)", 0x1B, {}},
                      MapCase{"side-less Shift", 0x10, {}}, MapCase{"negative", -1, {}},
                      MapCase{"beyond a byte", 0x156, {}}),
    [](const auto& case_info) { return "vk" + std::to_string(case_info.index); });

TEST(X11KeyboardState, OpeningADisplayThatDoesNotExistGivesNoKeyboard) {
  EXPECT_EQ(X11KeyboardState::open(":4093"), nullptr);
}

}  // namespace
}  // namespace morvo::platform
