#!/usr/bin/env bash
# Our ZOV2 coder and decoder against ffmpeg on the same pictures, single thread, as a user would run them.
#
#   bench/codec_vs_ffmpeg.sh [BUILD_DIR] [card|natural] [FRAMES] [WIDTHxHEIGHT]
#
# Makes FRAMES test pictures (default 300 natural-looking pictures of 704x576; "card" for the virtual card's
# frames), then times (CPU seconds, user + system, best of three interleaved runs of the whole program):
#   ours   vistrelctl zov2-encode --preset 9 / --preset 5, zov2-decode
#   ffmpeg MJPEG -q:v 3 (encode and decode) and MPEG-1 intra only (-g 1 -q:v 4), both -threads 1,
#          reading the same UYVY frames
# and prints frames per second, the ratios of ours to each, and the PSNR of every coder's result against
# the source pictures. ffmpeg is an outside reader here only; scripts/install-deps.sh installs it.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
KIND=${2:-natural}
N=${3:-300}
SIZE=${4:-704x576}
W=${SIZE%x*}
H=${SIZE#*x}
CTL="$BUILD/app/vistrelctl"
if [ ! -x "$CTL" ]; then
    cmake --build "$BUILD" --target vistrelctl -j2 >/dev/null
fi
command -v ffmpeg >/dev/null || { echo "ffmpeg is missing (scripts/install-deps.sh)" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
SRC="$TMP/src.uyvy"
EXTRA=()
[ "$KIND" = natural ] && EXTRA=(--natural)
"$CTL" zov2-testframes --width "$W" --height "$H" --frames "$N" "${EXTRA[@]}" "$SRC"
RAW=(-f rawvideo -pix_fmt uyvy422 -s "${W}x${H}")
FF=(ffmpeg -hide_banner -loglevel error -y -threads 1)

# CPU seconds of one run of a command.
cpu() { { TIMEFORMAT='%3U %3S'; time "$@" >/dev/null 2>&1; } 2>&1 | awk '{print $1 + $2}'; }
min() { awk -v a="$1" -v b="$2" 'BEGIN{print (b == "" || a < b) ? a : b}'; }
psnr() { # decoded.uyvy -> "y=.. avg=.."
    ffmpeg -hide_banner -nostats "${RAW[@]}" -i "$1" "${RAW[@]}" -i "$SRC" -lavfi psnr -f null - 2>&1 |
        sed -n 's/.*PSNR y:\([0-9.inf]*\) u:[0-9.inf]* v:[0-9.inf]* average:\([0-9.inf]*\).*/y=\1 avg=\2/p' | tail -1
}
fps() { awk -v n="$N" -v t="$1" 'BEGIN{printf "%.1f", n / t}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", b / a}'; }

# The machine may be shared: the runs are interleaved and the best of three of each is kept, so that a
# burst of load hits all of them alike.
t_z9="" t_z5="" t_zd="" t_mj="" t_m1="" t_mjd=""
for _ in 1 2 3; do
    t_z9=$(min "$(cpu "$CTL" zov2-encode --width "$W" --height "$H" --preset 9 --frames "$N" "$SRC" "$TMP/z9.bin")" "$t_z9")
    t_mj=$(min "$(cpu "${FF[@]}" "${RAW[@]}" -i "$SRC" -threads 1 -c:v mjpeg -q:v 3 "$TMP/mj.avi")" "$t_mj")
    t_z5=$(min "$(cpu "$CTL" zov2-encode --width "$W" --height "$H" --preset 5 --frames "$N" "$SRC" "$TMP/z5.bin")" "$t_z5")
    t_m1=$(min "$(cpu "${FF[@]}" "${RAW[@]}" -i "$SRC" -threads 1 -c:v mpeg1video -g 1 -q:v 4 "$TMP/m1.mpg")" "$t_m1")
    t_zd=$(min "$(cpu "$CTL" zov2-decode --width "$W" --height "$H" --q 24 --frames "$N" "$TMP/z9.bin" /dev/null)" "$t_zd")
    t_mjd=$(min "$(cpu "${FF[@]}" -i "$TMP/mj.avi" -f null -)" "$t_mjd")
done
"$CTL" zov2-decode --width "$W" --height "$H" --q 24 --frames "$N" "$TMP/z9.bin" "$TMP/z9.uyvy"
"$CTL" zov2-decode --width "$W" --height "$H" --q 10 --frames "$N" "$TMP/z5.bin" "$TMP/z5.uyvy"

"${FF[@]}" -i "$TMP/mj.avi" -f rawvideo -pix_fmt uyvy422 "$TMP/mj.uyvy"
"${FF[@]}" -i "$TMP/m1.mpg" -f rawvideo -pix_fmt uyvy422 "$TMP/m1.uyvy"

size() { stat -c %s "$1"; }
echo "pictures: $N x ${W}x${H} ($KIND), single thread, CPU time"
printf '%-32s %9s %12s  %s\n' "" "frames/s" "bytes/frame" "PSNR (dB)"
printf '%-32s %9s %12s  %s\n' "ZOV2 preset 9 encode" "$(fps "$t_z9")" "$(( $(size "$TMP/z9.bin") / N ))" "$(psnr "$TMP/z9.uyvy")"
printf '%-32s %9s %12s  %s\n' "ZOV2 preset 5 encode" "$(fps "$t_z5")" "$(( $(size "$TMP/z5.bin") / N ))" "$(psnr "$TMP/z5.uyvy")"
printf '%-32s %9s %12s  %s\n' "ffmpeg MJPEG -q:v 3 encode" "$(fps "$t_mj")" "$(( $(size "$TMP/mj.avi") / N ))" "$(psnr "$TMP/mj.uyvy")"
printf '%-32s %9s %12s  %s\n' "ffmpeg MPEG-1 -g 1 -q:v 4 encode" "$(fps "$t_m1")" "$(( $(size "$TMP/m1.mpg") / N ))" "$(psnr "$TMP/m1.uyvy")"
printf '%-32s %9s\n' "ZOV2 decode (preset 9)" "$(fps "$t_zd")"
printf '%-32s %9s\n' "ffmpeg MJPEG decode" "$(fps "$t_mjd")"
echo "ratios (goal): encode vs MJPEG $(ratio "$t_z9" "$t_mj") (>= 6), vs MPEG-1 intra $(ratio "$t_z9" "$t_m1") (>= 1.5), decode vs MJPEG $(ratio "$t_zd" "$t_mjd") (>= 4)"
