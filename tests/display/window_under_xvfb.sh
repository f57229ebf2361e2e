#!/bin/sh
# Runs the display tests that need a real X server (DisplayWindow.*) under
# Xvfb, with a 24-bit screen so that the window is a 32-bit surface.
# Exit status 77 (skipped) when xvfb-run is not installed.
tests="$1"
if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb-run is not installed: skipped"
    exit 77
fi
exec env -u SDL_VIDEODRIVER OMBRIX_WINDOW_TESTS=1 SDL_AUDIODRIVER=dummy \
    xvfb-run -a -s "-screen 0 1024x768x24" "$tests" --gtest_filter='DisplayWindow*'
