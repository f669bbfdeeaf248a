#!/usr/bin/env bash
# Saves docs/silence-mode.png and docs/silence-panel.png: the window in
# silence mode with the detected silences, and the silence panel, drawn
# offscreen. Without an audio file given, a 40 s recording of noise bursts
# and pauses is made with sox and lame (else the tone fixture is used).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target parvello_silence_screenshot
audio=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$audio" ] && command -v sox >/dev/null && command -v lame >/dev/null; then
  parts=()
  n=0
  for seg in "noise 6" "pause 1.5" "noise 9" "pause 2" "noise 5" "pause 1" "noise 8" \
             "pause 2.5" "noise 5"; do
    set -- $seg
    n=$((n + 1))
    if [ "$1" = noise ]; then
      sox -R -n -r 44100 -c 1 -b 16 "$work/$n.wav" synth "$2" pinknoise vol 0.4 tremolo 2.5 70
    else
      sox -R -n -r 44100 -c 1 -b 16 "$work/$n.wav" trim 0 "$2"
    fi
    parts+=("$work/$n.wav")
  done
  sox -R "${parts[@]}" "$work/talk.wav"
  lame --quiet --noreplaygain -m m -b 32 "$work/talk.wav" "$work/talk.mp3"
  audio="$work/talk.mp3"
fi
QT_QPA_PLATFORM=offscreen ./build/ui/parvello_silence_screenshot \
  "${audio:-tests/fixtures/tone-silence-tone.mp3}" docs/silence-mode.png docs/silence-panel.png
