/*
 * Checks how a command's arguments are parsed and read, and the exact error text the page gets
 * when they are wrong. Two layers are exercised: parse_arguments turns text into a value and notes
 * syntax errors, excessive nesting and duplicated keys, while Call extracts one typed value at a
 * time and throws ArgumentError on a bad one. A duplicate does not fail the parse; it is recorded
 * under its top-level key and refused only when that key is read. Most checks are tables of cases
 * fed to one parameterized test each.
 */
#include "bridge/arguments.h"

#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "bridge/dispatcher.h"
#include "bridge/fake_shell_handle.h"

namespace morvo::bridge {
namespace {

using testing::FakePageChannels;
using testing::FakeShellHandle;
using testing::ReplyLog;

// Empty because the tests need only a distinct type to register and look up, and the identity of
// the pointer that comes back.
struct EngineStandIn {};

// Runs one extraction on a request built from `args` and gives back the error text, or "" when
// the extraction succeeded.
std::string error_of(const std::string& command, const std::string& args,
                     const std::function<void(const Call&)>& extract, bool raw = false) {
  // The shell and log are declared before the call, which is built on both of them, so they are
  // destroyed after it.
  FakeShellHandle shell;
  ReplyLog log;
  auto channels = std::make_shared<FakePageChannels>();
  // Channel 7 is the one open channel here, which is why the channel_unknown case refers to 8.
  channels->open(7);
  // A raw request carries two bytes in place of JSON, so `args` is ignored for it.
  Request request = raw ? testing::make_bytes_request(command, Bytes{1, 2}, log)
                        : testing::make_request(command, args, log, channels);
  Call call(shell, std::move(request));
  std::string text;
  try {
    extract(call);
  } catch (const ArgumentError& e) {
    // Only ArgumentError is turned into text; an exception of another type leaves this function
    // and fails the test.
    text = e.text();
  }
  // Reached whether or not the extraction threw, so the request is answered on both paths.
  call.reply().ok();
  return text;
}

// One row of the error table. `name` becomes the test's suffix, so it must be unique and made of
// letters, digits and underscores. The text members are plain pointers and own nothing, so what
// they point to has to live until the tests have run.
struct ErrorCase {
  const char* name;
  const char* command;
  const char* args;
  std::function<void(const Call&)> extract;
  const char* expected;
  bool raw = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class ArgumentErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ArgumentErrors, HaveTheExactReplyText) {
  const ErrorCase& c = GetParam();
  EXPECT_EQ(error_of(c.command, c.args, c.extract, c.raw), c.expected);
}

// This and the helpers below build an extractor for a key: the outer call captures the key, and
// the inner lambda reads it later, inside the try of error_of. The value is cast to void because
// only the error matters.
const auto kBool = [](const char* key) { return [key](const Call& c) { (void)c.arg<bool>(key); }; };
const auto kText = [](const char* key) {
  return [key](const Call& c) { (void)c.arg<std::string>(key); };
};
// Optional covers an absent or null key only; a value of the wrong type still throws, as
// optional_text_given_bool expects.
const auto kOptText = [](const char* key) {
  return [key](const Call& c) { (void)c.optional_arg<std::string>(key); };
};
const auto kFloat = [](const char* key) {
  return [key](const Call& c) { (void)c.arg<float>(key); };
};
const auto kInt = [](const char* key) { return [key](const Call& c) { (void)c.arg<int>(key); }; };
const auto kU32 = [](const char* key) {
  return [key](const Call& c) { (void)c.arg<std::uint32_t>(key); };
};
const auto kChannel = [](const char* key) {
  return [key](const Call& c) { (void)c.channel(key); };
};
// Reads the value as plain Json, so no type check gets in the way of the duplicate_key_inside
// case.
const auto kJson = [](const char* key) {
  return [key](const Call& c) { (void)c.optional_arg<Json>(key); };
};

// A wrong value is quoted in the error text, but never at full length.
const std::string kLongTextArgs = R"({"onFrame":")" + std::string(5000, 'x') + R"("})";
// The quoted value is cut to 80 characters: the opening quote and 79 of the 5000 x's, followed by
// the dots. Both long strings are namespace constants because the case holds only their c_str()
// pointers.
const std::string kLongTextError =
    "invalid args `onFrame` for command `native_mic_start`: expected a channel reference "
    "{\"__channel__\": <number>}, got \"" +
    std::string(79, 'x') + "...";

// The cases separate failures that are easily confused. An absent key, or arguments that are no
// object, report a missing key, while an explicit null for a required key is a type error. The
// integer cases sit just past the limits: 4294967296 is 2^32, one above the unsigned maximum, and
// 2147483648 is 2^31, one above the int maximum. Fractions are refused, not rounded: 2.5 for
// unsigned and -0.5 for int. Only the two bytes_payload cases set `raw`.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentErrors,
    ::testing::Values(
        ErrorCase{"missing_key", "voice_set_priority", "{}", kBool("enabled"),
                  "command voice_set_priority missing required key enabled"},
        ErrorCase{"missing_key_when_args_are_not_an_object", "voice_set_mic", "[true]",
                  kBool("enabled"), "command voice_set_mic missing required key enabled"},
        ErrorCase{"bytes_payload", "voice_set_volume", "", kText("identity"),
                  "command voice_set_volume expected a value for key identity but the IPC call "
                  "used a bytes payload",
                  true},
        ErrorCase{"bytes_payload_optional", "voice_set_devices", "", kOptText("device"),
                  "command voice_set_devices expected a value for key device but the IPC call used "
                  "a bytes payload",
                  true},
        ErrorCase{"bool_given_text", "voice_set_priority", R"({"enabled":"true"})",
                  kBool("enabled"),
                  "invalid args `enabled` for command `voice_set_priority`: type must be boolean, "
                  "but is string"},
        ErrorCase{"required_null", "voice_set_trim", R"({"enabled":null})", kBool("enabled"),
                  "invalid args `enabled` for command `voice_set_trim`: type must be boolean, but "
                  "is null"},
        ErrorCase{
            "text_given_number", "voice_connect", R"({"url":5})", kText("url"),
            "invalid args `url` for command `voice_connect`: type must be string, but is number"},
        ErrorCase{"optional_text_given_bool", "voice_connect", R"({"device":false})",
                  kOptText("device"),
                  "invalid args `device` for command `voice_connect`: type must be string, but is "
                  "boolean"},
        ErrorCase{"number_given_bool", "voice_set_output", R"({"gain":true})", kFloat("gain"),
                  "invalid args `gain` for command `voice_set_output`: type must be number, but is "
                  "boolean"},
        ErrorCase{"u32_negative", "screen_capture_publish", R"({"kbps":-1})", kU32("kbps"),
                  "invalid args `kbps` for command `screen_capture_publish`: number -1 is not an "
                  "unsigned 32-bit integer"},
        ErrorCase{"u32_too_big", "screen_capture_publish", R"({"kbps":4294967296})", kU32("kbps"),
                  "invalid args `kbps` for command `screen_capture_publish`: number 4294967296 is "
                  "not an unsigned 32-bit integer"},
        ErrorCase{"u32_fraction", "screen_capture_publish", R"({"kbps":2.5})", kU32("kbps"),
                  "invalid args `kbps` for command `screen_capture_publish`: number 2.5 is not an "
                  "unsigned 32-bit integer"},
        // A page's number far outside int must be refused before any conversion (1e300 cast to
        // int is undefined behaviour).
        ErrorCase{"int_huge_float", "window_create", R"({"width":1e300})", kInt("width"),
                  "invalid args `width` for command `window_create`: number 1e+300 is not a "
                  "32-bit integer"},
        ErrorCase{"int_huge_negative_float", "window_create", R"({"x":-1e300})", kInt("x"),
                  "invalid args `x` for command `window_create`: number -1e+300 is not a 32-bit "
                  "integer"},
        ErrorCase{"int_too_big", "window_create", R"({"x":2147483648})", kInt("x"),
                  "invalid args `x` for command `window_create`: number 2147483648 is not a "
                  "32-bit integer"},
        ErrorCase{"int_fraction", "window_create", R"({"x":-0.5})", kInt("x"),
                  "invalid args `x` for command `window_create`: number -0.5 is not a 32-bit "
                  "integer"},
        ErrorCase{"duplicate_key_inside", "tray_update",
                  R"({"entries":[{"id":"a","label":"A","id":"b"}]})", kJson("entries"),
                  "invalid args `entries` for command `tray_update`: duplicate key `id`"},
        ErrorCase{"channel_missing", "voice_connect", "{}", kChannel("onEvent"),
                  "command voice_connect missing required key onEvent"},
        ErrorCase{
            "channel_wrong_shape", "native_mic_start", R"({"onFrame":7})", kChannel("onFrame"),
            "invalid args `onFrame` for command `native_mic_start`: expected a channel reference "
            "{\"__channel__\": <number>}, got 7"},
        ErrorCase{"channel_wrong_shape_is_quoted_short", "native_mic_start", kLongTextArgs.c_str(),
                  kChannel("onFrame"), kLongTextError.c_str()},
        ErrorCase{"channel_unknown", "native_mic_start", R"({"onFrame":{"__channel__":8}})",
                  kChannel("onFrame"),
                  "invalid args `onFrame` for command `native_mic_start`: unknown channel 8"},
        ErrorCase{"state_not_registered", "voice_disconnect", "{}",
                  [](const Call& c) { (void)c.state<EngineStandIn>("engine"); },
                  "managed state `engine` is not registered for command `voice_disconnect`"}),
    [](const ::testing::TestParamInfo<ErrorCase>& p) { return std::string(p.param.name); });

TEST(Arguments, TypedValuesOptionalAbsenceAndIgnoredExtraKeys) {
  FakeShellHandle shell;
  ReplyLog log;
  auto channels = std::make_shared<FakePageChannels>();
  auto events = channels->open(3);
  // The `extra` key is never read, so the duplicated `a` inside it must not disturb the reads of
  // the other keys.
  Call call(shell, testing::make_request("voice_connect",
                                         R"({"url":"wss://x","device":null,"gain":0.25,"kbps":2500,
                                             "x":-2147483648,"y":640.0,"echoCancellation":false,"onEvent":{"__channel__":3},
                                             "extra":{"a":1,"a":2}})",
                                         log, channels));
  EXPECT_EQ(call.arg<std::string>("url"), "wss://x");
  // An explicit null and, on the next line, a key that is absent altogether both read as no value.
  EXPECT_EQ(call.optional_arg<std::string>("device"), std::nullopt);
  EXPECT_EQ(call.optional_arg<std::string>("speaker"), std::nullopt);
  // A present false has to stay distinct from an absent key, which would give nullopt.
  EXPECT_EQ(call.optional_arg<bool>("echoCancellation"), false);
  EXPECT_FLOAT_EQ(call.arg<float>("gain"), 0.25f);
  EXPECT_EQ(call.arg<std::uint32_t>("kbps"), 2500u);
  // The smallest 32-bit int is still in range; the error table holds the first value beyond the
  // other end.
  EXPECT_EQ(call.arg<int>("x"), -2147483648);
  // Written as 640.0 in the text: a floating-point number is accepted as an int when it has no
  // fraction.
  EXPECT_EQ(call.arg<int>("y"), 640);
  // The reference resolves to the page channel opened above under id 3, so the message shows up in
  // `events`.
  call.channel("onEvent")->send(Json{{"type", "state"}});
  EXPECT_EQ(events->messages.size(), 1u);
  // Arguments that came as JSON have no raw body, which is reported as a null pointer.
  EXPECT_EQ(call.body_pieces(), nullptr);
  call.reply().ok();
}

