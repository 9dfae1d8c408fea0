/*
 * Registers the commands of all areas on one dispatcher, as start-up does, then looks up a list of
 * names. Nothing is dispatched, so the fakes serve only as objects for the commands to be
 * registered with.
 */
#include "app/commands.h"

#include <gtest/gtest.h>

#include "app/fake_app_services.h"
#include "async/runtime.h"
#include "bridge/fake_shell_handle.h"

namespace morvo::app {
namespace {

// The start-up registration: every area's bodies go in once, without a name registered twice
// or under the wrong kind (either would throw here).
TEST(RegisterCommands, RegistersEveryAreaOnceWithoutConflicts) {
  // The dispatcher is declared last, so it is destroyed before the services, runtime and shell it
  // was set up with.
  bridge::testing::FakeShellHandle shell;
  async::TestRuntime runtime;
  testing::FakeAppServices services(runtime.executor());
  bridge::Dispatcher dispatcher(shell, runtime.executor());
  // A throw ends the test here, since looking up names after a partial registration would say
  // little.
  ASSERT_NO_THROW(register_commands(dispatcher, services.services()));
  // The list is kept by hand and is not complete: voice_set_output, for one, is dispatched by the
  // start-up tests but absent here.
  for (const char* name : {"voice_set_priority",
                           "voice_output_devices",
                           "native_mic_devices",
                           "background_supported",
                           "background_started_hidden",
                           "background_quit",
                           "screen_audio_supported",
                           "screen_capture_supported",
                           "tray_update",
                           "hotkeys_watch",
                           "running_game",
                           "voice_connect",
                           "voice_disconnect",
                           "voice_set_mic",
                           "voice_play_sound",
                           "native_mic_start",
                           "native_mic_stop",
                           "screen_capture_sources",
                           "screen_capture_pick",
                           "screen_capture_publish",
                           "screen_capture_preview",
                           "screen_capture_stop",
                           "screen_audio_start",
                           "screen_audio_stop"}) {
    // A non-fatal check, so one run reports each missing name.
    EXPECT_TRUE(dispatcher.is_registered(name)) << name;
  }
}

}  // namespace
}  // namespace morvo::app
