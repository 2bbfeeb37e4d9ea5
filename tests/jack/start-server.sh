#!/usr/bin/env bash
# Starts a JACK server with the dummy driver for tests: no sound card needed, and its own server
# name so a user's JACK is left alone. Usage: start-server.sh [server-name]
# The server's process id goes to a file that stop-server.sh reads; a server of that name that
# is already running is used as it is (and then left running by stop-server.sh).
set -euo pipefail

name="${1:-${JACK_DEFAULT_SERVER:-cantorix-test}}"
state="${TMPDIR:-/tmp}/cantorix-jack-${name}.pid"
log="${TMPDIR:-/tmp}/cantorix-jack-${name}.log"

export JACK_NO_START_SERVER=1
export JACK_NO_AUDIO_RESERVATION=1

running() { JACK_DEFAULT_SERVER="$name" timeout 5 jack_lsp >/dev/null 2>&1; }

if running; then
  echo "JACK server '$name' already running"
  exit 0
fi

command -v jackd >/dev/null || { echo "jackd is not installed (package jackd2)" >&2; exit 1; }

start() {
  setsid jackd --name "$name" -d dummy -r 48000 -p 256 >"$log" 2>&1 </dev/null &
  pid=$!
  echo "$pid" >"$state"
  for _ in $(seq 1 100); do
    if running; then
      echo "JACK server '$name' started (pid $pid)"
      exit 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      return
    fi
    sleep 0.1
  done
}

start
# JACK's table of server names is full of servers that were killed (a test that kills its own
# server leaves its entry). With no JACK server running at all, its shared files are stale:
# remove them and try once more.
if grep -q "Too many servers" "$log" 2>/dev/null && ! pgrep -x jackd >/dev/null &&
   ! pgrep -x jackdbus >/dev/null; then
  echo "JACK's server table is full of servers that are gone; clearing its stale files"
  rm -rf /dev/shm/jack-shm-registry /dev/shm/jack-[0-9]* /dev/shm/jack_sem.* /dev/shm/jack_*
  start
fi

echo "JACK server '$name' did not start; its output:" >&2
cat "$log" >&2 || true
kill "$pid" 2>/dev/null || true
rm -f "$state"
exit 1
