/*
 * Sends the voice_set_* commands the way the page does and checks both the reply and what the
 * session, its mixer and the fake room hold afterwards. Each test sends a command and lets
 * run_until drive the engine until the answer is in, and only then reads the state. The first
 * suite works without a call; the others join one in SetUp and keep its session for inspection.
 * Covered are clamping, refused arguments, and attribute updates, which unlike the other setters
 * depend on an answer from the room's server.
 */
#include "voice_engine/call_settings.h"

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using platform::room::FakeLocalParticipant;

struct SetterCase {
  const char* name;
  const char* command;
  const char* args;
};

// Makes GoogleTest show the case name in a failure message instead of the bytes of the struct.
void PrintTo(const SetterCase& c, std::ostream* os) { *os << c.name; }

// Every value here differs from the default expected after joining, for example an input gain of
// 1.7 against 1.0, so a setting that leaked into the next call would show.
const SetterCase kSetters[] = {
    {"devices", "voice_set_devices", R"({"device":"Mic X","speaker":"Speaker Y"})"},
    {"volume", "voice_set_volume", R"({"identity":"bob","volume":0.3})"},
    {"input", "voice_set_input", R"({"gain":1.7,"gateDb":-40})"},
    {"output", "voice_set_output", R"({"gain":0.2})"},
    {"trim", "voice_set_trim", R"({"enabled":true})"},
    {"sound_volume", "voice_set_sound_volume", R"({"volume":0.4})"},
    {"attributes", "voice_set_attributes", R"({"attributes":{"silenced":"1"}})"},
};

// VoiceFixture already brings ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class SetterWithoutCall : public VoiceFixture, public ::testing::WithParamInterface<SetterCase> {};

// With no call a setter replies null and nothing of it reaches the next call.
TEST_P(SetterWithoutCall, RepliesNullAndTheNextCallStartsFromDefaults) {
  // The answer is awaited before connect() is sent, so the setter is handled while there is no
  // call, not merely queued ahead of one.
  auto setting = send(GetParam().command, GetParam().args);
  run_until([&] { return setting.answered(); });
  EXPECT_TRUE(setting.answer().ok);
  EXPECT_EQ(setting.answer().value, nullptr);

  auto joining = connect();
  run_until([&] { return joining.answered(); });
  auto call = session();
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->capture_device.selected_name(), std::nullopt);
  EXPECT_EQ(call->playback_device.selected_name(), std::nullopt);
  // No value means that nothing was stored for this participant, which is not the same as a stored
  // volume of 1.0.
  EXPECT_EQ(call->mixer->participant_volume("bob"), std::nullopt);
  EXPECT_EQ(call->input_gain.load(), 1.0f);
  EXPECT_EQ(call->gate_db.load(), -100.0f);
  EXPECT_EQ(call->output_gain.load(), 1.0f);
  EXPECT_FALSE(call->mixer->trim());
  EXPECT_EQ(call->mixer->sound_volume(), 1.0f);
  EXPECT_TRUE(call->room->local_participant().attributes().empty());
  // The empty attributes above would also be seen if a request had been sent and failed; this
  // shows that none reached the room client at all.
  EXPECT_TRUE(rooms.room(0)->fake_local().attribute_requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, SetterWithoutCall, ::testing::ValuesIn(kSetters),
                         [](const ::testing::TestParamInfo<SetterCase>& p) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and needs them to be unique, which binds the name field of the
                           // cases.
                           return std::string(p.param.name);
                         });

class CallSettingsTest : public VoiceFixture {
 protected:
  void SetUp() override {
    // The call starts with both devices named, so that a later reset to the default can be told
    // apart from a device that was never chosen.
    auto joining = connect(1, R"(,"device":"Mic A","speaker":"Speaker B")");
    run_until([&] { return joining.answered(); });
    ASSERT_TRUE(joining.answer().ok);
    call_ = session();
  }
  // Gives up the test's reference to the session before destruction of the fixture begins.
  void TearDown() override { call_.reset(); }

