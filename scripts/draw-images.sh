#!/usr/bin/env bash
# Draws the application's images into resources/ (they are committed).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target parvello_draw_images
QT_QPA_PLATFORM=offscreen ./build/ui/parvello_draw_images resources
