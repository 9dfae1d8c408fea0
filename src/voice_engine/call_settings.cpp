/*
 * Changes the settings of the running call. The simple setters await the lock on the engine's
 * current session, return quietly if there is none, and write to the session's device slots,
 * stored levels or mixer. The attribute update works on its own session handle instead, because it
 * has to wait for the server, and then announces the new participants' state.
 */
#include "voice_engine/call_settings.h"

#include <algorithm>
#include <utility>

#include "voice_engine/participants_state.h"

namespace morvo::voice_engine {

float clamp_setting(float value, float lower, float upper) {
  // For a gain of 2.5 in the range 0 to 2, max gives 2.5 and min then gives 2. The lower bound
  // must not exceed the upper one.
  return std::min(std::max(value, lower), upper);
}

// The strings come by value so that they live in the coroutine frame while it waits for the lock.
// The engine is only referenced and must outlive the task.
async::Task<void> set_devices(VoiceEngine& engine, std::optional<std::string> device,
                              std::optional<std::string> speaker) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->capture_device.set(std::move(device));
  (*current)->playback_device.set(std::move(speaker));
}

async::Task<void> set_volume(VoiceEngine& engine, std::string identity, float volume) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->mixer->set_participant_volume(identity, clamp_setting(volume, 0.0f, 1.0f));
}

async::Task<void> set_input(VoiceEngine& engine, float gain, float gate_db) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->input_gain.store(clamp_setting(gain, 0.0f, 2.0f));
  (*current)->gate_db.store(gate_db);
}

async::Task<void> set_output(VoiceEngine& engine, float gain) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->output_gain.store(clamp_setting(gain, 0.0f, 1.0f));
}

async::Task<void> set_trim(VoiceEngine& engine, bool enabled) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->mixer->set_trim(enabled);
}

async::Task<void> set_sound_volume(VoiceEngine& engine, float volume) {
  auto current = co_await engine.current().lock();
  if (!*current) co_return;
  (*current)->mixer->set_sound_volume(clamp_setting(volume, 0.0f, 1.0f));
}

async::Task<std::optional<std::string>> set_attributes(VoiceEngine& engine,
                                                       platform::room::Attributes attributes) {
  // The shared handle keeps the session alive across the awaits below, even if the call is
  // replaced meanwhile.
  SharedVoiceSession session = co_await current_session(engine);
  if (!session) co_return std::nullopt;
  auto answer = co_await session->room->local_participant().set_attributes(std::move(attributes));
  // A call that ended while the update was on its way (left, replaced or dropped) answers as no
  // call does: the update was for a call that is gone, and its closed room is no fault to report.
  if (!answer.ok())
    co_return session->stop.is_set() ? std::nullopt : std::optional(answer.error().text);
  co_await emit_participants_state(std::move(session));
  co_return std::nullopt;
}

}  // namespace morvo::voice_engine
