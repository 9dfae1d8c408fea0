/*
 * Checks the decoding of tray menu entries from JSON, with accepted entries compared as whole
 * records and refused input compared by its exact error text. decode_entry handles a single object
 * and decode_entries a list; both return a variant holding either the result or a DecodeError, so
 * each test checks which one it has before reading it.
 */
#include "app/tray_entry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace morvo::app {
namespace {

using Json = nlohmann::json;

// expected lists id, label, enabled and checked, in that order.
struct EntryCase {
  const char* name;
  const char* json;
  Entry expected;
};

void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

class EntryDecodes : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryDecodes, ToTheRecord) {
  auto decoded = decode_entry(Json::parse(GetParam().json));
  // The message after << is evaluated only when the check fails, which is when the variant holds a
  // DecodeError; otherwise std::get would throw.
  ASSERT_TRUE(std::holds_alternative<Entry>(decoded)) << std::get<DecodeError>(decoded).detail;
  EXPECT_EQ(std::get<Entry>(decoded), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryDecodes,
    ::testing::Values(
        EntryCase{"separator", R"({"id":"","label":""})", {"", "", true, std::nullopt}},
        EntryCase{"enabled_defaults_true",
                  R"({"id":"mute","label":"Mute"})",
                  {"mute", "Mute", true, std::nullopt}},
        EntryCase{"disabled",
                  R"({"id":"mute","label":"Mute","enabled":false})",
                  {"mute", "Mute", false, std::nullopt}},
        EntryCase{"checked_false_is_check_item",
                  R"({"id":"deafen","label":"x","checked":false})",
                  {"deafen", "x", true, false}},
        EntryCase{"checked_true",
                  R"({"id":"deafen","label":"x","checked":true})",
                  {"deafen", "x", true, true}},
        EntryCase{"checked_null_is_plain",
                  R"({"id":"deafen","label":"x","checked":null})",
                  {"deafen", "x", true, std::nullopt}},
        EntryCase{"unknown_keys_ignored",
                  R"({"id":"a","label":"b","icon":7,"extra":{"k":1}})",
                  {"a", "b", true, std::nullopt}},
        EntryCase{"utf8_label_kept",
                  R"({"id":"a","label":"Sessiz \u00e7\u0131k"})",
                  {"a", "Sessiz \xC3\xA7\xC4\xB1k", true, std::nullopt}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// detail is the complete message, so a change of wording in the decoder needs a change here.
struct RejectCase {
  const char* name;
  const char* json;
  const char* detail;
};

void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.name; }

class EntriesReject : public ::testing::TestWithParam<RejectCase> {};

TEST_P(EntriesReject, WithTheDecoderDetail) {
  auto decoded = decode_entries(Json::parse(GetParam().json));
  // Must stop the test on failure, because reading the other alternative below would throw.
  ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
  EXPECT_EQ(std::get<DecodeError>(decoded).detail, GetParam().detail);
}

// A null enabled is refused, although a null checked is accepted above. A missing key and a key of
// the wrong type give different messages. In the last case the first entry is valid, but the
// second lacks its label, so the whole list is refused and no partial result is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntriesReject,
    ::testing::Values(RejectCase{"not_a_list", R"({"id":"a","label":"b"})",
                                 "invalid type: map, expected a sequence"},
                      RejectCase{"null_list", "null", "invalid type: null, expected a sequence"},
                      RejectCase{"entry_not_object", R"(["open"])",
                                 "invalid type: string \"open\", expected struct Entry"},
                      RejectCase{"missing_id", R"([{"label":"b"}])", "missing field `id`"},
                      RejectCase{"missing_label", R"([{"id":"a"}])", "missing field `label`"},
                      RejectCase{"id_not_text", R"([{"id":5,"label":"b"}])",
                                 "invalid type: integer `5`, expected a string"},
                      RejectCase{"label_null", R"([{"id":"a","label":null}])",
                                 "invalid type: null, expected a string"},
                      RejectCase{"enabled_not_bool", R"([{"id":"a","label":"b","enabled":"yes"}])",
                                 "invalid type: string \"yes\", expected a boolean"},
                      RejectCase{"enabled_null", R"([{"id":"a","label":"b","enabled":null}])",
                                 "invalid type: null, expected a boolean"},
                      RejectCase{"checked_number", R"([{"id":"a","label":"b","checked":1}])",
                                 "invalid type: integer `1`, expected a boolean"},
                      RejectCase{"bad_entry_after_good_one",
                                 R"([{"id":"a","label":"b"},{"id":"c"}])",
                                 "missing field `label`"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// The entry with empty id and label is a separator, and it must keep its place between the two
// items for the menu to be divided correctly.
TEST(EntriesDecode, KeepsListOrder) {
  auto decoded = decode_entries(Json::parse(
      R"([{"id":"open","label":"Morvo"},{"id":"","label":""},{"id":"quit","label":"Quit"}])"));
  ASSERT_TRUE(std::holds_alternative<std::vector<Entry>>(decoded));
  const auto& entries = std::get<std::vector<Entry>>(decoded);
  // Guards the indexing below, which would be undefined behaviour on a shorter list.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].id, "open");
  EXPECT_EQ(entries[1].id, "");
  EXPECT_EQ(entries[2].id, "quit");
}

}  // namespace
}  // namespace morvo::app
