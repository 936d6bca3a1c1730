#!/usr/bin/env bash
# Runs every test: the C++ tests through CTest (the end-to-end ones included), then the page's tests.
set -euo pipefail
build=${1:-build}
jobs=$(n=$(nproc); [ "$n" -gt 6 ] && n=6; echo "$n")
ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 600
if [ -f web/package.json ]; then
  (cd web && npm run --silent test)
fi
