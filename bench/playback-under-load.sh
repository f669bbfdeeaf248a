#!/usr/bin/env bash
# Playback through a sound server on a busy machine. Starts a PulseAudio
# server of its own in a temporary runtime folder, with two null sinks;
# plays about 60 s of a fixture through the window's player class
# (ServerPlaybackBench play) into one and the same PCM with paplay into the
# other, and records both monitors with parec: quietly, beside
# `stress-ng --cpu N` (N: the cores), beside `stress-ng --cpu 3N` (a load
# of 16 or more), and with both players stopped (SIGSTOP, SIGCONT) for
# 0.3 s every 4 s. For each recording it prints the gaps (runs of zeros of
# 2 ms or more that the source does not have), their total, the longest,
# and the drift of the sound against the source's decode, with the load
# average. Every process it starts and every file it writes is gone when it
# ends.
#
# Usage: bench/playback-under-load.sh [build folder] [seconds]
# With SDL_AUDIODRIVER=pulseaudio set, the player goes through SDL2's stream
# on the same server instead (for comparison).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
bench=$build/bench/ServerPlaybackBench
for tool in pulseaudio pactl parec paplay stress-ng; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
[ -x "$bench" ] || { echo "build $bench first (scripts/build.sh)" >&2; exit 1; }
cores=$(nproc)

dir=$(mktemp -d "${TMPDIR:-/tmp}/playback-under-load.XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server and its clients find each other here, and nowhere else.
mkdir -p "$dir/runtime" "$dir/state" "$dir/home"
export HOME="$dir/home" PULSE_RUNTIME_PATH="$dir/runtime" PULSE_STATE_PATH="$dir/state"
export PULSE_SERVER="unix:$dir/native"
unset XDG_RUNTIME_DIR XDG_CONFIG_HOME DISPLAY PULSE_SINK
# paplay and parec never go through SDL; only the player reads this.
driver=${SDL_AUDIODRIVER:-}
unset SDL_AUDIODRIVER
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  --load="module-native-protocol-unix socket=$dir/native auth-anonymous=1" \
  --load="module-null-sink sink_name=player format=s16le rate=44100 channels=2" \
  --load="module-null-sink sink_name=paplay format=s16le rate=44100 channels=2" \
  2>"$dir/pulseaudio.log" &
started+=($!)
for _ in $(seq 50); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "the sound server did not start:" >&2
  cat "$dir/pulseaudio.log" >&2
  exit 1
fi

"$bench" make "$seconds" "$dir/long.mp3" "$dir/long.wav"

load1() { cut -d' ' -f1 /proc/loadavg; }

# run NAME LOAD: one recording of both players; LOAD is quiet, a number of
# stress-ng workers, or stop.
run() {
  local name=$1 load=$2 stress='' before
  parec -d player.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
    >"$dir/$name-player.raw" &
  local rec1=$!
  parec -d paplay.monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 \
    >"$dir/$name-paplay.raw" &
  local rec2=$!
  started+=("$rec1" "$rec2")
  if [[ $load =~ ^[0-9]+$ ]]; then
    stress-ng --cpu "$load" --timeout "$((seconds + 30))s" --quiet &
    stress=$!
    started+=("$stress")
    sleep 5 # the load average rises
  fi
  # A null sink woken from idle renders far ahead until its monitor's
  # recorder has asked for its short latency.
  sleep 2
  before=$(load1)
  PULSE_SINK=player env ${driver:+SDL_AUDIODRIVER=$driver} "$bench" play "$dir/long.mp3" >"$dir/$name-play.txt" 2>&1 &
  local player=$!
  paplay -d paplay "$dir/long.wav" &
  local other=$!
  started+=("$player" "$other")
  if [ "$load" = stop ]; then
    local n=0
    while kill -0 "$player" 2>/dev/null && [ "$n" -lt $((seconds / 4 + 5)) ]; do
      sleep 3.7
      kill -STOP "$player" "$other" 2>/dev/null || true
      sleep 0.3
      kill -CONT "$player" "$other" 2>/dev/null || true
      n=$((n + 1))
    done
  fi
  wait "$player" || echo "the player failed:" >&2
  wait "$other" || echo "paplay failed" >&2
  local after
  after=$(load1)
  if [ -n "$stress" ]; then
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
  fi
  sleep 0.5
  kill -INT "$rec1" "$rec2" 2>/dev/null || true
  wait "$rec1" "$rec2" 2>/dev/null || true
  echo "== $name (load average $before at the start, $after at the end)"
  cat "$dir/$name-play.txt"
  "$bench" gaps "$dir/long.wav" "$dir/$name-player.raw" player || true
  "$bench" gaps "$dir/long.wav" "$dir/$name-paplay.raw" paplay || true
  rm -f "$dir/$name-"*
}

run quiet quiet
run "stress-ng --cpu $cores" "$cores"
run "stress-ng --cpu $((3 * cores))" "$((3 * cores))"
run "stopped 0.3 s every 4 s" stop
