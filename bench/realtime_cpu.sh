#!/bin/sh
# The processor time of a run at real time without a window: ombrix
# headless with --realtime (SDL's dummy video and audio drivers, 50 frames a
# second), measured for a number of seconds after its start-up, on the free
# ROM's start-up screen and, when Acorn's ROM images are here, on the real
# operating system idle at BASIC's prompt. What the emulation itself costs
# while a window shows the machine at rest, without the X server's share
# (bench/window_cpu.sh measures a real window).
#
#   realtime_cpu.sh [-s SECONDS] [-w WARM-UP] [-a ACORN-ROM-DIR] OMBRIX...
#
# The figures are the program's processor time (user + system, every
# thread) as a percentage of one core, from /proc/PID/stat (clock ticks)
# and from the threads' schedstat (nanoseconds, steadier on short runs).
# ACORN-ROM-DIR defaults to OMBRIX_REAL_ROMS, else ../shared/roms/acorn
# beside the project.
set -u
seconds=20 warmup=3 acorn=${OMBRIX_REAL_ROMS:-$(dirname "$0")/../../shared/roms/acorn}
while getopts s:w:a: option; do
    case $option in
    s) seconds=$OPTARG ;;
    w) warmup=$OPTARG ;;
    a) acorn=$OPTARG ;;
    *) echo "usage: $0 [-s SECONDS] [-w WARM-UP] [-a ACORN-ROM-DIR] OMBRIX..." >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || { echo "usage: $0 [-s SECONDS] [-w WARM-UP] [-a ACORN-ROM-DIR] OMBRIX..." >&2; exit 2; }

work=$(mktemp -d /tmp/ombrix-realtime-XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
ticks=$(getconf CLK_TCK)

stat_ticks() {
    # The command name (field 2) may hold spaces: count from after its ')'.
    sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
run_ns() {
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}
now_ns() { date +%s%N; }

# measure OMBRIX ROM-DIR LABEL: one run, one line of figures.
measure() {
    program=$1 roms=$2 label=$3
    : > "$work/ombrix.cfg"
    # Enough frames for the warm-up and the measurement, and some over.
    frames=$(( (warmup + seconds + 5) * 50 ))
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" \
        "$program" --headless --realtime --frames "$frames" --rom-path "$roms" --config "$work/ombrix.cfg" \
        > "$work/ombrix.log" 2>&1 &
    pid=$!
    sleep "$warmup"
    t0=$(now_ns) s0=$(stat_ticks "$pid") r0=$(run_ns "$pid")
    sleep "$seconds"
    t1=$(now_ns) s1=$(stat_ticks "$pid") r1=$(run_ns "$pid")
    kill "$pid"
    wait "$pid"
    awk -v t="$((t1 - t0))" -v s="$((s1 - s0))" -v r="$((r1 - r0))" -v hz="$ticks" -v label="$label" 'BEGIN {
        wall = t / 1e9
        printf "  %-30s %5.2f %% of a core (stat), %5.2f %% (schedstat)\n", label, 100 * s / hz / wall, 100 * r / t
    }'
}

echo "ombrix headless at real time: ${seconds} s after ${warmup} s of start-up"
for program in "$@"; do
    echo "$program"
    measure "$program" "$(dirname "$program")/roms" "free ROM, start-up screen"
    if [ -f "$acorn/os.rom" ] && [ -f "$acorn/basic.rom" ]; then
        measure "$program" "$acorn" "Acorn's OS at BASIC's prompt"
    else
        echo "  Acorn's OS: skipped, no ROM images in $acorn"
    fi
done
