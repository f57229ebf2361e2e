#!/bin/sh
# Builds a fuzzer (uef or config) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, then runs it for the given number
# of seconds (default 60) from its committed seed corpus and dictionary.
# New inputs go to build-fuzz/corpus-NAME; crashes to build-fuzz/artifacts-NAME.
#   scripts/fuzz.sh uef 600
#   scripts/fuzz.sh config 600
set -e
cd "$(dirname "$0")/.."
NAME=${1:-uef}
SECONDS_TO_RUN=${2:-60}
case "$NAME" in
uef)
    SEEDS=tests/fuzz/corpus
    # Large enough for a compressed chunk that inflates past every limit.
    MAX_LEN=1048576 ;;
config)
    SEEDS=tests/fuzz/config-corpus
    MAX_LEN=16384 ;;
*)
    echo "usage: $0 uef|config [seconds]" >&2
    exit 2 ;;
esac
SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DOMBRIX_FUZZ=ON -DOMBRIX_BENCH=OFF \
    -DCMAKE_C_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS="$SAN -fsanitize=fuzzer-no-link" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-fuzz -j2 --target "${NAME}_fuzz"
mkdir -p "build-fuzz/corpus-$NAME" "build-fuzz/artifacts-$NAME"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
exec "build-fuzz/tests/fuzz/${NAME}_fuzz" -max_total_time="$SECONDS_TO_RUN" \
    -max_len="$MAX_LEN" -dict="tests/fuzz/$NAME.dict" -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="build-fuzz/artifacts-$NAME/" \
    "build-fuzz/corpus-$NAME" "$SEEDS"
