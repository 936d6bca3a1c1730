#!/usr/bin/env bash
# The real-window test: an X server and a D-Bus session of its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
scripts="$here/../../scripts"
export TRESSIVAL_PROGRAM=$1
export TRESSIVAL_E2E_RESULTS=$2
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1

bash "$scripts/with-xvfb.sh" bash "$scripts/with-keyring.sh" \
  node --test --test-reporter=spec "$here/real-window.test.mjs"