TEST(Arguments, ManagedStateIsFoundByType) {
  FakeShellHandle shell;
  auto engine = std::make_shared<EngineStandIn>();
  ASSERT_TRUE(shell.states().manage(engine));
  // A second object of the same type is refused and must not replace the first; the lookup below
  // still has to return `engine`.
  EXPECT_FALSE(shell.states().manage(std::make_shared<EngineStandIn>()));
  ReplyLog log;
  Call call(shell, testing::make_request("voice_disconnect", "{}", log));
  EXPECT_EQ(call.state<EngineStandIn>("engine"), engine);
  call.reply().ok();
}

// `expected` pairs the top-level key with the object key that is repeated somewhere beneath it.
struct DuplicateCase {
  const char* name;
  const char* text;
  DuplicateKeys expected;
};

void PrintTo(const DuplicateCase& c, std::ostream* os) { *os << c.name; }

class ParseArguments : public ::testing::TestWithParam<DuplicateCase> {};

// The error must stay empty: duplicates are noted beside the parsed value, so a command that never
// reads the affected key still works.
TEST_P(ParseArguments, RecordsWhichTopLevelKeysHoldADuplicatedObjectKey) {
  const DuplicateCase& c = GetParam();
  const ParsedArguments parsed = parse_arguments("tray_update", c.text);
  EXPECT_TRUE(parsed.error.empty()) << parsed.error;
  EXPECT_EQ(parsed.duplicate_keys, c.expected);
}

