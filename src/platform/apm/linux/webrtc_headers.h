#pragma once

// The only way our sources include libwebrtc. The library was built with its debug checks
// compiled in; a translation unit that sees its headers without DCHECK_ALWAYS_ON in a release
// build gets different class layouts and corrupts the heap. Include this file first.

#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
#define DCHECK_ALWAYS_ON
#endif

#include <modules/audio_processing/include/audio_processing.h>
#include <modules/audio_processing/include/audio_processing_statistics.h>
#include <rtc_base/logging.h>
