#!/bin/sh
# Installs the Debian packages Ombrix needs:
#
#   deps.sh run     what building and running the program takes
#   deps.sh test    that, and what the tests, benchmarks and sanitizers take
#
# As root it runs apt-get; otherwise it prints the command and fails.
set -e
RUN_PACKAGES="build-essential cmake pkg-config cc65 libsdl1.2-dev zlib1g-dev libpng-dev libx11-dev libedit-dev libzip-dev"
TEST_PACKAGES="$RUN_PACKAGES libgtest-dev libbenchmark-dev xvfb xauth xdotool imagemagick xclip \
clang libclang-rt-14-dev desktop-file-utils appstream shared-mime-info chromium retroarch"

case "${1:-test}" in
run) PACKAGES=$RUN_PACKAGES ;;
test) PACKAGES=$TEST_PACKAGES ;;
*) echo "usage: deps.sh run|test"; exit 2 ;;
esac

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
else
    echo "Ombrix needs these Debian packages:$missing"
    echo "Install them with:"
    echo "    sudo apt-get install -y$missing"
    exit 1
fi