// However deep the repeat lies, it is filed under the top-level key: `k` repeated within nested
// arrays under `source` gives {source, k}. A top-level key that appears twice is paired with
// itself. The same key in sibling objects is no repeat, and an array at the top has no key to file
// one under, so its result is empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArguments,
    ::testing::Values(
        DuplicateCase{"none",
                      R"({"entries":[{"id":"a","label":"A"},{"id":"b","label":"B"}],"state":"in"})",
                      {}},
        DuplicateCase{"same_key_in_sibling_objects_is_fine", R"({"e":[{"id":1},{"id":2}]})", {}},
        DuplicateCase{"in_an_entry",
                      R"({"state":"in","entries":[{"id":"a","label":"A","label":"B"}]})",
                      {{"entries", "label"}}},
        DuplicateCase{"deeply_nested",
                      R"({"source":{"kind":"screen","x":{"y":[[{"k":1,"k":2}]]}}})",
                      {{"source", "k"}}},
        DuplicateCase{"top_level_key_twice",
                      R"({"state":"in","state":"muted","tooltip":"x"})",
                      {{"state", "state"}}},
        DuplicateCase{
            "only_the_key_that_holds_it", R"({"a":{"x":1,"x":1},"b":{"x":1}})", {{"a", "x"}}},
        DuplicateCase{"not_an_object", R"([{"a":1,"a":2}])", {}}),
    [](const ::testing::TestParamInfo<DuplicateCase>& p) { return std::string(p.param.name); });

