set(MORVO_BENCH_LIBS morvo_async)
