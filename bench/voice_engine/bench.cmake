# The voice engine benchmarks link the voice engine itself.
set(MORVO_BENCH_LIBS morvo_voice_engine)
