#include "voice_engine/exit_shutdown.h"

namespace morvo::voice_engine {

rt::Task<void> shutdown_on_exit(app::StateRegistry& states) {
  (void)states;
  co_return;
}

}  // namespace morvo::voice_engine
