# The microphone pipeline benchmarks: the gain chain and the whole processing path.
set(MORVO_BENCH_LIBS morvo_native_mic)
