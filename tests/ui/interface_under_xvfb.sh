#!/bin/sh
# The in-window interface as a user meets it: the program in a real window
# under Xvfb, driven with xdotool and our own XDND client, pictures of the
# window compared with golden PNGs.
#
#   interface_under_xvfb.sh OMBRIX ROM-DIR GOLDEN-DIR DROP-TOOL
#
# Checks, each in its own run of the program:
#   hint      the first start says "F1 or right-click: menu" over the
#             picture (golden hint-message.png) within its first seconds;
#   menu      F1, the Menu key and the right button open the menu (golden
#             window-menu.png);
#             File > Open with the mouse, into a folder by typing its first
#             letter, the Tapes filter, a snapshot chosen by its first letters:
#             it opens and the emulation goes on to show it;
#   path      a path typed into the Open box's field opens its file, and
#             Ctrl+H (hidden entries shown) is remembered in the file;
#   drop      three files dropped at once open in drop order; the bad one in
#             the middle says so and the others still open;
#   dropmany  a drop of 1,000 files opens every one, and Alt+F4 ends the
#             program at once during another such drop;
#   copy      Edit > Copy while paused, then xclip reads image/png from the
#             clipboard: the same picture as --screenshot; "Picture copied"
#             shows (golden copy-message.png);
#   prefs     Preferences: volume and multiplexed display changed with OK
#             keep the running program (no reset) and reach the saved
#             file; the multiplexed setting round-trips; Cancel nothing;
#             the picture draws alike with multiplexed display on (from the
#             file) and off (unticked), as a run without it draws it;
#   about     the About box (golden window-about.png), closed by Return;
#   help      Read Me and Technical Notes go to xdg-open (a script here)
#             with the documents beside the program; File > Exit quits;
#   paused    with the menu open the frame counter stands still (a run of
#             150 frames outlasts five seconds of open menu) and keys typed
#             into it never reach the Electron;
#   fatal     without ROMs the fatal error shows in the window (golden
#             fatal-box.png) until OK; exit status 1;
#   machine   the Machine menu with every slot empty (golden
#             window-machine-menu.png); its Save State writes slot 1 and
#             its thumbnail, which shows beside the highlighted slot; Reset
#             from the menu and by Alt+F12 each say so (golden
#             reset-message.png); the title is "Ombrix" with no medium;
#   tape      a zip holding a tape opens it and the title names it; the
#             Tape menu lists the tape's file with its addresses (golden
#             window-tape-menu.png) and positions the tape there, and its
#             Rewind winds it back to the start (the same menu again);
#             ejected, the title is "Ombrix" again;
#   hostile   a file named a, LF, "Load = b.ssd", LF, "Volume = 0", LF,
#             "x.uef" dropped, and another chosen in the Open box: the
#             configuration then holds only the program's keys and the
#             user's, the "open:" lines name them on one line, and the next
#             start opens nothing.
# CHECKS="menu drop" in the environment runs only those.
# Exit status 77 (skipped) without Xvfb, xdotool, xclip or ImageMagick.
set -u
ombrix=$1 roms=$2 golden=$3 drop_tool=$4

. "$(dirname "$0")/../support/xvfb.sh"
. "$(dirname "$0")/../support/uef_tape.sh"
need Xvfb xdotool xclip compare import zip od

start_xvfb 1024x768x24
output=$(dirname "$ombrix")/interface-test-output

# click X Y [BUTTON]: a click at window coordinates.
click() {
    xdotool mousemove --window "$window" "$1" "$2"
    sleep 0.1
    xdotool mousedown "${3:-1}"
    sleep 0.15
    xdotool mouseup "${3:-1}"
    sleep 0.2
}

# start NAME [options]: ombrix on the free ROMs with the configuration file
# $work/NAME.cfg (created empty unless it exists); sets pid and window.
start() {
    name=$1; shift
    [ -f "$work/$name.cfg" ] || : > "$work/$name.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" PATH="$work/bin:$PATH" \
        "$ombrix" --verbose --rom-path "${rom_dir:-$roms}" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}

