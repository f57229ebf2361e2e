#!/bin/bash
# The status line in a real window under Xvfb, driven with xdotool (and the
# debugger's remote monitor through bash's /dev/tcp), the line's 640 x 18
# strip along the bottom of the picture compared with golden PNGs.
#
#   status_line_under_xvfb.sh OMBRIX ROM-DIR GOLDEN-DIR ACORN-ROM-DIR
#
# Checks, each in its own run of the program:
#   start     the start-up hint shows at once, with no key pressed (golden
#             status-start-hint.png): the wake-ups queued before the window
#             took the desktop's events are not lost;
#   paused    StatusLine = window: the line is there from the start, with no
#             key pressed; paused, it says so (golden
#             status-paused.png); Machine > Hide Status Line takes it off
#             the picture and is saved;
#   tape      (Acorn's ROMs) a tape loading in real time: the line lights
#             "Tape: motor on" (golden status-tape-loading.png, the label)
#             while the counter moves; loaded and paused, it shows where the
#             tape stopped (golden status-tape-loaded.png);
#   debugger  with the line off, a stop through the remote monitor shows
#             where the machine stopped and its registers, as set there
#             (golden status-stopped.png); an interrupt breakpoint's stop
#             says so (golden status-breakpoint.png); continuing takes the
#             line away;
#   notice    Tools > Debugger without a terminal says how to get one
#             (golden window-debugger-notice.png);
#   terminal  Tools > Debugger run from a terminal (script's): the monitor
#             prompts there and the machine stops; registers set there show
#             in the line (golden status-stopped.png); c goes on.
# CHECKS="paused tape" in the environment runs only those.
# Exit status 77 (skipped) without Xvfb, xdotool, ImageMagick or script.
set -u
ombrix=$1 roms=$2 golden=$3 acorn=$4

. "$(dirname "$0")/../support/xvfb.sh"
. "$(dirname "$0")/../support/uef_tape.sh"
need Xvfb xdotool compare convert import script od

start_xvfb 1024x768x24
output=$(dirname "$ombrix")/status-line-test-output


start() {
    name=$1; shift
    [ -f "$work/$name.cfg" ] || : > "$work/$name.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work/data" \
        "$ombrix" --verbose --rom-path "${rom_dir:-$roms}" --config "$work/$name.cfg" "$@" > "$work/$name.log" 2>&1 &
    pid=$!
    await_window "$name"
}

wanted() { case " ${CHECKS:-start paused tape debugger notice terminal} " in *" $1 "*) return 0 ;; esac; return 1; }

capture() {
    sleep 0.6  # the line is read four times a second
    import -window "$window" "$2" 2>/dev/null || fail "$1: the window could not be captured"
}
# strip FILE OUT [WIDTH X]: the status line's part of a 640 x 512 window
# picture (all of it, or WIDTH pixels from X).
strip() { convert "$1" -crop "${3:-640}x18+${4:-0}+494" +repage "$2"; }
# check_strip NAME FILE GOLDEN [WIDTH X]: the strip of the window picture
# FILE is the golden one (kept beside the test's output either way).
check_strip() {
    strip "$2" "$2.strip.png" "${4:-640}" "${5:-0}"
    keep "$2.strip.png" "$3"
    same_picture "$1" "$2.strip.png" "$golden/$3"
}

# The free ROM's picture, for the strip without the line.
env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy "$ombrix" --headless --rom-path "$roms" \
    --config "$work/absent.cfg" --frames 300 --screenshot "$work/plain.png" > /dev/null 2>&1
strip "$work/plain.png" "$work/plain-strip.png"

# start
if wanted start; then
    : > "$work/start.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work/data" \
        "$ombrix" --rom-path "$roms" --config "$work/start.cfg" > "$work/start.log" 2>&1 &
    pid=$!
    if ! find_window; then
        fail "start: no window"
        kill "$pid"; wait "$pid"
    else
        sleep 1  # the hint stays three seconds
        import -window "$window" "$work/start.png" 2>/dev/null || fail "start: the window could not be captured"
        convert "$work/start.png" -crop 200x22+8+480 +repage "$work/start-hint.png"
        keep "$work/start-hint.png" status-start-hint.png
        same_picture "start: the hint" "$work/start-hint.png" "$golden/status-start-hint.png"
        xdotool windowfocus --sync "$window" 2>/dev/null
        quit start
    fi
