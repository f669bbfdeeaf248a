#!/usr/bin/env bash
# Playback through a sound server on a busy machine. Starts a PulseAudio
# server of its own in a temporary runtime folder, with two null sinks;
# plays a fixture's frames through the window's player class
# (ServerPlaybackBench play) into one and the same PCM with paplay into the
# other, and records both monitors with parec at its default latency, as a
# desktop's sink runs at the latency its playback streams ask for (a
# recorder that asks for a short one sets the sink's latency itself; the
# quiet run is made once more that way, for comparison). The runs, each
# `seconds` long: quiet; beside `stress-ng --cpu N` (N: the cores); both
# players stopped (SIGSTOP, SIGCONT) for 0.3 s every 4 s; a click at 1:00
# and Play (the player starts at 60 s); Play, Stop and Play again ten
# times. For each recording it prints, against the source's decode, how
# much was lost at the start, the silence put in (gaps: runs of zeros of
# 2 ms or more; their total and the longest), the source audio skipped and
# heard twice, and the drift, with the load average. Then the same runs on
# a PipeWire server of its own (pipewire, wireplumber and pipewire-pulse,
# with a D-Bus session bus of its own) where those are installed. A run
# whose player or whose measurement fails prints no figure for it, and the
# script then exits with status 1. Every process it starts and every file
# it writes is gone when it ends.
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
rate=44100
failed=0

dir=$(mktemp -d "${TMPDIR:-/tmp}/playback-under-load.XXXXXX")
started=()
servers=()
cleanup() {
  for pid in "${started[@]}" "${servers[@]}"; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started[@]}" "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The servers and their clients find each other here, and nowhere else.
mkdir -p "$dir/home" "$dir/config"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config"
unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY PULSE_SINK PULSE_SOURCE DBUS_SESSION_BUS_ADDRESS
printf 'autospawn = no\n' >"$dir/client.conf"
export PULSE_CLIENTCONFIG="$dir/client.conf" PULSE_COOKIE="$dir/cookie"
# paplay and parec never go through SDL; only the player reads this.
driver=${SDL_AUDIODRIVER:-}
unset SDL_AUDIODRIVER

# Long enough for the run that starts at 1:00.
"$bench" make "$((60 + seconds + 2))" "$dir/long.mp3" "$dir/long.wav"

load1() { cut -d' ' -f1 /proc/loadavg; }

# Waits until pactl reaches the server PULSE_SERVER names.
wait_for_server() {
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

stop_servers() {
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null || true; done
  servers=()
}

start_pulseaudio() {
  mkdir -p "$dir/pa/runtime" "$dir/pa/state"
  export PULSE_SERVER="unix:$dir/pa/native"
  PULSE_RUNTIME_PATH="$dir/pa/runtime" PULSE_STATE_PATH="$dir/pa/state" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    --load="module-native-protocol-unix socket=$dir/pa/native auth-anonymous=1" \
    --load="module-null-sink sink_name=player format=s16le rate=$rate channels=2" \
    --load="module-null-sink sink_name=paplay format=s16le rate=$rate channels=2" \
    2>"$dir/pa/log" &
  servers+=($!)
  if ! wait_for_server; then
    echo "the PulseAudio server did not start:" >&2
    cat "$dir/pa/log" >&2
    return 1
  fi
}

# PipeWire at the sinks' rate, so that nothing is resampled and the
# recordings stay comparable frame by frame.
start_pipewire() {
  local run=$dir/pw/runtime
  mkdir -p "$run" "$dir/config/pipewire/pipewire.conf.d"
  chmod 700 "$run"
  printf 'context.properties = {\n  default.clock.rate = %d\n  default.clock.allowed-rates = [ %d ]\n}\n' \
    "$rate" "$rate" >"$dir/config/pipewire/pipewire.conf.d/rate.conf"
  export XDG_RUNTIME_DIR=$run
  local bus
  bus=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1) || return 1
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus")
  export DBUS_SESSION_BUS_ADDRESS
  servers+=("$(sed -n 2p <<<"$bus")")
  pipewire 2>"$dir/pw/pipewire.log" &
  servers+=($!)
  sleep 0.5
  wireplumber 2>"$dir/pw/wireplumber.log" &
  servers+=($!)
  pipewire-pulse 2>"$dir/pw/pipewire-pulse.log" &
  servers+=($!)
  export PULSE_SERVER="unix:$run/pulse/native"
  if ! wait_for_server; then
    echo "the PipeWire server did not start:" >&2
    cat "$dir/pw/"*.log >&2
    return 1
  fi
  for sink in player paplay; do
    pactl load-module module-null-sink sink_name=$sink format=s16le rate=$rate channels=2 >/dev/null || return 1
  done
}