  // Returns once the setter has answered, so the caller can read the new state at once. A failed
  // ASSERT leaves only this helper; the test body carries on with its own checks.
  void apply(const std::string& command, const std::string& args) {
    auto setting = send(command, args);
    run_until([&] { return setting.answered(); });
    ASSERT_TRUE(setting.answer().ok) << setting.answer().value;
    EXPECT_EQ(setting.answer().value, nullptr);
  }

  SharedVoiceSession call_;
};

// Each case lists all five values, not just the one its command sets, so a setter that disturbs a
// neighbouring setting fails too.
struct ClampCase {
  const char* name;
  const char* command;
  const char* args;
  float input_gain;
  float gate_db;
  float output_gain;
  float sound_volume;
  // -1 stands for no stored volume. It cannot be mistaken for a real one, as the volumes stored in
  // these cases lie between 0 and 1.
  float bob_volume;
};

void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class Clamping : public CallSettingsTest, public ::testing::WithParamInterface<ClampCase> {};

TEST_P(Clamping, StoresTheClampedValue) {
  const auto& c = GetParam();
  apply(c.command, c.args);
  // Exact comparison of floats works because the expected numbers, such as 0.25 and -45.5, have
  // exact binary forms. A new case with a value like 0.3 needs its float literal on both sides.
  EXPECT_EQ(call_->input_gain.load(), c.input_gain);
  EXPECT_EQ(call_->gate_db.load(), c.gate_db);
  EXPECT_EQ(call_->output_gain.load(), c.output_gain);
  EXPECT_EQ(call_->mixer->sound_volume(), c.sound_volume);
  EXPECT_EQ(call_->mixer->participant_volume("bob").value_or(-1.0f), c.bob_volume);
}

// Input gain is held between 0 and 2, output gain and sound volume between 0 and 1, and a
// participant's volume to at most 1: 3.5 becomes 2.0 and 4 becomes 1.0. The gate level is not
// clamped, as -120 and 1 both arrive unchanged. The other columns repeat the defaults, 1 for gains
// and -100 for the gate.
INSTANTIATE_TEST_SUITE_P(
    Cases, Clamping,
    ::testing::Values(ClampCase{"input_gain_above_two", "voice_set_input",
                                R"({"gain":3.5,"gateDb":-120})", 2.0f, -120.0f, 1, 1, -1},
                      ClampCase{"input_gain_below_zero", "voice_set_input",
                                R"({"gain":-1,"gateDb":1})", 0.0f, 1.0f, 1, 1, -1},
                      ClampCase{"input_in_range", "voice_set_input",
                                R"({"gain":0.5,"gateDb":-45.5})", 0.5f, -45.5f, 1, 1, -1},
                      ClampCase{"output_above_one", "voice_set_output", R"({"gain":1.2})", 1, -100,
                                1.0f, 1, -1},
                      ClampCase{"output_below_zero", "voice_set_output", R"({"gain":-0.5})", 1,
                                -100, 0.0f, 1, -1},
                      ClampCase{"sound_volume_above_one", "voice_set_sound_volume",
                                R"({"volume":1.5})", 1, -100, 1, 1.0f, -1},
                      ClampCase{"sound_volume_below_zero", "voice_set_sound_volume",
                                R"({"volume":-1})", 1, -100, 1, 0.0f, -1},
                      ClampCase{"participant_volume_above_one", "voice_set_volume",
                                R"({"identity":"bob","volume":4})", 1, -100, 1, 1, 1.0f},
                      ClampCase{"participant_volume_absent_from_room", "voice_set_volume",
                                R"({"identity":"bob","volume":0.25})", 1, -100, 1, 1, 0.25f}),
    [](const ::testing::TestParamInfo<ClampCase>& p) { return std::string(p.param.name); });