fi

# paused
if wanted paused; then
    printf 'StatusLine = window\nMenuOpened = true\n' > "$work/paused.cfg"
    if start paused; then
        capture paused "$work/paused-start.png"
        strip "$work/paused-start.png" "$work/paused-start-strip.png"
        [ "$(compare -metric AE "$work/paused-start-strip.png" "$work/plain-strip.png" null: 2>&1)" != 0 ] ||
            fail "paused: no status line from the start"
        press Pause
        capture paused "$work/paused.png"
        check_strip "paused: the line" "$work/paused.png" status-paused.png
        press Pause
        press F1 Right Right Right i  # Machine > Hide Status Line
        sleep 3  # its message over the bottom of the picture goes
        capture paused "$work/hidden.png"
        strip "$work/hidden.png" "$work/hidden-strip.png"
        same_picture "paused: the line hidden" "$work/hidden-strip.png" "$work/plain-strip.png"
        quit paused
        grep -q '^StatusLine = false$' "$work/paused.cfg" || fail "paused: hiding the line was not saved"
    fi
fi

# tape
if wanted tape; then
    if [ ! -f "$acorn/os.rom" ] || [ ! -f "$acorn/basic.rom" ]; then
        echo "tape: Acorn's ROMs are not in $acorn: skipped"
    else
        write_tape "$work/game.uef" GAME 00000E00 00008023
        printf 'StatusLine = window\nMenuOpened = true\n' > "$work/tape.cfg"
        if rom_dir=$acorn start tape --tape-speed realtime "$work/game.uef"; then
            # The label while the motor runs, and the counter moving.
            seen=; counters=
            for i in $(seq 40); do
                capture tape "$work/tape-$i.png"
                strip "$work/tape-$i.png" "$work/tape-$i.label.png" 136 0
                strip "$work/tape-$i.png" "$work/tape-$i.counter.png" 200 136
                if [ -z "$seen" ] && [ -f "$golden/status-tape-loading.png" ] &&
                    [ "$(compare -metric AE "$work/tape-$i.label.png" "$golden/status-tape-loading.png" null: 2>&1)" = 0 ]; then
                    seen=$i
                fi
                if [ -n "$seen" ] && [ "$i" -gt "$seen" ] && [ -z "$counters" ]; then
                    [ "$(compare -metric AE "$work/tape-$seen.counter.png" "$work/tape-$i.counter.png" null: 2>&1)" != 0 ] &&
                        counters=moved
                fi
                # Loaded: the motor is off again once the block is in.
                [ -n "$seen" ] && [ "$(compare -metric AE "$work/tape-$i.label.png" "$work/tape-$seen.label.png" null: 2>&1)" != 0 ] && break
            done
            [ -n "$seen" ] || fail "tape: the line never said the motor runs"
            [ -n "$counters" ] || fail "tape: the counter did not move while the tape played"
            [ -n "$seen" ] && [ -n "$counters" ] || keep "$work/tape-1.png" tape-first.png
            press Pause
            capture tape "$work/tape-loaded.png"
            check_strip "tape: loaded" "$work/tape-loaded.png" status-tape-loaded.png
            press Pause
            quit tape
        fi
    fi
fi

# monitor COMMAND: one command to the remote monitor on descriptor 5; its
# reply, up to the prompt line, in $reply.
monitor() {
    printf '%s\n' "$1" >&5
    reply=
    while IFS= read -r -t 10 line <&5; do
        [ "$line" = "(ombrix)" ] && return 0
        reply="$reply$line
"
    done
    fail "debugger: no prompt after $1"
    return 1
}
# The registers the line is checked with, and those of a reply (or file)
# with "PC=.. A=.. X=.. Y=.. S=.. P=.." in it, as set commands to put them back.
FIXED="PC &1234;A &12;X &34;Y &56;S &FD;P &35"
registers_of() {
    sed -n 's/.*PC=\([0-9A-F]*\) A=\([0-9A-F]*\) X=\([0-9A-F]*\) Y=\([0-9A-F]*\) S=\([0-9A-F]*\) P=\([0-9A-F]*\).*/PC \&\1;A \&\2;X \&\3;Y \&\4;S \&\5;P \&\6/p' | tail -n 1
}
set_registers() {
    IFS=';' read -r -a sets <<< "$1"
    for r in "${sets[@]}"; do monitor "set $r"; done
}

