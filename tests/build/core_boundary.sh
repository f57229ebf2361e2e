#!/bin/sh
# The emulation core (cpu, ula, display, tape, disc, uef, machine) stands
# alone: it includes no header of SDL, X11, libpng or the front end (host,
# ui, app, config), its library refers to none of their symbols, and its
# target links zlib and nothing else besides the C++ runtime.
#   core_boundary.sh SOURCE_DIR CORE_LIBRARY LINKED_LIBRARIES_FILE
set -u
src=$1 library=$2 linked=$3
status=0

includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL|X11/|png\.h|pngconf\.h|host/|ui/|app/|config/)' \
    "$src/src/cpu" "$src/src/ula" "$src/src/display" "$src/src/tape" "$src/src/disc" "$src/src/uef" "$src/src/machine")
if [ -n "$includes" ]; then
    echo "core sources include front-end or platform headers:"
    echo "$includes"
    status=1
fi

symbols=$(nm -uA "$library" 2>/dev/null | grep -E ' U (SDL_|png_|X[A-Z][A-Za-z]*$|_Z7GetHostv)' | sort -u)
if [ -n "$symbols" ]; then
    echo "the core library refers to SDL, libpng or X11:"
    echo "$symbols" | head -20
    status=1
fi

# The link interface CMake recorded for the core target.
for entry in $(tr ';' ' ' < "$linked"); do
    case $entry in
    ZLIB::ZLIB | Threads::Threads | *libz.so* | *libz.a) ;;
    *)
        echo "the core target links $entry"
        status=1
        ;;
    esac
done

[ $status -eq 0 ] && echo "the core stands alone"
exit $status
