#!/bin/sh
# Builds one libFuzzer target (uef, config, disc or csw) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, then runs it
# for the given number of seconds (default 60) from its committed seed corpus
# tests/fuzz/NAME-corpus, with the dictionary tests/fuzz/NAME.dict when there
# is one. New inputs go to build-fuzz/NAME-corpus; crashes to
# build-fuzz/NAME-artifacts.
# Usage: scripts/fuzz.sh uef|config|disc|csw [seconds]
set -e
cd "$(dirname "$0")/.."
NAME=${1:?usage: scripts/fuzz.sh uef|config|disc|csw [seconds]}
SECONDS_TO_RUN=${2:-60}
OPTIONS=
case "$NAME" in
# Large enough for a compressed chunk that inflates past every limit.
uef) OPTIONS="-max_len=1048576 -timeout=30" ;;
config) OPTIONS="-max_len=16384" ;;
esac
[ -f "tests/fuzz/$NAME.dict" ] && OPTIONS="$OPTIONS -dict=tests/fuzz/$NAME.dict"
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBRIX_FUZZ=ON -DOMBRIX_BENCH=OFF \
    -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j2 --target "${NAME}_fuzz"
mkdir -p "build-fuzz/$NAME-corpus" "build-fuzz/$NAME-artifacts"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# shellcheck disable=SC2086
exec "build-fuzz/tests/fuzz/${NAME}_fuzz" -max_total_time="$SECONDS_TO_RUN" $OPTIONS \
    -rss_limit_mb=2048 -artifact_prefix="build-fuzz/$NAME-artifacts/" \
    "build-fuzz/$NAME-corpus" "tests/fuzz/$NAME-corpus"
