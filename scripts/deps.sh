#!/bin/sh
# Installs the Debian packages Ombrix needs to build, test and run.
# As root it runs apt-get; otherwise it prints the command and fails.
set -e
PACKAGES="build-essential cmake pkg-config cc65 libsdl1.2-dev zlib1g-dev libpng-dev libx11-dev \
libgtest-dev libbenchmark-dev xvfb xauth xdotool xclip imagemagick clang libclang-rt-14-dev"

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
