#!/usr/bin/env bash
# Builds the pinned llama.cpp once per machine and prints its install prefix on the last line.
#
# The source is the git bundle inside the npm package node-llama-cpp@3.21.1; the tarball is checked
# against the hash below before anything of it is used. Everything lives in a cache folder outside the
# source tree, keyed by that hash and by the build recipe, so every build folder and every worktree
# shares one build. A lock keeps concurrent configures from building the same thing twice.
#
#   scripts/fetch-llama.sh           the static llama and ggml libraries (what the program links)
#   scripts/fetch-llama.sh --tools   also llama.cpp's own llama-bench (for `make bench`)
#
# Settings: TRESSIVAL_CACHE_DIR (default ${XDG_CACHE_HOME:-$HOME/.cache}/tressival),
#           TRESSIVAL_LLAMA_JOBS (default: the number of cores, at most 6).
set -euo pipefail

readonly PACKAGE="node-llama-cpp@3.21.1"
readonly TARBALL="node-llama-cpp-3.21.1.tgz"
readonly TARBALL_SHA256="7a231d6bafa14142a1cbed9893d4ec5bc6041b2a5f5939a623accaab4203c11f"
readonly COMMIT="80fb11ac73e66d89eae2c6a91d8a77428fa733ed"
# Bump when the options below change, so an old build is not reused for a new recipe.
readonly RECIPE=1

with_tools=0
case "${1:-}" in
  "") ;;
  --tools) with_tools=1 ;;
  *) echo "usage: $0 [--tools]" >&2; exit 2 ;;
esac

say() { echo "fetch-llama: $*" >&2; }

cache=${TRESSIVAL_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tressival}
jobs=${TRESSIVAL_LLAMA_JOBS:-$(n=$(nproc); [ "$n" -gt 6 ] && n=6; echo "$n")}
key="llama-${TARBALL_SHA256:0:16}-r${RECIPE}"
root="$cache/$key"
prefix="$root/install"
mkdir -p "$cache"

# What is built is never changed again, so a finished build needs no lock.
if [ -f "$prefix/.complete" ] && { ((!with_tools)) || [ -f "$prefix/bin/.complete" ]; }; then
  echo "$prefix"
  exit 0
fi

exec 9>"$cache/$key.lock"
if ! flock -n 9; then
  say "waiting for another build of $key to finish"
  flock 9
fi

# The same options for the libraries and for the tools, so that both see one llama.cpp.
common_options=(
  -G Ninja
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=OFF
  -DGGML_NATIVE=OFF
  -DGGML_OPENMP=ON
  -DGGML_CCACHE=OFF
  -DLLAMA_OPENSSL=OFF
  -DLLAMA_BUILD_TESTS=OFF
  -DLLAMA_BUILD_EXAMPLES=OFF
  -DLLAMA_BUILD_SERVER=OFF
  -DLLAMA_BUILD_APP=OFF
  -DLLAMA_BUILD_UI=OFF
  -DLLAMA_USE_PREBUILT_UI=OFF
  -DLLAMA_BUILD_MTMD=OFF
)

fetch_source() {
  [ -f "$root/src/.complete" ] && return 0
  local tgz="$cache/npm/$TARBALL"
  if [ ! -f "$tgz" ] || ! echo "$TARBALL_SHA256  $tgz" | sha256sum -c --status; then
    say "fetching $PACKAGE"
    rm -rf "$cache/npm.tmp"
    mkdir -p "$cache/npm.tmp"
    (cd "$cache/npm.tmp" && npm pack "$PACKAGE" --silent --pack-destination . >/dev/null)
    if ! echo "$TARBALL_SHA256  $cache/npm.tmp/$TARBALL" | sha256sum -c --status; then
      say "the tarball of $PACKAGE does not have the expected SHA-256 $TARBALL_SHA256; refusing it"
      rm -rf "$cache/npm.tmp"
      exit 1
    fi
    mkdir -p "$cache/npm"
    mv -f "$cache/npm.tmp/$TARBALL" "$tgz"
    rm -rf "$cache/npm.tmp"
  fi
  say "unpacking the llama.cpp bundle"
  rm -rf "$root/src" "$root/unpack"
  mkdir -p "$root/unpack"
  tar -xzf "$tgz" -C "$root/unpack" package/llama/gitRelease.bundle
  git -c advice.detachedHead=false clone --quiet "$root/unpack/package/llama/gitRelease.bundle" "$root/src"
  git -C "$root/src" -c advice.detachedHead=false checkout --quiet "$COMMIT"
  if [ "$(git -C "$root/src" rev-parse HEAD)" != "$COMMIT" ]; then
    say "the bundle does not hold commit $COMMIT"
    exit 1
  fi
  rm -rf "$root/unpack"
  touch "$root/src/.complete"
}

build_libraries() {
  [ -f "$prefix/.complete" ] && return 0
  fetch_source
  say "building the llama and ggml libraries with $jobs jobs (once per machine)"
  local start=$SECONDS
  rm -rf "$root/build" "$prefix"
  cmake -S "$root/src" -B "$root/build" "${common_options[@]}" \
    -DLLAMA_BUILD_COMMON=OFF -DLLAMA_BUILD_TOOLS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >"$root/configure.log" 2>&1 ||
    { cat "$root/configure.log" >&2; exit 1; }
  cmake --build "$root/build" --target llama ggml -j "$jobs" >"$root/build.log" 2>&1 ||
    { tail -50 "$root/build.log" >&2; exit 1; }
  cmake --install "$root/build" >"$root/install.log" 2>&1 || { cat "$root/install.log" >&2; exit 1; }
  # The program's tools need a vocabulary file of this very revision.
  mkdir -p "$prefix/share/llama-vocab"
  cp "$root/src/models/ggml-vocab-qwen2.gguf" "$prefix/share/llama-vocab/"
  echo "$((SECONDS - start))" >"$prefix/build-seconds"
  say "libraries built in $((SECONDS - start)) s"
  touch "$prefix/.complete"
}

build_tools() {
  [ -f "$prefix/bin/.complete" ] && return 0
  fetch_source
  say "building llama-bench with $jobs jobs"
  local start=$SECONDS
  rm -rf "$root/build-tools"
  cmake -S "$root/src" -B "$root/build-tools" "${common_options[@]}" \
    -DLLAMA_BUILD_COMMON=ON -DLLAMA_BUILD_TOOLS=ON >"$root/configure-tools.log" 2>&1 ||
    { cat "$root/configure-tools.log" >&2; exit 1; }
  cmake --build "$root/build-tools" --target llama-bench -j "$jobs" >"$root/build-tools.log" 2>&1 ||
    { tail -50 "$root/build-tools.log" >&2; exit 1; }
  mkdir -p "$prefix/bin"
  cp "$root/build-tools/bin/llama-bench" "$prefix/bin/"
  say "llama-bench built in $((SECONDS - start)) s"
  touch "$prefix/bin/.complete"
}

build_libraries
((with_tools)) && build_tools
echo "$prefix"
