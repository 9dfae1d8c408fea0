#include "voice_engine/exit_shutdown.h"

#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine {

rt::Task<void> shutdown_on_exit(app::StateRegistry& states) {
  auto engine = states.get<VoiceEngine>();
  if (!engine) co_return;
  co_await voice_shutdown(*engine);
}

}  // namespace morvo::voice_engine
