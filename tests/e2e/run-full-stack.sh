#!/usr/bin/env bash
# The full-stack test: the program's loopback transport and its page in headless Chromium.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export TRESSIVAL_PROGRAM=$1
export TRESSIVAL_E2E_RESULTS=$2
exec node --test --test-reporter=spec "$here/full-stack.test.mjs"
