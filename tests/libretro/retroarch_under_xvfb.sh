#!/bin/sh
# Debian's RetroArch, under Xvfb, loads the libretro core and a test tape with
# a configuration of this test's own (its folders, no audio, rewind on): the
# rewind key held for a second rewinds without error and takes the machine
# back (the last picture is not that of the same run without it), and the
# screenshot taken at the end shows the program's picture. Then an .m3u playlist of two
# discs: RetroArch's disc control (through its command interface) ejects the
# first, chooses the second and closes the tray, and the next start begins
# with the disc it had in last.
#   retroarch_under_xvfb.sh CORE ROM_FOLDER TAPE_MAKER
set -u
core=$1 roms=$2 maker=$3
. "$(dirname "$0")/../support/xvfb.sh"
need Xvfb xdotool retroarch convert compare
# A sanitizer build's core cannot be loaded into a program built without.
if ldd "$core" | grep -q 'libasan\|libtsan'; then
    echo "the core is a sanitizer build: skipped"
    exit 77
fi
start_xvfb 1024x768x24

mkdir -p "$work/home" "$work/system" "$work/states" "$work/shots" "$work/cores"
ln -s "$roms" "$work/system/ombrix"
# RetroArch finds a core's information (save states, so rewind) beside the
# cores it lists.
cp "$core" "$work/cores/"
cp "$(dirname "$0")/../../data/ombrix_libretro.info" "$work/cores/"
"$maker" "$work/hello.uef" || { echo "the tape could not be made"; exit 1; }
cat > "$work/retroarch.cfg" <<CFG
system_directory = "$work/system"
savestate_directory = "$work/states"
savefile_directory = "$work/states"
screenshot_directory = "$work/shots"
libretro_directory = "$work/cores"
libretro_info_path = "$work/cores"
core_options_path = "$work/options.cfg"
audio_enable = "false"
audio_driver = "null"
video_driver = "gl"
input_driver = "x"
menu_driver = "rgui"
rewind_enable = "true"
rewind_granularity = "1"
input_rewind = "r"
pause_nonactive = "false"
vrr_runloop_enable = "true"
config_save_on_exit = "false"
CFG
printf 'ombrix_fast_tape = "off"\n' > "$work/options.cfg"

# run_tape LOG SHOT REWIND: 500 frames of the tape, the last one's screenshot
# in SHOT; with REWIND (yes) the rewind key held for a second on the way.
run_tape() {
    HOME=$work/home XDG_CONFIG_HOME=$work/home retroarch -v -c "$work/retroarch.cfg" \
        -L "$work/cores/$(basename "$core")" "$work/hello.uef" \
        --max-frames=500 --max-frames-ss --max-frames-ss-path="$2" > "$1" 2>&1 &
    pid=$!
    window=
    for i in $(seq 100); do
        window=$(xdotool search --class retroarch 2>/dev/null | head -n 1)
        [ -n "$window" ] && break
        sleep 0.1
    done
    if [ -z "$window" ]; then
        fail "RetroArch opened no window"
    else
        sleep 3
        if [ "$3" = yes ]; then
            xdotool keydown --window "$window" r
            sleep 1
            xdotool keyup --window "$window" r
        fi
    fi
    finish retroarch 30
    [ "$status" = 0 ] || fail "RetroArch ended with status $status"
}
run_tape "$work/retroarch.log" "$work/shots/end.png" yes
log=$work/retroarch.log
grep -q 'Initializing rewind buffer' "$log" || fail "RetroArch set up no rewind buffer"
grep -i 'rewind' "$log" | grep -iE 'unavailable|fail|error' && fail "rewind reported a fault"
grep -iE 'error.*(core|libretro|ombrix)|failed to load' "$log" && fail "the core reported an error"
if [ ! -s "$work/shots/end.png" ]; then
    fail "no screenshot"
else
    colours=$(convert "$work/shots/end.png" -format %k info:)
    [ "$colours" -gt 4 ] || fail "the screenshot holds $colours colours, not the program's picture"
    # The free ROM's start-up page: its blue lower half and its title's red.
    lower=$(convert "$work/shots/end.png" -gravity south -crop 100%x20%+0+0 -resize 1x1! -format '%[pixel:p{0,0}]' info:)
    case "$lower" in *"0,0,255"*|*"(0,0,25"*|blue) ;; *) fail "the lower part of the screenshot is $lower, not the start-up page's blue";; esac
fi
# The same 500 frames without the rewind key: the core runs the same frames
# every time, so a picture that differs is the machine taken back.
run_tape "$work/unrewound.log" "$work/shots/unrewound.png" no
if [ -s "$work/shots/unrewound.png" ] && [ -s "$work/shots/end.png" ]; then
    differing=$(compare -metric AE "$work/shots/end.png" "$work/shots/unrewound.png" null: 2>&1)
    [ "$differing" != 0 ] || fail "the rewound run ended on the unrewound run's picture: nothing ran backwards"
else
    fail "no screenshot of the unrewound run"
fi
[ $failures = 0 ] || { cat "$log" | tail -40; exit 1; }

# The discs: blank DFS images, enough for the disc control.
head -c 204800 /dev/zero > "$work/one.ssd"
head -c 204800 /dev/zero > "$work/two.ssd"
printf '# two discs\none.ssd\ntwo.ssd\n' > "$work/set.m3u"
# A port of this run's own for the command interface, on the loopback only.
port=$((20000 + $$ % 20000))
cat >> "$work/retroarch.cfg" <<CFG
network_cmd_enable = "true"
network_cmd_port = "$port"
CFG
# run_playlist LOG FRAMES [COMMAND...]: RetroArch on the playlist, sent
# each COMMAND half a second apart once its window is up.
run_playlist() {
    out=$1 frames=$2
    shift 2
    HOME=$work/home XDG_CONFIG_HOME=$work/home retroarch -v -c "$work/retroarch.cfg" \
        -L "$work/cores/$(basename "$core")" "$work/set.m3u" --max-frames="$frames" > "$out" 2>&1 &
    pid=$!
    for i in $(seq 100); do
        xdotool search --class retroarch >/dev/null 2>&1 && break
        sleep 0.1
    done
    sleep 2
    for command in "$@"; do
        HOME=$work/home retroarch --command "$command;127.0.0.1;$port" > /dev/null 2>&1
        sleep 0.5
    done
    finish retroarch 30
    [ "$status" = 0 ] || fail "RetroArch ended with status $status on the playlist"
}
run_playlist "$work/discs.log" 600 DISK_EJECT_TOGGLE DISK_NEXT DISK_EJECT_TOGGLE
grep -q 'Setting disc in tray: 1/2 - one.ssd (drive 1)' "$work/discs.log" || fail "the playlist's first disc did not go in"
grep -q 'Setting disc in tray: 2/2 - two.ssd' "$work/discs.log" || fail "the second disc could not be chosen"
grep -q 'Closed virtual disc tray' "$work/discs.log" || fail "the tray did not close on the second disc"
run_playlist "$work/again.log" 100
grep -q 'Setting disc in tray: 2/2 - two.ssd (drive 1)' "$work/again.log" ||
    fail "the next start did not begin with the disc in last"
grep -E '\[Disc\].*(Failed|fail|error)' "$work/discs.log" "$work/again.log" && fail "the disc control reported a fault"
[ $failures = 0 ] || { tail -30 "$work/discs.log" "$work/again.log"; exit 1; }
echo "RetroArch ran the core, rewound for a second and took the program's picture; its disc control swapped discs"