TEST_F(CallSettingsTest, DevicesAreBothReplacedAndAbsentMeansTheDefault) {
  // One command sets both devices. Leaving out the speaker therefore does not keep "Speaker B"
  // from the join but returns playback to the default.
  apply("voice_set_devices", R"({"device":"Mic C"})");
  EXPECT_EQ(call_->capture_device.selected_name(), "Mic C");
  EXPECT_EQ(call_->playback_device.selected_name(), std::nullopt);
  // An explicit null acts like a missing key, so capture goes from "Mic C" back to the default.
  apply("voice_set_devices", R"({"device":null,"speaker":"Speaker D"})");
  EXPECT_EQ(call_->capture_device.selected_name(), std::nullopt);
  EXPECT_EQ(call_->playback_device.selected_name(), "Speaker D");
}

TEST_F(CallSettingsTest, TrimFlagFollowsTheCommand) {
  apply("voice_set_trim", R"({"enabled":true})");
  EXPECT_TRUE(call_->mixer->trim());
  apply("voice_set_trim", R"({"enabled":false})");
  EXPECT_FALSE(call_->mixer->trim());
}

struct RefusedCase {
  const char* name;
  const char* command;
  const char* args;
  // Text that must occur somewhere in the error, here the name of the offending argument. The rest
  // of the wording is left free.
  const char* key;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedArguments : public CallSettingsTest,
                         public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedArguments, AreRefusedAndChangeNothing) {
  const auto& c = GetParam();
  auto setting = send(c.command, c.args);
  run_until([&] { return setting.answered(); });
  ASSERT_FALSE(setting.answer().ok);
  const std::string text = setting.answer().value.get<std::string>();
  EXPECT_NE(text.find(c.key), std::string::npos) << text;
  EXPECT_EQ(call_->mixer->participant_volume("bob"), std::nullopt);
  // This matters most for the case with the missing gate: its gain of 0.5 is valid by itself, yet
  // must not be stored, so the arguments have to be checked as a whole before anything changes.
  EXPECT_EQ(call_->input_gain.load(), 1.0f);
  EXPECT_TRUE(rooms.room(0)->fake_local().attribute_requests().empty());
}

// The pairs case carries what an object could express, but as an array, and is refused all the
// same. The boolean attribute value shows that values are not converted to text.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedArguments,
    ::testing::Values(RefusedCase{"volume_as_text", "voice_set_volume",
                                  R"({"identity":"bob","volume":"loud"})", "volume"},
                      RefusedCase{"identity_as_number", "voice_set_volume",
                                  R"({"identity":7,"volume":0.5})", "identity"},
                      RefusedCase{"gate_missing", "voice_set_input", R"({"gain":0.5})", "gateDb"},
                      RefusedCase{"attribute_value_not_text", "voice_set_attributes",
                                  R"({"attributes":{"silenced":true}})", "attributes"},
                      RefusedCase{"attributes_as_pairs", "voice_set_attributes",
                                  R"({"attributes":[["a","b"]]})", "attributes"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return std::string(p.param.name); });

TEST_F(CallSettingsTest, AttributesAreSetThenAStateEventCarriesThem) {
  // Joining may already have produced state events, so the test counts from here and expects
  // exactly one more.
  const auto states_before = channels->get(1)->of_type("state").size();
  apply("voice_set_attributes", R"({"attributes":{"silenced":"1","status":"away"}})");
  EXPECT_EQ(rooms.room(0)->fake_local().attribute_requests(),
            (std::vector<platform::room::Attributes>{{{"silenced", "1"}, {"status", "away"}}}));
  // Read straight after the answer with no further waiting, so the event must have been sent by
  // the time the setter replies.
  auto states = channels->get(1)->of_type("state");
  ASSERT_EQ(states.size(), states_before + 1);
  EXPECT_EQ(states.back()["participants"][0]["attributes"],
            (Json{{"silenced", "1"}, {"status", "away"}}));
}

struct AttributeFailureCase {
  const char* name;
  FakeLocalParticipant::AttributesAnswer answer;
  const char* text;
  // Time from sending to the answer, compared without tolerance: a refusal costs nothing, and
  // silence ends at exactly 5 s. That is only workable on a simulated clock.
  async::Duration took;
};

