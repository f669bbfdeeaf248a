#!/usr/bin/env bash
# Installs what is missing, checks the sources' layout, builds and runs every
# test; then, on a machine with the cores for it, the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer (scripts/sanitize.sh, about
# seven minutes on eight cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The sources keep the layout .clang-format describes (the generated codebook
# table aside).
if command -v clang-format >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files '*.cpp' '*.h' | grep -v '^engine/formats/mp4/AacCodebookData\.h$' \
    | xargs clang-format --dry-run -Werror
fi
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
ctest --test-dir build --output-on-failure -j "$(nproc)"
if [ "$(nproc)" -ge 4 ]; then
  bash scripts/sanitize.sh
else
  echo "The sanitized suite needs at least 4 cores; it was not run."
fi
