#!/usr/bin/env bash
# Our ZOV2 coder and decoder against ffmpeg on the same pictures, single thread, as a user would run them.
#
#   bench/codec_vs_ffmpeg.sh [BUILD_DIR] [card|natural] [FRAMES] [WIDTHxHEIGHT]
#
# Makes FRAMES test pictures (default 300 natural-looking pictures of 704x576; "card" for the virtual card's
# frames), then times (CPU seconds, user + system, best of three interleaved runs of the whole program, less
# a run of the same program over the first picture only):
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
fps() { awk -v n="$N" -v t="$1" 'BEGIN{printf "%.1f", (n - 1) / t}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", b / a}'; }

# The machine may be shared: the runs are interleaved and the best of three of each is kept, so that a
# burst of load hits all of them alike.
# Each program is timed over all N pictures and over the first one only; the difference is what the
# pictures cost, without what the program spends on starting (loading its libraries, setting up its codec),
# which for a few hundred pictures would otherwise weigh more on one side than on the other.
declare -A best
keep() { best[$1]=$(min "$2" "${best[$1]:-}"); }
timed() { # name frames command...
    local name=$1 n=$2
    shift 2
    keep "$name$n" "$(cpu "$@")"
}
for _ in 1 2 3; do
    for n in "$N" 1; do
        timed z9 "$n" "$CTL" zov2-encode --width "$W" --height "$H" --preset 9 --frames "$n" "$SRC" "$TMP/z9.$n.bin"
        timed mj "$n" "${FF[@]}" "${RAW[@]}" -i "$SRC" -threads 1 -frames:v "$n" -c:v mjpeg -q:v 3 "$TMP/mj.$n.avi"
        timed z5 "$n" "$CTL" zov2-encode --width "$W" --height "$H" --preset 5 --frames "$n" "$SRC" "$TMP/z5.$n.bin"
        timed m1 "$n" "${FF[@]}" "${RAW[@]}" -i "$SRC" -threads 1 -frames:v "$n" -c:v mpeg1video -g 1 -q:v 4 \
            "$TMP/m1.$n.mpg"
        timed zd "$n" "$CTL" zov2-decode --width "$W" --height "$H" --q 24 --frames "$n" "$TMP/z9.$N.bin" /dev/null
        timed mjd "$n" "${FF[@]}" -i "$TMP/mj.$N.avi" -frames:v "$n" -f null -
    done
done
# CPU seconds of the N - 1 pictures past the first.
for k in z9 z5 mj m1 zd mjd; do
    printf -v "t_$k" '%s' "$(awk -v a="${best[$k$N]}" -v b="${best[${k}1]}" 'BEGIN{d = a - b; print (d > 0.001 ? d : 0.001)}')"
done
mv "$TMP/z9.$N.bin" "$TMP/z9.bin"
mv "$TMP/z5.$N.bin" "$TMP/z5.bin"
mv "$TMP/mj.$N.avi" "$TMP/mj.avi"
mv "$TMP/m1.$N.mpg" "$TMP/m1.mpg"
"$CTL" zov2-decode --width "$W" --height "$H" --q 24 --frames "$N" "$TMP/z9.bin" "$TMP/z9.uyvy"
"$CTL" zov2-decode --width "$W" --height "$H" --q 10 --frames "$N" "$TMP/z5.bin" "$TMP/z5.uyvy"

"${FF[@]}" -i "$TMP/mj.avi" -f rawvideo -pix_fmt uyvy422 "$TMP/mj.uyvy"
"${FF[@]}" -i "$TMP/m1.mpg" -f rawvideo -pix_fmt uyvy422 "$TMP/m1.uyvy"

size() { stat -c %s "$1"; }
echo "pictures: $N x ${W}x${H} ($KIND), single thread, CPU time past the first picture"
printf '%-32s %9s %12s  %s\n' "" "frames/s" "bytes/frame" "PSNR (dB)"
printf '%-32s %9s %12s  %s\n' "ZOV2 preset 9 encode" "$(fps "$t_z9")" "$(( $(size "$TMP/z9.bin") / N ))" "$(psnr "$TMP/z9.uyvy")"
printf '%-32s %9s %12s  %s\n' "ZOV2 preset 5 encode" "$(fps "$t_z5")" "$(( $(size "$TMP/z5.bin") / N ))" "$(psnr "$TMP/z5.uyvy")"
printf '%-32s %9s %12s  %s\n' "ffmpeg MJPEG -q:v 3 encode" "$(fps "$t_mj")" "$(( $(size "$TMP/mj.avi") / N ))" "$(psnr "$TMP/mj.uyvy")"
printf '%-32s %9s %12s  %s\n' "ffmpeg MPEG-1 -g 1 -q:v 4 encode" "$(fps "$t_m1")" "$(( $(size "$TMP/m1.mpg") / N ))" "$(psnr "$TMP/m1.uyvy")"
printf '%-32s %9s\n' "ZOV2 decode (preset 9)" "$(fps "$t_zd")"
printf '%-32s %9s\n' "ffmpeg MJPEG decode" "$(fps "$t_mjd")"
echo "ratios (goal): encode vs MJPEG $(ratio "$t_z9" "$t_mj") (>= 6), vs MPEG-1 intra $(ratio "$t_z9" "$t_m1") (>= 1.5), decode vs MJPEG $(ratio "$t_zd" "$t_mjd") (>= 4)"