// Covers empty text, an unclosed object, a key without a value, a cut-off literal and text after a
// complete value. Each must leave a null value and no duplicates, not a half-built result.
TEST(ParseArguments, ReportsTextThatIsNotJson) {
  for (const char* text : {"", "{", "{\"a\":}", "nul", "{\"a\":1} x"}) {
    const ParsedArguments parsed = parse_arguments("tray_update", text);
    EXPECT_FALSE(parsed.error.empty()) << text;
    EXPECT_TRUE(parsed.value.is_null());
    EXPECT_TRUE(parsed.duplicate_keys.empty());
  }
}

// `levels` arrays one inside the other around a 1.
std::string nested_arrays(int levels) {
  // For example, nested_arrays(2) is [[1]].
  return std::string(static_cast<std::size_t>(levels), '[') + "1" +
         std::string(static_cast<std::size_t>(levels), ']');
}

// For example, nested_objects(2) is {"a":{"a":1}}. The outermost object counts as a level of its
// own.
std::string nested_objects(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += R"({"a":)";
  text += "1";
  text += std::string(static_cast<std::size_t>(levels), '}');
  return text;
}

// `text` is an owning string, unlike in the other tables, because the nested texts are built at
// run time.
struct DepthCase {
  const char* name;
  std::string text;
  std::string expected_error;  // "" when accepted
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

class ParseArgumentsDepth : public ::testing::TestWithParam<DepthCase> {};

// A page can send a value nested tens of thousands of levels deep in a small text; copying or
// dumping it would recurse that deep and end the program, so the parser refuses it first.
TEST_P(ParseArgumentsDepth, RefusesValuesNestedDeeperThanTheLimit) {
  const DepthCase& c = GetParam();
  const ParsedArguments parsed = parse_arguments("tray_update", c.text);
  EXPECT_EQ(parsed.error, c.expected_error);
  // The flag must agree with the error text: set for each refused case, clear for the accepted
  // one.
  EXPECT_EQ(parsed.too_deep, !c.expected_error.empty());
  if (c.expected_error.empty()) {
    // What is accepted can be copied and written out again.
    const Json copy = parsed.value;  // NOLINT(performance-unnecessary-copy-initialization)
    // Compared with a direct parse of the same text, so the depth check is shown not to alter what
    // it lets through.
    EXPECT_EQ(copy.dump(), Json::parse(c.text).dump());
  } else {
    EXPECT_TRUE(parsed.value.is_null());
  }
}

// The message names the top-level key that holds the deep value, not the place where the limit was
// crossed.
const std::string kEntriesTooDeep =
    "invalid args `entries` for command `tray_update`: nested deeper than 64 levels";

// The object around `entries` is a level too: 63 arrays inside it make exactly 64 and pass, while
// 64 arrays make 65 and fail. Arguments that are no object have no key to name and get a message
// about the command as a whole. deep_and_not_closed is also invalid JSON, yet it must report the
// depth, so the limit has to act before the parser reaches the end of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgumentsDepth,
    ::testing::Values(
        DepthCase{"at_the_limit", R"({"entries":)" + nested_arrays(63) + "}", ""},
        DepthCase{"one_level_beyond", R"({"entries":)" + nested_arrays(64) + "}", kEntriesTooDeep},
        DepthCase{"far_beyond", R"({"state":"in","entries":)" + nested_arrays(75000) + "}",
                  kEntriesTooDeep},
        DepthCase{"objects_far_beyond", nested_objects(75000),
                  "invalid args `a` for command `tray_update`: nested deeper than 64 levels"},
        DepthCase{"not_an_object", nested_arrays(75000),
                  "the arguments of command `tray_update` are nested deeper than 64 levels"},
        DepthCase{"deep_and_not_closed", R"({"entries":)" + std::string(75000, '['),
                  kEntriesTooDeep}),
    [](const ::testing::TestParamInfo<DepthCase>& p) { return std::string(p.param.name); });

TEST(Arguments, ADuplicateElsewhereDoesNotSpoilOtherKeys) {
  FakeShellHandle shell;
  ReplyLog log;
  Call call(shell, testing::make_request("tray_update",
                                         R"({"state":"in","entries":[{"id":"a","id":"b"}]})", log));
  EXPECT_EQ(call.optional_arg<std::string>("state"), "in");
  // Only the key that holds the repeated `id` throws; `state` was read from the same call just
  // before.
  EXPECT_THROW((void)call.optional_arg<Json>("entries"), ArgumentError);
  call.reply().ok();
}

}  // namespace
}  // namespace morvo::bridge
