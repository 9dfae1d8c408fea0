# The voice engine (call priority, exit shutdown) and the audio device layer behind the device lists.
target_link_libraries(morvo_app PUBLIC morvo_voice_engine morvo_platform_audio morvo_platform_priority)
