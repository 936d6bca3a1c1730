#!/usr/bin/env bash
# Builds the fuzz programs (preset `fuzz`) and runs each for a while on its seed corpus.
#
#   tests/fuzz/run-fuzz.sh [SECONDS] [JOBS]     SECONDS per target (default 60), JOBS for the build
#
# The saved crash inputs (tests/fuzz/regressions/NAME) are replayed first. New inputs go to a temporary
# working corpus; the committed corpus is only read. Fails when a target finds a crash, naming the input.
set -euo pipefail
seconds=${1:-60}
jobs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build-fuzz"

cd "$root"
cmake --preset fuzz >/dev/null
mapfile -t names < "$build/fuzz-targets.txt"
cmake --build "$build" -j "$jobs" --target "${names[@]/#/fuzz-}"

work=$(mktemp -d "${TMPDIR:-/tmp}/tressival-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
for name in "${names[@]}"; do
  bin="$build/bin/fuzz-$name"
  corpus="$here/corpus/$name"
  regressions="$here/regressions/$name"
  log="$artifacts/$name.log"
  mkdir -p "$work/$name" "$artifacts/$name"
  rm -f "$artifacts/$name"/crash-* "$artifacts/$name"/leak-* "$artifacts/$name"/timeout-* "$artifacts/$name"/oom-*

  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$bin" -runs=0 "$regressions" >"$log.replay" 2>&1; then
      echo "fuzz: $name: a saved crash input fails again (log: $log.replay)"
      failed+=("$name")
      continue
    fi
  fi

  echo "fuzz: $name for ${seconds}s"
  set +e
  "$bin" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$work/$name" "$corpus" >"$log" 2>&1
  rc=$?
  set -e
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  speed=$(sed -n 's/^stat::average_exec_per_sec:[[:space:]]*//p' "$log" | tail -1)
  echo "fuzz: $name execs/s=${speed:-?} ${done_line#*DONE }"
  if [ "$rc" -ne 0 ]; then
    failed+=("$name")
    echo "fuzz: $name FOUND A CRASH (log: $log)"
    for f in "$artifacts/$name"/*; do
      [ -f "$f" ] && echo "fuzz: reproducer: $f  (replay: $bin $f)"
    done
  fi
done

if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: no crashes"
