#!/usr/bin/env bash
# Runs each benchmark program; each prints its figures as `bench:` lines. The shell benchmark gets an X
# server (Xvfb picks a free display itself) and a D-Bus session with a keyring of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-release}
shopt -s nullglob

xvfb=
display=
work=$(mktemp -d)
trap '[ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }; rm -rf "$work"' EXIT
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 1 600); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
  display=":$(head -n1 "$work/display")"
}

for b in "$build"/bin/bench-*; do
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = bench-shell ]; then
    [ -n "$xvfb" ] || start_xvfb
    DISPLAY=$display bash "$here/with-keyring.sh" "$b"
  else
    "$b"
  fi
done
# Crash safety at bench strength: each of the program's files killed mid-write a hundred times.
if [ -x "$build/bin/test_integration_crash_safety" ]; then
  echo "== crash-safety"
  TRESSIVAL_CRASH_KILLS=${TRESSIVAL_CRASH_KILLS:-100} "$build/bin/test_integration_crash_safety" \
    --gtest_filter='*AKilledWriter*' --gtest_brief=1
fi
