#!/usr/bin/env bash
# Runs every test: the C++ tests through CTest (the end-to-end ones included), then the page's tests.
set -euo pipefail
build=${1:-build}
jobs=$(n=$(nproc); [ "$n" -gt 6 ] && n=6; echo "$n")
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
if [ -f web/package.json ]; then
  # The page's full-stack test drives the real program, pointed at the loopback stand-ins.
  bin="$(cd "$build" && pwd)/bin"
  "$bin/tressival-fake-services" &
  fake=$!
  trap 'kill $fake 2>/dev/null || true' EXIT
  eval "$("$bin/tressival-fake-services" --print-env)"
  # Up to a minute: a loaded two-core machine starts them slowly, and a run without them only fails later.
  # Their ports are fixed and lie in the ephemeral range, so a connection that just took one as its own
  # end stops them from listening: they are started again once it has had a moment to end.
  for i in $(seq 600); do
    curl -fsS "$TRESSIVAL_SUPABASE_URL/__fake/health" >/dev/null 2>&1 && break
    [ "$i" = 600 ] && { echo "the stand-in services did not start" >&2; exit 1; }
    if ! kill -0 "$fake" 2>/dev/null; then
      echo "run-tests: the stand-in services ended before they answered; starting them again" >&2
      sleep 1
      "$bin/tressival-fake-services" &
      fake=$!
    fi
    sleep 0.1
  done
  export TRESSIVAL_BIN="$bin/tressival" TRESSIVAL_E2E_EMAIL=agent@example.com TRESSIVAL_E2E_PASSWORD=tressival-demo
  # The program keeps the page's session in protected storage: give it a keyring of its own.
  # `make build` has just built web/dist, which the program embeds and the browser tests load.
  (cd web && bash ../scripts/with-keyring.sh npm run --silent test:built)
fi

# Once more with AddressSanitizer and UndefinedBehaviorSanitizer: the unit and integration tests.
# A second build of the C++ does not fit a small machine's time, so below four cores the pass is left out
# unless TRESSIVAL_ASAN=1 asks for it (TRESSIVAL_ASAN=0 leaves it out anywhere).
asan=${TRESSIVAL_ASAN:-$([ "$(nproc)" -ge 4 ] && echo 1 || echo 0)}
if [ "$asan" != 0 ]; then
  cmake --preset asan >/dev/null
  cmake --build build-asan -j "$jobs" --target tressival_unit_integration_tests
  export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=0:detect_stack_use_after_return=0}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  ctest --test-dir build-asan --output-on-failure --no-tests=error -j "$jobs" --timeout 900 -L 'unit|integration'
else
  echo "run-tests: the sanitizer pass is left out on this $(nproc)-core machine (TRESSIVAL_ASAN=1 runs it)"
fi
