#!/bin/sh
# The processor time a windowed run at real time costs: ombrix in a real
# window on an Xvfb server of its own, on the free ROM's start-up screen,
# measured for a number of seconds after the start-up (the three seconds
# the window tests wait for the start-up screen, and WARM-UP more).
#
#   window_cpu.sh [-s SECONDS] [-w WARM-UP] [-r ROM-DIR] OMBRIX...
#
# Each program given is measured in turn, once with SDL's dummy audio driver
# (a sound thread that asks for samples at the device's pace), once with no
# audio device at all, and once with the menu open (F1: the emulation is
# paused), so builds can be compared side by side. The
# figures are the program's processor time (user + system, every thread) as
# a percentage of one core, from /proc/PID/stat (clock ticks) and from the
# threads' schedstat (nanoseconds, steadier on short runs), and the X
# server's share over the same time. Below each line, each thread's share and
# wake-ups. ROM-DIR defaults to the roms folder
# beside each program (where the build puts the free ROMs).
set -u
seconds=20 warmup=2 romdir=
while getopts s:w:r: option; do
    case $option in
    s) seconds=$OPTARG ;;
    w) warmup=$OPTARG ;;
    r) romdir=$OPTARG ;;
    *) echo "usage: $0 [-s SECONDS] [-w WARM-UP] [-r ROM-DIR] OMBRIX..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s SECONDS] [-w WARM-UP] [-r ROM-DIR] OMBRIX..." >&2; exit 2; }

. "$(dirname "$0")/../tests/support/xvfb.sh"
need Xvfb xdotool
start_xvfb 1024x768x24
ticks=$(getconf CLK_TCK)

# stat_ticks PID: utime + stime of the whole process (live and ended threads).
stat_ticks() {
    # The command name (field 2) may hold spaces: count from after its ')'.
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# run_ns PID: nanoseconds on a processor, summed over the live threads.
run_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

now_ns() { date +%s%N; }

# thread_ns PID: one line a live thread: its id, nanoseconds on a processor
# and times it was put on one (schedstat), sorted for join.
thread_ns() {
    for task in /proc/"$1"/task/*; do
        echo "${task##*/} $(cat "$task/schedstat" 2>/dev/null)"
    done | sort
}

# measure OMBRIX AUDIO-DRIVER [menu]: one run, one line of figures.
measure() {
    program=$1 audio=$2 menu=${3:-}
    roms=${romdir:-$(dirname "$program")/roms}
    : > "$work/ombrix.cfg"
    env -u SDL_VIDEODRIVER SDL_AUDIODRIVER="$audio" HOME="$work" XDG_CONFIG_HOME="$work" \
        XDG_DATA_HOME="$work" "$program" --rom-path "$roms" --config "$work/ombrix.cfg" \
        > "$work/ombrix.log" 2>&1 &
    pid=$!
    await_window ombrix || return 1
    sleep "$warmup"
    if [ -n "$menu" ]; then
        xdotool keydown F1; sleep 0.2; xdotool keyup F1
        sleep 1
    fi
    thread_ns "$pid" > "$work/threads0"
    t0=$(now_ns) s0=$(stat_ticks "$pid") r0=$(run_ns "$pid") x0=$(stat_ticks "$xvfb_pid")
    sleep "$seconds"
    t1=$(now_ns) s1=$(stat_ticks "$pid") r1=$(run_ns "$pid") x1=$(stat_ticks "$xvfb_pid")
    thread_ns "$pid" > "$work/threads1"
    threads=$(ls "/proc/$pid/task" | wc -l)
    kill "$pid"
    wait "$pid"
    awk -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v r="$((r1 - r0))" -v x="$((x1 - x0))" -v hz="$ticks" \
        -v audio="$audio${menu:+, menu open}" -v threads="$threads" 'BEGIN {
        wall = t / 1e9
        printf "  audio %-16s %d threads: %5.2f %% of a core (stat), %5.2f %% (schedstat); X server %5.2f %%\n",
            audio, threads, 100 * s / hz / wall, 100 * r / t, 100 * x / hz / wall
    }'
    # Each thread that lived through the whole measurement (the first is
    # the main thread): its share and how often it woke.
    join "$work/threads0" "$work/threads1" | awk -v t="$((t1 - t0))" -v main="$pid" '{
        printf "    thread %-8s %-5s %6.3f %% of a core, %6.1f wake-ups a second\n",
            $1, ($1 == main ? "main" : ""), 100 * ($5 - $2) / t, ($7 - $4) / (t / 1e9)
    }'
}

echo "ombrix windowed at real time on ${romdir:-the free ROM}: ${seconds} s after $((warmup + 3)) s of start-up"
for program in "$@"; do
    echo "$program"
    measure "$program" dummy
    measure "$program" none
    measure "$program" dummy menu
done
