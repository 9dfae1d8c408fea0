# The onset benchmark runs the share's capture thread on the real sound server and plays its
# foreign stream with libpulse-simple.
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
set(MORVO_BENCH_LIBS morvo_screen_audio PkgConfig::PULSE_SIMPLE)
