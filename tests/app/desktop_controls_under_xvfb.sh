#!/bin/sh
# The everyday controls in a real window under Xvfb, driven with xdotool:
#
#   desktop_controls_under_xvfb.sh OMBRIX ROM-DIR
#
#   short taps  a key held for 5 ms reaches the Electron, and `xdotool type`
#               of a whole BASIC line at its default speed arrives intact
#               (the screen as --type makes it);
#   scaling     F9 makes the window 1280 x 1024 and shows the picture as a
#               2x nearest-neighbour scale of --screenshot, and 3x no larger
#               than the screen allows; a window made
#               wider keeps the picture's shape, with black borders; full
#               screen takes the screen's whole size;
#   quick save  F2, more typing, F3: the screen comes back as it was saved;
#   screenshot  Print Screen writes the picture into the pictures folder;
#   volume      F6, F6, F5 leave Volume = 144 in the configuration file;
#   turbo       a tap of F8, or F8 held, runs the frames far faster than 50
#               a second;
#   machine     the same controls from the Machine menu: Save State, more
#               typing, Load State brings the screen back; a slot chosen
#               takes the next save; Screenshot, Volume Up and Down, Mute and
#               back, Window Size (1x, 2x, 3x that fits, 1x), Full Screen and
#               back, Reset (the start-up screen again); Pause holds the
#               frames until Resume; Turbo runs them far faster.
# Exit status 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -u
ombrix=$1 roms=$2

. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool compare convert import

start_xvfb 2048x1600x24
output=$(dirname "$ombrix")/desktop-test-output
mkdir -p "$output"

press() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
    sleep 0.2
}

# start NAME [options]: ombrix on the free ROMs with a configuration file,
# data and pictures folders of its own; sets pid and window.
start() {
    name=$1; shift
    : > "$work/$name.cfg"
    mkdir -p "$work/$name.pictures"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        XDG_DATA_HOME="$work/$name.data" XDG_PICTURES_DIR="$work/$name.pictures" \
        "$ombrix" --rom-path "$roms" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}

quit() {
    press alt+F4
    finish "$1"
    [ "$status" = 0 ] || fail "$1: exit status $status"
}

# typed NAME TEXT: the screenshot a headless run takes after --type TEXT.
typed() {
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames 400 --rom-path "$roms" \
        --config "$work/absent.cfg" --type "$2" --screenshot "$work/$1-typed.png" > /dev/null 2>&1 ||
        fail "$1: the --type run failed"
}

same_picture() {
    differing=$(compare -metric AE "$2" "$3" null: 2>&1)
    if [ "$differing" != "0" ]; then
        cp "$2" "$output/$1.png"
        fail "$1: $differing pixels differ (picture kept in $output/$1.png)"
    fi
}

# short taps
line='10 LET A=B+12'
if start taps --screenshot "$work/taps.png"; then
    xdotool keydown x; sleep 0.005; xdotool keyup x
    # The tap is played back over two emulated frames: under a sanitizer's
    # pace that can take a while, and the free ROM echoes one key change per
    # scan, so the line is typed only once the tap is surely over.
    sleep 2
    xdotool type "$line"
    sleep 5
    quit taps
    typed taps "x$line"
    same_picture taps "$work/taps.png" "$work/taps-typed.png"
fi

# scaling
if start scaling --verbose --screenshot "$work/scaling.png"; then
    press F9
    sleep 4  # the size message goes
    geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
    case "$geometry" in
    *" 1280x1024") ;;
    *) fail "scaling: F9 made the window $geometry" ;;
    esac
    import -window "$window" "$work/scaling-2x.png"
    # 3x (1920 x 1536) is taller than the work area (1600 less 96): scaled down.
    press F9
    sleep 1
    geometry=$(xdotool getwindowgeometry "$window" | grep Geometry)
    case "$geometry" in
    *" 1880x1504") ;;
    *) fail "scaling: 3x made the window $geometry, not the 1880x1504 that fits" ;;
    esac
    xdotool windowsize "$window" 1400 1024
    sleep 2
    import -window "$window" "$work/scaling-wide.png"
    # Full screen takes the whole screen, not a small picture in its middle.
    xdotool keydown alt; sleep 0.1; xdotool keydown Return; sleep 0.2
    xdotool keyup Return; sleep 0.1; xdotool keyup alt; sleep 1
    xdotool keydown alt; sleep 0.1; xdotool keydown Return; sleep 0.2
    xdotool keyup Return; sleep 0.1; xdotool keyup alt; sleep 1
    quit scaling
    # (Its diagnostic lines are all written once it has ended.)
    grep -q '^Try for Mode 2048 1600 .* 0x80000000$' "$work/scaling.log" ||
        fail "scaling: full screen did not take the screen's size"
    grep -q '^WindowWidth = 1400$' "$work/scaling.cfg" || fail "scaling: the window's size was not saved"
    convert "$work/scaling.png" -scale 200% "$work/scaling-expected.png"
    same_picture scaling-2x "$work/scaling-2x.png" "$work/scaling-expected.png"
    # 1400 x 1024: the picture 1280 x 1024 in the middle, black on each side.
    convert "$work/scaling-wide.png" -crop 1280x1024+60+0 +repage "$work/scaling-middle.png"
    same_picture scaling-wide "$work/scaling-middle.png" "$work/scaling-expected.png"
    for side in 60x1024+0+0 60x1024+1340+0; do
        colours=$(convert "$work/scaling-wide.png" -crop $side +repage -format '%k %[fx:maxima]' info:)
        [ "$colours" = "1 0" ] || fail "scaling: the border $side is not all black ($colours)"
    done
