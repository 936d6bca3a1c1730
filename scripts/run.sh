#!/usr/bin/env bash
# Starts the loopback stand-ins for the hosted services and the program pointed at them.
# Set TRESSIVAL_SUPABASE_URL (and the other TRESSIVAL_* settings) to use real services instead.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
if [ -z "${TRESSIVAL_SUPABASE_URL:-}" ]; then
  "$bin/tressival-fake-services" &
  fake=$!
  trap 'kill $fake 2>/dev/null || true' EXIT
  eval "$("$bin/tressival-fake-services" --print-env)"
  # The program's first calls come at once; give the stand-ins a moment to listen.
  for _ in $(seq 50); do
    curl -fsS "$TRESSIVAL_SUPABASE_URL/__fake/health" >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
"$bin/tressival" "$@"
