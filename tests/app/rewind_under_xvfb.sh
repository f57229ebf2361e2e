#!/bin/sh
# Rewinding in a real window under Xvfb, keys sent with xdotool: a word
# typed at the free ROM's prompt shows; End held long enough goes back to
# before it was typed (the picture the prompt had then, but for the
# cursor's flash); released, the machine plays on and takes keys again;
# Alt+F4 then quits with status 0.
#
#   rewind_under_xvfb.sh OMBRIX ROM-DIR
#
# Exit status 77 (skipped) without Xvfb, xdotool or ImageMagick.
set -u
ombrix=$1 roms=$2

. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool compare import

start_xvfb 1024x768x24

press() {
    xdotool keydown "$1"
    sleep 0.2
    xdotool keyup "$1"
    sleep 0.1
}

grab() { import -window "$window" "$work/$1.png"; }
# differing A B: the pixels A and B differ in.
differing() { compare -metric AE "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1; }

: > "$work/rewind.cfg"
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
    "$ombrix" --verbose --rom-path "$roms" --config "$work/rewind.cfg" > "$work/rewind.log" 2>&1 &
pid=$!
if await_window rewind; then
    grab before
    for k in r e w i n d; do press "$k"; done
    sleep 1
    grab typed
    [ "$(differing before typed)" != 0 ] || fail "the typed word does not show"

    xdotool keydown End
    sleep 6
    grab rewound
    xdotool keyup End
    # Back before the typing: the word gone (at most the cursor differs; a
    # letter is some 90 pixels).
    gone=$(differing before rewound)
    [ "$gone" -lt 100 ] 2>/dev/null || fail "held End did not go back: $gone pixels differ from the picture before typing"
    [ "$(differing typed rewound)" != 0 ] || fail "held End left the typed word"

    sleep 1
    for k in x y z; do press "$k"; done
    sleep 1
    grab played
    [ "$(differing rewound played)" -gt 100 ] 2>/dev/null || fail "after the release the machine took no keys"
    running || fail "the program ended"
    xdotool key alt+F4
    finish rewind
    [ "$status" = 0 ] || { fail "exit status $status"; cat "$work/rewind.log"; }
fi

[ "$failures" = 0 ] && echo "rewind window test passed"
[ "$failures" = 0 ]
