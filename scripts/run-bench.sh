#!/usr/bin/env bash
# Runs each benchmark program; each prints its figures as `bench:` lines. The shell benchmark gets an X
# server and a D-Bus session with a keyring of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build-release}
shopt -s nullglob

for b in "$build"/bin/bench-*; do
  echo "== $(basename "$b")"
  if [ "$(basename "$b")" = bench-shell ]; then
    bash "$here/with-xvfb.sh" bash "$here/with-keyring.sh" "$b"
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
