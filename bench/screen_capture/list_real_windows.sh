#!/usr/bin/env bash
# Times the source listing on a real X server: one screen and 24 windows of the window helper,
# each listed with its thumbnail, on a private rig display (printed, not asserted).
# Usage: bench/screen_capture/list_real_windows.sh [BUILD_DIR]   (default: build)
# BENCH_WRAP="strace -f -c" (or perf record ...) runs the benchmark under that command.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
helper="$build/tests/platform/screen/screen_coloured_windows"
bench="$build/bench/bench_screen_capture_screen_capture_bench"
for f in "$helper" "$bench"; do
  [ -x "$f" ] || { echo "missing $f: build the project first" >&2; exit 1; }
done
export helper bench
exec "$root/tests/rig/with-rig" bash -c '
  set -euo pipefail
  ids=$(mktemp)
  specs=()
  for i in $(seq 0 23); do
    specs+=("320x200+$(( (i % 6) * 200 ))+$(( (i / 6) * 180 )):$(printf "%02x%02x%02x" $((i * 10)) 120 $((240 - i * 10))):Window $i")
  done
  "$helper" "${specs[@]}" >"$ids" &
  pid=$!
  trap "kill $pid 2>/dev/null; rm -f $ids" EXIT
  for _ in $(seq 200); do [ "$(wc -l <"$ids")" -ge 24 ] && break; sleep 0.05; done
  echo "windows open: $(wc -l <"$ids") (target of the listing: <= 1000 ms)"
  ${BENCH_WRAP:-} "$bench" --benchmark_filter=ListOnThisDisplay
'
