#!/usr/bin/env bash
# Saves docs/main-window.png: the window with a file open, drawn offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target parvello_screenshot
QT_QPA_PLATFORM=offscreen ./build/ui/parvello_screenshot \
  "${1:-tests/fixtures/long-mono-32.mp3}" docs/main-window.png
