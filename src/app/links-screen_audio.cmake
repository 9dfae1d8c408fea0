# The audio share beside a screen share (screen_audio_start, screen_audio_stop) and its state.
target_link_libraries(morvo_app PUBLIC morvo_screen_audio)