wanted() { case " ${CHECKS:-hint menu path drop dropmany copy prefs about help paused fatal machine tape hostile} " in *" $1 "*) return 0 ;; esac; return 1; }

# same_text NAME A B: the text area (below the colour bars) of A and B has
# the same pixels. A snapshot restored part-way through a frame may shift
# the start-up ROM's mid-screen palette change by a cycle, above it.
same_text() {
    convert "$2" -crop 640x288+0+224 +repage "$2.text.png"
    convert "$3" -crop 640x288+0+224 +repage "$3.text.png"
    same_picture "$1" "$2.text.png" "$3.text.png"
}

# capture NAME FILE: the window's picture, once the last key has been drawn.
capture() {
    sleep 0.4
    import -window "$window" "$2" 2>/dev/null || fail "$1: the window could not be captured"
}

# Snapshots of the free ROM with text typed, and their pictures.
headless() {
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --rom-path "$roms" \
        --config "$work/absent.cfg" "$@" > /dev/null 2>&1
}
mkdir -p "$work/media/sub" "$work/bin"
headless --frames 200 --type 'FIRST' --save-state "$work/media/state.uef" --screenshot "$work/state.png"
headless --frames 200 --type 'AAA' --save-state "$work/a.uef" --screenshot "$work/a.png"
headless --frames 200 --type 'BBB' --save-state "$work/b.uef" --screenshot "$work/b.png"
headless --frames 300 --screenshot "$work/plain.png"
echo 'not a snapshot' > "$work/bad.uef"
echo 'notes' > "$work/media/notes.txt"
for f in state.uef a.uef b.uef; do
    [ -f "$work/media/$f" ] || [ -f "$work/$f" ] || { echo "the snapshot $f was not made"; exit 1; }
done

# hint: looked for from the moment the window is there (start waits three
# seconds, as long as the hint stays)
if wanted hint; then
    : > "$work/hint.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" \
        "$ombrix" --rom-path "$roms" --config "$work/hint.cfg" > "$work/hint.log" 2>&1 &
    pid=$!
    find_window
    shown=
    for i in $(seq 25); do
        if import -window "$window" "$work/hint.png" 2>/dev/null &&
            convert "$work/hint.png" -crop 200x22+8+480 +repage "$work/hint-message.png" &&
            [ "$(compare -metric AE "$work/hint-message.png" "$golden/hint-message.png" null: 2>&1)" = 0 ]; then
            shown=yes
            break
        fi
        sleep 0.1
    done
    keep "$work/hint-message.png" hint-message.png
    [ -n "$shown" ] || fail "hint: the start-up hint did not show"
    sleep 3
    xdotool windowfocus --sync "$window" 2>/dev/null
    quit hint
fi

# menu
printf 'LastFolder = %s\n' "$work" > "$work/menu.cfg"
if wanted menu && start menu --screenshot "$work/menu-exit.png"; then
    press F1
    capture menu "$work/menu-key.png"
    keep "$work/menu-key.png" window-menu.png
    same_picture "menu by F1" "$work/menu-key.png" "$golden/window-menu.png"
    press Escape Menu
    capture menu "$work/menu-menu-key.png"
    same_picture "menu by the Menu key" "$work/menu-menu-key.png" "$golden/window-menu.png"
    press Escape
    click 300 300 3
    capture menu "$work/menu-mouse.png"
    same_picture "menu by the right button" "$work/menu-mouse.png" "$golden/window-menu.png"
    click 30 31           # File > Open...
    press m Return Tab
    capture menu "$work/browser.png"
    keep "$work/browser.png" browser.png
    press s t Return
    sleep 1.5             # the restored machine runs on
    quit menu
    grep -q "^open: $work/media/state.uef\$" "$work/menu.log" || fail "menu: the snapshot was not opened"
    [ -f "$work/menu-exit.png" ] && same_text "menu: the opened snapshot" "$work/menu-exit.png" "$work/state.png"
    grep -q "^LastFolder = $work/media\$" "$work/menu.cfg" || fail "menu: the last folder was not saved"
    grep -q "^RecentFile1 = $work/media/state.uef\$" "$work/menu.cfg" || fail "menu: no recent file saved"
