/*
 * Creates the platform backends once and lends them out as a bundle of references, so the owning
 * object must outlive each bundle.
 */
#include "app/app_services.h"

#include <utility>

#include "native_mic/mic_processing_parts.h"

namespace morvo::app {

// priority_ is built from *process_, so process_ must stay declared ahead of it in the class.
PlatformServices::PlatformServices(async::Executor tasks)
    : audio_(platform::audio::create_audio_host()),
      process_(platform::create_process_priority()),
      priority_(*process_),
      rooms_(platform::room::create_room_client()),
      processing_(native_mic::webrtc_processing_modules()),
      tasks_(std::move(tasks)) {}

AppServices PlatformServices::services() {
  return AppServices{.audio = *audio_,
                     .priority = priority_,
                     .rooms = *rooms_,
                     .processing = processing_,
                     .tasks = tasks_};
}

}  // namespace morvo::app
