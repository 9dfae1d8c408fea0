/*
 * Checks the watch list without any thread: bindings go in through hotkeys_watch, which answers
 * for each one, and the records it leaves behind are then read back. Separate cases feed JSON to
 * decode_bindings, which yields either the list of bindings or an error with an exact text.
 */
#include "ptt/watch_list.h"

#include <gtest/gtest.h>

namespace morvo::ptt {
namespace {

using Json = nlohmann::json;

// Copies the records out inside the callback, so the checks work on a snapshot and not on the live
// list.
std::vector<WatchedKey> records(WatchList& watched) {
  std::vector<WatchedKey> copy;
  watched.with_keys([&](std::vector<WatchedKey>& keys) { copy = keys; });
  return copy;
}

TEST(HotkeysWatch, RepliesPerBindingInOrderAndWatchesTheSupportedOnes) {
  WatchList watched;
  watched.set_keys_readable(true);
  // Key names are case-sensitive ("keyv" is refused), and an id may occur twice, each time with
  // its own reply and record.
  auto results = hotkeys_watch(watched, {{"ptt", "KeyV"},
                                         {"mute", "Escape"},
                                         {"deafen", "NumpadEnter"},
                                         {"ptt", "Enter"},
                                         {"other", "keyv"}});
  EXPECT_EQ(Json(results), Json::parse(R"([["ptt","ok"],["mute","unsupported"],["deafen","ok"],
                                            ["ptt","ok"],["other","unsupported"]])"));
  auto keys = records(watched);
  // Five bindings less the two unsupported ones leave three records, still in binding order.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].id, "ptt");
  EXPECT_EQ(keys[0].virtual_key, 0x56);
  EXPECT_EQ(keys[1].id, "deafen");
  // Both Enter keys share code 0x0D, so one press matches the records of "deafen" and of the
  // second "ptt".
  EXPECT_EQ(keys[1].virtual_key, 0x0D);
  EXPECT_EQ(keys[2].id, "ptt");
  EXPECT_EQ(keys[2].virtual_key, 0x0D);
  for (const auto& key : keys) EXPECT_FALSE(key.pressed);
}

TEST(HotkeysWatch, ReplacesTheWholeListAndEmptyStopsWatching) {
  WatchList watched;
  watched.set_keys_readable(true);
  (void)hotkeys_watch(watched, {{"ptt", "KeyV"}});
  // Marks the key as held, so that the next call has a state to lose.
  watched.with_keys([](std::vector<WatchedKey>& keys) { keys[0].pressed = true; });

  (void)hotkeys_watch(watched, {{"ptt", "KeyV"}, {"mute", "KeyM"}});
  auto keys = records(watched);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_FALSE(keys[0].pressed);  // a fresh record: a held key is reported again

  EXPECT_EQ(Json(hotkeys_watch(watched, {})), Json::array());
  EXPECT_TRUE(records(watched).empty());
}

TEST(HotkeysWatch, EverythingIsUnsupportedWhenKeysCannotBeRead) {
  WatchList watched;
  watched.set_keys_readable(true);
  (void)hotkeys_watch(watched, {{"ptt", "KeyV"}});
  // KeyV was accepted a moment ago; now it is refused, and its earlier record must be gone after
  // the call too.
  watched.set_keys_readable(false);
  EXPECT_EQ(Json(hotkeys_watch(watched, {{"ptt", "KeyV"}, {"mute", "Escape"}})),
            Json::parse(R"([["ptt","unsupported"],["mute","unsupported"]])"));
  EXPECT_TRUE(records(watched).empty());
}

struct RejectCase {
  const char* json;
  const char* detail;
  // Lets a failing case show its JSON, not the raw bytes of the struct.
  friend void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.json; }
};

class DecodeBindingsRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(DecodeBindingsRejects, WithDetail) {
  auto decoded = decode_bindings(Json::parse(GetParam().json));
  ASSERT_TRUE(std::holds_alternative<BindingsError>(decoded)) << GetParam().json;
  EXPECT_EQ(std::get<BindingsError>(decoded).detail, GetParam().detail);
}

// Covers a wrong outer type, pairs that are too short or too long, a non-text key, and entries
// that are no pair. One bad entry after a good one still rejects the whole list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBindingsRejects,
    ::testing::Values(
        RejectCase{R"({"ptt":"KeyV"})", "invalid type: map, expected a sequence"},
        RejectCase{R"("KeyV")", "invalid type: string \"KeyV\", expected a sequence"},
        RejectCase{R"([["ptt"]])", "invalid length 1, expected a tuple of size 2"},
        RejectCase{R"([["ptt","KeyV","x"]])", "invalid length 3, expected a tuple of size 2"},
        RejectCase{R"([["ptt",86]])", "invalid type: integer `86`, expected a string"},
        RejectCase{R"([["ptt","KeyV"],{"id":"x"}])",
                   "invalid type: map, expected a tuple of size 2"},
        RejectCase{R"([null])", "invalid type: null, expected a tuple of size 2"}));

// Decoding checks shape only: duplicates and empty strings pass, and hotkeys_watch decides later
// which keys are supported.
TEST(DecodeBindings, AcceptsPairsOfTextInOrder) {
  auto decoded = decode_bindings(Json::parse(R"([["ptt","KeyV"],["ptt","KeyV"],["", ""]])"));
  ASSERT_TRUE(std::holds_alternative<std::vector<Binding>>(decoded));
  EXPECT_EQ(std::get<std::vector<Binding>>(decoded),
            (std::vector<Binding>{{"ptt", "KeyV"}, {"ptt", "KeyV"}, {"", ""}}));
}

}  // namespace
}  // namespace morvo::ptt
