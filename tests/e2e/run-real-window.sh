#!/usr/bin/env bash
# The real-window test: an X server of its own (Xvfb picks a free display itself, so parallel runs never
# collide) and a D-Bus session of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TRESSIVAL_PROGRAM=$1
export TRESSIVAL_E2E_RESULTS=$2
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
# Xvfb writes its display number once it accepts clients.
for _ in $(seq 1 600); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

bash "$here/../../scripts/with-keyring.sh" node --test --test-reporter=spec "$here/real-window.test.mjs"
