#include "app/running_game.h"

#include <array>
#include <cstdint>
#include <utility>

#include "platform/processes/processes.h"

namespace morvo::app {
namespace {

// Executable stem (lower case, without ".exe") -> display name. Stems are distinct, so between
// two running games the snapshot's order decides, never this table's.
constexpr std::array<std::pair<std::string_view, std::string_view>, 66> kKnownGames{{
    {"league of legends", "League of Legends"},
    {"valorant-win64-shipping", "VALORANT"},
    {"cs2", "Counter-Strike 2"},
    {"dota2", "Dota 2"},
    {"rocketleague", "Rocket League"},
    {"fortniteclient-win64-shipping", "Fortnite"},
    {"r5apex", "Apex Legends"},
    {"r5apex_dx12", "Apex Legends"},
    {"overwatch", "Overwatch 2"},
    {"tslgame", "PUBG: Battlegrounds"},
    {"gta5", "Grand Theft Auto V"},
    {"gta5_enhanced", "Grand Theft Auto V"},
    {"rdr2", "Red Dead Redemption 2"},
    {"eldenring", "Elden Ring"},
    {"cyberpunk2077", "Cyberpunk 2077"},
    {"witcher3", "The Witcher 3"},
    {"bg3", "Baldur's Gate 3"},
    {"bg3_dx11", "Baldur's Gate 3"},
    {"rainbowsix", "Rainbow Six Siege"},
    {"rainbowsix_dx11", "Rainbow Six Siege"},
    {"destiny2", "Destiny 2"},
    {"warframe.x64", "Warframe"},
    {"pathofexile", "Path of Exile"},
    {"pathofexilesteam", "Path of Exile"},
    {"wow", "World of Warcraft"},
    {"hearthstone", "Hearthstone"},
    {"diablo iv", "Diablo IV"},
    {"cod", "Call of Duty"},
    {"modernwarfare", "Call of Duty"},
    {"eafc25", "EA Sports FC 25"},
    {"fc26", "EA Sports FC 26"},
    {"fifa23", "FIFA 23"},
    {"nba2k25", "NBA 2K25"},
    {"rust", "Rust"},
    {"rustclient", "Rust"},
    {"dayz_x64", "DayZ"},
    {"escapefromtarkov", "Escape from Tarkov"},
    {"helldivers2", "Helldivers 2"},
    {"deadlock", "Deadlock"},
    {"marvel-win64-shipping", "Marvel Rivals"},
    {"among us", "Among Us"},
    {"terraria", "Terraria"},
    {"stardew valley", "Stardew Valley"},
    {"factorio", "Factorio"},
    {"valheim", "Valheim"},
    {"phasmophobia", "Phasmophobia"},
    {"lethal company", "Lethal Company"},
    {"repo", "R.E.P.O."},
    {"peak", "PEAK"},
    {"eurotrucks2", "Euro Truck Simulator 2"},
    {"forzahorizon5", "Forza Horizon 5"},
    {"assettocorsa", "Assetto Corsa"},
    {"civilizationvi", "Civilization VI"},
    {"hoi4", "Hearts of Iron IV"},
    {"eu4", "Europa Universalis IV"},
    {"aoe2de_s", "Age of Empires II"},
    {"starcraft ii", "StarCraft II"},
    {"sc2_x64", "StarCraft II"},
    {"tft", "Teamfight Tactics"},
    {"minecraft.windows", "Minecraft"},
    {"robloxplayerbeta", "Roblox"},
    {"genshinimpact", "Genshin Impact"},
    {"zula", "Zula"},
    {"wolfteam", "Wolfteam"},
    {"metin2client", "Metin2"},
    {"knightonline", "Knight Online"},
}};

// Lower-cases a process name for comparison with the stems, which are all ASCII. Under full
// Unicode lower-casing the one non-ASCII character whose lower case is ASCII is U+212A KELVIN
// SIGN (-> 'k'); every other non-ASCII character, and every byte that is not valid UTF-8 (read
// as U+FFFD), stays outside ASCII and so can never match: such names give none.
std::optional<std::string> fold_for_match(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    auto byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      out.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                               : static_cast<char>(byte));
      ++i;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {  // U+212A KELVIN SIGN
      out.push_back('k');
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> game_for_process_name(std::string_view process_name) {
  auto folded = fold_for_match(process_name);
  if (!folded) return std::nullopt;
  std::string_view stem = *folded;
  constexpr std::string_view kSuffix = ".exe";
  if (stem.size() >= kSuffix.size() && stem.substr(stem.size() - kSuffix.size()) == kSuffix) {
    stem.remove_suffix(kSuffix.size());
  }
  for (const auto& [known_stem, display_name] : kKnownGames) {
    if (known_stem == stem) return display_name;
  }
  return std::nullopt;
}

std::optional<std::string> find_running_game(platform::ProcessList& processes) {
  for (const std::string& name : processes.snapshot_names()) {
    if (auto game = game_for_process_name(name)) return std::string(*game);
  }
  return std::nullopt;
}

std::optional<std::string> find_running_game() {
  auto processes = platform::create_process_list();
  return find_running_game(*processes);
}

}  // namespace morvo::app
