#!/bin/sh
# `make install DESTDIR=... PREFIX=/usr` and `make uninstall` as a packager
# runs them, on the build's own install rules:
#
#   staged_install.sh BUILD-DIR SOURCE-DIR
#
# Checks that every file lands in place, that the desktop entry, the
# AppStream data and the file types pass their validators, that the manual
# page names every option --help names, that the installed program runs
# from its installed path on the ROMs installed with it (the same picture as
# the build's program on the build's ROMs), and that uninstalling leaves
# nothing behind. Exit status 77 (skipped) without the validators.
set -u
build=$1 source=$2

for tool in desktop-file-validate appstreamcli update-mime-database; do
    if ! command -v $tool >/dev/null 2>&1; then
        echo "$tool is not installed: skipped"
        exit 77
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

stage=$work/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install failed"; }
usr=$stage/usr

expected="bin/ombrix share/ombrix/roms/os.rom share/ombrix/roms/basic.rom
share/doc/ombrix/LICENSE share/man/man6/ombrix.6
share/applications/org.ombrix.Ombrix.desktop
share/icons/hicolor/scalable/apps/org.ombrix.Ombrix.svg
share/icons/hicolor/128x128/apps/org.ombrix.Ombrix.png
share/metainfo/org.ombrix.Ombrix.metainfo.xml
share/mime/packages/org.ombrix.Ombrix.xml"
for doc in Readme.txt technotes.html; do
    [ -f "$source/docs/$doc" ] && expected="$expected share/doc/ombrix/$doc"
done
# The libretro core, when the build has it, where Debian's RetroArch reads.
[ -f "$build/ombrix_libretro.so" ] &&
    expected="$expected lib/x86_64-linux-gnu/libretro/ombrix_libretro.so lib/x86_64-linux-gnu/libretro/ombrix_libretro.info"
for file in $expected; do
    [ -f "$usr/$file" ] || fail "$file was not installed"
done
[ -x "$usr/bin/ombrix" ] || fail "the program is not executable"

desktop-file-validate "$usr/share/applications/org.ombrix.Ombrix.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$usr/share/metainfo/org.ombrix.Ombrix.metainfo.xml" > "$work/appstream.log" 2>&1 ||
    { cat "$work/appstream.log"; fail "appstreamcli validate"; }

# The file types compile, and each extension finds its type.
update-mime-database "$usr/share/mime" > "$work/mime.log" 2>&1 || { cat "$work/mime.log"; fail "update-mime-database"; }
for pattern in uef csw ssd dsd adf adl; do
    grep -q ":application/x-[a-z-]*:\*\.$pattern$" "$usr/share/mime/globs2" || fail "no file type for *.$pattern"
done
for type in $(sed -n 's/^MimeType=//p' "$usr/share/applications/org.ombrix.Ombrix.desktop" | tr ';' ' '); do
    grep -q "type=\"$type\"" "$usr/share/mime/packages/org.ombrix.Ombrix.xml" || fail "the desktop entry names $type, which is not defined"
done

# Every option of --help is in the manual page.
for option in $("$usr/bin/ombrix" --help | sed -n 's/^  \(-[a-z-]*\).*/\1/p'); do
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    grep -q "fB$escaped" "$usr/share/man/man6/ombrix.6" || fail "the manual page lacks $option"
done

# The installed program, with no ROMs of the user's, on its installed ROMs.
run() {
    env HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config" \
        "$1" --headless --frames 120 --config "$work/none.cfg" --screenshot "$2" > "$work/run.log" 2>&1
}
mkdir -p "$work/home"
run "$usr/bin/ombrix" "$work/installed.png" || { cat "$work/run.log"; fail "the installed program did not run"; }
run "$build/ombrix" "$work/built.png" || fail "the build's program did not run"
cmp -s "$work/installed.png" "$work/built.png" || fail "the installed program's picture differs from the build's"

# Uninstall: nothing of ours is left.
DESTDIR=$stage sh "$source/scripts/uninstall.sh" "$usr" || fail "uninstall.sh failed"
rm -rf "$usr/share/mime"  # the databases update-mime-database made above
left=$(find "$stage" -type f)
[ -z "$left" ] || fail "left after uninstalling: $left"

[ "$failures" = 0 ] && echo "all install checks passed"
[ "$failures" = 0 ]
