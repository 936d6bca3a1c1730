#!/usr/bin/env bash
# Runs each benchmark program; each prints its figures as `bench:` lines.
set -euo pipefail
build=${1:-build-release}
shopt -s nullglob
for b in "$build"/bin/bench-*; do
  echo "== $(basename "$b")"
  "$b"
done