fi

# quick save
if start quicksave --screenshot "$work/quicksave.png"; then
    for key in a b; do press $key; done
    sleep 0.5
    press F2
    for key in c d; do press $key; done
    sleep 0.5
    press F3
    sleep 1
    quit quicksave
    [ -f "$work/quicksave.data/ombrix/states/slot1.uef" ] || fail "quicksave: no slot file"
    typed quicksave ab
    same_picture quicksave "$work/quicksave.png" "$work/quicksave-typed.png"
fi

# screenshot and volume
if start controls --screenshot "$work/controls.png"; then
    press Print
    for key in F6 F6 F5; do press $key; done
    sleep 4
    quit controls
    shot=$(ls "$work/controls.pictures"/ombrix-*.png 2>/dev/null | head -n 1)
    if [ -n "$shot" ]; then
        case "$(basename "$shot")" in
        ombrix-[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9][0-9][0-9].png) ;;
        *) fail "controls: the screenshot is named $(basename "$shot")" ;;
        esac
        same_picture controls "$shot" "$work/controls.png"
    else
        fail "controls: Print Screen wrote no screenshot"
    fi
    grep -q '^Volume = 144$' "$work/controls.cfg" || fail "controls: Volume is $(grep Volume "$work/controls.cfg")"
fi

# turbo: the 750 frames after start-up (15 s at 50 a second) in far less
# with turbo on, under a sanitizer too; held,
# it lasts while held. (That the pace comes back down afterwards is a test
# of the program's own: a frame count is not to be seen from here.)
if start turbo --frames 900; then
    press F8
    finish turbo 10
    [ "$status" = 0 ] || fail "turbo: 750 frames took more than 10 s with turbo on"
fi
if start turbo-held --frames 900; then
    xdotool keydown F8
    finish turbo-held 10
    xdotool keyup F8
    [ "$status" = 0 ] || fail "turbo-held: 750 frames took more than 10 s with F8 held"
fi

# machine: each control again, from the Machine menu (F1, three titles right,
# the item's letter)
machine_menu() {
    for key in F1 Right Right Right "$@"; do press "$key"; done
}
geometry() { xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p'; }
if start menusave --screenshot "$work/menusave.png"; then
    for key in a b; do press $key; done
    sleep 0.5
    machine_menu s
    for key in c d; do press $key; done
    sleep 0.5
    machine_menu l
    sleep 1
    quit menusave
    [ -f "$work/menusave.data/ombrix/states/slot1.uef" ] || fail "menusave: Save State wrote no slot file"
    typed menusave ab
    same_picture menusave "$work/menusave.png" "$work/menusave-typed.png"
fi
if start menucontrols --verbose --screenshot "$work/menucontrols.png"; then
    machine_menu 2
    machine_menu s
    sleep 0.5
    [ -f "$work/menucontrols.data/ombrix/states/slot2.uef" ] || fail "menucontrols: the slot chosen took no save"
    [ -f "$work/menucontrols.data/ombrix/states/slot1.uef" ] && fail "menucontrols: the save went to slot 1"
    machine_menu c
    sleep 0.5
    ls "$work/menucontrols.pictures"/ombrix-*.png > /dev/null 2>&1 || fail "menucontrols: Screenshot wrote no picture"
    machine_menu u
    machine_menu u
    machine_menu d
    machine_menu m
    machine_menu m
    for size in 1280x1024 1880x1504 640x512; do
        machine_menu w
        sleep 1
        [ "$(geometry)" = $size ] || fail "menucontrols: Window Size made the window $(geometry), not $size"
    done
    machine_menu f
    sleep 1
    machine_menu f
    sleep 1
    [ "$(geometry)" = 640x512 ] || fail "menucontrols: after Full Screen and back the window is $(geometry)"
    press x
    machine_menu r
    sleep 4
    quit menucontrols
    grep -q '^Volume = 144$' "$work/menucontrols.cfg" ||
        fail "menucontrols: Volume is $(grep Volume "$work/menucontrols.cfg")"
    grep -q '^Try for Mode 2048 1600 .* 0x80000000$' "$work/menucontrols.log" ||
        fail "menucontrols: Full Screen did not go full screen"
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames 400 --rom-path "$roms" \
        --config "$work/absent.cfg" --screenshot "$work/menucontrols-start.png" > /dev/null 2>&1
    same_picture menucontrols-reset "$work/menucontrols.png" "$work/menucontrols-start.png"
fi
# 300 frames are six seconds at real speed, three of them gone by the time
# the window has the focus: paused for five, the run is not over.
if start menupause --frames 300; then
    machine_menu a
    sleep 5
    running || fail "menupause: the frames went on while paused"
    machine_menu u   # Resume
    finish menupause 10
    [ "$status" = 0 ] || fail "menupause: after Resume the run did not end (status $status)"
fi
if start menuturbo --frames 900; then
    machine_menu t
    finish menuturbo 10
    [ "$status" = 0 ] || fail "menuturbo: 750 frames took more than 10 s with Turbo on"
fi

[ "$failures" = 0 ] && echo "all desktop control checks passed"
[ "$failures" = 0 ]
