#!/usr/bin/env bash
# Sets up, builds and starts Vistrel on the virtual card. Extra arguments go to the program.
# With no display ($DISPLAY and $WAYLAND_DISPLAY unset) it runs on a virtual Xvfb screen when Xvfb is installed and
# says how to look at that screen; else on Qt's offscreen platform (nothing visible; useful for a smoke run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${VISTREL_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVISTREL_TESTS=OFF -DVISTREL_BENCH=OFF >/dev/null
# The program's target brings the helper programs it starts (index builder, schedule agent, DMA help) and
# vistrelctl along, so every button and the remote commands work.
cmake --build "$BUILD" --target vistrel
APP="$BUILD/app/vistrel"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$APP" "$@"
fi
if ! command -v Xvfb >/dev/null 2>&1 || [ -n "${VISTREL_OFFSCREEN:-}" ]; then
    echo "No display found: running with -platform offscreen, nothing is shown (set DISPLAY to see the windows)."
    exec "$APP" -platform offscreen "$@"
fi

# A free display number: no lock file and no socket of a running X server.
N=99
while [ -e "/tmp/.X$N-lock" ] || [ -e "/tmp/.X11-unix/X$N" ]; do N=$((N + 1)); done
Xvfb ":$N" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
VNC=""
cleanup() {
    [ -n "$VNC" ] && kill "$VNC" 2>/dev/null
    kill "$XVFB" 2>/dev/null
}
trap cleanup EXIT INT TERM
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$N" ] && break; sleep 0.1; done
export DISPLAY=":$N"
echo "No display found: Vistrel runs on the virtual screen $DISPLAY (Xvfb, 1280x1024)."
if command -v x11vnc >/dev/null 2>&1; then
    PORT=$((5900 + N))
    x11vnc -display "$DISPLAY" -localhost -forever -shared -quiet -rfbport "$PORT" >/dev/null 2>&1 &
    VNC=$!
    echo "  Watch and use it with a VNC viewer on localhost:$PORT (over ssh: ssh -L $PORT:localhost:$PORT this-host)."
else
    echo "  To watch and use it live, install x11vnc (apt-get install x11vnc) and run it again."
fi
command -v import >/dev/null 2>&1 && echo "  A picture of the screen: DISPLAY=$DISPLAY import -window root shot.png"
echo "  Remote control from another shell: $BUILD/app/vistrelctl remote N (23 record, 24 time shift, 22 play, 26 stop)"
"$APP" "$@"
