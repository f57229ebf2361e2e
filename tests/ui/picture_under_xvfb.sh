#!/bin/sh
# The picture's shape and scaling, and the interface's colours in full
# screen, as a user meets them: the program in a real window under Xvfb,
# driven with xdotool, pictures of the window compared with golden PNGs.
#
#   picture_under_xvfb.sh OMBRIX ROM-DIR GOLDEN-DIR
#
# Checks, each in its own run of the program (the menu open, so that the
# paused picture under it is the same every time):
#   tv        Aspect = tv: the window opens 768 x 576, the picture within
#             the TV's 4:3 area, black around (golden window-tv.png);
#   integer   Scaling = integer in a 900 x 600 window: the picture 640 x 512
#             whole, centred, black around (golden window-integer.png); with
#             Aspect = tv in its 768 x 576 window likewise
#             (window-tv-integer.png);
#   live      Preferences > TV shape with OK turns the 640 x 512 window into
#             the TV's 768 x 576 at once, and the file gains Aspect = tv;
#   colours   the Open box in a window and in full screen: its list
#             background (0,0,48) and the highlight (0,192,192) are on the
#             screen as they are drawn, and no colour of an 8-bit palette
#             stands in for them.
# CHECKS="tv live" in the environment runs only those.
# Exit status 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -u
ombrix=$1 roms=$2 golden=$3

. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool compare import convert xwininfo

start_xvfb 1024x768x24
output=$(dirname "$ombrix")/picture-test-output
wanted() { case " ${CHECKS:-tv integer live colours} " in *" $1 "*) return 0 ;; esac; return 1; }


# start NAME [options]: ombrix on the free ROMs with $work/NAME.cfg (the
# start-up hint put aside, and whatever the check wrote there first).
start() {
    name=$1; shift
    printf 'MenuOpened = true\n' >> "$work/$name.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        "$ombrix" --verbose --rom-path "$roms" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}
capture() {
    sleep 0.4
    import -window "${3:-$window}" "$2" 2>/dev/null || fail "$1: the window could not be captured"
}
# size_is NAME WxH: the window's inside is that size.
size_is() {
    size=$(xwininfo -id "$window" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
    [ "$size" = "$2" ] || fail "$1: the window is $size, not $2"
}
# pixels FILE R,G,B: how many pixels of FILE have that colour.
pixels() {
    convert "$1" -format %c histogram:info:- | awk -v c="($2)" '
        { line = $0; gsub(/ /, "", line) }
        index(line, c) { split($1, n, ":"); total += n[1] }
        END { print total + 0 }'
}

# shape NAME GOLDEN SIZE: the window's size and its picture with the menu open.
shape() {
    size_is "$1" "$3"
    press F1
    capture "$1" "$work/$1.png"
    keep "$work/$1.png" "$2"
    same_picture "$1" "$work/$1.png" "$golden/$2"
    press Escape
    quit "$1"
}

if wanted tv; then
    printf 'Aspect = tv\n' > "$work/tv.cfg"
    start tv && shape tv window-tv.png 768x576
fi

if wanted integer; then
    printf 'Scaling = integer\nWindowWidth = 900\nWindowHeight = 600\n' > "$work/integer.cfg"
    start integer && shape integer window-integer.png 900x600
    printf 'Aspect = tv\nScaling = integer\n' > "$work/tvinteger.cfg"
    start tvinteger && shape tvinteger window-tv-integer.png 768x576
fi

if wanted live; then
    : > "$work/live.cfg"
    if start live; then
        size_is "live: at first" 640x512
        press F1 Right Right p v Return
        sleep 1
        size_is "live: after Preferences" 768x576
        quit live
        grep -q '^Aspect = tv$' "$work/live.cfg" || fail "live: Aspect = tv was not saved"
    fi
fi

# colours NAME: the Open box's colours on the screen as drawn.
colours() {
    press F1 o
    sleep 0.5
    capture "$1" "$work/$1.png" "$2"
    keep "$work/$1.png" "$1.png"
    for c in 0,0,48 0,192,192; do
        n=$(pixels "$work/$1.png" "$c")
        [ "$n" -ge 2000 ] || fail "$1: only $n pixels of ($c)"
    done
    n=$(pixels "$work/$1.png" 0,219,255)
    [ "$n" = 0 ] || fail "$1: $n pixels of (0,219,255), the highlight through an 8-bit palette"
    press Escape Escape
    quit "$1"
}

if wanted colours; then
    : > "$work/windowed.cfg"
    start windowed && colours windowed "$window"
    printf 'StartFullScreen = true\n' > "$work/fullscreen.cfg"
    if start fullscreen; then
        size_is "fullscreen" 1024x768
        colours fullscreen root
    fi
fi

[ "$failures" = 0 ] && echo "all picture checks passed"
[ "$failures" = 0 ]
