/*
 * Checks how a process name is turned into a game title, first for single names and then for whole
 * process lists. The name cases cover letter case, the .exe ending and malformed bytes; the list
 * tests use a fake whose contents can be replaced between calls.
 */
#include "app/running_game.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "platform/processes/fake/fake_process_list.h"

namespace morvo::app {
namespace {

// An empty game means the name must match nothing.
struct NameCase {
  const char* process;
  std::optional<std::string_view> game;
};

// Quoted, with bytes outside printable ASCII as \xHH, so blank and malformed names stay visible.
void PrintTo(const NameCase& c, std::ostream* os) {
  static constexpr char kHex[] = "0123456789abcdef";
  *os << '"';
  // Unsigned bytes matter: as a signed char, 0xE2 would be negative and index outside kHex. Here
  // it gives digits 14 and 2, printed as \xe2.
  for (unsigned char byte : std::string_view(c.process)) {
    if (byte < 0x20 || byte > 0x7e) {
      *os << "\\x" << kHex[byte >> 4] << kHex[byte & 0xf];
    } else {
      *os << byte;
    }
  }
  *os << '"';
}

class GameForProcessName : public ::testing::TestWithParam<NameCase> {};

TEST_P(GameForProcessName, Matches) {
  EXPECT_EQ(game_for_process_name(GetParam().process), GetParam().game) << GetParam().process;
}

// One .exe ending is removed, so CS2.exe matches but cs2.exe.exe does not. The rest must match in
// full: xcs2 and a trailing space both fail. The literal holding \x9F is split because the
// following 2 would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameForProcessName,
    ::testing::Values(
        NameCase{"CS2.exe", "Counter-Strike 2"}, NameCase{"cs2", "Counter-Strike 2"},
        NameCase{"r5apex_dx12.exe", "Apex Legends"}, NameCase{"r5apex.EXE", "Apex Legends"},
        NameCase{"Warframe.x64.exe", "Warframe"},
        NameCase{"League of Legends.exe", "League of Legends"},
        NameCase{"VALORANT-Win64-Shipping.exe", "VALORANT"},
        NameCase{"Minecraft.Windows.exe", "Minecraft"}, NameCase{"bg3_dx11.exe", "Baldur's Gate 3"},
        NameCase{"REPO.exe", "R.E.P.O."}, NameCase{"KnightOnLine.exe", "Knight Online"},
        NameCase{"\xE2\x84\xAAnightonline.exe", "Knight Online"},  // KELVIN SIGN lower-cases to k
        NameCase{"cs2.exe.exe", std::nullopt}, NameCase{"cs2.ex", std::nullopt},
        NameCase{".exe", std::nullopt}, NameCase{"cs2 ", std::nullopt},
        NameCase{"xcs2", std::nullopt}, NameCase{"", std::nullopt},
        NameCase{"c\xC5\x9F"
                 "2.exe",
                 std::nullopt},
        NameCase{"cs2\xff.exe", std::nullopt}, NameCase{"\xff\xfe\xfd", std::nullopt},
        NameCase{"rust\xC0", std::nullopt}, NameCase{"bash", std::nullopt}));

// The malformed second name is passed over without ending the search.
TEST(FindRunningGame, FirstMatchingProcessInSnapshotOrderWins) {
  // Dota 2 comes after Counter-Strike 2 in the table; the snapshot order decides.
  platform::FakeProcessList processes({"systemd", "\xff\xfe", "Dota2.exe", "cs2.exe", "bash"});
  EXPECT_EQ(find_running_game(processes), "Dota 2");
  processes.set({"CS2.exe", "dota2.exe"});
  EXPECT_EQ(find_running_game(processes), "Counter-Strike 2");
}

TEST(FindRunningGame, NoneWithoutAKnownGameAndAFreshSnapshotPerCall) {
  platform::FakeProcessList processes({"systemd", "bash", "cs2.exe.exe"});
  EXPECT_EQ(find_running_game(processes), std::nullopt);
  processes.set({});
  EXPECT_EQ(find_running_game(processes), std::nullopt);
  processes.set({"factorio"});
  EXPECT_EQ(find_running_game(processes), "Factorio");
  // Three searches, three snapshots: the list is read once per call and not kept, even when it is
  // empty.
  EXPECT_EQ(processes.snapshots(), 3);
}

}  // namespace
}  // namespace morvo::app