fi

# drop (the start-up hint put aside: the menu was opened before)
printf 'MenuOpened = true\n' > "$work/drop.cfg"
if wanted drop && start drop --screenshot "$work/drop-exit.png"; then
    "$drop_tool" "$window" "$work/a.uef" "$work/bad.uef" "$work/b.uef" || fail "drop: the drop was refused"
    sleep 0.5
    capture drop "$work/drop.png"
    convert "$work/drop.png" -crop 320x112+0+400 +repage "$work/drop-messages.png"
    keep "$work/drop-messages.png" drop-messages.png
    same_picture "drop: the messages" "$work/drop-messages.png" "$golden/drop-messages.png"
    sleep 1
    quit drop
    order=$(grep '^open: ' "$work/drop.log" | sed 's|^open: .*/||' | tr '\n' ' ')
    [ "$order" = "a.uef bad.uef b.uef " ] || fail "drop: opened in the order $order"
    [ -f "$work/drop-exit.png" ] && keep "$work/drop-exit.png" drop-exit.png &&
        same_text "drop: the last opened" "$work/drop-exit.png" "$work/b.png"
fi

# path: a path typed into the Open box's field opens its file; Ctrl+H shows
# hidden entries and is remembered
printf 'LastFolder = %s\n' "$work" > "$work/path.cfg"
if wanted path && start path; then
    click 300 300 3
    click 30 31           # File > Open...
    press ctrl+h
    xdotool type --delay 120 "$work/media/state.uef"
    press Return
    sleep 1.5
    quit path
    grep -q "^open: $work/media/state.uef\$" "$work/path.log" || fail "path: the typed path was not opened"
    grep -q "^OpenShowsHidden = true\$" "$work/path.cfg" || fail "path: showing hidden entries was not remembered"
fi

