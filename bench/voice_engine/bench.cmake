# The voice engine benchmarks link the voice engine itself; the mouth-to-ear report also runs a
# call against the fake room and records and plays on the sound server with libpulse-simple, and
# the room-path report runs two calls through the media server stand-in with the real room client.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
set(MORVO_BENCH_LIBS morvo_voice_engine morvo_platform_priority_fake morvo_platform_room_fake
  PkgConfig::PULSE_SIMPLE)
if(name STREQUAL "room_path_bench")
  list(APPEND MORVO_BENCH_LIBS morvo_platform_room_livekit nlohmann_json::nlohmann_json)
endif()
