#!/bin/sh
# Builds the tape fuzzer with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs it for the given number
# of seconds (default 60) from the committed seed corpus. New inputs go to
# build-fuzz/tape-corpus; crashes to build-fuzz/artifacts.
set -e
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBRIX_FUZZ=ON -DOMBRIX_BENCH=OFF \
    -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j4 --target tape_fuzz
mkdir -p build-fuzz/tape-corpus build-fuzz/artifacts
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
exec build-fuzz/tests/fuzz/tape_fuzz -max_total_time="$SECONDS_TO_RUN" \
    -rss_limit_mb=2048 -artifact_prefix=build-fuzz/artifacts/ \
    build-fuzz/tape-corpus tests/fuzz/tape-corpus tests/fuzz/corpus
