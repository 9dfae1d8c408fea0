/*
 * Keeps a hand-written list of key numbers and turns it, at compile time, into a table indexed by
 * virtual-key code, so that a lookup is a range check and two array reads. build shifts each
 * kernel number to its X keycode and counts the entries per code, and x_keycodes_for_virtual_key
 * hands out a view of just that many. Nothing here is written at run time, so lookups need no lock
 * and the views stay valid for the whole run.
 */
#include "platform/keys/linux/x11_key_map.h"

#include <array>

namespace morvo::platform {
namespace {

// Kernel key numbers (linux/input-event-codes.h) of the keys the push-to-talk table names.
struct Row {
  // Must lie in 0..255, because build uses it as an index into Table. A value outside that range
  // does not compile, as build is evaluated as a constant expression.
  int virtual_key;
  std::array<unsigned char, 2> evdev;  // 0 = unused slot
};

// Zero is free to mark an empty slot because the kernel reserves key number 0 and gives it to no
// key.
constexpr unsigned char kUnused = 0;
// The sum has to fit an unsigned char, so kernel numbers up to 247 work; the highest one listed,
// 194, becomes 202.
constexpr int kEvdevToX = 8;

// The numbers follow key positions and cannot be computed from the code: Q, W and E are 16, 17 and
// 18, while A is 30. Row order does not matter. Shift, Control and Alt are listed by side only, so
// the sideless codes 0x10 to 0x12 yield no keycodes. Keypad digits keep their codes whatever
// NumLock says.
constexpr Row kRows[] = {
    {0x08, {14, kUnused}},   // Backspace
    {0x09, {15, kUnused}},   // Tab
    {0x0D, {28, 96}},        // Enter, NumpadEnter
    {0x14, {58, kUnused}},   // CapsLock
    {0x20, {57, kUnused}},   // Space
    {0x21, {104, kUnused}},  // PageUp
    {0x22, {109, kUnused}},  // PageDown
    {0x23, {107, kUnused}},  // End
    {0x24, {102, kUnused}},  // Home
    {0x25, {105, kUnused}},  // ArrowLeft
    {0x26, {103, kUnused}},  // ArrowUp
    {0x27, {106, kUnused}},  // ArrowRight
    {0x28, {108, kUnused}},  // ArrowDown
    {0x2D, {110, kUnused}},  // Insert
    {0x2E, {111, kUnused}},  // Delete
    {0x30, {11, kUnused}},   // Digit0
    {0x31, {2, kUnused}},   {0x32, {3, kUnused}},   {0x33, {4, kUnused}},   {0x34, {5, kUnused}},
    {0x35, {6, kUnused}},   {0x36, {7, kUnused}},   {0x37, {8, kUnused}},   {0x38, {9, kUnused}},
    {0x39, {10, kUnused}},  // Digit9
    {0x41, {30, kUnused}},  // KeyA
    {0x42, {48, kUnused}},  {0x43, {46, kUnused}},  {0x44, {32, kUnused}},  {0x45, {18, kUnused}},
    {0x46, {33, kUnused}},  {0x47, {34, kUnused}},  {0x48, {35, kUnused}},  {0x49, {23, kUnused}},
    {0x4A, {36, kUnused}},  {0x4B, {37, kUnused}},  {0x4C, {38, kUnused}},  {0x4D, {50, kUnused}},
    {0x4E, {49, kUnused}},  {0x4F, {24, kUnused}},  {0x50, {25, kUnused}},  {0x51, {16, kUnused}},
    {0x52, {19, kUnused}},  {0x53, {31, kUnused}},  {0x54, {20, kUnused}},  {0x55, {22, kUnused}},
    {0x56, {47, kUnused}},  {0x57, {17, kUnused}},  {0x58, {45, kUnused}},  {0x59, {21, kUnused}},
    {0x5A, {44, kUnused}},   // KeyZ
    {0x5B, {125, kUnused}},  // MetaLeft
    {0x5C, {126, kUnused}},  // MetaRight
    {0x60, {82, kUnused}},   // Numpad0
    {0x61, {79, kUnused}},  {0x62, {80, kUnused}},  {0x63, {81, kUnused}},  {0x64, {75, kUnused}},
    {0x65, {76, kUnused}},  {0x66, {77, kUnused}},  {0x67, {71, kUnused}},  {0x68, {72, kUnused}},
    {0x69, {73, kUnused}},  // Numpad9
    {0x6A, {55, kUnused}},  // NumpadMultiply
    {0x6B, {78, kUnused}},  // NumpadAdd
    {0x6D, {74, kUnused}},  // NumpadSubtract
    {0x6E, {83, kUnused}},  // NumpadDecimal
    {0x6F, {98, kUnused}},  // NumpadDivide
    {0x70, {59, kUnused}},  // F1
    {0x71, {60, kUnused}},  {0x72, {61, kUnused}},  {0x73, {62, kUnused}},  {0x74, {63, kUnused}},
    {0x75, {64, kUnused}},  {0x76, {65, kUnused}},  {0x77, {66, kUnused}},  {0x78, {67, kUnused}},
    {0x79, {68, kUnused}},   // F10
    {0x7A, {87, kUnused}},   // F11
    {0x7B, {88, kUnused}},   // F12
    {0x7C, {183, kUnused}},  // F13
    {0x7D, {184, kUnused}}, {0x7E, {185, kUnused}}, {0x7F, {186, kUnused}}, {0x80, {187, kUnused}},
    {0x81, {188, kUnused}}, {0x82, {189, kUnused}}, {0x83, {190, kUnused}}, {0x84, {191, kUnused}},
    {0x85, {192, kUnused}}, {0x86, {193, kUnused}}, {0x87, {194, kUnused}},  // F24
    {0x90, {69, kUnused}},                                                   // NumLock
    {0xA0, {42, kUnused}},                                                   // ShiftLeft
    {0xA1, {54, kUnused}},                                                   // ShiftRight
    {0xA2, {29, kUnused}},                                                   // ControlLeft
    {0xA3, {97, kUnused}},                                                   // ControlRight
    {0xA4, {56, kUnused}},                                                   // AltLeft
    {0xA5, {100, kUnused}},                                                  // AltRight
    {0xBA, {39, kUnused}},                                                   // Semicolon
    {0xBB, {13, kUnused}},                                                   // Equal
    {0xBC, {51, kUnused}},                                                   // Comma
    {0xBD, {12, kUnused}},                                                   // Minus
    {0xBE, {52, kUnused}},                                                   // Period
    {0xBF, {53, kUnused}},                                                   // Slash
    {0xC0, {41, kUnused}},                                                   // Backquote
    {0xDB, {26, kUnused}},                                                   // BracketLeft
    {0xDC, {43, kUnused}},                                                   // Backslash
    {0xDD, {27, kUnused}},                                                   // BracketRight
    {0xDE, {40, kUnused}},                                                   // Quote
    {0xE2, {86, kUnused}},                                                   // IntlBackslash
};

// Indexed by virtual-key code (0..255): the X keycodes and how many there are.
struct Table {
  // Zeros beyond a code's count are filler and must not be read as keycodes.
  std::array<std::array<unsigned char, 2>, 256> x_codes{};
  std::array<unsigned char, 256> count{};
};

// For 0x0D the row {28, 96} gives keycodes 36 and 104 with a count of 2; for 0x41 the row {30,
// unused} gives 38 with a count of 1.
constexpr Table build() {
  Table table;
  for (const Row& row : kRows) {
    auto vk = static_cast<std::size_t>(row.virtual_key);
    for (unsigned char evdev : row.evdev) {
      if (evdev == kUnused) continue;
      // The count doubles as the next free slot, so entries stay packed at the front. A third key
      // for one code would index past the pair and fail to compile.
      table.x_codes[vk][table.count[vk]++] = static_cast<unsigned char>(evdev + kEvdevToX);
    }
  }
  return table;
}

constexpr Table kTable = build();

}  // namespace

std::span<const unsigned char> x_keycodes_for_virtual_key(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return {};
  auto vk = static_cast<std::size_t>(virtual_key);
  // A code without a row has a count of 0 and so gives an empty span, which callers can loop over
  // without a special case.
  return {kTable.x_codes[vk].data(), kTable.count[vk]};
}

}  // namespace morvo::platform
