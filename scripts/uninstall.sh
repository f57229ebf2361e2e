#!/bin/sh
# Removes what `make install` put under ROOT (DESTDIR followed by PREFIX):
#
#   uninstall.sh ROOT
#
# The list is CMakeLists.txt's install rules, file by file; folders of ours
# go when they are empty.
set -e
root=$1
[ -n "$root" ] || { echo "usage: uninstall.sh DESTDIR-AND-PREFIX"; exit 2; }
for file in \
    bin/ombrix \
    share/doc/ombrix/Readme.txt share/doc/ombrix/technotes.html share/doc/ombrix/LICENSE \
    share/man/man6/ombrix.6 \
    share/applications/org.ombrix.Ombrix.desktop \
    share/icons/hicolor/scalable/apps/org.ombrix.Ombrix.svg \
    share/icons/hicolor/128x128/apps/org.ombrix.Ombrix.png \
    share/metainfo/org.ombrix.Ombrix.metainfo.xml \
    share/mime/packages/org.ombrix.Ombrix.xml; do
    rm -f "$root/$file"
done
rm -f "$root"/share/ombrix/roms/*.rom
# The libretro core and its information, in either of its folders.
for folder in lib/x86_64-linux-gnu/libretro lib/libretro; do
    rm -f "$root/$folder/ombrix_libretro.so" "$root/$folder/ombrix_libretro.info"
    rmdir "$root/$folder" 2>/dev/null || true
done
for folder in share/ombrix/roms share/ombrix share/doc/ombrix; do
    rmdir "$root/$folder" 2>/dev/null || true
done
# Uninstalled for real (no DESTDIR): tell the desktop's databases.
if [ -z "${DESTDIR:-}" ]; then
    if command -v update-mime-database >/dev/null 2>&1 && [ -d "$root/share/mime" ]; then
        update-mime-database "$root/share/mime" || true
    fi
    if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$root/share/applications" ]; then
        update-desktop-database "$root/share/applications" || true
    fi
fi
