# Sourced by the tests that run the program in a real window under Xvfb
# (tests/app/*_under_xvfb.sh, tests/ui/*_under_xvfb.sh): their own X server,
# failure counting, picture comparison, waiting for the window and for the
# program to end.

# need TOOL...: exit status 77 (skipped) unless every tool is installed.
need() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "$tool is not installed: skipped"
            exit 77
        fi
    done
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# same_picture NAME A B: A and B have the same pixels.
same_picture() {
    differing=$(compare -metric AE "$2" "$3" null: 2>&1)
    [ "$differing" = "0" ] || fail "$1: $differing pixels differ from $(basename "$3")"
}
# keep FILE NAME: a copy of FILE as NAME in the test's $output folder.
keep() { mkdir -p "$output" && cp "$1" "$output/$2"; }

# start_xvfb SCREEN: a scratch folder $work, removed at exit, and an X server
# of our own with a screen of SCREEN (e.g. 1024x768x24) on a display number
# it chooses itself (-displayfd), so that runs side by side (other tests,
# other users) never share one. Exports DISPLAY.
start_xvfb() {
    work=$(mktemp -d)
    xvfb_pid=
    trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid"; rm -rf "$work"' EXIT
    Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for i in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
    unset XAUTHORITY
}

# find_window: waits up to ten seconds for the program's window and sets
# window (empty, and fails, when none came).
find_window() {
    window=
    for i in $(seq 100); do
        window=$(xdotool search --name '^Ombrix( - .*)?$' 2>/dev/null | head -n 1)
        [ -n "$window" ] && return 0
        sleep 0.1
    done
    return 1
}

# await_window NAME: after the program has been started in the background
# (pid), waits up to ten seconds for its window and sets window. Without a
# window it fails NAME, ends the program, shows its log $work/NAME.log and
# returns 1. Found, it waits three seconds more for the start-up screen and
# its chime (keys typed before the ROM reads the keyboard would be lost) and
# gives the window the focus.
await_window() {
    if ! find_window; then
        fail "$1: no window"
        xwininfo -root -tree 2>&1 | grep '"'
        kill "$pid"
        wait "$pid"
        cat "$work/$1.log"
        return 1
    fi
    sleep 3
    xdotool windowfocus --sync "$window" 2>/dev/null
    return 0
}

running() { [ -n "$(ps -o stat= -p "$pid" | grep -v Z)" ]; }

# finish NAME [SECONDS]: waits for the program to end (default 10 s) and sets
# status to its exit status (124 when it had to be killed). It runs in this
# shell, not in a $(...) subshell, which could not reap the program.
finish() {
    for i in $(seq $((${2:-10} * 10))); do
        running || break
        sleep 0.1
    done
    if running; then
        echo "$1: still running, killed"
        kill "$pid"
        wait "$pid"
        status=124
        return
    fi
    wait "$pid"
    status=$?
}

# press KEY...: each key held for a fifth of a second, as a hand holds it.
press() {
    for key in "$@"; do
        xdotool keydown "$key"
        sleep 0.2
        xdotool keyup "$key"
        sleep 0.15
    done
}

# quit NAME: Alt+F4; the program must end with status 0.
quit() {
    xdotool keydown alt; sleep 0.1; press F4; xdotool keyup alt
    finish "$1"
    [ "$status" = 0 ] || fail "$1: Alt+F4 gave exit status $status"
}
