#!/bin/sh
# The core alone and the desktop program, on the same ROMs, tape, typed line
# and number of frames, draw the same last picture.
#   core_only.sh CORE_FRONT_END OMBRIX ROM_FOLDER
set -u
core=$1 ombrix=$2 roms=$3
command -v compare > /dev/null || { echo "ImageMagick's compare is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
frames=400
line='PRINT "CORE"'
"$core" "$roms" "$work/hello.uef" "$work/core.ppm" $frames "$line" || { echo "the core's front end failed"; exit 1; }
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames $frames --rom-path "$roms" \
    --config "$work/none.cfg" --type "$line" "$work/hello.uef" --screenshot "$work/program.png" > /dev/null 2>&1 ||
    { echo "the desktop program failed"; exit 1; }
differing=$(compare -metric AE "$work/core.ppm" "$work/program.png" null: 2>&1)
if [ "$differing" != 0 ]; then
    echo "the pictures differ in $differing pixels"
    exit 1
fi
# A picture, not a blank screen.
colours=$(convert "$work/core.ppm" -format %k info:)
[ "$colours" -gt 1 ] || { echo "the core's picture holds $colours colour"; exit 1; }
echo "the core alone draws the desktop program's picture"
