# The voice engine benchmarks link the voice engine itself; the mouth-to-ear report also runs a
# call against the fake room and records and plays on the sound server with libpulse-simple.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
set(MORVO_BENCH_LIBS morvo_voice_engine morvo_platform_priority_fake morvo_platform_room_fake
  PkgConfig::PULSE_SIMPLE)