# dropmany
if wanted dropmany; then
    mkdir -p "$work/many"
    for i in $(seq 1000); do cp "$work/a.uef" "$work/many/s$i.uef"; done
    if start dropmany; then
        "$drop_tool" "$window" "$work"/many/*.uef || fail "dropmany: the drop was refused"
        for i in $(seq 600); do
            [ "$(grep -c '^open: ' "$work/dropmany.log")" -ge 1000 ] && break
            sleep 0.1
        done
        opened=$(grep -c '^open: ' "$work/dropmany.log")
        [ "$opened" = 1000 ] || fail "dropmany: $opened of 1000 dropped files opened"
        quit dropmany
    fi
    if start dropquit; then
        "$drop_tool" "$window" "$work"/many/*.uef || fail "dropquit: the drop was refused"
        xdotool keydown alt; sleep 0.1; press F4; xdotool keyup alt
        finish dropquit 5
        [ "$status" = 0 ] || fail "dropquit: Alt+F4 during the drop gave exit status $status"
    fi
fi

# copy
if wanted copy && start copy --screenshot "$work/copy-exit.png"; then
    press Pause F1 Right Return
    capture copy "$work/copy-shown.png"
    keep "$work/copy-shown.png" window-copy.png
    convert "$work/copy-shown.png" -crop 128x22+8+480 +repage "$work/copy-message.png"
    keep "$work/copy-message.png" copy-message.png
    same_picture "copy: the message" "$work/copy-message.png" "$golden/copy-message.png"
    targets=$(xclip -selection clipboard -t TARGETS -o 2>&1)
    case "$targets" in
    *image/png*image/bmp*) ;;
    *) fail "copy: the clipboard offers $targets" ;;
    esac
    xclip -selection clipboard -t image/png -o > "$work/clip.png" 2>"$work/xclip.log" || fail "copy: xclip failed"
    quit copy
    grep -q '^clipboard: the picture, as PNG and BMP$' "$work/copy.log" || fail "copy: the copy was not logged"
    same_picture "copy: the clipboard" "$work/clip.png" "$work/copy-exit.png"
fi

headless --frames 300 --type 'zzz
' --screenshot "$work/prefs-typed.png"
# prefs: OK keeps the running program (no reset: the line typed stays; the
# cursor may blink between the two pictures) and the multiplexed setting as
# the file has it; unticked it is saved off and the picture draws as before;
# Cancel changes nothing.
for answer in Return m Escape; do
    printf 'DisplayMultiplexed = true\n' > "$work/prefs-$answer.cfg"
    if wanted prefs && start prefs-$answer; then
        press z z z Return
        capture prefs-$answer "$work/prefs-$answer-before.png"
        case $answer in
        Return) press F1 Right Right p Down Right Right Return ;;
        m) press F1 Right Right p m Return ;;
        Escape) press F1 Right Right p Down Right Right Escape ;;
        esac
        sleep 3.2  # the message goes
        capture prefs-$answer "$work/prefs-$answer-after.png"
        quit prefs-$answer
        differing=$(compare -metric AE "$work/prefs-$answer-before.png" "$work/prefs-$answer-after.png" null: 2>&1)
        [ "${differing%%.*}" -le 300 ] 2>/dev/null || fail "prefs-$answer: the picture changed ($differing pixels): reset?"
        # Multiplexed display on draws the picture (a program that sets no
        # companions looks as it does without); unticked, too.
        for picture in before after; do
            differing=$(compare -metric AE "$work/prefs-$answer-$picture.png" "$work/prefs-typed.png" null: 2>&1)
            [ "${differing%%.*}" -le 300 ] 2>/dev/null ||
                fail "prefs-$answer: the picture $picture differs from a run without multiplexed display ($differing pixels)"
        done
        case $answer in
        Return)
            grep -q '^Volume = 160$' "$work/prefs-$answer.cfg" || fail "prefs: the volume was not saved"
            grep -q '^DisplayMultiplexed = true$' "$work/prefs-$answer.cfg" || fail "prefs: multiplexed display not kept on" ;;
        m) grep -q '^DisplayMultiplexed = false$' "$work/prefs-$answer.cfg" || fail "prefs: multiplexed display not saved off" ;;
        Escape) ! grep -q '^Volume' "$work/prefs-$answer.cfg" || fail "prefs: Cancel changed the volume" ;;
        esac
    fi
done

# about
if wanted about && start about; then
    press F1 Right Right Right Right Right a
    capture about "$work/about.png"
    keep "$work/about.png" window-about.png
    same_picture about "$work/about.png" "$golden/window-about.png"
    press Return
    capture about "$work/about-closed.png"
    same_picture "about: closed" "$work/about-closed.png" "$work/plain.png"
    quit about
fi

# help
cat > "$work/bin/xdg-open" <<SCRIPT
#!/bin/sh
echo "\$1" >> "$work/opened"
SCRIPT
chmod +x "$work/bin/xdg-open"
if wanted help && start help; then
    press F1 Right Right Right Right Right r
    press F1 Right Right Right Right Right t
    sleep 0.5
    press F1 x
    finish help
    [ "$status" = 0 ] || fail "help: File > Exit gave exit status $status"
    folder=$(cd "$(dirname "$ombrix")" && pwd)
    printf '%s\n%s\n' "$folder/Readme.txt" "$folder/technotes.html" > "$work/expected-opened"
    cmp -s "$work/opened" "$work/expected-opened" || fail "help: xdg-open was given $(cat "$work/opened" 2>/dev/null)"
fi
rm -f "$work/bin/xdg-open"

# paused
# 300 frames are six seconds: the menu opens half-way and stays open five.
if wanted paused && start paused --frames 300 --screenshot "$work/paused.png"; then
    press F1
    press q w e
    sleep 5
    running || fail "paused: the frames went on while the menu was open"
    press Escape
    finish paused
    [ "$status" = 0 ] || fail "paused: exit status $status"
    [ -f "$work/paused.png" ] && same_picture "paused: keys typed into the menu" "$work/paused.png" "$work/plain.png"
fi

# fatal
# A ROM folder of a fixed name, so that the message and its box are always
# the same (a change of the message's wording needs a new golden).
rom_dir=/nonexistent/ombrix-roms
if wanted fatal && start fatal; then
    capture fatal "$work/fatal.png"
    # The box alone: behind it is whatever the machine without ROMs drew.
    convert "$work/fatal.png" -crop 600x178+20+167 +repage "$work/fatal-box.png"
    keep "$work/fatal-box.png" fatal-box.png
    same_picture fatal "$work/fatal-box.png" "$golden/fatal-box.png"
    running || fail "fatal: the program did not wait for OK"
    press Return
    finish fatal
    [ "$status" = 1 ] || fail "fatal: exit status $status"
    grep -q 'Unable to load .* ROM' "$work/fatal.log" || fail "fatal: no message on standard error"
fi
rom_dir=

# machine
if wanted machine; then
    export XDG_DATA_HOME="$work/machine.data"
    if start machine; then
        press F1 Right Right Right
        capture machine "$work/machine-menu.png"
        keep "$work/machine-menu.png" window-machine-menu.png
        same_picture "the Machine menu" "$work/machine-menu.png" "$golden/window-machine-menu.png"
        [ "$(xdotool getwindowname "$window")" = Ombrix ] ||
            fail "machine: without a medium the title is $(xdotool getwindowname "$window")"
        press s
        sleep 1
        states=$work/machine.data/ombrix/states
        [ -f "$states/slot1.uef" ] || fail "machine: Save State wrote no slot file"
        [ -f "$states/slot1.png" ] || fail "machine: Save State wrote no thumbnail"
        # Slot 1 highlighted (Pause, Turbo, Reset, Rewind, Save, Load, Slot 1): its
        # thumbnail is drawn at half size (the Machine menu leaves no room
        # for the whole) to the menu's right; each pixel the mean of a block,
        # so within rounding of ImageMagick's box filter.
        press F1 Right Right Right Down Down Down Down Down Down
        capture machine "$work/machine-slot.png"
        keep "$work/machine-slot.png" window-machine-slot.png
        convert "$work/machine-slot.png" -crop 130x492+510+20 +repage "$work/machine-slot-area.png"
        convert "$states/slot1.png" -filter Box -resize 50% "$work/slot1-half.png"
        found=$(compare -metric AE -fuzz 2% -subimage-search "$work/machine-slot-area.png" "$work/slot1-half.png" null: 2>&1)
        case "$found" in
        "0 @ "*|"0 (0) @ "*) ;;
        *) fail "machine: the slot's thumbnail is not shown beside the menu ($found)" ;;
        esac
        press Escape
        # Reset, from the menu and by Alt+F12 (on its release): each says so.
        press F1 Right Right Right r
        capture machine "$work/machine-reset-menu.png"
        convert "$work/machine-reset-menu.png" -crop 120x22+8+480 +repage "$work/reset-message.png"
        keep "$work/reset-message.png" reset-message.png
        same_picture "machine: Reset from the menu" "$work/reset-message.png" "$golden/reset-message.png"
        sleep 3.2  # the message goes
        xdotool keydown alt; sleep 0.1; press F12; xdotool keyup alt
        capture machine "$work/machine-reset-key.png"
        convert "$work/machine-reset-key.png" -crop 120x22+8+480 +repage "$work/reset-key-message.png"
        same_picture "machine: Reset by Alt+F12" "$work/reset-key-message.png" "$golden/reset-message.png"
        quit machine
    fi
    unset XDG_DATA_HOME
fi

# tape
if wanted tape; then
    write_tape "$work/game.uef" GAME 00001900 00008023
    (cd "$work" && zip -q games.zip game.uef) || fail "tape: the zip could not be made"
    printf 'Autoload = false\n' > "$work/tape.cfg"
    if start tape "$work/games.zip"; then
        grep -q "^open: $work/games.zip\$" "$work/tape.log" || fail "tape: the zip was not opened"
        title=$(xdotool getwindowname "$window")
        [ "$title" = "Ombrix - games.zip!game.uef" ] || fail "tape: the title is $title"
        press F1 Right Right Right Right
        capture tape "$work/tape-menu.png"
        keep "$work/tape-menu.png" window-tape-menu.png
        same_picture "the Tape menu" "$work/tape-menu.png" "$golden/window-tape-menu.png"
        # Down past Rewind and the counter to the file.
        press Down Down Return
        capture tape "$work/tape-positioned.png"
        keep "$work/tape-positioned.png" window-tape-positioned.png
        press F1 t    # File > Eject Tape
        sleep 0.5
        title=$(xdotool getwindowname "$window")
        [ "$title" = Ombrix ] || fail "tape: with the tape ejected the title is $title"
        quit tape
    fi
    # Wound to the second of two files and rewound, the Tape menu is as it
    # was at the start.
    write_tape "$work/second.uef" SECOND 00002000 00002000
    { cat "$work/game.uef"; tail -c +13 "$work/second.uef"; } > "$work/two.uef"
    printf 'Autoload = false\nMenuOpened = true\n' > "$work/rewind.cfg"
    if start rewind "$work/two.uef"; then
        tape_menu() {
            press F1 Right Right Right Right
            capture rewind "$work/$1.png"
            keep "$work/$1.png" "window-$1.png"
            convert "$work/$1.png" -crop 640x170+0+0 +repage "$work/$1-menu.png"
        }
        tape_menu tape-start
        press Down Down Down Return   # past Rewind, the counter and GAME to SECOND
        tape_menu tape-wound
        differing=$(compare -metric AE "$work/tape-wound-menu.png" "$work/tape-start-menu.png" null: 2>&1)
        [ "$differing" != 0 ] || fail "rewind: winding to the second file changed nothing in the Tape menu"
        press r
        tape_menu tape-rewound
        same_picture "rewind: the Tape menu after Rewind" "$work/tape-rewound-menu.png" "$work/tape-start-menu.png"
        press Escape
        quit rewind
    fi
fi

# hostile
lf='
'
hostile="a${lf}Load = b.ssd${lf}Volume = 0${lf}x.uef"
shown='a\\nLoad = b.ssd\\nVolume = 0\\nx.uef'
mkdir -p "$work/dropped" "$work/chosen"
cp "$work/a.uef" "$work/dropped/$hostile"
cp "$work/b.uef" "$work/chosen/$hostile"
printf '# mine\nMyOwnKey = mine\nLastFolder = %s\n' "$work/chosen" > "$work/hostile.cfg"
if wanted hostile && start hostile; then
    "$drop_tool" "$window" "$work/dropped/$hostile" || fail "hostile: the drop was refused"
    sleep 1
    press F1 o a Return
    sleep 1
    quit hostile
    grep -q "^open: $work/dropped/$shown\$" "$work/hostile.log" || fail "hostile: the dropped file was not opened"
    grep -q "^open: $work/chosen/$shown\$" "$work/hostile.log" || fail "hostile: the chosen file was not opened"
    keys=$(sed -n 's/^[ \t]*\([^# \t=][^ \t=]*\)[ \t]*=.*/\1/p' "$work/hostile.cfg" | sort | tr '\n' ' ')
    # The user's own and what the run changed: no setting changed.
    expected=$(printf '%s\n' MyOwnKey LastFolder MenuOpened RecentFile1 RecentFile2 | sort | tr '\n' ' ')
    [ "$keys" = "$expected" ] || { fail "hostile: the keys are $keys"; cat "$work/hostile.cfg"; }
    keep "$work/hostile.cfg" hostile.cfg
    ! grep -q '^Volume' "$work/hostile.cfg" || fail "hostile: the volume changed"
    # The next start: nothing opened, the volume as it was.
    env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --rom-path "$roms" \
        --config "$work/hostile.cfg" --frames 20 > "$work/hostile-next.log" 2>&1
    ! grep -q '^open: ' "$work/hostile-next.log" || fail "hostile: the next start opened $(grep '^open: ' "$work/hostile-next.log")"
    ! grep -q '^Volume' "$work/hostile.cfg" || fail "hostile: the next start changed the volume"
fi

[ "$failures" = 0 ] && echo "all interface checks passed"
[ "$failures" = 0 ]
