# The screen-sharing benchmarks link the area, the fake screens and the X11 backend.
set(MORVO_BENCH_LIBS morvo_screen_capture morvo_platform_screen_fake morvo_platform_screen_linux
  morvo_platform_room_fake)
