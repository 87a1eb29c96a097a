#!/usr/bin/env bash
# Builds the Debian package, checks its desktop files, installs it and starts the installed program as
# a user who is not root, under Xvfb: the live picture must move on the screen, and nothing may be
# written outside the user's prefix (the installed files stay as the package left them). The package
# is removed again at the end. Needs root (apt-get, a user of its own). Run by CI from .ci/run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${VISTREL_DEB_BUILD_DIR:-build-deb}
JOBS=${VISTREL_JOBS:-$(nproc)}
USER_NAME=${VISTREL_CHECK_USER:-vistrelcheck}
OUT=$(mktemp -d)
chmod 755 "$OUT"

fail() { echo "deb-check: FAILED: $*" >&2; exit 1; }

# A build folder that already exists is packaged as it is configured.
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_TESTS=OFF -DVISTREL_BENCH=OFF >/dev/null
fi
# The program's target brings the helper programs, libraries and resources; the driver library is its own.
cmake --build "$BUILD" -j "$JOBS" --target vistrel zovacap
desktop-file-validate packaging/org.vistrel.Vistrel.desktop
appstreamcli validate --no-net packaging/org.vistrel.Vistrel.metainfo.xml
(cd "$BUILD" && rm -f ./*.deb && cpack -G DEB >/dev/null)
DEB=$(ls "$BUILD"/vistrel_*.deb)
echo "deb-check: built $DEB"
dpkg-deb -f "$DEB" Depends | tee "$OUT/depends"
grep -q libqt6widgets6 "$OUT/depends" || fail "the package does not depend on Qt's widgets library"
dpkg-deb -c "$DEB" | awk '{print $6}' > "$OUT/contents"
for f in ./usr/bin/vistrel ./usr/bin/vistrelctl ./usr/lib/vistrel/vistrel ./usr/lib/vistrel/Info/JInfo.txt \
         ./usr/lib/vistrel/help/help.htm ./usr/share/applications/org.vistrel.Vistrel.desktop \
         ./usr/share/icons/hicolor/scalable/apps/org.vistrel.Vistrel.svg \
         ./usr/share/metainfo/org.vistrel.Vistrel.metainfo.xml ./usr/share/man/man1/vistrel.1; do
    grep -qx -- "$f" "$OUT/contents" || grep -q -- "^$f" "$OUT/contents" || fail "$f is not in the package"
done

cleanup() {
    set +e
    [ -n "${XPID:-}" ] && kill "$XPID" 2>/dev/null
    dpkg -P vistrel >/dev/null 2>&1
    userdel -r "$USER_NAME" >/dev/null 2>&1
    rm -rf "$OUT"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$(realpath "$DEB")" >/dev/null
id "$USER_NAME" >/dev/null 2>&1 || useradd -m -s /bin/bash "$USER_NAME"
HOME_DIR=$(getent passwd "$USER_NAME" | cut -d: -f6)
UID_N=$(id -u "$USER_NAME")
RUNTIME=/tmp/vistrel-check-runtime-$UID_N
rm -rf "$RUNTIME" && install -d -m 700 -o "$USER_NAME" "$RUNTIME"
touch "$OUT/marker"
sleep 1

# The user's session: its own X server, the installed program from PATH, two screenshots a second
# apart, then the exit command of the remote control.
cat > "$OUT/session.sh" <<'SESSION'
#!/usr/bin/env bash
set -u
cd "$HOME"
out=$1
vistrel > "$out/vistrel.log" 2>&1 &
pid=$!
for _ in $(seq 1 60); do
    xdotool search --name '^Vistrel$' >/dev/null 2>&1 && break
    sleep 1
done
sleep 4
# The first start shows the tip dialog; Enter closes it.
if xdotool search --name 'Vistrel' >/dev/null 2>&1; then
    for w in $(xdotool search --name 'Tip of Vistrel' 2>/dev/null); do
        xdotool windowfocus --sync "$w" key --clearmodifiers Return 2>/dev/null || true
    done
fi
# Nothing is plugged into the virtual card's Composite socket, where a first start looks: plug in its
# test picture, whose frame code moves.
vistrelctl card input composite on 0
sleep 2
import -window root "$out/shot1.png"
sleep 1
import -window root "$out/shot2.png"
vistrelctl remote 38
for _ in $(seq 1 30); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "vistrel did not end after the exit command" >> "$out/vistrel.log"
    kill -9 "$pid"
    exit 3
fi
wait "$pid"
SESSION
chmod 755 "$OUT/session.sh"
chown "$USER_NAME" "$OUT"
status=0
runuser -u "$USER_NAME" -- env -i HOME="$HOME_DIR" USER="$USER_NAME" PATH=/usr/bin:/bin \
    XDG_RUNTIME_DIR="$RUNTIME" LANG=C.UTF-8 \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$OUT/session.sh" "$OUT" || status=$?
cat "$OUT/vistrel.log" >&2 || true
[ "$status" -eq 0 ] || fail "the installed program exited with status $status"

[ -f "$OUT/shot1.png" ] && [ -f "$OUT/shot2.png" ] || fail "no screenshots"
changed=$(compare -metric AE "$OUT/shot1.png" "$OUT/shot2.png" null: 2>&1 || true)
echo "deb-check: $changed pixels changed between the two screenshots"
[ "${changed%%.*}" -gt 2000 ] 2>/dev/null || fail "the live picture does not move ($changed pixels changed)"
if [ -n "${VISTREL_DEB_SHOTS:-}" ]; then cp "$OUT"/shot*.png "$VISTREL_DEB_SHOTS"/; fi

# Nothing written beside the program, and in the user's home only the prefix.
dpkg --verify vistrel || fail "installed files were changed"
[ -z "$(find /usr/lib/vistrel -newer "$OUT/marker" -print -quit)" ] || fail "the program wrote into /usr/lib/vistrel"
[ -f "$HOME_DIR/.local/share/vistrel/app/VISTREL.cfg" ] || fail "the channel list was not saved in the prefix"
stray=$(cd "$HOME_DIR" && find . -newer "$OUT/marker" -type f \
    -not -path './.local/share/vistrel/*' -not -path './.cache/*' -print)
[ -z "$stray" ] || fail "files written outside the prefix: $stray"
echo "deb-check: the installed package works for a user who is not root"
