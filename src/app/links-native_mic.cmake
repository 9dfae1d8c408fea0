# The stand-alone microphone commands (native_mic_start, native_mic_stop) and their state.
target_link_libraries(morvo_app PUBLIC morvo_native_mic_commands)
