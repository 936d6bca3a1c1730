#!/usr/bin/env bash
# Runs a command with a D-Bus session bus of its own and an unlocked keyring whose files live in a
# temporary folder: the program's protected storage then works without touching the user's keyring.
# The bus and what it starts never hold our output open, so a caller that waits for it (CTest) ends.
set -euo pipefail
work=$(mktemp -d)
dbus-daemon --session --fork --nosyslog --print-address=3 --print-pid=4 \
  3>"$work/address" 4>"$work/pid" </dev/null >/dev/null 2>&1
bus_pid=$(head -n1 "$work/pid")
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/address")
export DBUS_SESSION_BUS_ADDRESS
keyring=
cleanup() {
  [ -n "$keyring" ] && kill "$keyring" 2>/dev/null || true
  kill "$bus_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf 'e2e-keyring' | HOME="$work" XDG_DATA_HOME="$work/.local/share" \
  gnome-keyring-daemon --foreground --components=secrets --unlock >/dev/null 2>"$work/keyring.log" &
keyring=$!
# Up to a minute on a loaded machine; without the keyring the tests would fail far from the cause.
for i in $(seq 600); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
  kill -0 "$keyring" 2>/dev/null || { cat "$work/keyring.log" >&2; exit 1; }
  [ "$i" = 600 ] && { echo "the keyring did not come up:" >&2; cat "$work/keyring.log" >&2; exit 1; }
  sleep 0.1
done
"$@"
