#pragma once

// The only way the room client includes libwebrtc. The library was built with its debug checks
// compiled in; a translation unit that sees its headers without DCHECK_ALWAYS_ON in a release
// build gets different class layouts and corrupts the heap. Include this file first.

#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
#define DCHECK_ALWAYS_ON
#endif

#include <api/audio_codecs/audio_decoder_factory_template.h>
#include <api/audio_codecs/audio_encoder_factory_template.h>
#include <api/audio_codecs/opus/audio_decoder_opus.h>
#include <api/audio_codecs/opus/audio_encoder_opus.h>
#include <api/call/call_factory_interface.h>
#include <api/jsep.h>
#include <api/make_ref_counted.h>
#include <api/peer_connection_interface.h>
#include <api/rtc_event_log/rtc_event_log_factory.h>
#include <api/set_local_description_observer_interface.h>
#include <api/set_remote_description_observer_interface.h>
#include <api/stats/rtc_stats_collector_callback.h>
#include <api/stats/rtc_stats_report.h>
#include <api/stats/rtcstats_objects.h>
#include <api/task_queue/default_task_queue_factory.h>
#include <api/video_codecs/builtin_video_decoder_factory.h>
#include <api/video_codecs/builtin_video_encoder_factory.h>
#include <media/engine/webrtc_media_engine.h>
#include <modules/audio_processing/include/audio_processing.h>
#include <pc/srtp_session.h>
#include <rtc_base/logging.h>
#include <rtc_base/thread.h>