void PrintTo(const AttributeFailureCase& c, std::ostream* os) { *os << c.name; }

class AttributeFailure : public CallSettingsTest,
                         public ::testing::WithParamInterface<AttributeFailureCase> {};

TEST_P(AttributeFailure, RepliesTheRoomClientsTextAndSendsNoState) {
  const auto& c = GetParam();
  // Both cases pass the same refusal text, but only a refusal may reply with it; when no answer
  // comes, the timeout text is expected instead.
  rooms.room(0)->fake_local().script_attributes(c.answer, "not allowed to set attributes");
  const auto states_before = channels->get(1)->of_type("state").size();
  auto setting = send("voice_set_attributes", R"({"attributes":{"silenced":"1"}})");
  const auto took = run_until([&] { return setting.answered(); });
  ASSERT_FALSE(setting.answer().ok);
  EXPECT_EQ(setting.answer().value, c.text);
  EXPECT_EQ(took, c.took);
  EXPECT_EQ(channels->get(1)->of_type("state").size(), states_before);
  // A failed update must leave the participant's own view untouched as well, so the new value may
  // not be stored ahead of the server's answer.
  EXPECT_TRUE(call_->room->local_participant().attributes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeFailure,
    ::testing::Values(AttributeFailureCase{"refused",
                                           FakeLocalParticipant::AttributesAnswer::Refuse,
                                           "not allowed to set attributes", 0ms},
                      AttributeFailureCase{"no_answer",
                                           FakeLocalParticipant::AttributesAnswer::NoAnswer,
                                           platform::room::kSetAttributesTimeoutText.data(), 5s}),
    [](const ::testing::TestParamInfo<AttributeFailureCase>& p) {
      return std::string(p.param.name);
    });

// The attribute update waits for the server without the engine lock: a setter sent meanwhile
// is answered at once.
TEST_F(CallSettingsTest, AnUnansweredAttributeUpdateDoesNotHoldOtherSetters) {
  rooms.room(0)->fake_local().script_attributes(FakeLocalParticipant::AttributesAnswer::NoAnswer);
  auto waiting = send("voice_set_attributes", R"({"attributes":{"silenced":"1"}})");
  auto output = send("voice_set_output", R"({"gain":0.5})");
  // The limit of 100 ms is far below the 5 s timeout of the attribute update, so the output setter
  // cannot have been answered merely because the update gave up first. run_until may also stop at
  // its limit, hence the check that follows.
  run_until([&] { return output.answered(); }, 100ms);
  EXPECT_TRUE(output.answered());
  EXPECT_FALSE(waiting.answered());
  EXPECT_EQ(call_->output_gain.load(), 0.5f);
  // Lets the update run into its timeout, so that no command is left pending when the test ends.
  run_until([&] { return waiting.answered(); });
}

// An update still waiting for the server when the call is left answers as with no call: the
// room behind it is closed because the page left, which is no failure of the update.
TEST_F(CallSettingsTest, AnAttributeUpdateOvertakenByLeavingAnswersAsWithNoCall) {
  rooms.room(0)->fake_local().script_attributes(FakeLocalParticipant::AttributesAnswer::NoAnswer);
  auto waiting = send("voice_set_attributes", R"({"attributes":{"silenced":"1"}})");
  auto leaving = send("voice_disconnect", "{}");
  // Waits for both answers without fixing which comes first.
  run_until([&] { return leaving.answered() && waiting.answered(); });
  ASSERT_TRUE(leaving.answer().ok);
  // Success with null is the reply a setter gives without a call; the text of a closed room or of
  // the timeout would fail here.
  ASSERT_TRUE(waiting.answer().ok) << waiting.answer().value;
  EXPECT_EQ(waiting.answer().value, nullptr);
}

}  // namespace
}  // namespace morvo::voice_engine::testing
