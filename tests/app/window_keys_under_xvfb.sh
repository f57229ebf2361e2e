#!/bin/sh
# The ombrix program as a user meets it: a real window under Xvfb, keys sent
# with xdotool, the picture at exit compared with the free ROM's golden.
#
#   window_keys_under_xvfb.sh OMBRIX ROM-DIR GOLDEN-DIR CLOSE-TOOL
#
# Checks, each in its own run of the program:
#   keys      "Hello 123" typed into the window (Shift for the capital),
#             then Alt+Return twice (full screen and back), shows as the
#             golden typed.png; Alt+F4 quits with status 0 and the
#             configuration file receives the settings;
#   editing   Shift+letter, Return and BackSpace: "ab" BackSpace Return "C"
#             shows "a" on one line and "C" below, like typing "a\rC";
#   capslock  the host's Caps Lock taps the Electron's CAPS LK at each
#             toggle (not a CTRL held while its light is on): from the free
#             ROM's lower case, Caps Lock, a, b, Caps Lock, c by position
#             shows "ABc", as --type 'ABc' does;
#   typing    Alt+F4 while a long --type plays quits at once, status 0;
#   close     the window manager's close request quits with status 0;
#   start-ups twenty short runs in a row each find the X server when they
#             start (the window's depth is the screen's, not SDL's guess
#             after a late start of its video), so none misses its caption
#             or falls back on another video driver.
# Exit status 77 (skipped) without Xvfb, xdotool or ImageMagick's compare.
set -u
ombrix=$1 roms=$2 golden=$3 close_tool=$4

. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool compare

start_xvfb 1024x768x24

# press KEYS: holds the keys down for a fifth of a second, as a hand does.
# The machine polls the keyboard between slices of emulation, so a tap
# shorter than that (xdotool key's default) can go unseen.
press() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
    sleep 0.1
}

# start NAME [options]: runs ombrix on the free ROMs with an empty
# configuration file of its own; sets pid and window.
start() {
    name=$1; shift
    : > "$work/$name.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        "$ombrix" --verbose --rom-path "$roms" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}

# same_picture NAME A B: A and B have the same pixels.
same_picture() {
    differing=$(compare -metric AE "$2" "$3" null: 2>&1)
    [ "$differing" = "0" ] || fail "$1: $differing pixels differ from $(basename "$3") (picture kept in $4)"
}

output=$(dirname "$ombrix")/window-test-output

# keys
if start keys -fasttape --screenshot "$work/keys.png"; then
    # Each key held as a hand holds it: a tap shorter than a slice of the
    # emulation (xdotool type's) can fall between two keyboard scans.
    for key in shift+h e l l o space 1 2 3; do press $key; done
    # Full screen and back leaves the picture as it was, in a 640 x 512
    # window. Return goes up before Alt: Return alone is the Electron's.
    for toggle in on off; do
        xdotool keydown alt; sleep 0.1; xdotool keydown Return; sleep 0.2
        xdotool keyup Return; sleep 0.1; xdotool keyup alt; sleep 0.5
    done
    geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
    case "$geometry" in
    *" 640x512") ;;
    *) fail "keys: after full screen and back the window is $geometry" ;;
    esac
    sleep 0.5
    press alt+F4
    finish keys
    [ "$status" = 0 ] || fail "keys: Alt+F4 exit status $status"
    grep -q '^FastTape = true$' "$work/keys.cfg" || fail "keys: the configuration file was not written"
    grep -q '^Try for Mode .* 0x80000000$' "$work/keys.log" || fail "keys: Alt+Return did not go full screen"
    if [ -f "$work/keys.png" ]; then
        keep "$work/keys.png" keys.png
        same_picture keys "$work/keys.png" "$golden/typed.png" "$output/keys.png"
    else
        fail "keys: no screenshot"
    fi
fi

# editing: the same screen as typing "a\rC" with --type
if start editing --screenshot "$work/editing.png"; then
    xdotool type --delay 100 'ab'
    for key in BackSpace Return shift+c; do press $key; done
    sleep 1
    press alt+F4
    finish editing
    [ "$status" = 0 ] || fail "editing: Alt+F4 exit status $status"
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames 200 --rom-path "$roms" \
        --config "$work/absent.cfg" --type 'a
C' --screenshot "$work/editing-typed.png" > /dev/null 2>&1 || fail "editing: the --type run failed"
    if [ -f "$work/editing.png" ]; then
        keep "$work/editing.png" editing.png
        same_picture editing "$work/editing.png" "$work/editing-typed.png" "$output/editing.png"
    else
        fail "editing: no screenshot"
    fi
fi

# capslock: by position, so that only CAPS LK decides the letters' case
# (start would give it an empty configuration file)
printf 'KeyboardMode = positional\n' > "$work/capslock-positional.cfg"
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
    "$ombrix" --verbose --rom-path "$roms" --config "$work/capslock-positional.cfg" \
    --screenshot "$work/capslock.png" > "$work/capslock.log" 2>&1 &
pid=$!
if await_window capslock; then
    for key in Caps_Lock a b Caps_Lock c; do press $key; done
    sleep 1
    press alt+F4
    finish capslock
    [ "$status" = 0 ] || fail "capslock: Alt+F4 exit status $status"
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames 200 --rom-path "$roms" \
        --config "$work/absent.cfg" --type 'ABc' --screenshot "$work/capslock-typed.png" > /dev/null 2>&1 ||
        fail "capslock: the --type run failed"
    if [ -f "$work/capslock.png" ]; then
        keep "$work/capslock.png" capslock.png
        same_picture capslock "$work/capslock.png" "$work/capslock-typed.png" "$output/capslock.png"
    else
        fail "capslock: no screenshot"
    fi
fi

# typing: a --type of minutes; Alt+F4 in its first seconds
if start typing --type "$(printf '10 PRINT "A LONG LINE OF TYPING"\n%.0s' $(seq 40))"; then
    sleep 1
    press alt+F4
    finish typing 3
    [ "$status" = 0 ] || fail "typing: Alt+F4 during --type: exit status $status"
fi

# close
if start close -fasttape; then
    "$close_tool" "$window" || fail "close: the close request could not be sent"
    finish close
    [ "$status" = 0 ] || fail "close: exit status $status"
    grep -q '^FastTape = true$' "$work/close.cfg" || fail "close: the configuration file was not written"
fi

# start-ups
for run in $(seq 20); do
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        "$ombrix" --verbose --frames 5 --rom-path "$roms" --config "$work/absent.cfg" > "$work/startup.log" 2>&1
    if ! grep -q '^Try for Mode 640 512 32 ' "$work/startup.log"; then
        fail "start-ups: run $run did not set up its window on the X server from the start"
        cat "$work/startup.log"
        break
    fi
done

[ "$failures" = 0 ] && echo "all window checks passed"
[ "$failures" = 0 ]
