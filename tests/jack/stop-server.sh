#!/usr/bin/env bash
# Stops the JACK server that start-server.sh started (only that one, by its process id).
# Usage: stop-server.sh [server-name]
set -euo pipefail

name="${1:-${JACK_DEFAULT_SERVER:-cantorix-test}}"
state="${TMPDIR:-/tmp}/cantorix-jack-${name}.pid"

[ -f "$state" ] || exit 0
pid="$(cat "$state")"
rm -f "$state"
case "$pid" in
  '' | *[!0-9]*) exit 0 ;;
esac

kill -TERM "$pid" 2>/dev/null || exit 0
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || exit 0
  sleep 0.1
done
kill -KILL "$pid" 2>/dev/null || true
