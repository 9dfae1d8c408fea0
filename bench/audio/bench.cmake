# The audio benchmarks link the building blocks, the plain reference resampler kept with the
# tests, and the two peer resamplers they are compared with.
if(NOT TARGET morvo_audio_bench_support)
  pkg_check_modules(MORVO_SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
  pkg_check_modules(MORVO_SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
  add_library(morvo_audio_bench_support INTERFACE)
  target_include_directories(morvo_audio_bench_support INTERFACE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(morvo_audio_bench_support INTERFACE morvo_audio
    PkgConfig::MORVO_SPEEXDSP PkgConfig::MORVO_SAMPLERATE)
endif()
set(MORVO_BENCH_LIBS morvo_audio_bench_support)