# debugger
if wanted debugger; then
    printf 'MenuOpened = true\n' > "$work/debugger.cfg"
    port=$((20000 + RANDOM % 40000))
    if start debugger --debug-port "$port"; then
        if exec 5<>"/dev/tcp/127.0.0.1/$port"; then
            IFS= read -r -t 10 line <&5  # the first prompt
            monitor stop
            case "$reply" in "stopped: stopped"*) ;; *) fail "debugger: stop gave $reply" ;; esac
            saved=$(printf '%s' "$reply" | registers_of)
            set_registers "$FIXED"
            capture debugger "$work/stopped.png"
            check_strip "debugger: stopped" "$work/stopped.png" status-stopped.png
            set_registers "$saved"
            monitor "break irq"
            monitor continue
            monitor "wait 2000"
            case "$reply" in "stopped: breakpoint 1: interrupt"*) ;; *) fail "debugger: the breakpoint gave $reply" ;; esac
            saved=$(printf '%s' "$reply" | registers_of)
            set_registers "$FIXED"
            capture debugger "$work/breakpoint.png"
            check_strip "debugger: at the breakpoint" "$work/breakpoint.png" status-breakpoint.png
            set_registers "$saved"
            monitor "delete all"
            monitor continue
            capture debugger "$work/going.png"
            strip "$work/going.png" "$work/going-strip.png"
            same_picture "debugger: going on" "$work/going-strip.png" "$work/plain-strip.png"
            exec 5>&-
        else
            fail "debugger: no monitor on port $port"
            cat "$work/debugger.log"
        fi
        quit debugger
    fi
fi

# notice
if wanted notice; then
    printf 'MenuOpened = true\n' > "$work/notice.cfg"
    if start notice; then
        press F1 Right Right d  # Tools > Debugger
        capture notice "$work/notice.png"
        keep "$work/notice.png" window-debugger-notice.png
        same_picture "notice: the box" "$work/notice.png" "$golden/window-debugger-notice.png"
        press Return
        quit notice
    fi
fi

# terminal
if wanted terminal; then
    printf 'MenuOpened = true\n' > "$work/terminal.cfg"
    mkfifo "$work/terminal.in"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work/data" \
        script -qfe -c "'$ombrix' --rom-path '$roms' --config '$work/terminal.cfg' 2> '$work/terminal.log'" \
        "$work/terminal.out" < "$work/terminal.in" > /dev/null 2>&1 &
    pid=$!
    exec 6> "$work/terminal.in"
    if await_window terminal; then
        press F1 Right Right d  # Tools > Debugger
        sleep 1
        grep -q '(ombrix)' "$work/terminal.out" || fail "terminal: the monitor gave no prompt"
        printf 'regs\n' >&6
        sleep 0.5
        saved=$(tr -d '\r' < "$work/terminal.out" | registers_of)
        [ -n "$saved" ] || fail "terminal: regs gave no registers"
        IFS=';' read -r -a sets <<< "$FIXED"
        for r in "${sets[@]}"; do printf 'set %s\n' "$r" >&6; done
        capture terminal "$work/terminal.png"
        check_strip "terminal: stopped" "$work/terminal.png" status-stopped.png
        grep -q 'PC=1234 A=12 X=34 Y=56 S=FD' "$work/terminal.out" || fail "terminal: the monitor did not set the registers"
        IFS=';' read -r -a sets <<< "$saved"
        for r in "${sets[@]}"; do printf 'set %s\n' "$r" >&6; done
        printf 'c\n' >&6
        sleep 3  # the menu's message over the bottom of the picture goes
        capture terminal "$work/terminal-going.png"
        strip "$work/terminal-going.png" "$work/terminal-going-strip.png"
        same_picture "terminal: going on" "$work/terminal-going-strip.png" "$work/plain-strip.png"
        quit terminal
    fi
    exec 6>&-
    keep "$work/terminal.out" terminal.out
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed; pictures in $output"; exit 1; }
echo "all status line checks passed"
