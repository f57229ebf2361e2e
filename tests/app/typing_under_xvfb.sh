#!/bin/sh
# Typing and pasting in a real window under Xvfb, with a US keyboard layout
# (setxkbmap us), each picture compared with a --type run of the text the
# machine should have received.
#
#   typing_under_xvfb.sh OMBRIX FREE-ROM-DIR REAL-ROM-DIR
#
# Checks, each in its own run of the program:
#   symbolic    PRINT "Hello (1+2)*3" typed key by key shows as typed,
#               after a Ctrl+Shift+V with nothing on the clipboard, which
#               says so and types nothing;
#   positional  the same keys with KeyboardMode = positional show what the
#               Electron's legends at those places give;
#   paste       a 50-line BASIC program and RUN, put on the CLIPBOARD with
#               xclip and pasted with Ctrl+Shift+V (in turbo), runs to the
#               same screen as the same text typed with --type. Acorn's
#               ROMs are needed: without them this check is skipped;
#   huge        a clipboard of 5 MB pastes its first 64 KB, and says so.
# Exit status 77 (skipped) without Xvfb, xdotool, setxkbmap, xclip or
# ImageMagick's compare.
set -u
ombrix=$1 roms=$2 real_roms=$3

. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool setxkbmap xclip compare

start_xvfb 1024x768x24
setxkbmap us || { echo "setxkbmap us failed"; exit 1; }

# press KEYS: held for a fifth of a second, as a hand holds them.
press() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
    sleep 0.1
}

# start NAME ROM-DIR [options]: runs ombrix with the configuration file
# $work/NAME.cfg (made empty unless it exists); sets pid and window.
start() {
    name=$1 rom_dir=$2; shift 2
    [ -f "$work/$name.cfg" ] || : > "$work/$name.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        "$ombrix" --verbose --rom-path "$rom_dir" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}

# typed NAME ROM-DIR FRAMES TEXT: the picture of a headless run that types TEXT.
typed() {
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --frames "$3" --rom-path "$2" \
        --config "$work/absent.cfg" --type "$4" --screenshot "$work/$1-typed.png" > "$work/$1-typed.log" 2>&1 ||
        fail "$1: the --type run failed"
}

output=$(dirname "$ombrix")/window-test-output
# same_picture NAME PICTURE TYPED: the window's picture (kept in $output)
# has the pixels of the --type run's.
same_picture() {
    if [ ! -f "$2" ]; then
        fail "$1: no screenshot"
        return
    fi
    mkdir -p "$output" && cp "$2" "$output/$(basename "$2")"
    differing=$(compare -metric AE "$2" "$3" null: 2>&1)
    [ "$differing" = "0" ] || fail "$1: $differing pixels differ from the --type run (picture kept in $output)"
}

# The keys of PRINT "Hello (1+2)*3" on a US keyboard.
line_keys='shift+p shift+r shift+i shift+n shift+t space shift+apostrophe shift+h e l l o space
shift+9 1 shift+equal 2 shift+0 shift+8 3 shift+apostrophe'

# type_line NAME: types the line's keys and quits, with a screenshot at exit.
type_line() {
    for key in $line_keys; do press "$key"; done
    sleep 1
    press alt+F4
    finish "$1"
    [ "$status" = 0 ] || fail "$1: Alt+F4 exit status $status"
}

# symbolic: the default
if start symbolic "$roms" --screenshot "$work/symbolic.png"; then
    press ctrl+shift+v
    type_line symbolic
    grep -q 'nothing pasted: the clipboard holds no text' "$work/symbolic.log" ||
        fail "symbolic: an empty clipboard's paste was not reported"
    typed symbolic "$roms" 300 'PRINT "Hello (1+2)*3"'
    same_picture symbolic "$work/symbolic.png" "$work/symbolic-typed.png"
fi

# positional: by place, Shift+' is SHIFT and :, the Electron's *, and so on.
printf 'KeyboardMode = positional\n' > "$work/positional.cfg"
if start positional "$roms" --screenshot "$work/positional.png"; then
    type_line positional
    typed positional "$roms" 300 'PRINT *Hello )1+2@(3*'
    same_picture positional "$work/positional.png" "$work/positional-typed.png"
fi

# paste
if [ -f "$real_roms/os.rom" ] && [ -f "$real_roms/basic.rom" ]; then
    # Each line adds its number and the length of its string, so that a key
    # lost anywhere changes the sum; the cursor is turned off at the end,
    # so that the pictures do not depend on its flashing.
    program=$(
        for n in $(seq 10 10 480); do printf '%d S%%=S%%+%d+LEN"Hello (1+2)*3 \302\243 %d"\n' "$n" "$n" "$n"; done
        printf '490 VDU23,1,0;0;0;0;\n500 PRINT "SUM ";S%%\nRUN\n'
    )
    [ "$(printf '%s\n' "$program" | grep -c '^[0-9]')" = 50 ] || fail "paste: the program is not 50 lines"
    printf '%s\n' "$program" | xclip -selection clipboard -i
    if start paste "$real_roms" --screenshot "$work/paste.png"; then
        press ctrl+shift+v
        press F8  # turbo: the keys still wait for the machine's reads
        # Done once the picture stops changing for five seconds (at most
        # two minutes).
        previous=
        for i in $(seq 24); do
            sleep 5
            press Print
            latest=$(ls -t "$work"/Pictures/*.png 2>/dev/null | head -n 1)
            if [ -n "$latest" ] && [ -n "$previous" ] &&
                [ "$(compare -metric AE "$latest" "$previous" null: 2>&1)" = 0 ]; then
                break
            fi
            previous=$latest
        done
        press alt+F4
        finish paste
        [ "$status" = 0 ] || fail "paste: Alt+F4 exit status $status"
        grep -q 'Pasting' "$work/paste.log" || fail "paste: no paste in the log"
        typed paste "$real_roms" 40000 "$program
"
        same_picture paste "$work/paste.png" "$work/paste-typed.png"
    fi
else
    echo "paste: no Acorn ROMs in $real_roms: skipped"
fi

# huge
head -c 5000000 /dev/zero | tr '\0' 'A' | xclip -selection clipboard -i
if start huge "$roms"; then
    press ctrl+shift+v
    sleep 1
    press alt+F4
    finish huge
    [ "$status" = 0 ] || fail "huge: Alt+F4 exit status $status"
    grep -q 'Pasting 65536 bytes (the clipboard.s first 64 KB)' "$work/huge.log" ||
        fail "huge: not cut to 64 KB: $(grep -i past "$work/huge.log")"
fi

[ "$failures" = 0 ] && echo "all typing checks passed"
[ "$failures" = 0 ]
