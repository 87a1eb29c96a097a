#!/usr/bin/env bash
# Sets up, builds and starts Vistrel on the virtual card. Extra arguments go to the program.
# With no display ($DISPLAY and $WAYLAND_DISPLAY unset) it runs under Xvfb when that is installed,
# else on Qt's offscreen platform (nothing visible; useful for a smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${VISTREL_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=OFF -DVISTREL_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target vistrel vistrel_resources
APP="$BUILD/app/vistrel"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    if command -v xvfb-run >/dev/null 2>&1 && [ -z "${VISTREL_OFFSCREEN:-}" ]; then
        echo "No display found: running under Xvfb (set DISPLAY to use a real one)."
        exec xvfb-run -a -s "-screen 0 1280x1024x24" "$APP" "$@"
    fi
    echo "No display found: running with -platform offscreen (set DISPLAY to see the windows)."
    exec "$APP" -platform offscreen "$@"
fi
exec "$APP" "$@"
