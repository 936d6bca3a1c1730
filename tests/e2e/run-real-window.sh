#!/usr/bin/env bash
# The real-window test: its own X server (xvfb-run picks a free display) and its own D-Bus session.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TRESSIVAL_PROGRAM=$1
export TRESSIVAL_E2E_RESULTS=$2
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" \
  dbus-run-session -- node --test --test-reporter=spec "$here/real-window.test.mjs"
