#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (g++)
# into build-sanitize/ and runs the whole suite there, the fuzz regression
# inputs included.
#
# Options, and why:
# - -fno-sanitize-recover=undefined, UBSAN_OPTIONS halt_on_error=1: any
#   undefined behaviour ends its test as a failure, not as a line of output.
# - ASAN_OPTIONS new_delete_type_mismatch=0: id3lib 3.8.3 itself deletes a
#   frame iterator through ID3_Tag::Iterator, which has no virtual destructor,
#   in ID3_Tag::operator= (reached from ID3_Tag::Render when a tag is
#   written). The report lies wholly inside the library and cannot be
#   suppressed by its stack; our own code deletes no such iterator.
# - LSAN_OPTIONS suppressions=scripts/lsan.supp: libcue leaks 1.2-3.9 KB on
#   every sheet it rejects (a plain libcue program shows the same), and
#   the libraries named there keep caches to the end of the process. Leaks
#   in our own code are still reported.
# - detect_stack_use_after_return stays off (its default): it doubles the
#   suite's time for a fault class that the fuzz targets cover.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${launcher[@]}" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
cmake --build build-sanitize

export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