# run SERVER NAME LOAD [RECORDER OPTION]: one recording of both players;
# LOAD is quiet, a number of stress-ng workers, stop, click or cycles.
run() {
  local server=$1 name=$2 load=$3 latency=${4:-} stress='' before after from=0 cycles=1
  local record=(--raw --format=s16le "--rate=$rate" --channels=2 ${latency:+"$latency"})
  parec -d player.monitor "${record[@]}" >"$dir/player.raw" &
  local rec1=$!
  parec -d paplay.monitor "${record[@]}" >"$dir/paplay.raw" &
  local rec2=$!
  started+=("$rec1" "$rec2")
  if [[ $load =~ ^[0-9]+$ ]]; then
    stress-ng --cpu "$load" --timeout "$((seconds + 60))s" --quiet &
    stress=$!
    started+=("$stress")
    sleep 5 # the load average rises
  fi
  [ "$load" = click ] && from=60
  [ "$load" = cycles ] && cycles=10
  # The sinks settle at the latency their recorders ask for.
  sleep 2
  before=$(load1)
  PULSE_SINK=player env ${driver:+SDL_AUDIODRIVER=$driver} \
    "$bench" play "$dir/long.mp3" "$from" "$seconds" "$cycles" >"$dir/play.txt" 2>&1 &
  local player=$!
  paplay -d paplay "$dir/long.wav" &
  local other=$!
  started+=("$player" "$other")
  if [ "$load" = stop ]; then
    # Bounded: a player that has ended stays a process until it is waited for.
    local n=0
    while kill -0 "$player" 2>/dev/null && [ "$n" -lt $((seconds / 4 + 5)) ]; do
      sleep 3.7
      kill -STOP "$player" "$other" 2>/dev/null || true
      sleep 0.3
      kill -CONT "$player" "$other" 2>/dev/null || true
      n=$((n + 1))
    done
  fi
  local played=0
  wait "$player" || played=$?
  # paplay plays on past the player's stretch: it is stopped with it.
  kill -INT "$other" 2>/dev/null || true
  wait "$other" 2>/dev/null || true
  after=$(load1)
  if [ -n "$stress" ]; then
    kill "$stress" 2>/dev/null || true
    wait "$stress" 2>/dev/null || true
  fi
  # At its default latency a recorder gets its sound in pieces of about 2 s.
  sleep 3
  kill -INT "$rec1" "$rec2" 2>/dev/null || true
  wait "$rec1" "$rec2" 2>/dev/null || true
  echo "== $server, $name (load average $before at the start, $after at the end)"
  if [ "$played" -ne 0 ]; then
    echo "the player failed (no figure):"
    cat "$dir/play.txt"
    failed=1
  else
    cat "$dir/play.txt"
    "$bench" gaps "$dir/long.wav" "$dir/player.raw" player "$from" || failed=1
  fi
  "$bench" gaps "$dir/long.wav" "$dir/paplay.raw" paplay || failed=1
  rm -f "$dir/player.raw" "$dir/paplay.raw" "$dir/play.txt"
}

runs() {
  local server=$1
  run "$server" "quiet" quiet
  run "$server" "quiet, recorded at 20 ms" quiet --latency-msec=20
  run "$server" "stress-ng --cpu $cores" "$cores"
  run "$server" "stopped 0.3 s every 4 s" stop
  run "$server" "a click at 1:00 and Play" click
  run "$server" "Play, Stop and Play again ten times" cycles
}

if start_pulseaudio; then
  runs PulseAudio
else
  failed=1
fi
stop_servers

missing=''
for tool in pipewire wireplumber pipewire-pulse dbus-daemon; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
if [ -n "$missing" ]; then
  echo "== PipeWire skipped: not installed:$missing"
elif start_pipewire; then
  runs PipeWire
else
  failed=1
fi
stop_servers
exit "$failed"
